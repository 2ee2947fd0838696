#include "app/tool_engines.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "core/json.h"
#include "core/memory_budget.h"
#include "engines/docs/doc_options.h"
#include "engines/docs/docs_job.h"
#include "engines/capture/export_job.h"
#include "engines/capture/export_options.h"
#include "engines/image/image_job.h"
#include "engines/image/image_options.h"
#include "engines/pdf/pdf_driver.h"
#include "engines/pdf/pdf_options.h"
#include "engines/video/compress_job.h"
#include "engines/video/compress_options.h"
#include "engines/video/video_job.h"
#include "engines/video/video_options.h"
#include "jobs/tool.h"

namespace velk {
using json = velk::Json;

namespace {

AppError not_in_this_build(Tool tool) {
  return AppError::message(fmt::format("the {} tool is not available in this build", tool_name(tool)));
}

Result<ToolPlan> check_pdf(const json& options) {
  VELK_TRY_ASSIGN(pdf, parse_pdf_options(options));
  ToolPlan plan;
  plan.one_job_for_all = pdf_takes_all_inputs(pdf);
  const auto op = pdf_operation(pdf);
  if (op == PdfOperation::Summarize || op == PdfOperation::Translate) plan.models.push_back(ModelId::Assistant);
  return plan;
}

Result<ToolPlan> check_video(const json& options) {
  VELK_TRY_ASSIGN(video, parse_video_options(options));
  ToolPlan plan;
  plan.one_job_for_all = video.merge;
  if (video.auto_subtitles)
    plan.models.push_back(video.auto_subtitles->model == SpeechModel::Better ? ModelId::SpeechBetter
                                                                             : ModelId::SpeechStandard);
  return plan;
}

Result<ToolPlan> check_image(const json& options) {
  VELK_TRY_ASSIGN(image, parse_image_options(options));
  ToolPlan plan;
  plan.one_job_for_all = image.format == ImageFormat::Pdf && image.pdf_mode == PdfMode::Combined;
  if (image.remove_background) plan.models.push_back(ModelId::Background);
  if (image.blur_faces) plan.models.push_back(ModelId::Faces);
  if (image.upscale) plan.models.push_back(ModelId::Upscale);
  return plan;
}

Result<JobOutputs> run_image(JobContext& ctx) {
  VELK_TRY_ASSIGN(options, parse_image_options(ctx.options()));
  // Large pictures and their copies are counted against the program's
  // memory budget, so big ones wait for each other.
  JobMemory memory(program_memory(), ctx.stop_token());
  const JobMemoryScope scope(memory);
  return run_image_job(
      ctx.inputs(), ctx.output_dir(), options, [&ctx](float f) { ctx.progress(f); },
      [&ctx] { return ctx.cancelled(); });
}

Result<ToolPlan> check_compress(const json& options) {
  VELK_TRY(parse_compress_options(options));
  return ToolPlan{};
}

Result<ToolPlan> check_recorder(const json& options) {
  VELK_TRY(validate_export_options(options));
  return ToolPlan{};
}

}  // namespace

Result<ToolPlan> check_tool_options(Tool tool, const json& options) {
  switch (tool) {
    case Tool::Pdf: return check_pdf(options);
    case Tool::Video: return check_video(options);
    case Tool::Compress: return check_compress(options);
    case Tool::Image: return check_image(options);
    case Tool::Screenshot: return AppError::invalid_options("screenshots are taken with the capture commands");
    case Tool::Docs: {
      VELK_TRY(parse_doc_options(options));
      return ToolPlan{};
    }
    case Tool::Recorder: return check_recorder(options);
  }
  return not_in_this_build(tool);
}

JobRunner runner_for(Tool tool) {
  switch (tool) {
    case Tool::Pdf: return [](JobContext& ctx) { return run_pdf_job(ctx); };
    case Tool::Screenshot:
      return [](JobContext&) -> Result<JobOutputs> { return AppError::message("screenshots are not batch jobs"); };
    case Tool::Video: return [](JobContext& ctx) { return run_video_job(ctx); };
    case Tool::Compress: return [](JobContext& ctx) { return run_compress_job(ctx); };
    case Tool::Image: return [](JobContext& ctx) { return run_image(ctx); };
    case Tool::Docs: return [](JobContext& ctx) { return run_docs_job(ctx); };
    case Tool::Recorder: return [](JobContext& ctx) { return run_export_job(ctx); };
  }
  return [tool](JobContext&) -> Result<JobOutputs> { return not_in_this_build(tool); };
}

}  // namespace velk
