// The recorder tool's batch part: a recording's edit, exported as one file.
#include "app/tool_engines.h"
#include "engines/capture/export_job.h"
#include "engines/capture/export_options.h"

namespace velk {
namespace {

Result<ToolPlan> plan_recorder(const velk::Json& options) {
  VELK_TRY_ASSIGN(edit, validate_export_options(options));
  ToolPlan plan;
  plan.shown_options = options;
  plan.runner = bind_options(std::move(edit), &run_export_job);
  return plan;
}

}  // namespace

extern const ToolEngine kRecorderTool{"recorder", &plan_recorder, &export_options_schema};

}  // namespace velk
