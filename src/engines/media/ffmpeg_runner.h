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

#include "core/child_process.h"
#include "core/result.h"

namespace velk {

using ProgressFn = std::function<void(double)>;

struct FfmpegProgress {
  double duration = 0;  // seconds of output expected
  ProgressFn report;
};

// The fraction one progress line reports, or nothing for lines that do not
// count (other keys, N/A, signs). Always within 0..1.
std::optional<double> ffmpeg_progress_fraction(std::string_view line, double duration);

// Runs ffmpeg with the complete argument list, in `working_dir` when given
// (which it may write), reading and writing only what `files` names besides.
// "ffmpeg failed: a | b | c | d" from the last four non-blank of the last 30
// error lines. A stop request kills its process group (Cancelled).
Status run_ffmpeg(std::vector<std::string> args, const std::filesystem::path& working_dir, const Confinement& files,
                  std::optional<FfmpegProgress> progress, std::stop_token stop);

// The same for a prepared command (the program named "ffmpeg" in messages).
Status run_ffmpeg_command(const ProcessCommand& cmd, const std::optional<FfmpegProgress>& progress,
                          std::stop_token stop);

}  // namespace velk
