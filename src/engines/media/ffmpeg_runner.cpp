/*
 * Runs ffmpeg as a confined sidecar process and turns its two output streams into progress, an
 * input-reading report and a failure message. Progress lines on stdout give out_time, which is
 * reported as a fraction of the expected duration. Each stderr line is checked for an early end of
 * input, and the last 30 are kept in a deque. After the run, a cancel, a stall or a resource limit
 * that was hit outranks the generic message built from the kept tail.
 */
#include "engines/media/ffmpeg_runner.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <deque>

#include "core/text_rules.h"
#include "sandbox/limit_failure.h"
#include "sandbox/sidecar.h"

namespace velk {

namespace {
constexpr size_t kKeptErrorLines = 30;

}  // namespace

std::optional<double> ffmpeg_out_seconds(std::string_view line) {
  line = trim_ascii_space(line);
  const auto eq = line.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  const std::string_view key = line.substr(0, eq);
  // Both keys carry microseconds (out_time_ms is misnamed by ffmpeg).
  if (key != "out_time_us" && key != "out_time_ms") return std::nullopt;
  std::string_view value = line.substr(eq + 1);
  if (!value.empty() && value.front() == '+') value.remove_prefix(1);
  // Values such as N/A or a negative time fail this digit-only check.
  if (value.empty() || !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  uint64_t us = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), us);
  // A value too large for uint64 gives result_out_of_range and no time.
  if (ec != std::errc() || end != value.data() + value.size()) return std::nullopt;
  return static_cast<double>(us) / 1'000'000.0;
}

std::optional<double> ffmpeg_progress_fraction(std::string_view line, double duration) {
  const auto seconds = ffmpeg_out_seconds(line);
  if (!seconds) return std::nullopt;
  // With no known duration the fraction is 0, not a division by zero.
  if (!(duration > 0)) return 0.0;
  return std::clamp(*seconds / duration, 0.0, 1.0);
}

bool says_data_ended_early(std::string_view line) {
  // The MP4 and MOV reader names a sample past the end, Matroska's its
  // last element; both go on and exit 0.
  return line.find(": partial file") != std::string_view::npos ||
         line.find("File ended prematurely") != std::string_view::npos;
}

Status run_ffmpeg_command(const ProcessCommand& cmd, const std::optional<FfmpegProgress>& progress,
                          std::stop_token stop, FfmpegReading* reading) {
  std::deque<std::string> tail;
  RunLimits limits;
  limits.stop = stop;
  // Memory stays bounded however long ffmpeg runs: lines are handled as they come.
  limits.max_out_bytes = 0;
  limits.max_err_bytes = 64 * 1024;
  // The reading is reset so nothing from an earlier run remains.
  if (reading) *reading = {};
  limits.on_stderr_line = [&tail, reading](std::string_view line) {
    if (reading && says_data_ended_early(line)) reading->ended_early = true;
    tail.emplace_back(line);
    if (tail.size() > kKeptErrorLines) tail.pop_front();
  };
  const bool reports = progress && progress->report;
  if (reports || reading) {
    limits.on_stdout_line = [&progress, reports, reading](std::string_view line) {
      const auto seconds = ffmpeg_out_seconds(line);
      if (!seconds) return;
      if (reading) reading->out_seconds = seconds;
      // The fraction is present whenever seconds parsed, because both read the same line.
      if (reports) progress->report(*ffmpeg_progress_fraction(line, progress->duration));
    };
  }
  VELK_TRY_ASSIGN(ran, run_process(cmd, limits));
  if (ran.first == RunEnd::Cancelled) return AppError::cancelled();
  if (ran.first == RunEnd::Stalled) return stall_error("ffmpeg");
  if (ran.second.exit_code == 0) return {};
  // A non-zero exit caused by a resource limit is reported as that limit, not as ffmpeg's own
  // error lines.
  if (auto beyond = limit_failure(cmd.limits(), ran.second)) return *beyond;
  return AppError::message(sidecar_failure_message("ffmpeg", {tail.begin(), tail.end()}));
}

Status run_ffmpeg(std::vector<std::string> args, const std::filesystem::path& working_dir, const Confinement& files,
                  std::optional<FfmpegProgress> progress, std::stop_token stop, FfmpegReading* reading) {
  VELK_TRY_ASSIGN(cmd, sidecar_command(Engine::Ffmpeg, std::move(args)));
  cmd.working_dir = working_dir;
  cmd.confine = files;
  return run_ffmpeg_command(cmd, progress, stop, reading);
}

}  // namespace velk
