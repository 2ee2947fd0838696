#pragma once
// Long ffmpeg runs: progress from "-progress pipe:1" lines, the tail of the
// error output for the failure message.
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "sandbox/child_process.h"

namespace velk {

using ProgressFn = std::function<void(double)>;

struct FfmpegProgress {
  double duration = 0;  // seconds of output expected
  ProgressFn report;
};

// What a run saw of its inputs: ffmpeg exits 0 when a file's data ends
// before what its container declares, having written what it could read.
struct FfmpegReading {
  bool ended_early = false;           // ffmpeg said so ("partial file", "File ended prematurely")
  std::optional<double> out_seconds;  // the output's length when the run ended
};

// The output time one progress line reports, in seconds, or nothing for
// lines that do not count (other keys, N/A, signs).
std::optional<double> ffmpeg_out_seconds(std::string_view line);
// The same as a fraction of `duration`, always within 0..1.
std::optional<double> ffmpeg_progress_fraction(std::string_view line, double duration);
// Whether an error line of ffmpeg says an input's data ended early.
bool says_data_ended_early(std::string_view line);

// Runs ffmpeg with the complete argument list, in `working_dir` when given
// (which it may write), reading and writing only what `files` names besides.
// "ffmpeg failed: a | b | c | d" from the last four non-blank of the last 30
// error lines. A stop request kills its process group (Cancelled).
// `reading`, when given, receives what the run saw of its inputs.
Status run_ffmpeg(std::vector<std::string> args, const std::filesystem::path& working_dir, const Confinement& files,
                  std::optional<FfmpegProgress> progress, std::stop_token stop, FfmpegReading* reading = nullptr);

// The same for a prepared command (the program named "ffmpeg" in messages).
Status run_ffmpeg_command(const ProcessCommand& cmd, const std::optional<FfmpegProgress>& progress,
                          std::stop_token stop, FfmpegReading* reading = nullptr);

}  // namespace velk
