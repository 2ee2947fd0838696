// The job commands: enqueue_jobs, cancel_job, cancel_all, list_jobs.
#include <nlohmann/json.hpp>

#include "app/prefs.h"
#include "app/submission.h"
#include "app/tool_engines.h"
#include "commands/command_table.h"
#include "core/decode_error.h"
#include "core/json.h"
#include "core/uuid.h"
#include "jobs/job_queue.h"

namespace velk {
using json = velk::Json;

namespace {

// Fetches the shared JobQueue from the app state. Every job command fails with this message until
// a queue has been registered.
Result<std::shared_ptr<JobQueue>> queue_of(const AppContext& app) {
  if (auto q = app.state<JobQueue>()) return q;
  return AppError::message("the job queue is not ready");
}

}  // namespace

void register_job_commands(CommandTable& t) {
  // Arguments are decoded in order (tool, inputs, options, outputDir), so the first bad one is the
  // one reported. A missing Prefs is passed on as a null pointer, and the ids that enqueue_jobs
  // returns are the answer.
  t.add("enqueue_jobs", CommandKind::Sync, [](const CommandArgs& a, AppContext& app) -> Result<json> {
    VELK_TRY_ASSIGN(tool, a.decode<const ToolEngine*>(
                              "tool", [](const json& v) { return opts::decode_value<const ToolEngine*>(v); }));
    VELK_TRY_ASSIGN(inputs, a.path_list("inputs"));
    VELK_TRY_ASSIGN(options, a.value("options"));
    VELK_TRY_ASSIGN(output_dir, a.path("outputDir"));
    VELK_TRY_ASSIGN(queue, queue_of(app));
    auto prefs = app.state<Prefs>();
    VELK_TRY_ASSIGN(ids, enqueue_jobs(*queue, prefs.get(), *tool, inputs, options, output_dir));
    return json(ids);
  });

  t.add("cancel_job", CommandKind::Sync, [](const CommandArgs& a, AppContext& app) -> Result<json> {
    VELK_TRY_ASSIGN(text, a.text("id"));
    std::string id;
    // A malformed id is refused as an invalid "id" argument before the queue is looked up.
    // parse_uuid writes into id the form that is passed to cancel_job.
    if (!parse_uuid(text, &id)) return a.invalid("id", invalid_value(json(text), "a UUID"));
    VELK_TRY_ASSIGN(queue, queue_of(app));
    // Answers whatever cancel_job returns for that id.
    return json(queue->cancel_job(id));
  });

  t.add("cancel_all", CommandKind::Sync, [](const CommandArgs&, AppContext& app) -> Result<json> {
    VELK_TRY_ASSIGN(queue, queue_of(app));
    queue->cancel_all();
    return json(nullptr);
  });

  // Answers one to_json object per job, in the order list_jobs gives them, or an empty array when
  // there are none.
  t.add("list_jobs", CommandKind::Sync, [](const CommandArgs&, AppContext& app) -> Result<json> {
    VELK_TRY_ASSIGN(queue, queue_of(app));
    json out = json::array();
    for (const auto& info : queue->list_jobs()) out.push_back(info.to_json());
    return out;
  });
}

}  // namespace velk
