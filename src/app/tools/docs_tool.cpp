// The documents tool: one conversion per input.
#include "app/tool_engines.h"
#include "engines/docs/doc_options.h"
#include "engines/docs/docs_job.h"

namespace velk {
namespace {

Result<ToolPlan> plan_docs(const velk::Json& options) {
  VELK_TRY_ASSIGN(docs, parse_doc_options(options));
  ToolPlan plan;
  plan.shown_options = options;
  plan.runner = bind_options(std::move(docs), &run_docs_job);
  return plan;
}

}  // namespace

extern const ToolEngine kDocsTool{"docs", &plan_docs, &doc_options_schema};

}  // namespace velk
