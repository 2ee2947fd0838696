#pragma once
// The seam between the jobs and the tools' engines. Each tool is one record:
// its name, and a plan that decodes and checks the options once, at
// submission, and answers what the submission needs. The queue keeps the
// plan's result and never looks at the options again.
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "jobs/job_batch.h"
#include "jobs/job_context.h"
#include "jobs/options_decoder.h"
#include "models/models.h"

namespace velk {

// What a tool's checked options ask of the submission.
struct ToolPlan {
  bool one_job_for_all = false;  // all inputs go to one job
  std::vector<ModelId> models;   // needed models, in the order they are tested
  velk::Json shown_options;      // as the job list shows them, secrets masked
  JobRunner runner;              // bound to the decoded options, shared by the submission's jobs
  // For a tool whose engine is worth sharing among the submission's jobs
  // (one job per input): how they run together.
  std::optional<JobBatching> batching;
};

struct ToolEngine {
  const char* name;  // as job records and the enqueue command write it
  Result<ToolPlan> (*plan)(const velk::Json& options);
  // Its options as JSON Schema, printed from the table that decodes them;
  // null for a tool that plans no job.
  Result<velk::Json> (*options_schema)() = nullptr;
};

// Every tool, by name: decoded like an enumeration ("pdf" or {"pdf": null}).
const opts::EnumDef<const ToolEngine*>& describe(opts::Tag<const ToolEngine*>);
// Every tool, in the order of that list.
std::span<const ToolEngine* const> tool_engines();
// The record named `name`, or null.
const ToolEngine* find_tool_engine(std::string_view name);

// A runner that hands every job the same decoded options.
template <class Options>
JobRunner bind_options(Options options, Result<JobOutputs> (*run)(const Options&, JobContext&)) {
  auto shared = std::make_shared<const Options>(std::move(options));
  return [shared, run](JobContext& ctx) { return run(*shared, ctx); };
}

}  // namespace velk
