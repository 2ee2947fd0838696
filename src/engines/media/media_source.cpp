#include "engines/media/media_source.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <tuple>

#include "engines/media/media_input.h"

namespace velk {
namespace fs = std::filesystem;

namespace {

// How far short of its length a reading may end and still be whole: the
// last frame's or packet's length, an encoder's start and end.
double short_by(double length) { return std::max(1.0, 0.02 * length); }

std::string clock_text(long long seconds) {
  if (seconds >= 3600) return fmt::format("{}:{:02}:{:02}", seconds / 3600, seconds / 60 % 60, seconds % 60);
  return fmt::format("{}:{:02}", seconds / 60, seconds % 60);
}

// How much of the file ffmpeg can read: its streams copied to nothing, the
// output's length where the data ends. Nothing when that run fails.
std::optional<double> readable_seconds(const fs::path& file, std::stop_token stop) {
  std::vector<std::string> args = {"-hide_banner", "-nostdin", "-v", "error"};
  const auto in = file_input(file);
  args.insert(args.end(), in.begin(), in.end());
  args.insert(args.end(), {"-map", "0:v?", "-map", "0:a?", "-c", "copy", "-f", "null", "-progress", "pipe:1",
                           "-nostats", "-"});
  FfmpegReading reading;
  if (!run_ffmpeg(std::move(args), fs::path(), Confinement{}.input(file), std::nullopt, stop, &reading))
    return std::nullopt;
  return reading.out_seconds;
}

}  // namespace

Result<MediaSource> open_media_source(const fs::path& input, std::stop_token stop) {
  MediaSource source;
  source.path = fs::absolute(input).lexically_normal();
  const auto stamp = file_stamp(source.path);
  if (!stamp) return AppError::file_not_found(input);
  source.stamp = *stamp;
  VELK_TRY_ASSIGN(info, ffprobe_media(source.path, stop));
  source.info = std::move(info);
  return source;
}

std::optional<double> expected_output(const MediaInfo& info, double start, std::optional<double> end, bool video,
                                      bool audio) {
  std::optional<double> length;
  for (auto [taken, present, own] : {std::tuple{video, info.video.has_value(), info.video_duration},
                                     std::tuple{audio, info.audio.has_value(), info.audio_duration}}) {
    if (!taken || !present) continue;
    if (!own) return std::nullopt;
    length = std::max(length.value_or(0), *own);
  }
  if (!length) return std::nullopt;
  const double until = end ? std::min(*end, *length) : *length;
  if (until <= start) return std::nullopt;
  return until - start;
}

AppError cut_media_error(const fs::path& file, double readable, double declared) {
  return AppError::unsupported_file(fmt::format("{} ends after {} of its {}", path_display(file.filename()),
                                                clock_text(static_cast<long long>(std::floor(readable))),
                                                clock_text(std::llround(declared))));
}

Status check_sources_read(std::span<const MediaSource> sources, const FfmpegReading& reading,
                          std::optional<double> expected, std::stop_token stop) {
  for (const auto& s : sources)
    if (changed_since(s.path, s.stamp)) return changed_while_read_error(s.path);
  const bool fell_short = expected && reading.out_seconds && *reading.out_seconds < *expected - short_by(*expected);
  if (!reading.ended_early && !fell_short) return {};
  for (const auto& s : sources) {
    if (!s.info.duration) continue;
    const auto readable = readable_seconds(s.path, stop);
    if (stop.stop_requested()) return AppError::cancelled();
    if (readable && *readable < *s.info.duration - short_by(*s.info.duration))
      return cut_media_error(s.path, *readable, *s.info.duration);
  }
  return {};
}

}  // namespace velk
