#pragma once
// What a user's subtitle file must be before ffmpeg draws it: ffmpeg's
// subtitle renderer has no limits of its own, and a file of a hundred
// thousand cues or one endless line runs it out of memory and time.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"

namespace velk {

struct SubtitleLimits {
  uint64_t max_bytes = 10'000'000;  // a long film's subtitles are well under 1 MB
  size_t max_cues = 20'000;         // a four-hour film holds a few thousand
  size_t max_at_once = 100;         // cues on screen at the same moment
  size_t max_line_bytes = 8192;     // a line of text, or of drawing commands
};

// The file's size alone, checked before it is read.
Status check_subtitle_size(uint64_t bytes, const SubtitleLimits& limits = {});

// Checks the text of a subtitle file whose lower-case extension is srt, vtt,
// ass or ssa: UTF-8 (or UTF-16 or UTF-32, with a byte-order mark or without), lines within the
// limit, the form of its format with at least one cue, and the cue counts.
// Gives the text as checked, in UTF-8 without a byte-order mark: what ffmpeg
// is handed, as its own UTF-16 reading fails on some files. UnsupportedFile
// with a plain sentence.
Result<std::string> check_subtitle_text(std::string_view text, const std::string& ext,
                                        const SubtitleLimits& limits = {});

}  // namespace velk
