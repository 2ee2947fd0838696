#pragma once
// Decodes and answers the page's named commands: sync commands on the
// delivering thread, async ones as tasks of the runtime.
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "app/app_context.h"
#include "commands/command_table.h"
#include "core/json.h"

namespace velk {

// Takes exactly one answer: ok with a JSON value, or an error (a JSON string).
using Reply = std::function<void(bool ok, velk::Json value)>;

// The failure answer of an AppError: its text as a JSON string.
velk::Json to_ipc_error(const AppError& e);

class Dispatcher {
 public:
  Dispatcher(AppContext& app, const CommandTable& table = command_table()) : app_(app), table_(table) {}

  // True when the name is a command (the reply will be called); false otherwise.
  // `repeated_keys`: JSON pointers of keys the request's text gave twice.
  bool invoke_handler(const std::string& name, velk::Json args, Reply reply,
                      std::vector<std::string> repeated_keys = {});
  // As invoke_handler, answering "Command {} not found" for an unknown name.
  void dispatch(const std::string& name, velk::Json args, Reply reply, std::vector<std::string> repeated_keys = {});

  AppContext& app() { return app_; }

 private:
  AppContext& app_;
  const CommandTable& table_;
};

}  // namespace velk
