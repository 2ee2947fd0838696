#pragma once
// Subtitles made from the speech of the input: its sound extracted to a WAV,
// transcribed by the whisper engine into SRT, published beside the outputs
// and, in mode burn, handed on to be drawn into the converted video.
#include <deque>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "core/work_dir.h"
#include "engines/media/ffmpeg_runner.h"
#include "engines/media/media_probe.h"
#include "engines/video/video_options.h"

namespace velk {

// Reports x × c for a fraction x (held within 0..1).
ProgressFn progress_within(ProgressFn progress, double c);

// ffmpeg's arguments writing the kept part's first sound track as 16 kHz mono PCM.
std::vector<std::string> speech_extract_args(const std::filesystem::path& input, const std::filesystem::path& output,
                                             const Trim& trim);

// whisper's arguments; it writes `base` plus ".srt".
std::vector<std::string> whisper_args(const std::filesystem::path& model, const std::filesystem::path& sound,
                                      const std::filesystem::path& base, const AutoSubtitles& subtitles,
                                      unsigned threads);

// The logical processors reported (0 when unknown), at most 8; 4 when unknown.
unsigned whisper_thread_count(unsigned reported);

// The percentage of a line holding "progress =", when it reads as a number.
std::optional<float> whisper_progress_percent(std::string_view line);

// whisper's error output, line by line: a progress line reports
// 0.05 + 0.95 × its fraction; every other line joins the last 30 kept for
// the failure message.
class WhisperErrorReader {
 public:
  explicit WhisperErrorReader(ProgressFn report) : report_(std::move(report)) {}
  void line(std::string_view line);
  std::vector<std::string> kept() const { return {kept_.begin(), kept_.end()}; }

 private:
  ProgressFn report_;
  std::deque<std::string> kept_;
};

// What mode burn hands to the conversion: the options naming the shifted
// subtitle file, its work folder (ffmpeg's working folder) and the progress
// offset of the conversion.
struct SubtitleBurnIn {
  VideoOptions options;
  WorkDir work;
  double progress_offset = 0.5;
};

struct SubtitleStepResult {
  std::filesystem::path srt;  // the published subtitle file
  std::optional<SubtitleBurnIn> burn_in;
};

// The subtitle step of a conversion (options with auto_subtitles set; paths
// absolute). Mode file reports 1 at its end. A stop request kills ffmpeg or
// whisper; the work folder and the temporary output go with the step.
Result<SubtitleStepResult> run_subtitle_step(const VideoOptions& options, const std::filesystem::path& input,
                                             const MediaInfo& info, const std::string& stem,
                                             const std::filesystem::path& output_dir, const ProgressFn& progress,
                                             std::stop_token stop);

}  // namespace velk
