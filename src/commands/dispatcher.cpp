/*
 * Runs a named command from the table and guarantees one reply per recognised name. run_body
 * builds the CommandArgs, calls the body, turns a thrown std::exception into the worker-crash
 * error and answers ok or error. Sync commands run inline on the caller's thread; async ones are
 * moved into an executor task. dispatch also answers unknown names itself.
 */
#include "commands/dispatcher.h"

#include <exception>

#include "core/executor.h"
#include "core/json.h"
#include "jobs/worker_crash.h"

namespace velk {
using json = velk::Json;

json to_ipc_error(const AppError& e) { return json(e.text()); }

namespace {
void run_body(const CommandDef& def, const std::string& name, json args, std::vector<std::string> repeated,
              AppContext& app, const Reply& reply) {
  // A placeholder only: the body's result or the crash error replaces it before it is read.
  Result<json> r = AppError::message("");
  try {
    CommandArgs call(name, std::move(args), std::move(repeated));
    r = def.body(call, app);
  } catch (const std::exception&) {
    r = worker_crashed_error(std::current_exception());
  }
  if (r) reply(true, std::move(r).value());
  else reply(false, to_ipc_error(r.error()));
}
}  // namespace

bool Dispatcher::invoke_handler(const std::string& name, json args, Reply reply, std::vector<std::string> repeated) {
  const CommandDef* def = table_.find(name);
  if (!def) return false;
  if (def->kind == CommandKind::Sync) {
    run_body(*def, name, std::move(args), std::move(repeated), app_, reply);
  } else {
    // Arguments, repeated keys and reply are moved into the task, but the AppContext is captured
    // by reference, so it must outlive every spawned command.
    Executor::instance().spawn([def, name, args = std::move(args), repeated = std::move(repeated),
                                reply = std::move(reply), &app = app_]() mutable {
      run_body(*def, name, std::move(args), std::move(repeated), app, reply);
    });
  }
  return true;
}

void Dispatcher::dispatch(const std::string& name, json args, Reply reply, std::vector<std::string> repeated) {
  // The reply is passed as a copy, so it is still callable here for the not-found answer.
  if (!invoke_handler(name, std::move(args), reply, std::move(repeated)))
    reply(false, json("Command " + name + " not found"));
}

}  // namespace velk
