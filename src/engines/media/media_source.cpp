#include "engines/media/media_source.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <tuple>

#include "core/whole_file.h"
#include "engines/media/declared_length.h"
#include "engines/media/media_input.h"
#include "sandbox/sidecar.h"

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

// Each video and sound packet from `from` seconds on, in file order, as
// its kind, start and duration; then the file's own start. False when
// ffprobe fails.
bool each_packet(const fs::path& file, double from, std::stop_token stop,
                 const std::function<void(std::string_view, double, double)>& packet, double* file_start) {
  std::vector<std::string> args = local_file_options();
  if (from > 0) args.insert(args.end(), {"-read_intervals", fmt::format("{:.3f}%", from)});
  args.insert(args.end(), {"-v", "error", "-show_entries", "format=start_time:packet=codec_type,pts_time,duration_time",
                           "-of", "csv", file.string()});
  // A line a packet: taken as it comes, since a file of many small packets
  // lists far more than an answer to hold whole.
  auto line = [&](std::string_view line) {
    std::vector<std::string_view> f;
    for (size_t at = 0;;) {
      const size_t comma = line.find(',', at);
      f.push_back(line.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at));
      if (comma == std::string_view::npos) break;
      at = comma + 1;
    }
    const auto number = [](std::string_view t) -> std::optional<double> {
      double v = 0;
      auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
      if (ec != std::errc() || p != t.data() + t.size() || !std::isfinite(v)) return std::nullopt;
      return v;
    };
    if (f.size() == 2 && f[0] == "format") {
      if (file_start) *file_start = number(f[1]).value_or(0);
    } else if (f.size() == 4 && f[0] == "packet" && (f[1] == "video" || f[1] == "audio")) {
      const auto pts = number(f[2]);
      if (pts) packet(f[1], *pts, std::max(0.0, number(f[3]).value_or(0)));
    }
  };
  return run_sidecar_lines(Engine::Ffprobe, args, Confinement{}.input(file), line, stop).ok();
}

// Where the packets from `from` seconds on stop being shown: the latest of
// their starts plus their durations, from the file's own start. A picture
// held long at the end (a GIF's last frame) counts to the end of its hold.
std::optional<double> shown_until(const fs::path& file, double from, std::stop_token stop) {
  std::optional<double> end;
  double start = 0;
  const bool read = each_packet(
      file, from, stop,
      [&](std::string_view, double pts, double duration) { end = std::max(end.value_or(pts), pts + duration); },
      &start);
  if (!read || !end) return std::nullopt;
  return *end - start;
}

// How much of the file ffmpeg can read: its streams copied to nothing, the
// output's length where the data ends, then the end of the last packets'
// display. Nothing when that run fails.
std::optional<double> readable_seconds(const fs::path& file, std::stop_token stop) {
  std::vector<std::string> args = {"-hide_banner", "-nostdin", "-v", "error"};
  const auto in = file_input(file);
  args.insert(args.end(), in.begin(), in.end());
  args.insert(args.end(), {"-map", "0:v?", "-map", "0:a?", "-c", "copy", "-f", "null", "-progress", "pipe:1",
                           "-nostats", "-"});
  FfmpegReading reading;
  if (!run_ffmpeg(std::move(args), fs::path(), Confinement{}.input(file), std::nullopt, stop, &reading) ||
      !reading.out_seconds)
    return std::nullopt;
  // The copy's time is the last packet's start: the packets of the last few
  // seconds say how long they are shown.
  const auto shown = shown_until(file, std::max(0.0, *reading.out_seconds - 10), stop);
  return std::max(*reading.out_seconds, shown.value_or(0));
}

// The longest length the file's container declares: ffprobe's, or its own
// header's where ffprobe measured the part that is there.
std::optional<double> declared_seconds(const MediaSource& s) {
  if (!s.header_seconds) return s.info.duration;
  return std::max(*s.header_seconds, s.info.duration.value_or(0));
}

// A file its container's own marks call cut short, named with what can be
// read of it (and of how much, where its header still says).
AppError cut_input_error(const MediaSource& s, std::stop_token stop) {
  const auto readable = readable_seconds(s.path, stop);
  if (stop.stop_requested()) return AppError::cancelled();
  const auto declared = declared_seconds(s);
  if (readable && declared && *readable < *declared - short_by(*declared))
    return cut_media_error(s.path, *readable, *declared);
  const std::string name = path_display(s.path.filename());
  if (!readable) return AppError::unsupported_file(name + " is cut off");
  return AppError::unsupported_file(
      fmt::format("{} is cut off after {}", name, clock_text(static_cast<long long>(std::floor(*readable)))));
}

}  // namespace

Result<MediaSource> open_media_source(const fs::path& input, std::stop_token stop) {
  MediaSource source;
  source.path = fs::absolute(input).lexically_normal();
  const auto stamp = file_stamp(source.path);
  if (!stamp) return AppError::file_not_found(input);
  source.stamp = *stamp;
  auto info = ffprobe_media(source.path, stop);
  // A file cut before what its reader needs (an MP4's index at its end) is
  // named as cut, not as a file of no known kind.
  if (!info && !info.error().is(AppError::Kind::Cancelled) && input_end_state(source.path) == FileEnd::Cut)
    return AppError::unsupported_file(path_display(source.path.filename()) + " is cut off");
  if (!info) return info.error();
  source.info = std::move(*info);
  source.header_seconds = header_declared_seconds(source.path);
  if (input_end_state(source.path) == FileEnd::Cut) return cut_input_error(source, stop);
  if (source.info.held_frames) {
    // An animation lasts to the end of its last frame's hold, which not
    // every demuxer counts in the length it reports.
    const auto shown = shown_until(source.path, 0, stop);
    if (stop.stop_requested()) return AppError::cancelled();
    if (shown && *shown > source.info.duration.value_or(0)) {
      source.info.duration = shown;
      source.info.video_duration = shown;
    }
  }
  return source;
}

namespace {

// The length of the streams taken from `start` to `end`; with `strict`, a
// stream without a length of its own counts the container's only when the
// run leaves no other stream out (the container's is its longest stream's).
std::optional<double> taken_length(const MediaInfo& info, double start, std::optional<double> end, bool video,
                                   bool audio, bool strict) {
  const bool leaves_out = (info.video && !video) || (info.audio && !audio);
  std::optional<double> length;
  for (auto [taken, present, own] : {std::tuple{video, info.video.has_value(), info.video_duration},
                                     std::tuple{audio, info.audio.has_value(), info.audio_duration}}) {
    if (!taken || !present) continue;
    // A stream without a length of its own lasts what its container
    // declares (FLV's metadata, Matroska's segment).
    const auto declared = own ? own : strict && leaves_out ? std::nullopt : info.duration;
    if (!declared) return std::nullopt;
    length = std::max(length.value_or(0), *declared);
  }
  if (!length) return std::nullopt;
  const double until = end ? std::min(*end, *length) : *length;
  if (until <= start) return std::nullopt;
  return until - start;
}

}  // namespace

std::optional<double> expected_output(const MediaInfo& info, double start, std::optional<double> end, bool video,
                                      bool audio) {
  return taken_length(info, start, end, video, audio, false);
}

std::optional<double> due_output(const MediaInfo& info, double start, std::optional<double> end, bool video,
                                 bool audio) {
  return taken_length(info, start, end, video, audio, true);
}

AppError cut_media_error(const fs::path& file, double readable, double declared) {
  return AppError::unsupported_file(fmt::format("{} ends after {} of its {}", path_display(file.filename()),
                                                clock_text(static_cast<long long>(std::floor(readable))),
                                                clock_text(std::llround(declared))));
}

Status check_sources_read(std::span<const MediaSource> sources, const FfmpegReading& reading,
                          std::optional<double> expected, std::stop_token stop, bool read_nothing) {
  for (const auto& s : sources)
    if (changed_since(s.path, s.stamp)) return changed_while_read_error(s.path);
  const bool fell_short = expected && reading.out_seconds && *reading.out_seconds < *expected - short_by(*expected);
  // A header that declares more than ffprobe found: ffprobe measured the part there is.
  const bool header_longer = std::any_of(sources.begin(), sources.end(), [](const MediaSource& s) {
    return s.header_seconds && *s.header_seconds > s.info.duration.value_or(0) + short_by(*s.header_seconds);
  });
  if (!reading.ended_early && !fell_short && !header_longer && !read_nothing) return {};
  for (const auto& s : sources) {
    const auto declared = declared_seconds(s);
    if (!declared) continue;
    const auto readable = readable_seconds(s.path, stop);
    if (stop.stop_requested()) return AppError::cancelled();
    if (readable && *readable < *declared - short_by(*declared)) return cut_media_error(s.path, *readable, *declared);
  }
  return {};
}

namespace {

// What ffprobe finds in an output: whether it holds the streams asked for,
// each with a length, and its length.
struct OutputFound {
  bool holds = false;
  std::optional<double> length;
};

Result<OutputFound> probe_output(const fs::path& output, bool video, bool audio, std::stop_token stop) {
  auto info = ffprobe_media(output, stop);
  if (!info) {
    if (info.error().is(AppError::Kind::Cancelled)) return info.error();
    return OutputFound{};  // no stream at all
  }
  const auto lasts = [&](std::optional<double> own) { return own.value_or(0) > 0 || info->duration.value_or(0) > 0; };
  OutputFound found{true, info->duration};
  if (video && (!info->video || !lasts(info->video_duration))) found.holds = false;
  if (audio && (!info->audio || !lasts(info->audio_duration))) found.holds = false;
  return found;
}

}  // namespace

Result<bool> output_holds_media(const fs::path& output, bool video, bool audio, std::stop_token stop) {
  VELK_TRY_ASSIGN(found, probe_output(output, video, audio, stop));
  return found.holds;
}

AppError short_output_error(double length, double expected) {
  return AppError::message(fmt::format("The new file came out {} long instead of {}, so it was not saved",
                                       clock_text(static_cast<long long>(std::floor(length))),
                                       clock_text(std::llround(expected))));
}

Status check_media_run(std::span<const MediaSource> sources, const FfmpegReading& reading,
                       std::optional<double> expected, const MediaOutput& output, std::stop_token stop) {
  for (const auto& s : sources)
    if (changed_since(s.path, s.stamp)) return changed_while_read_error(s.path);
  VELK_TRY_ASSIGN(found, probe_output(output.path, output.video, output.audio, stop));
  // Nothing made from past the trim start: the start lies past what the file holds.
  if (!found.holds && output.trim_start.value_or(0) > 0) return trim_past_end_error();
  // The output's own length, where it has one, is what the run made.
  FfmpegReading made = reading;
  if (found.holds && found.length) made.out_seconds = found.length;
  VELK_TRY(check_sources_read(sources, made, expected, stop, !found.holds));
  if (!found.holds) {
    const fs::path& first = sources.empty() ? output.path : sources.front().path;
    return AppError::unsupported_file(fmt::format("nothing could be read from {}", path_display(first.filename())));
  }
  // Every source read whole, and still short: the run lost part of it.
  if (output.due && found.length && *found.length < *output.due - short_by(*output.due))
    return short_output_error(*found.length, *output.due);
  return {};
}

std::vector<double> frame_seconds(const fs::path& file, std::stop_token stop) {
  std::vector<double> out;
  const bool read = each_packet(
      file, 0, stop,
      [&](std::string_view kind, double, double duration) {
        if (kind == "video") out.push_back(duration);
      },
      nullptr);
  if (!read) out.clear();
  return out;
}

AppError trim_past_end_error() { return AppError::invalid_options("trim start is past the end of this file"); }

}  // namespace velk
