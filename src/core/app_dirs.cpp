/*
 * Finds per-user folders from the XDG environment variables and user-dirs.dirs, falling back to
 * paths under $HOME, and holds the process-wide AppDirs record. set_app_dirs stores the record
 * under a once_flag, so only the first call counts. app_dirs returns the stored record, which is
 * all empty paths until that first call.
 */
#include "core/app_dirs.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <mutex>

namespace velk {
namespace fs = std::filesystem;
namespace {
AppDirs g_dirs;
std::once_flag g_once;

// $var is used only when it is set, non-empty and absolute; otherwise the result is
// $HOME/fallback, or empty when HOME is unset or empty. Example: XDG_CONFIG_HOME=rel gives
// $HOME/.config.
fs::path xdg(const char* var, const char* fallback) {
  const char* v = std::getenv(var);
  if (v && *v && fs::path(v).is_absolute()) return v;
  const char* home = std::getenv("HOME");
  if (!home || !*home) return {};
  return fs::path(home) / fallback;
}
}  // namespace

void set_app_dirs(AppDirs dirs) {
  std::call_once(g_once, [&] { g_dirs = std::move(dirs); });
}
const AppDirs& app_dirs() { return g_dirs; }

fs::path roaming_data_dir() {
  auto base = xdg("XDG_CONFIG_HOME", ".config");
  return base.empty() ? base : base / kAppIdentifier;
}
fs::path local_data_dir() {
  auto base = xdg("XDG_DATA_HOME", ".local/share");
  return base.empty() ? base : base / kAppIdentifier;
}
fs::path home_dir() {
  const char* home = std::getenv("HOME");
  return home && *home ? fs::path(home) : fs::path();
}

fs::path config_home() { return xdg("XDG_CONFIG_HOME", ".config"); }

fs::path user_special_dir(const char* key, const char* fallback) {
  const fs::path home = home_dir();
  if (const fs::path config = config_home(); !config.empty()) {
    std::ifstream in(config / "user-dirs.dirs");
    const std::string prefix = std::string(key) + "=\"";
    std::string line;
    while (std::getline(in, line)) {
      // Only lines of the form KEY="..." are taken, and the surrounding quotes are stripped.
      if (line.rfind(prefix, 0) != 0 || line.back() != '"') continue;
      std::string v = line.substr(prefix.size(), line.size() - prefix.size() - 1);
      // A leading $HOME is replaced by the home folder, so "$HOME/Docs" becomes "<home>/Docs".
      // With no home the search stops and the result is the empty home path.
      if (v.rfind("$HOME", 0) == 0) {
        if (home.empty()) break;
        v = home.string() + v.substr(5);
      }
      // Relative values are skipped, and later lines are still tried.
      if (fs::path(v).is_absolute()) return v;
    }
  }
  return home.empty() ? home : home / fallback;
}

fs::path executable_dir() {
  std::error_code ec;
  // Resolves the /proc link to the running binary; any error gives an empty path.
  auto exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return exe.parent_path();
}

}  // namespace velk
