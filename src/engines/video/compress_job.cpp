#include "engines/video/compress_job.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <system_error>

#include "core/file_utils.h"
#include "core/published_outputs.h"
#include "core/temp_file.h"
#include "engines/media/encode_run.h"
#include "engines/media/frame_rate.h"
#include "engines/media/media_input.h"
#include "engines/media/media_source.h"
#include "engines/media/number_text.h"
#include "engines/video/encoding_args.h"

namespace velk {
namespace fs = std::filesystem;

ProgressFn scaled_progress(double offset, double scale, ProgressFn progress) {
  return [offset, scale, progress = std::move(progress)](double x) {
    if (progress) progress(offset + scale * std::clamp(x, 0.0, 1.0));
  };
}

std::vector<std::string> compress_args(const fs::path& input, const fs::path& output, const CompressPlan& plan,
                                       H264Encoder encoder, bool last_run) {
  std::vector<std::string> a = {"-hide_banner", "-nostdin", "-y"};
  const auto in = file_input(input);
  a.insert(a.end(), in.begin(), in.end());
  a.insert(a.end(), {"-map", "0:v:0"});
  if (plan.audio_kbps > 0) a.insert(a.end(), {"-map", "0:a:0"});
  std::string vf;
  if (plan.fps) vf = "fps=" + shortest_decimal(*plan.fps) + ",";
  vf += fmt::format("scale={}:{}", plan.width, plan.height);
  a.insert(a.end(), {"-vf", vf});
  if (plan.av1) {
    const auto av1 = av1_args(Av1Mode::Bitrate, plan.video_kbps, 0);
    a.insert(a.end(), av1.begin(), av1.end());
  } else {
    // libx264 takes neither "-rc_mode" nor "-allow_skip_frames" (the latter
    // is fatal), so the last run's arguments are the same as the others'.
    (void)last_run;
    // The rate limits belong to the video stream: unqualified, the audio
    // encoder gets them too and refuses values past its own range.
    const uint32_t v = std::min(plan.video_kbps, kMaxVideoKbps);
    a.insert(a.end(), {"-c:v", h264_encoder_name(encoder), "-pix_fmt", h264_pixel_format(encoder), "-b:v",
                       fmt::format("{}k", v), "-maxrate:v", fmt::format("{}k", uint64_t{v} * 3 / 2), "-bufsize:v",
                       fmt::format("{}k", uint64_t{v} * 2)});
  }
  if (plan.audio_kbps > 0) a.insert(a.end(), {"-c:a", "aac", "-b:a", fmt::format("{}k", plan.audio_kbps)});
  else a.push_back("-an");
  a.insert(a.end(), {"-movflags", "+faststart", "-sn", "-dn", "-f", "mp4", "-progress", "pipe:1", "-nostats",
                     output.string()});
  return a;
}

uint32_t corrected_video_kbps(const CompressPlan& plan, double target, uint64_t size) {
  const double total = double(plan.video_kbps) + plan.audio_kbps;
  const double next = std::floor(total * target * 0.96 / double(size)) - plan.audio_kbps;
  return static_cast<uint32_t>(std::clamp(next, 80.0, std::max(80.0, double(plan.max_video_kbps))));
}

namespace {

// Target runs in all, the two past the third only to get under the limit.
constexpr int kMostTargetRuns = 5;

// A size in bytes as the megabytes to ask for instead: rounded up to a tenth.
double least_megabytes(uint64_t bytes) { return std::ceil(double(bytes) / 100'000) / 10; }

// The size of the run's output; an empty file is a failed run.
Result<uint64_t> output_size(const fs::path& p) {
  std::error_code ec;
  const auto size = fs::file_size(p, ec);
  if (ec) return AppError::io(ec);
  if (size == 0) return AppError::message("ffmpeg failed: the output file is empty");
  return static_cast<uint64_t>(size);
}

// The streams as they are, in MP4 (the video's first picture stream and
// its first sound stream).
std::vector<std::string> copy_args(const fs::path& input, const fs::path& output, bool sound) {
  std::vector<std::string> a = {"-hide_banner", "-nostdin", "-y"};
  const auto in = file_input(input);
  a.insert(a.end(), in.begin(), in.end());
  a.insert(a.end(), {"-map", "0:v:0"});
  if (sound) a.insert(a.end(), {"-map", "0:a:0"});
  a.insert(a.end(), {"-c", "copy", "-movflags", "+faststart", "-sn", "-dn", "-f", "mp4", "-progress", "pipe:1",
                     "-nostats", output.string()});
  return a;
}

// A target the plan finds too small: the least size is measured, a run at
// the least rates any run uses, since the container's and the encoder's
// share cannot be known from the rates alone.
AppError measured_too_small(const MediaInfo& info, const CompressOptions& options, const fs::path& input,
                            const fs::path& temp, const std::optional<FfmpegProgress>& progress,
                            std::stop_token stop) {
  const double mb = std::get<compress_mode::Target>(options.mode).mb;
  const uint32_t audio = !info.audio ? 0 : options.audio_kbps >= 48 ? 48 : options.audio_kbps;
  // The least size the plan takes, in tenths: its rates the least ones.
  const auto plan_takes = [&](double t) { return std::floor(t * 8000 * 0.96 / *info.duration) >= audio + 80; };
  double planned_least = std::max(std::floor(mb * 10 + 1) / 10, std::floor(*info.duration * (audio + 80) / 7680 * 10) / 10);
  while (!plan_takes(planned_least)) planned_least = std::round(planned_least * 10 + 1) / 10;
  CompressOptions least = options;
  least.mode = compress_mode::Target{planned_least};
  auto plan = plan_compress(info, least);
  if (!plan) return target_too_small(mb, planned_least);
  plan->video_kbps = 80;
  plan->audio_kbps = audio;
  const Status ran = run_ffmpeg(compress_args(input, temp, *plan, H264Encoder::Openh264, true), fs::path(),
                                Confinement{}.input(input).write(temp), progress, stop);
  if (!ran) return ran.error().is(AppError::Kind::Cancelled) ? ran.error() : target_too_small(mb, planned_least);
  const auto size = output_size(temp);
  if (!size) return target_too_small(mb, planned_least);
  return target_too_small(mb, std::max(least_megabytes(*size), planned_least));
}

}  // namespace

namespace {
Result<JobOutputs> compress(const CompressOptions& options, JobContext& ctx);
}  // namespace

Result<JobOutputs> run_compress_job(const CompressOptions& options, JobContext& ctx) {
  if (ctx.inputs().empty()) return AppError::message("no input");
  // Stamped before ffprobe or ffmpeg reads it: a run that failed on a file
  // saved meanwhile names the change.
  const std::vector<ReadStamp> stamps = ReadStamp::take_all(ctx.inputs());
  return keep_if_unchanged(stamps, compress(options, ctx));
}

namespace {
Result<JobOutputs> compress(const CompressOptions& options, JobContext& ctx) {
  VELK_TRY_ASSIGN(source, open_media_source(ctx.inputs().front(), ctx.stop_token()));
  const fs::path& input = source.path;
  const MediaInfo& info = source.info;
  const std::string stem = file_stem_text(input);
  TempFile temp(fs::absolute(ctx.output_dir()), stem);
  const ProgressFn report = [&ctx](double f) { ctx.progress(f); };
  const auto progress_over = [&](ProgressFn fn) -> std::optional<FfmpegProgress> {
    if (!info.duration) return std::nullopt;
    return FfmpegProgress{*info.duration, std::move(fn)};
  };
  auto planned = plan_compress(info, options);
  if (!planned && planned.error().is(AppError::Kind::InvalidOptions) && info.duration)
    return measured_too_small(info, options, input, temp.path(), progress_over(report), ctx.stop_token());
  VELK_TRY_ASSIGN(plan, std::move(planned));
  // Pictures held each for its own time are shown at one rate, each for
  // its time, the last one's hold included.
  if (info.held_frames && info.video && !plan.fps)
    plan.fps = held_frames_rate(info.video->nominal_fps, info.video->fps);

  const Confinement files = Confinement{}.input(input).write(temp.path());
  FfmpegReading reading;
  bool copied = false;
  if (plan.copy_source) {
    // The source already meets the target: its streams as they are. A
    // stream MP4 cannot hold is encoded by the plan instead.
    const Status ran = run_ffmpeg(copy_args(input, temp.path(), plan.audio_kbps > 0), fs::path(), files,
                                  progress_over(report), ctx.stop_token(), &reading);
    if (!ran && ran.error().is(AppError::Kind::Cancelled)) return ran.error();
    const auto size = ran.ok() ? output_size(temp.path()) : Result<uint64_t>(ran.error());
    copied = size && double(*size) <= std::get<compress_mode::Target>(options.mode).mb * 1'000'000;
    if (!copied) reading = {};
  }
  if (copied) {
    // Nothing more to run.
  } else if (std::holds_alternative<compress_mode::Quality>(options.mode)) {
    const H264Encoder encoder =
        ctx.settings().hardware_encoding ? probe_h264_encoders(ctx.stop_token()) : H264Encoder::Openh264;
    VELK_TRY(run_encode([&](H264Encoder e) { return compress_args(input, temp.path(), plan, e, false); }, encoder,
                        true, fs::path(), files, progress_over(report), ctx.stop_token(), &reading));
    VELK_TRY(output_size(temp.path()));
  } else {
    const double target = double(plan.target_bytes);
    // The person's own limit: the target itself, or above it when the
    // source is smaller and the runs aim at the source's size.
    const double mb = std::get<compress_mode::Target>(options.mode).mb, limit = mb * 1'000'000;
    static constexpr double offsets[] = {0.0, 0.6, 0.8}, scales[] = {0.6, 0.2, 0.2};
    uint64_t smallest = UINT64_MAX;
    for (int run = 0;; ++run) {
      const bool last = run >= 2;
      // Runs past the third only go lower, after a last run over the limit.
      const auto progress =
          run < 3 ? progress_over(scaled_progress(offsets[run], scales[run], report)) : std::nullopt;
      VELK_TRY(run_ffmpeg(compress_args(input, temp.path(), plan, H264Encoder::Openh264, last), fs::path(), files,
                          progress, ctx.stop_token(), &reading));
      VELK_TRY_ASSIGN(size, output_size(temp.path()));
      smallest = std::min(smallest, size);
      const bool over = double(size) > limit;
      if (!over && (last || (size <= target && size >= 0.9 * target))) break;
      const uint32_t next = corrected_video_kbps(plan, target, size);
      if (next == plan.video_kbps || (over && run + 1 == kMostTargetRuns)) {
        // Short of the target at the largest rate already: more runs could
        // only land at the same size.
        if (!over) break;
        // Over the limit at the least rate: a file the person's limit
        // refuses is never given as done.
        return target_too_small(mb, least_megabytes(smallest));
      }
      plan.video_kbps = next;
    }
  }
  const bool sound = plan.audio_kbps > 0;
  VELK_TRY(check_media_run({&source, 1}, reading, expected_output(info, 0, std::nullopt, true, sound),
                           MediaOutput{temp.path(), true, sound, std::nullopt,
                                       due_output(info, 0, std::nullopt, true, sound)},
                           ctx.stop_token()));
  ctx.progress(1.0);
  VELK_TRY_ASSIGN(path, move_to_unique_output(std::move(temp), ctx.output_dir(), OutputStem{stem, " (compressed)"}, "mp4"));
  return JobOutputs{path};
}

}  // namespace

}  // namespace velk
