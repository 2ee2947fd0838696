#pragma once
// Moving every time of an SRT text by one offset: the automatic subtitles
// count from the start of a trimmed part, the picture from the input's start.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velk {

// Every time line moved by `offset_seconds` (rounded to milliseconds, held at
// 0 below); lines that do not read as "T --> T" stay as they are.
std::string shift_srt(std::string_view text, double offset_seconds);

// One line: "T --> T" rewritten with both times moved, anything else unchanged.
std::string shift_srt_line(std::string_view line, int64_t offset_ms);

// "H:M:S,ms" (each a whole number, signs allowed, white space around) in
// milliseconds; nothing when it does not read or does not fit in 64 bits.
std::optional<int64_t> parse_srt_time(std::string_view text);

// A whole number with an optional "+" or "-" and nothing else.
std::optional<int64_t> parse_srt_number(std::string_view text);

}  // namespace velk
