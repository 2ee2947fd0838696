/*
 * Checks "compress" options and turns them, with the probed file, into a CompressPlan. The
 * describe tables drive both JSON decoding and the schema. parse_compress_options range-checks the
 * decoded values. plan_compress picks the output size and the fps cap. In target mode it also
 * derives the rates from the target size over the duration, then lowers the resolution while too
 * few bits fall on each pixel. target_too_small and compress_plan_json turn the outcome into a
 * refusal text or the estimate's JSON.
 */
#include "engines/video/compress_options.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "engines/media/number_text.h"
#include "engines/video/encoding_args.h"

namespace velk {

namespace compress_mode {
inline const auto& describe(opts::Tag<Target>) {
  static const auto d = opts::record<Target>("Target", opts::field("mb", &Target::mb));
  return d;
}
inline const auto& describe(opts::Tag<Quality>) {
  static const auto d = opts::record<Quality>("Quality", opts::field("level", &Quality::level));
  return d;
}
// Found by argument-dependent lookup through the variant's alternatives.
static const auto& describe(opts::Tag<CompressMode>) {
  // The "kind" key tells the two modes apart, as "target" or "quality".
  static const auto d = opts::tagged<CompressMode>("Mode", "kind", opts::alt<compress_mode::Target>("target", "Target"),
                                                   opts::alt<compress_mode::Quality>("quality", "Quality"));
  return d;
}
}  // namespace compress_mode

static const auto& describe(opts::Tag<CompressOptions>) {
  using C = CompressOptions;
  static const auto d = opts::record<C>(
      "CompressOptions", opts::field("mode", &C::mode), opts::field("maxHeight", &C::max_height),
      opts::field("maxFps", &C::max_fps), opts::field("audioKbps", &C::audio_kbps, opts::with_default),
      opts::field("codec", &C::codec, opts::with_default));
  return d;
}

Result<velk::Json> compress_options_schema() { return opts::schema_document<CompressOptions>(); }

Result<CompressOptions> parse_compress_options(const velk::Json& raw) {
  VELK_TRY_ASSIGN(o, opts::decode_options<CompressOptions>(raw));
  const auto bad = [](const char* text) { return AppError::invalid_options(text); };
  // Written as a negated range test so that NaN fails too, since every comparison with NaN is
  // false; isfinite also rejects infinity.
  if (const auto* t = std::get_if<compress_mode::Target>(&o.mode);
      t && !(std::isfinite(t->mb) && t->mb >= 0.5 && t->mb <= 100000))
    return bad("target size must be between 0.5 MB and 100 GB");
  if (o.max_height && (*o.max_height < 144 || *o.max_height > 4320))
    return bad("max resolution must be between 144p and 4320p");
  // Negated for the same reason as the target check: a NaN fps cap fails here.
  if (o.max_fps && !(*o.max_fps >= 1 && *o.max_fps <= 120)) return bad("fps cap must be between 1 and 120");
  // Checked even for files without sound, where plan_compress later sets the audio rate to 0.
  if (o.audio_kbps < 32 || o.audio_kbps > 320) return bad("audio bitrate must be between 32 and 320 kbps");
  return o;
}

namespace {

// Cut down to even, never below 2: the encoders take neither odd sizes nor 0.
uint32_t make_even(uint32_t v) { return std::max(2u, v & ~1u); }

// 2 × nearest(height × W / H / 2): the width that keeps the aspect ratio.
uint32_t width_for(double height, double w, double h) {
  // For example, a 1920×1080 source limited to 720 gives 2 × round(720 × 1920 / 1080 / 2) = 2 ×
  // 640 = 1280.
  return std::max(2u, static_cast<uint32_t>(2 * round_half_away(height * w / h / 2)));
}

uint64_t estimate_bytes(double kbps_total, double duration) {
  // kbps × seconds × 125 gives bytes, with a 1% margin; 1000 kbps for 60 s estimates 7,575,000
  // bytes.
  return static_cast<uint64_t>(kbps_total * duration * 125 * 1.01);
}

}  // namespace

Result<CompressPlan> plan_compress(const MediaInfo& info, const CompressOptions& o) {
  if (!info.video) return AppError::unsupported_file("this file has no video track");
  const double W = info.video->width, H = info.video->height;
  CompressPlan plan;
  plan.av1 = o.codec == Codec::Av1;
  plan.source_bytes = info.size;

  // A source with no known rate is planned as 30 fps.
  double fps = info.video->fps.value_or(30);
  if (o.max_fps && fps > *o.max_fps) {
    fps = *o.max_fps;
    plan.fps = *o.max_fps;
  }
  // The height is only ever lowered, never raised, to the cap.
  if (o.max_height && *o.max_height < H) {
    plan.height = *o.max_height;
    plan.width = width_for(*o.max_height, W, H);
  } else {
    plan.width = make_even(info.video->width);
    plan.height = info.video->height;
  }
  // Evened after both branches, because a max_height within 144..4320 may be odd.
  plan.height = make_even(plan.height);
  plan.audio_kbps = info.audio ? o.audio_kbps : 0;

  if (const auto* q = std::get_if<compress_mode::Quality>(&o.mode)) {
    plan.video_kbps = h264_quality_kbps(fps, plan.width, plan.height, quality_bits_per_pixel(q->level));
    plan.est_bytes = info.duration ? estimate_bytes(double(plan.video_kbps) + plan.audio_kbps, *info.duration) : 0;
    return plan;
  }

  const double mb = std::get<compress_mode::Target>(o.mode).mb;
  if (!info.duration)
    return AppError::unsupported_file("the length of this video is unknown, so a target size cannot be used");
  const double duration = *info.duration;
  // A target above the source's own size aims at that size: a compressed
  // copy is never planned bigger than the file it came from.
  const bool source_smaller = info.size && *info.size > 0 && double(*info.size) < mb * 1'000'000;
  const double aim = source_smaller ? double(*info.size) / 1'000'000 : mb;
  // In 64-bit floating point: a large target over a short clip passes 32 bits.
  const double total = std::max(0.0, std::floor(aim * 8000 * 0.96 / duration));
  double audio = plan.audio_kbps;
  // At or above the source's size the job copies the streams as they are:
  // the sound is not lowered nor the picture made smaller for a size the
  // source already meets.
  if (info.audio && total < 4 * audio && o.audio_kbps >= 48 && !source_smaller)
    audio = std::clamp(std::floor(total / 4), 48.0, audio);
  double video = std::max(0.0, total - audio);
  if (video < 80) {
    if (!source_smaller) {
      // The least whole MB that leaves the video 80 kbps. For 600 s with 128 kbps sound: 600 × 208
      // / 8000 / 0.96 = 16.25, so 17.
      const double least = std::ceil(duration * (audio + 80) / 8000 / 0.96);
      return target_too_small(mb, least);
    }
    video = 80;  // the least rate any run uses
  }
  // The rate of 0.1 bits per pixel at the planned size and fps; more video bits than this are
  // never given.
  const double cap = std::max<double>(80, h264_quality_kbps(fps, plan.width, plan.height, 0.1));
  video = std::min(video, cap);
  plan.audio_kbps = static_cast<uint32_t>(audio);
  plan.video_kbps = static_cast<uint32_t>(video);
  plan.max_video_kbps = static_cast<uint32_t>(cap);
  plan.target_bytes = static_cast<uint64_t>(aim * 1'000'000);

  static constexpr uint32_t steps[] = {1080, 720, 540, 480, 360};
  const auto bpp = [&] { return video * 1000 / (double(plan.width) * plan.height * fps); };
  // Steps down through the list until 0.04 bits per pixel is reached or 360 is hit. For example,
  // 1920×1080 at 30 fps with 1000 kbps has 0.016, so it goes to 720 (0.036) and then 540 (960
  // wide, 0.064).
  while (bpp() < 0.04 && plan.height > 360 && !source_smaller) {
    uint32_t next = 0;
    for (uint32_t s : steps)
      if (s < plan.height) {
        next = s;
        break;
      }
    plan.width = width_for(next, W, H);
    plan.height = make_even(next);
    plan.downscaled = true;
  }
  // When source_smaller is set, info.size is known to hold a value above 0.
  plan.est_bytes = source_smaller ? *info.size : estimate_bytes(video + audio, duration);
  plan.copy_source = source_smaller;
  return plan;
}

AppError target_too_small(double mb, double least_mb) {
  return AppError::invalid_options(fmt::format("{} MB is too small for a video this long; try at least {} MB",
                                               shortest_decimal(mb), shortest_decimal(least_mb)));
}

velk::Json compress_plan_json(const CompressPlan& p) {
  velk::Json out = velk::Json::object();
  out["width"] = p.width;
  out["height"] = p.height;
  // An absent fps cap or source size is sent as null.
  out["fps"] = p.fps ? velk::Json(*p.fps) : velk::Json(nullptr);
  out["videoKbps"] = p.video_kbps;
  out["audioKbps"] = p.audio_kbps;
  out["av1"] = p.av1;
  out["estBytes"] = p.est_bytes;
  out["sourceBytes"] = p.source_bytes ? velk::Json(*p.source_bytes) : velk::Json(nullptr);
  out["downscaled"] = p.downscaled;
  return out;
}

}  // namespace velk
