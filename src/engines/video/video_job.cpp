#include "engines/video/video_job.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "core/file_utils.h"
#include "core/published_outputs.h"
#include "core/temp_file.h"
#include "core/work_dir.h"
#include "engines/media/encode_run.h"
#include "engines/media/frame_rate.h"
#include "engines/media/gif_frames.h"
#include "engines/media/media_input.h"
#include "engines/media/media_source.h"
#include "engines/media/number_text.h"
#include "engines/video/auto_subtitles.h"
#include "engines/video/encoding_args.h"
#include "engines/video/subtitle_file.h"

namespace velk {
namespace fs = std::filesystem;

namespace {

// loudnorm gives its sound at 192 kHz whatever the source's rate, so its
// output goes back to the rate the sound had (48 kHz where none is known):
// a normalized WAV or FLAC would otherwise be four times its size.
std::string loudnorm(uint32_t rate) {
  return fmt::format("loudnorm=I=-16:TP=-1.5:LRA=11,aformat=sample_rates={}", rate ? rate : 48000);
}
// AVI records no stream's start, and a sound file starts at its first
// sample: sound that begins after the picture would play from the first
// frame. Silence fills its start instead (and any later gap of a tenth of a
// second or more), so it stays in step.
constexpr const char* kPadSoundStart = "aresample=async=1:first_pts=0";

// The sound filters of an output: none, or "-af" and the chain.
std::vector<std::string> sound_filters(const VideoOptions& o, const MediaInfo& info) {
  std::string chain;
  if (o.format == VideoFormat::Avi || is_audio_format(o.format)) chain = kPadSoundStart;
  if (o.normalize) chain += (chain.empty() ? "" : ",") + loudnorm(info.audio ? info.audio->sample_rate : 0);
  if (chain.empty()) return {};
  return {"-af", chain};
}

bool is_h264_container(VideoFormat f) {
  return f == VideoFormat::Mp4 || f == VideoFormat::Mkv || f == VideoFormat::Mov;
}

bool wants_faststart(VideoFormat f) { return f == VideoFormat::Mp4 || f == VideoFormat::Mov; }

void append(std::vector<std::string>& a, const std::vector<std::string>& more) { a.insert(a.end(), more.begin(), more.end()); }

void append_tail(std::vector<std::string>& a, VideoFormat f, const fs::path& output) {
  append(a, {"-sn", "-dn", "-f", video_format_muxer(f), "-progress", "pipe:1", "-nostats", output.string()});
}

H264Encoder choose_encoder(VideoFormat f, const JobSettings& settings, std::stop_token stop) {
  if (is_h264_container(f) && settings.hardware_encoding) return probe_h264_encoders(stop);
  return H264Encoder::Openh264;
}

// Whether the output carries the input's sound.
bool takes_sound(const VideoOptions& o, const MediaInfo& info) {
  if (is_audio_format(o.format)) return true;
  return o.format != VideoFormat::Gif && !o.remove_audio && info.audio;
}

}  // namespace

ProgressFn progress_after(ProgressFn progress, double c) {
  return [progress = std::move(progress), c](double x) {
    if (progress) progress(c + std::clamp(x, 0.0, 1.0) * (1 - c));
  };
}

std::vector<std::string> conversion_args(const VideoOptions& o, const MediaInfo& info, H264Encoder encoder,
                                         const fs::path& input, const fs::path& output) {
  std::vector<std::string> a = {"-hide_banner", "-nostdin", "-y"};
  const auto& [start, end] = o.trim;
  // Held pictures are cut after the filters have shown each for its time:
  // cut where they are read, a start inside a frame's hold drops the frame.
  const bool cut_after = info.held_frames && !is_audio_format(o.format);
  if (start && *start > 0 && !cut_after) append(a, {"-ss", seconds_text(*start)});
  append(a, file_input(input));
  if (start && *start > 0 && cut_after) append(a, {"-ss", seconds_text(*start)});
  if (end) append(a, {"-t", seconds_text(*end - start.value_or(0))});
  if (!is_audio_format(o.format)) {
    append(a, {"-map", "0:v:0"});
    const bool sound = takes_sound(o, info);
    if (sound) append(a, {"-map", "0:a:0"});
    append(a, video_encoder_args(o, info, encoder));
    if (sound) {
      append(a, sound_filters(o, info));
      append(a, audio_codec_args(o.format, o.audio_kbps));
    } else {
      a.push_back("-an");
    }
    if (wants_faststart(o.format)) append(a, {"-movflags", "+faststart"});
  } else {
    append(a, {"-map", "0:a:0", "-vn"});
    append(a, sound_filters(o, info));
    append(a, audio_codec_args(o.format, o.audio_kbps));
  }
  append_tail(a, o.format, output);
  return a;
}

std::vector<std::string> join_args(const VideoOptions& o, const std::vector<JoinInput>& inputs, H264Encoder encoder,
                                   const fs::path& output) {
  const bool audio_format = is_audio_format(o.format);
  const bool any_audio = std::any_of(inputs.begin(), inputs.end(), [](const JoinInput& in) { return in.info.audio; });
  const bool sound = audio_format || (o.format != VideoFormat::Gif && !o.remove_audio && any_audio);

  // The canvas: the first clip with a picture, even sizes, 1..60 fps. Its
  // rate is the first video's: pictures held each for its own time (a GIF)
  // have none, and their average would show a video's frames a second
  // apart; they give one only when every clip is such an animation.
  VideoInfo canvas{"?", 1280, 720, 30.0, 30.0};
  for (const auto& in : inputs) {
    if (!in.info.video) continue;
    canvas.width = std::max(2u, in.info.video->width & ~1u);
    canvas.height = std::max(2u, in.info.video->height & ~1u);
    break;
  }
  std::optional<double> rate;
  for (const auto& in : inputs)
    if (in.info.video && !in.info.held_frames && !rate) rate = in.info.video->fps.value_or(30);
  for (const auto& in : inputs)
    if (in.info.video && !rate) rate = held_frames_rate(in.info.video->nominal_fps, in.info.video->fps);
  canvas.fps = std::clamp(rate.value_or(30), 1.0, 60.0);

  std::vector<std::string> a = {"-hide_banner", "-nostdin", "-y"};
  for (const auto& in : inputs) append(a, file_input(in.path));
  // Silent filler for every clip without sound, numbered after the files.
  std::vector<size_t> audio_source(inputs.size());
  size_t next_filler = inputs.size();
  for (size_t i = 0; i < inputs.size(); ++i) {
    audio_source[i] = i;
    if (!sound || inputs[i].info.audio) continue;
    append(a, {"-f", "lavfi", "-t", seconds_text(inputs[i].info.duration.value_or(1)), "-i",
               "anullsrc=r=48000:cl=stereo"});
    audio_source[i] = next_filler++;
  }

  std::string graph, labels;
  const std::string fps = shortest_decimal(*canvas.fps);
  for (size_t i = 0; i < inputs.size(); ++i) {
    if (!audio_format) {
      graph += fmt::format(
          "[{0}:v:0]scale={1}:{2}:force_original_aspect_ratio=decrease,pad={1}:{2}:(ow-iw)/2:(oh-ih)/2,setsar=1,"
          "fps={3},format=yuv420p[v{0}];",
          i, canvas.width, canvas.height, fps);
      labels += fmt::format("[v{}]", i);
    }
    if (sound) {
      graph += fmt::format("[{}:a:0]aresample=48000,aformat=sample_fmts=fltp:channel_layouts=stereo[a{}];",
                           audio_source[i], i);
      labels += fmt::format("[a{}]", i);
    }
  }
  const bool pad = sound && o.format == VideoFormat::Avi;
  const char* outs = audio_format ? "[ca]" : !sound ? "[cv]" : pad ? "[cv][cp]" : "[cv][ca]";
  graph += fmt::format("{}concat=n={}:v={}:a={}{}", labels, inputs.size(), audio_format ? 0 : 1, sound ? 1 : 0, outs);
  // A clip whose sound starts late leaves a gap in the joined sound, which
  // AVI would close up: silence fills it.
  if (pad) graph += fmt::format(";[cp]{}[ca]", kPadSoundStart);
  if (sound && o.normalize) {
    for (size_t at = graph.find("[ca]"); at != std::string::npos; at = graph.find("[ca]", at)) graph.replace(at, 4, "[cr]");
    graph += fmt::format(";[cr]{}[ca]", loudnorm(48000));
  }

  if (audio_format) {
    append(a, {"-filter_complex", graph, "-map", "[ca]", "-vn"});
    append(a, audio_codec_args(o.format, o.audio_kbps));
  } else {
    MediaInfo canvas_info;
    canvas_info.video = canvas;
    auto enc = video_encoder_args(o, canvas_info, encoder);
    std::string vf = "null";
    if (enc.size() >= 2 && enc[0] == "-vf") {
      vf = enc[1];
      enc.erase(enc.begin(), enc.begin() + 2);
    }
    graph += fmt::format(";[cv]{}[vout]", vf);
    append(a, {"-filter_complex", graph, "-map", "[vout]"});
    if (sound) append(a, {"-map", "[ca]"});
    append(a, enc);
    if (sound) append(a, audio_codec_args(o.format, o.audio_kbps));
    else a.push_back("-an");
    if (wants_faststart(o.format)) append(a, {"-movflags", "+faststart"});
  }
  append_tail(a, o.format, output);
  return a;
}

namespace {

Result<JobOutputs> publish(TempFile temp, const fs::path& dir, const OutputStem& stem, VideoFormat f) {
  VELK_TRY_ASSIGN(path, move_to_unique_output(std::move(temp), dir, stem, video_format_extension(f)));
  return JobOutputs{path};
}

// An animation's frames as it stores them: a GIF's blocks, an APNG's frame
// controls, an AVIF sequence's samples and the plays its edit list gives
// (for ever where it gives none). None for other files.
std::optional<GifFrames> stored_frames(const MediaSource& source, std::stop_token stop) {
  if (!source.info.held_frames) return std::nullopt;
  const auto bytes = read_whole_file(source.path);
  if (!bytes) return std::nullopt;
  if (source.info.container == "gif") return read_gif_frames(*bytes);
  if (source.info.container == "apng") return read_apng_frames(*bytes);
  GifFrames frames;
  frames.loop = read_avif_loop(*bytes).value_or(0);
  for (double seconds : frame_seconds(source.path, stop))
    frames.delays.push_back(uint16_t(std::clamp(std::llround(seconds * 100), 1LL, 0xFFFFLL)));
  if (frames.delays.empty()) return std::nullopt;
  return frames;
}

// ffmpeg writes a GIF's last frame with the delay of the one before: a GIF
// made from all of an animation, frame for frame, gets the source's delays back.
Status restore_gif_delays(const fs::path& gif, const GifFrames& source) {
  VELK_TRY_ASSIGN(bytes, read_whole_file(gif));
  if (!set_gif_delays(bytes, source.delays)) return {};
  return write_whole_file(gif, bytes);
}

Result<JobOutputs> convert_one(JobContext& ctx, const VideoOptions& o) {
  VELK_TRY_ASSIGN(source, open_media_source(ctx.inputs().front(), ctx.stop_token()));
  const std::optional<GifFrames> gif =
      o.format == VideoFormat::Gif ? stored_frames(source, ctx.stop_token()) : std::nullopt;
  if (gif) source.info.gif_loop = gif->loop;
  const fs::path& input = source.path;
  const MediaInfo& info = source.info;
  const bool subtitle_file_only = o.auto_subtitles && o.auto_subtitles->mode == SubtitleMode::File;
  if (!subtitle_file_only) {
    if (!is_audio_format(o.format) && !info.video)
      return AppError::unsupported_file("this file has no video track; choose an audio format");
    if (is_audio_format(o.format) && !info.audio) return AppError::unsupported_file("this file has no audio track");
  }
  // ffmpeg "succeeds" past the end with an empty file, which must not be published.
  if (info.duration && o.trim.start && *o.trim.start >= *info.duration)
    return trim_past_end_error();

  std::optional<double> length;
  if (info.duration) {
    double end = *info.duration;
    if (o.trim.end && *o.trim.end < end) end = *o.trim.end;
    if (end - o.trim.start.value_or(0) > 0) length = end - o.trim.start.value_or(0);
  }
  const std::string stem = file_stem_text(input);
  const ProgressFn job_progress = [&ctx](double f) { ctx.progress(f); };

  // Automatic subtitles first: mode file ends with them; mode burn hands on
  // the options that draw them, their work folder and the second half of the bar.
  PublishedOutputs outputs([&ctx] { return ctx.cancelled(); });  // the subtitle file is taken back when the video fails
  std::optional<SubtitleBurnIn> burn;
  if (o.auto_subtitles) {
    VELK_TRY_ASSIGN(step, run_subtitle_step(o, input, info, stem, ctx.output_dir(), job_progress, ctx.stop_token()));
    if (!step.burn_in) return JobOutputs{step.srt};
    outputs.hold(step.srt);
    burn = std::move(step.burn_in);
  }
  const VideoOptions& options = burn ? burn->options : o;
  std::optional<FfmpegProgress> progress;
  if (length) progress = FfmpegProgress{*length, progress_after(job_progress, burn ? burn->progress_offset : 0)};

  TempFile temp(absolute_path(ctx.output_dir()), stem);
  std::optional<WorkDir> prepared;
  if (!burn && o.subtitles) {
    VELK_TRY_ASSIGN(copy, prepare_subtitle_file(*o.subtitles));
    prepared.emplace(std::move(copy));
  }
  const fs::path working_dir = burn ? burn->work.path() : prepared ? prepared->path() : fs::path();
  const H264Encoder encoder = choose_encoder(o.format, ctx.settings(), ctx.stop_token());
  Confinement files = Confinement{}.input(input).write(temp.path());
  if (length && info.audio)
    files.decoded_bytes = decoded_sound_bytes(o.format, *length, info.audio->sample_rate, info.audio->channels);
  FfmpegReading reading;
  VELK_TRY(run_encode([&](H264Encoder e) { return conversion_args(options, info, e, input, temp.path()); }, encoder,
                      is_h264_container(o.format), working_dir, files, progress, ctx.stop_token(), &reading));
  // The delays go back before the output is measured against its source.
  if (gif && o.format == VideoFormat::Gif && !o.fps && !o.trim.start && !o.trim.end && !burn)
    VELK_TRY(restore_gif_delays(temp.path(), *gif));
  const bool picture = !is_audio_format(o.format), sound = takes_sound(o, info);
  const double start = o.trim.start.value_or(0);
  VELK_TRY(check_media_run({&source, 1}, reading, expected_output(info, start, o.trim.end, picture, sound),
                           MediaOutput{temp.path(), picture, sound, o.trim.start,
                                       due_output(info, start, o.trim.end, picture, sound)},
                           ctx.stop_token()));
  ctx.progress(1.0);
  VELK_TRY_ASSIGN(video, publish(std::move(temp), ctx.output_dir(), stem, o.format));
  // The video comes first, before the subtitle file drawn into it.
  JobOutputs kept = std::move(outputs).keep();
  kept.insert(kept.begin(), video.front());
  return kept;
}

Result<JobOutputs> join_all(JobContext& ctx, const VideoOptions& o) {
  if (ctx.inputs().size() < 2) return AppError::invalid_options("choose at least two files to join");
  std::vector<MediaSource> sources;
  std::vector<JoinInput> inputs;
  for (const auto& raw : ctx.inputs()) {
    VELK_TRY_ASSIGN(source, open_media_source(raw, ctx.stop_token()));
    const fs::path& path = source.path;
    if (!is_audio_format(o.format) && !source.info.video)
      return AppError::unsupported_file(fmt::format("{} has no video; join it as audio instead", path_display(path)));
    if (is_audio_format(o.format) && !source.info.audio)
      return AppError::unsupported_file(fmt::format("{} has no audio track", path_display(path)));
    inputs.push_back({path, source.info});
    sources.push_back(std::move(source));
  }
  std::optional<FfmpegProgress> progress;
  if (std::all_of(inputs.begin(), inputs.end(), [](const JoinInput& in) { return in.info.duration.has_value(); })) {
    double total = 0;
    for (const auto& in : inputs) total += *in.info.duration;
    progress = FfmpegProgress{total, [&ctx](double f) { ctx.progress(f); }};
  }
  const OutputStem stem{file_stem_text(inputs.front().path), " (joined)"};
  TempFile temp(absolute_path(ctx.output_dir()), stem);
  const H264Encoder encoder = choose_encoder(o.format, ctx.settings(), ctx.stop_token());
  Confinement files;
  for (const auto& in : inputs) files.input(in.path);
  files.write(temp.path());
  // The clips' sound is joined at 48 kHz in stereo.
  if (progress) files.decoded_bytes = decoded_sound_bytes(o.format, progress->duration, 48000, 2);
  FfmpegReading reading;
  VELK_TRY(run_encode([&](H264Encoder e) { return join_args(o, inputs, e, temp.path()); }, encoder,
                      is_h264_container(o.format), fs::path(), files, progress, ctx.stop_token(), &reading));
  // The clips' lengths end to end: short of them, each is read through again.
  const bool audio_format = is_audio_format(o.format);
  const bool sound = audio_format || (o.format != VideoFormat::Gif && !o.remove_audio &&
                                      std::any_of(inputs.begin(), inputs.end(), [](const JoinInput& in) { return in.info.audio; }));
  // Each clip's streams taken whole, one after the other.
  std::optional<double> due = 0.0;
  for (const auto& in : inputs) {
    const auto own = due_output(in.info, 0, std::nullopt, !audio_format, sound && in.info.audio);
    due = due && own ? std::optional<double>(*due + *own) : std::nullopt;
  }
  VELK_TRY(check_media_run(sources, reading, progress ? std::optional<double>(progress->duration) : std::nullopt,
                           MediaOutput{temp.path(), !audio_format, sound, std::nullopt, due}, ctx.stop_token()));
  ctx.progress(1.0);
  return publish(std::move(temp), ctx.output_dir(), stem, o.format);
}

}  // namespace

Result<JobOutputs> run_video_job(const VideoOptions& o, JobContext& ctx) {
  if (!o.merge && ctx.inputs().empty()) return AppError::message("no input");
  // Stamped before ffprobe or ffmpeg reads them: a run that failed on a
  // file saved meanwhile names the change.
  const std::vector<ReadStamp> stamps = ReadStamp::take_all(ctx.inputs());
  return keep_if_unchanged(stamps, o.merge ? join_all(ctx, o) : convert_one(ctx, o));
}

}  // namespace velk
