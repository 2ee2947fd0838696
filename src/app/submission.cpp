#include "app/submission.h"

#include <nlohmann/json.hpp>

#include "app/prefs.h"
#include "app/tool_engines.h"
#include "core/disk_space.h"
#include "core/file_failure.h"
#include "core/file_utils.h"
#include "core/json.h"
#include "jobs/job_queue.h"

namespace velk {
namespace fs = std::filesystem;

Result<std::vector<std::string>> enqueue_jobs(JobQueue& queue, const Prefs* prefs, const ToolEngine& tool,
                                              const std::vector<fs::path>& given_inputs, const velk::Json& options,
                                              const fs::path& given_output_dir) {
  // Engines run their programs from work folders of their own: the jobs get
  // the paths resolved against this process's folder now.
  std::vector<fs::path> inputs;
  inputs.reserve(given_inputs.size());
  for (const auto& input : given_inputs) inputs.push_back(absolute_path(input));
  const fs::path output_dir = absolute_path(given_output_dir);
  for (const auto& input : inputs) VELK_TRY(check_input_file(input));
  VELK_TRY(ensure_output_dir(output_dir));
  JobSettings settings;
  settings.hardware_encoding = prefs ? prefs->get().hardware_encoding : true;
  VELK_TRY_ASSIGN(plan, tool.plan(options));
  for (ModelId m : plan.models) VELK_TRY(require_model(m));
  // An input can go, or become a folder, while its job waits: it is named as
  // missing then, not as whatever its engine makes of a path it cannot read.
  // A failure is told by what its files show afterwards (the output folder
  // or an input gone, a full disk, a read error), whatever the engine printed.
  if (plan.runner)
    plan.runner = [run = std::move(plan.runner)](JobContext& ctx) -> Result<JobOutputs> {
      for (const auto& input : ctx.inputs()) VELK_TRY(check_input_file(input));
      const RunFiles files{ctx.inputs(), ctx.output_dir(), full_disk_mark()};
      auto result = run(ctx);
      if (!result) return explain_file_failure(result.error(), files);
      return result;
    };
  std::shared_ptr<JobBatchGroup> group;
  if (plan.batching && !plan.one_job_for_all) {
    // The same checks and wording, member by member.
    plan.batching->run = [run = std::move(plan.batching->run)](std::span<BatchMember> members) {
      std::vector<BatchMember> present;
      for (auto& m : members) {
        Status found;
        for (const auto& input : m.ctx->inputs())
          if (found) found = check_input_file(input);
        if (!found) {
          m.finish(found.error());
          continue;
        }
        const RunFiles files{m.ctx->inputs(), m.ctx->output_dir(), full_disk_mark()};
        present.push_back(BatchMember{m.ctx, [files, finish = m.finish](Result<JobOutputs> r) {
                                        if (!r) r = explain_file_failure(r.error(), files);
                                        finish(std::move(r));
                                      }});
      }
      if (!present.empty()) run(present);
    };
    group = JobQueue::batch_group(std::move(*plan.batching));
  }

  std::vector<std::string> ids;
  if (plan.one_job_for_all) {
    if (!inputs.empty())
      ids.push_back(queue.add_job(tool.name, inputs, output_dir, plan.shown_options, plan.runner, settings));
    return ids;
  }
  ids.reserve(inputs.size());
  for (const auto& input : inputs)
    ids.push_back(queue.add_job(tool.name, {input}, output_dir, plan.shown_options, plan.runner, settings, group));
  if (group) JobQueue::close_group(*group);
  return ids;
}

}  // namespace velk
