#include "app/tool_engines.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "core/json.h"
#include "engines/pdf/pdf_driver.h"
#include "engines/pdf/pdf_options.h"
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

}  // namespace

Result<ToolPlan> check_tool_options(Tool tool, const json& options) {
  switch (tool) {
    case Tool::Pdf: return check_pdf(options);
    case Tool::Screenshot: return AppError::invalid_options("screenshots are taken with the capture commands");
    case Tool::Video:
    case Tool::Image:
    case Tool::Docs:
    case Tool::Compress:
    case Tool::Recorder: break;
  }
  return not_in_this_build(tool);
}

JobRunner runner_for(Tool tool) {
  switch (tool) {
    case Tool::Pdf: return [](JobContext& ctx) { return run_pdf_job(ctx); };
    case Tool::Screenshot:
      return [](JobContext&) -> Result<JobOutputs> { return AppError::message("screenshots are not batch jobs"); };
    case Tool::Video:
    case Tool::Image:
    case Tool::Docs:
    case Tool::Compress:
    case Tool::Recorder: break;
  }
  return [tool](JobContext&) -> Result<JobOutputs> { return not_in_this_build(tool); };
}

}  // namespace velk
