#include "commands/command_table.h"

#include <stdexcept>

namespace velk {

void CommandTable::add(std::string name, CommandKind kind, CommandBody body) {
  // Two subsystems claiming one name is a build mistake: never let one hide the other.
  if (!defs_.try_emplace(name, CommandDef{kind, std::move(body)}).second)
    throw std::logic_error("command registered twice: " + name);
}

const CommandDef* CommandTable::find(std::string_view name) const {
  auto it = defs_.find(name);
  return it == defs_.end() ? nullptr : &it->second;
}

std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> n;
  for (auto& [k, v] : defs_) n.push_back(k);
  return n;
}

const CommandTable& command_table() {
  static const CommandTable table = [] {
    CommandTable t;
    register_file_commands(t);
    register_pdf_commands(t);
    register_model_commands(t);
    register_shell_commands(t);
    register_job_commands(t);
    register_settings_commands(t);
    register_report_commands(t);
    register_video_commands(t);
    register_docs_commands(t);
    register_capture_commands(t);
    register_recording_commands(t);
    register_timeline_commands(t);
    // Each subsystem adds its registration here as its commands are built.
    return t;
  }();
  return table;
}

}  // namespace velk
