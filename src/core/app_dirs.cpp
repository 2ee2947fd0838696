#include "core/app_dirs.h"

#include <cstdlib>
#include <mutex>

namespace velk {
namespace fs = std::filesystem;
namespace {
AppDirs g_dirs;
std::once_flag g_once;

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
fs::path executable_dir() {
  std::error_code ec;
  auto exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return exe.parent_path();
}

}  // namespace velk
