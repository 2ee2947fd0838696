#include "engines/video/encoding_args.h"

#include <fmt/format.h>

#include <algorithm>
#include <cassert>
#include <stdexcept>

#include "engines/media/frame_rate.h"
#include "engines/media/number_text.h"

namespace velk {

uint32_t h264_quality_kbps(double fps, double width, double height, double bits_per_pixel) {
  const double raw = fps * width * height * bits_per_pixel / 1000.0;
  return static_cast<uint32_t>(round_half_away(std::clamp(raw, 300.0, double(kMaxVideoKbps))));
}

std::vector<std::string> av1_args(Av1Mode mode, uint32_t kbps, uint32_t crf) {
  std::vector<std::string> a = {"-c:v", "libsvtav1", "-preset", "8", "-pix_fmt", "yuv420p"};
  if (mode == Av1Mode::Bitrate) a.insert(a.end(), {"-b:v", fmt::format("{}k", kbps)});
  else a.insert(a.end(), {"-crf", std::to_string(crf)});
  return a;
}

namespace {

int level_index(QualityLevel l) { return static_cast<int>(l); }

// The subtitle filter, shifted onto the input's own timeline after a trim
// made where the input is read (held pictures keep their times: their trim
// comes after the filters).
std::optional<std::string> subtitle_filter(const VideoOptions& o, const MediaInfo& source) {
  if (!o.subtitles) return std::nullopt;
  const auto ext = is_subtitle_file(*o.subtitles);
  if (!ext) return std::nullopt;
  std::string f = "subtitles=subs." + *ext;
  if (o.trim.start && *o.trim.start > 0 && !source.held_frames)
    f = fmt::format("setpts=PTS+{}/TB,{},setpts=PTS-STARTPTS", seconds_text(*o.trim.start), f);
  return f;
}

std::string join(const std::vector<std::string>& parts, const char* sep) {
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += sep;
    out += p;
  }
  return out;
}

void add_h264_args(std::vector<std::string>& a, const VideoOptions& o, H264Encoder encoder, uint32_t quality_kbps) {
  a.insert(a.end(), {"-c:v", h264_encoder_name(encoder), "-pix_fmt", h264_pixel_format(encoder)});
  // libx264 takes no "-rc_mode": its "-b:v" already means a bit rate.
  if (encoder == H264Encoder::Nvenc) a.insert(a.end(), {"-preset", "p5"});
  const auto* b = std::get_if<quality::Bitrate>(&o.quality);
  a.insert(a.end(), {"-b:v", fmt::format("{}k", b ? b->kbps : quality_kbps)});
}

// Each dimension cut down to an even number, as the encoders need; a source
// one pixel wide or high is raised to 2 instead, since cutting it gives 0,
// which the scaler reads as "keep" and the encoder then refuses.
std::string even_size_filter(const MediaInfo& source) {
  const bool thin = source.video && (source.video->width < 2 || source.video->height < 2);
  return thin ? "scale='max(2,trunc(iw/2)*2)':'max(2,trunc(ih/2)*2)'" : "scale=trunc(iw/2)*2:trunc(ih/2)*2";
}

}  // namespace

std::vector<std::string> video_encoder_args(const VideoOptions& o, const MediaInfo& source, H264Encoder encoder) {
  if (is_audio_format(o.format)) throw std::logic_error("audio formats and gif handled elsewhere");
  const double sw = source.video ? source.video->width : 1920;
  const double sh = source.video ? source.video->height : 1080;
  // Pictures held each for its own time have no rate but the one they are shown at.
  const double sfps = source.held_frames && source.video
                          ? held_frames_rate(source.video->nominal_fps, source.video->fps)
                      : source.video && source.video->fps ? *source.video->fps
                                                          : 30;
  const auto target = resolution_height(o.resolution);
  const bool scale = target && sh > *target;

  std::vector<std::string> chain;
  // Held pictures are first shown at one rate, each for its time, so that
  // what follows (subtitles, a trim) sees every moment of the animation.
  const bool hold = source.held_frames && !o.fps;
  if (hold && o.format != VideoFormat::Gif) chain.push_back("fps=" + shortest_decimal(sfps));
  if (auto s = subtitle_filter(o, source)) chain.push_back(*s);

  if (o.format == VideoFormat::Gif) {
    // A GIF from an animation keeps its frames as stored (each its own
    // delay) unless a rate or a part of it is asked for, and plays as often
    // as it did.
    const bool as_stored = source.gif_loop && !o.fps && !o.trim.start && !o.trim.end;
    if (!as_stored) chain.push_back("fps=" + shortest_decimal(o.fps ? *o.fps : std::min(sfps, 15.0)));
    if (scale) chain.push_back(fmt::format("scale=-2:{}:flags=lanczos", *target));
    chain.push_back("split[s0][s1];[s0]palettegen[p];[s1][p]paletteuse");
    std::vector<std::string> a = {"-vf", join(chain, ","), "-loop", std::to_string(source.gif_loop.value_or(0))};
    if (as_stored) a.insert(a.end(), {"-fps_mode", "passthrough"});
    return a;
  }

  if (o.fps) chain.push_back("fps=" + shortest_decimal(*o.fps));
  chain.push_back(scale ? fmt::format("scale=-2:{}", *target) : even_size_filter(source));
  std::vector<std::string> a = {"-vf", join(chain, ",")};

  const auto* level = std::get_if<quality::Level>(&o.quality);
  const auto* rate = std::get_if<quality::Bitrate>(&o.quality);
  if (o.codec == Codec::Av1) {
    const auto more = rate ? av1_args(Av1Mode::Bitrate, rate->kbps, 0)
                           : av1_args(Av1Mode::ConstantQuality, 0, 28 + 7 * level_index(level->level));
    a.insert(a.end(), more.begin(), more.end());
    return a;
  }
  if (o.format == VideoFormat::Webm) {
    a.insert(a.end(), {"-c:v", "libvpx-vp9", "-pix_fmt", "yuv420p", "-row-mt", "1", "-deadline", "good",
                       "-cpu-used", "4"});
    if (rate) a.insert(a.end(), {"-b:v", fmt::format("{}k", rate->kbps)});
    else a.insert(a.end(), {"-crf", std::to_string(28 + 5 * level_index(level->level)), "-b:v", "0"});
    return a;
  }
  if (o.format == VideoFormat::Avi) {
    a.insert(a.end(), {"-c:v", "mpeg4", "-vtag", "xvid"});
    static constexpr const char* q[] = {"3", "5", "8"};
    if (rate) a.insert(a.end(), {"-b:v", fmt::format("{}k", rate->kbps)});
    else a.insert(a.end(), {"-q:v", q[level_index(level->level)]});
    return a;
  }
  // H.264 for mp4, mkv and mov: the rate is computed at the output size.
  double w = static_cast<double>(static_cast<uint32_t>(sw) & ~1u);
  double h = static_cast<double>(static_cast<uint32_t>(sh) & ~1u);
  if (scale) {
    h = *target;
    w = std::max(2.0, 2.0 * static_cast<double>(round_half_away(*target * sw / sh * 0.5)));
  }
  const double fps = o.fps ? *o.fps : sfps;
  const uint32_t kbps = level ? h264_quality_kbps(fps, w, h, quality_bits_per_pixel(level->level)) : 0;
  add_h264_args(a, o, encoder, kbps);
  return a;
}

std::vector<std::string> audio_codec_args(VideoFormat format, uint32_t kbps) {
  const char* codec = "aac";
  bool rate = true;
  switch (format) {
    case VideoFormat::Mp4:
    case VideoFormat::Mkv:
    case VideoFormat::Mov:
    case VideoFormat::M4a: codec = "aac"; break;
    case VideoFormat::Webm:
    case VideoFormat::Opus: codec = "libopus"; break;
    case VideoFormat::Avi:
    case VideoFormat::Mp3: codec = "libmp3lame"; break;
    case VideoFormat::Ogg: codec = "libvorbis"; break;
    case VideoFormat::Wav: codec = "pcm_s16le", rate = false; break;
    case VideoFormat::Flac: codec = "flac", rate = false; break;
    case VideoFormat::Gif: throw std::logic_error("gif has no audio");
  }
  std::vector<std::string> a = {"-c:a", codec};
  if (rate) a.insert(a.end(), {"-b:a", fmt::format("{}k", kbps)});
  return a;
}

uint64_t decoded_sound_bytes(VideoFormat format, double seconds, uint32_t sample_rate, uint32_t channels) {
  const double per_sample = format == VideoFormat::Wav ? 2 : format == VideoFormat::Flac ? 4 : 0;
  if (!per_sample || !(seconds > 0)) return 0;
  // Frame headers and a block's own rounding stay far within an eighth;
  // a megabyte holds the file's headers and tags.
  const double bytes = seconds * double(sample_rate) * double(channels) * per_sample * 9 / 8 + double(1 << 20);
  return bytes >= 1.8e19 ? UINT64_MAX : uint64_t(bytes);
}

}  // namespace velk
