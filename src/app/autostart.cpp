/*
 * Manages a login autostart entry for this program. autostart_entry_path places the entry under
 * the config home, autostart_entry_text builds its text, and set_autostart_entry writes or removes
 * it. autostart_entry_enabled reads the entry back and checks it against the same quoted Exec
 * line, so the writer and the checker must keep quoting the same way.
 */
#include "app/autostart.h"

#include <fstream>
#include <sstream>
#include <string>

#include "core/app_dirs.h"
#include "core/temp_file.h"

namespace velk {
namespace fs = std::filesystem;

namespace {
fs::path program_path() { return executable_dir() / "velk-pdf-toolkit"; }

// An argument of Exec: inside double quotes '"', '`', '$' and '\' take a
// backslash, which the file's own string escaping doubles; '%' is doubled.
std::string exec_quoted(const std::string& s) {
  // Example: the path a"b%c gives "a\\"b%%c", with two backslashes before the quote and the
  // percent sign doubled.
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += "\\\\";
    if (c == '%') out += '%';
    out += c;
  }
  return out + "\"";
}
}  // namespace

fs::path autostart_entry_path() {
  const fs::path config = config_home();
  if (config.empty()) return {};
  return config / "autostart" / (std::string(kAppIdentifier) + ".desktop");
}

std::string autostart_entry_text(const fs::path& program) {
  return "[Desktop Entry]\nType=Application\nName=" + std::string(kProductName) +
         "\nExec=" + exec_quoted(program.string()) + " --minimized\n";
}

Status set_autostart_entry(bool enabled) {
  const fs::path entry = autostart_entry_path();
  if (entry.empty()) return AppError::message("no settings folder");
  std::error_code ec;
  if (!enabled) {
    fs::remove(entry, ec);
    if (ec) return AppError::io(ec);
    return {};
  }
  // A newline or carriage return would split the Exec value into separate lines of the entry, so
  // such a path is refused before anything is written.
  const std::string program = program_path().string();
  if (program.find_first_of("\n\r") != std::string::npos)
    return AppError::message("the program's path cannot be written in an autostart entry");
  fs::create_directories(entry.parent_path(), ec);
  if (ec) return AppError::io(ec);
  return replace_file(entry, autostart_entry_text(program_path()));
}

bool autostart_entry_enabled() {
  const fs::path entry = autostart_entry_path();
  if (entry.empty()) return false;
  std::ifstream in(entry);
  if (!in) return false;
  // The trailing space requires the quoted path to be followed by an argument, so an entry for
  // another path that merely begins with this one does not match.
  const std::string want = "Exec=" + exec_quoted(program_path().string()) + " ";
  bool ours = false, hidden = false;
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(want, 0) == 0) ours = true;
    if (line == "Hidden=true") hidden = true;
  }
  // Both flags are collected over the whole file, so a "Hidden=true" line anywhere in the entry
  // disables it, whatever its position relative to Exec.
  return ours && !hidden;
}

}  // namespace velk
