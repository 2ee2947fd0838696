#pragma once
// enqueue_jobs: checks the inputs, the output folder and the tool's options,
// tests the models they need, then queues one job per input or one for all.
#include <filesystem>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "jobs/job_context.h"

namespace velk {

class JobQueue;
class Prefs;
struct ToolEngine;

// Answers the new job ids in input order. The first failure ends the call
// and no job is created (an output folder made on the way stays).
Result<std::vector<std::string>> enqueue_jobs(JobQueue& queue, const Prefs* prefs, const ToolEngine& tool,
                                              const std::vector<std::filesystem::path>& inputs,
                                              const velk::Json& options, const std::filesystem::path& output_dir);

}  // namespace velk
