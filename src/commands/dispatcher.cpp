#include "commands/dispatcher.h"

#include <exception>

#include "core/executor.h"

namespace velk {
using nlohmann::json;

json to_ipc_error(const AppError& e) { return json(e.text()); }

namespace {
void run_body(const CommandDef& def, const std::string& name, json args, AppContext& app, const Reply& reply) {
  Result<json> r = AppError::message("");
  try {
    CommandArgs call(name, std::move(args));
    r = def.body(call, app);
  } catch (const std::exception& e) {
    r = AppError::message(std::string("worker crashed: ") + e.what());
  }
  if (r) reply(true, std::move(r).value());
  else reply(false, to_ipc_error(r.error()));
}
}  // namespace

bool Dispatcher::invoke_handler(const std::string& name, json args, Reply reply) {
  const CommandDef* def = table_.find(name);
  if (!def) return false;
  if (def->kind == CommandKind::Sync) {
    run_body(*def, name, std::move(args), app_, reply);
  } else {
    Executor::instance().spawn([def, name, args = std::move(args), reply = std::move(reply), &app = app_]() mutable {
      run_body(*def, name, std::move(args), app, reply);
    });
  }
  return true;
}

void Dispatcher::dispatch(const std::string& name, json args, Reply reply) {
  if (!invoke_handler(name, std::move(args), reply)) reply(false, json("Command " + name + " not found"));
}

}  // namespace velk
