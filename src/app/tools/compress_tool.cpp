// The video compression tool: one smaller copy per input.
#include "app/tool_engines.h"
#include "engines/video/compress_job.h"
#include "engines/video/compress_options.h"

namespace velk {
namespace {

Result<ToolPlan> plan_compression(const velk::Json& options) {
  VELK_TRY_ASSIGN(compress, parse_compress_options(options));
  ToolPlan plan;
  plan.shown_options = options;
  plan.runner = bind_options(std::move(compress), &run_compress_job);
  return plan;
}

}  // namespace

extern const ToolEngine kCompressTool{"compress", &plan_compression, &compress_options_schema};

}  // namespace velk
