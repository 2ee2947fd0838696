#include "engines/capture/export_job.h"

#include <algorithm>
#include <filesystem>

#include "core/file_utils.h"
#include "core/published_outputs.h"
#include "core/temp_file.h"
#include "core/text_rules.h"
#include "core/work_dir.h"
#include "engines/capture/export_args.h"
#include "engines/capture/title_font.h"
#include "engines/media/encode_run.h"
#include "engines/media/media_source.h"

namespace velk {
namespace fs = std::filesystem;

namespace {
Result<JobOutputs> export_recording(const ExportOptions& requested, JobContext& ctx);
}  // namespace

Result<JobOutputs> run_export_job(const ExportOptions& requested, JobContext& ctx) {
  if (ctx.inputs().empty()) return AppError::message("no input");
  // Stamped before ffprobe or ffmpeg reads it: a run that failed on a file
  // saved meanwhile names the change.
  const std::vector<ReadStamp> stamps = ReadStamp::take_all(ctx.inputs());
  return keep_if_unchanged(stamps, export_recording(requested, ctx));
}

namespace {
Result<JobOutputs> export_recording(const ExportOptions& requested, JobContext& ctx) {
  VELK_TRY_ASSIGN(source, open_media_source(ctx.inputs().front(), ctx.stop_token()));
  const fs::path& input = source.path;
  const MediaInfo& info = source.info;
  if (!info.video) return AppError::unsupported_file("this file has no video");
  ExportOptions options = requested;
  // A part that starts at or past the end would make a file without frames;
  // one that runs past it is as long as what the recording holds.
  if (info.duration)
    for (auto& s : options.segments) {
      if (!(s.start < *info.duration)) return AppError::invalid_options("a timeline part is invalid");
      s.end = std::min(s.end, *info.duration);
    }
  const H264Encoder encoder =
      ctx.settings().hardware_encoding ? probe_h264_encoders(ctx.stop_token()) : H264Encoder::Openh264;

  const std::string stem = file_stem_text(input);
  const OutputStem name{stem, " (edited)"};
  const fs::path out_dir = fs::absolute(ctx.output_dir());
  TempFile temp(out_dir, name);
  VELK_TRY_ASSIGN(work, make_work_dir());
  std::string card_texts;
  for (auto [card, file] : {std::pair{&options.intro, "intro.txt"}, std::pair{&options.outro, "outro.txt"}}) {
    if (!*card) continue;
    VELK_TRY(write_whole_file(work / file, trim_white((*card)->text)));
    card_texts += (*card)->text;
  }
  const std::string font = drawtext_font_option(title_font_for_text(card_texts));
  const ExportPicture pic = export_picture(*info.video, info.audio.has_value(), options.quality);

  FfmpegReading reading;
  VELK_TRY(run_encode([&](H264Encoder e) { return export_args(input, temp.path(), options, pic, font, e); }, encoder,
                      true, work.path(), Confinement{}.input(input).write(temp.path()),
                      FfmpegProgress{export_length(options), [&ctx](double f) { ctx.progress(f); }},
                      ctx.stop_token(), &reading));
  // The parts are cut from the recording in any order: only ffmpeg's own
  // word tells a recording that ends early. A file without a picture
  // stream is never published as the edited recording.
  VELK_TRY(check_media_run({&source, 1}, reading, std::nullopt, MediaOutput{temp.path(), true, false, std::nullopt},
                           ctx.stop_token()));
  ctx.progress(1.0);
  VELK_TRY_ASSIGN(path, move_to_unique_output(std::move(temp), ctx.output_dir(), name, "mp4"));
  return JobOutputs{path};
}

}  // namespace

}  // namespace velk
