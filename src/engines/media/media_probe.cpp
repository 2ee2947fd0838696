#include "engines/media/media_probe.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "engines/media/media_input.h"
#include "sandbox/sidecar.h"

namespace velk {
namespace fs = std::filesystem;
using json = velk::Json;

namespace {

// What ffprobe says of a file's format and streams: a few kilobytes a
// stream, with its tags; far more than any real file's.
constexpr size_t kProbeAnswer = size_t(64) << 20;

std::optional<double> read_decimal(std::string_view s) {
  if (s.empty()) return std::nullopt;
  double v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// A number, or a text read as a decimal number.
std::optional<double> number_or_text(const json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end()) return std::nullopt;
  if (it->is_number()) return it->get<double>();
  if (it->is_string()) return read_decimal(it->get_ref<const std::string&>());
  return std::nullopt;
}

// The same, only when above 0.
std::optional<double> positive_number(const json& obj, const char* key) {
  auto v = number_or_text(obj, key);
  return v && *v > 0 ? v : std::nullopt;
}

std::string text_or_unknown(const json& obj, const char* key) {
  auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : "?";
}

uint32_t non_negative_u32(const json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || !(it->is_number_unsigned() || it->is_number_integer())) return 0;
  if (it->is_number_integer() && it->get<int64_t>() < 0) return 0;
  const uint64_t v = it->get<uint64_t>();
  return v > std::numeric_limits<uint32_t>::max() ? 0 : static_cast<uint32_t>(v);
}

// Only a text of decimal digits (an optional "+") that fits 32 bits.
uint32_t sample_rate_of(const json& obj) {
  auto it = obj.find("sample_rate");
  if (it == obj.end() || !it->is_string()) return 0;
  std::string_view s = it->get_ref<const std::string&>();
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) return 0;
  uint32_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return ec == std::errc() && end == s.data() + s.size() ? v : 0;
}

std::optional<double> rate_of(const json& stream, const char* key) {
  auto it = stream.find(key);
  if (it == stream.end() || !it->is_string()) return std::nullopt;
  return parse_rational(it->get_ref<const std::string&>());
}

bool is_cover_picture(const json& stream) {
  auto d = stream.find("disposition");
  if (d == stream.end() || !d->is_object()) return false;
  auto a = d->find("attached_pic");
  return a != d->end() && a->is_number_integer() && a->get<int64_t>() == 1;
}

bool has_codec_type(const json& stream, std::string_view type) {
  auto t = stream.find("codec_type");
  return t != stream.end() && t->is_string() && t->get_ref<const std::string&>() == type;
}

// A quarter turn in the stream's display matrix (or the older "rotate" tag):
// ffmpeg turns such frames upright before any filter sees them.
bool turned_sideways(const json& stream) {
  std::optional<double> degrees;
  if (auto list = stream.find("side_data_list"); list != stream.end() && list->is_array())
    for (const auto& d : *list)
      if (d.is_object() && !degrees) degrees = number_or_text(d, "rotation");
  if (auto tags = stream.find("tags"); !degrees && tags != stream.end() && tags->is_object())
    degrees = number_or_text(*tags, "rotate");
  if (!degrees || !std::isfinite(*degrees)) return false;
  const long turns = std::lround(*degrees / 90);
  return std::abs(*degrees - turns * 90.0) < 1 && turns % 2 != 0;
}

}  // namespace

std::optional<double> parse_rational(std::string_view text) {
  const auto slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const auto num = read_decimal(text.substr(0, slash));
  const auto den = read_decimal(text.substr(slash + 1));
  if (!num || !den || !(*num > 0) || !(*den > 0)) return std::nullopt;
  return *num / *den;
}

Result<MediaInfo> read_media_report(const json& report) {
  MediaInfo info;
  if (auto f = report.find("format"); f != report.end() && f->is_object()) {
    info.duration = positive_number(*f, "duration");
    if (auto s = number_or_text(*f, "size")) {
      // Saturating: negative gives 0, past the range the largest count.
      constexpr double top = static_cast<double>(std::numeric_limits<uint64_t>::max());
      info.size = *s <= 0 ? 0 : *s >= top ? std::numeric_limits<uint64_t>::max() : static_cast<uint64_t>(*s);
    }
    info.container = text_or_unknown(*f, "format_name");
    // Animated pictures: GIF and APNG by their demuxers, an AVIF image
    // sequence by its brand (it is read as ISO media).
    std::string brand;
    if (auto tags = f->find("tags"); tags != f->end() && tags->is_object()) brand = text_or_unknown(*tags, "major_brand");
    info.held_frames = info.container == "gif" || info.container == "apng" || brand == "avis";
  }
  if (auto st = report.find("streams"); st != report.end() && st->is_array()) {
    for (const auto& s : *st) {
      if (!s.is_object() || !has_codec_type(s, "video") || is_cover_picture(s)) continue;
      VideoInfo v;
      v.codec = text_or_unknown(s, "codec_name");
      v.width = non_negative_u32(s, "width");
      v.height = non_negative_u32(s, "height");
      // The size as shown, which is what every plan and filter works on.
      if (turned_sideways(s)) std::swap(v.width, v.height);
      v.nominal_fps = rate_of(s, "r_frame_rate");
      v.fps = rate_of(s, "avg_frame_rate");
      if (!v.fps) v.fps = v.nominal_fps;
      info.video = v;
      info.video_duration = positive_number(s, "duration");
      break;
    }
    for (const auto& s : *st) {
      if (!s.is_object() || !has_codec_type(s, "audio")) continue;
      info.audio = AudioInfo{text_or_unknown(s, "codec_name"), non_negative_u32(s, "channels"), sample_rate_of(s)};
      info.audio_duration = positive_number(s, "duration");
      break;
    }
  }
  if (!info.video && !info.audio) return AppError::unsupported_file("no audio or video found in this file");
  return info;
}

Result<MediaInfo> ffprobe_media(const fs::path& path, std::stop_token stop) {
  // An absolute path: ffprobe reads "concat:x" or "-x" as a protocol or an option.
  const fs::path abs = fs::absolute(path);
  // ffprobe opens what a playlist names while it looks for streams: a list
  // is refused by its first bytes, before ffprobe runs.
  if (starts_as_file_list(abs)) return file_list_error(path);
  std::vector<std::string> args = local_file_options();
  args.insert(args.end(), {"-v", "error", "-print_format", "json", "-show_format", "-show_streams", abs.string()});
  auto out = run_sidecar(Engine::Ffprobe, args, Confinement{}.input(abs), kProbeAnswer, stop);
  if (!out) {
    if (out.error().is(AppError::Kind::Cancelled)) return out.error();
    return AppError::unsupported_file("not a media file ffmpeg can read: " + path_display(path.filename()));
  }
  json report;
  try {
    report = json::parse(*out);
  } catch (const json::exception& e) {
    return AppError::message(std::string("ffprobe output: ") + e.what());
  }
  VELK_TRY_ASSIGN(info, read_media_report(report));
  // A list the first bytes did not give away; the ffmpeg runs would follow it.
  if (lists_other_files(info.container)) return file_list_error(path);
  return info;
}

json media_info_json(const MediaInfo& info) {
  json out = json::object();
  out["duration"] = info.duration ? json(*info.duration) : json(nullptr);
  out["size"] = info.size ? json(*info.size) : json(nullptr);
  out["container"] = info.container;
  if (info.video) {
    out["video"] = {{"codec", info.video->codec},
                    {"width", info.video->width},
                    {"height", info.video->height},
                    {"fps", info.video->fps ? json(*info.video->fps) : json(nullptr)}};
  } else {
    out["video"] = nullptr;
  }
  if (info.audio) {
    out["audio"] = {{"codec", info.audio->codec},
                    {"channels", info.audio->channels},
                    {"sampleRate", info.audio->sample_rate}};
  } else {
    out["audio"] = nullptr;
  }
  return out;
}

std::vector<std::string> extract_thumbnails(const fs::path& input, double duration, const fs::path& dir) {
  const double rate = 24.0 / std::max(duration, 0.1);
  std::vector<std::string> a = {"-hide_banner", "-nostdin", "-v", "error"};
  const auto in = file_input(fs::absolute(input));
  a.insert(a.end(), in.begin(), in.end());
  a.insert(a.end(), {"-vf", fmt::format("fps={:.6f},scale=160:-2", rate), "-frames:v", "24", "-q:v", "5",
                     fs::absolute(dir / "t%03d.jpg").string()});
  return a;
}

}  // namespace velk
