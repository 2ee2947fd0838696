#pragma once
// Every named command the page can call: its name, whether it runs on the
// delivering thread (sync) or as a task (async), and its body.
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "app/app_context.h"
#include "commands/command_args.h"
#include "core/json.h"
#include "core/result.h"

namespace velk {

enum class CommandKind { Sync, Async };

using CommandBody = std::function<Result<velk::Json>(const CommandArgs&, AppContext&)>;

struct CommandDef {
  CommandKind kind;
  CommandBody body;
};

class CommandTable {
 public:
  void add(std::string name, CommandKind kind, CommandBody body);
  const CommandDef* find(std::string_view name) const;
  size_t size() const { return defs_.size(); }
  std::vector<std::string> names() const;

 private:
  std::map<std::string, CommandDef, std::less<>> defs_;
};

// The program's table, with every command whose body is built.
const CommandTable& command_table();

// Each subsystem adds its commands (one line each in command_table.cpp).
void register_file_commands(CommandTable& t);
void register_pdf_commands(CommandTable& t);
void register_model_commands(CommandTable& t);
void register_shell_commands(CommandTable& t);
void register_job_commands(CommandTable& t);
void register_settings_commands(CommandTable& t);
void register_report_commands(CommandTable& t);
void register_video_commands(CommandTable& t);
void register_docs_commands(CommandTable& t);
void register_capture_commands(CommandTable& t);
void register_recording_commands(CommandTable& t);
void register_timeline_commands(CommandTable& t);

}  // namespace velk
