// The image tool: one picture per input, or all of them in one PDF.
#include "app/tool_engines.h"
#include "engines/image/image_job.h"
#include "engines/image/image_options.h"
#include "sandbox/memory_budget.h"

namespace velk {
namespace {

Result<JobOutputs> run_image(const ImageOptions& options, JobContext& ctx) {
  // Large pictures and their copies are counted against the program's
  // memory budget, so big ones wait for each other.
  JobMemory memory(program_memory(), ctx.stop_token());
  const JobMemoryScope scope(memory);
  return run_image_job(
      ctx.inputs(), ctx.output_dir(), options, [&ctx](float f) { ctx.progress(f); },
      [&ctx] { return ctx.cancelled(); });
}

Result<ToolPlan> plan_image(const velk::Json& options) {
  VELK_TRY_ASSIGN(image, parse_image_options(options));
  ToolPlan plan;
  plan.one_job_for_all = image.format == ImageFormat::Pdf && image.pdf_mode == PdfMode::Combined;
  if (image.remove_background) plan.models.push_back(ModelId::Background);
  if (image.blur_faces) plan.models.push_back(ModelId::Faces);
  if (image.upscale) plan.models.push_back(ModelId::Upscale);
  plan.shown_options = options;
  plan.runner = bind_options(std::move(image), &run_image);
  return plan;
}

}  // namespace

extern const ToolEngine kImageTool{"image", &plan_image, &image_options_schema};

}  // namespace velk
