#pragma once
// The seam between the jobs and the tools' engines: per tool, how its
// options are decoded and checked at submission (and what that implies),
// and the runner that does a job's work.
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "jobs/job_context.h"
#include "models/models.h"

namespace velk {

// What a tool's checked options ask of the submission.
struct ToolPlan {
  bool one_job_for_all = false;  // all inputs go to one job
  std::vector<ModelId> models;   // needed models, in the order they are tested
};

// Decodes and checks the options the way the tool's runner will. Tool
// "screenshot" is refused: screenshots are not batch work.
Result<ToolPlan> check_tool_options(Tool tool, const velk::Json& options);

// The tool's engine as a job runner (shared by every job of one submission).
JobRunner runner_for(Tool tool);

}  // namespace velk
