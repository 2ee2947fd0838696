/*
 * Keeps a process-wide set of hand-off folder paths, guarded by a mutex, so is_handed_on can tell
 * whether a path lies directly in a live hand-off folder. A HandOff adds its folder to the set
 * when made and removes it when destroyed; take copies an engine's result into that folder under
 * the result's own file name.
 */
#include "sandbox/hand_off.h"

#include <cerrno>
#include <mutex>
#include <set>
#include <string>

#include "core/engine_output.h"

namespace velk {
namespace fs = std::filesystem;

namespace {

std::mutex& folders_mutex() {
  static std::mutex* m = new std::mutex();  // used until the process ends
  return *m;
}
std::set<std::string>& folders() {
  static auto* s = new std::set<std::string>();
  return *s;
}

}  // namespace

Result<HandOff> HandOff::make() {
  VELK_TRY_ASSIGN(dir, make_work_dir());
  return HandOff(std::move(dir));
}

HandOff::HandOff(WorkDir dir) : dir_(std::move(dir)) {
  std::lock_guard lock(folders_mutex());
  folders().insert(dir_.path().native());
}

HandOff::HandOff(HandOff&& o) noexcept : dir_(std::move(o.dir_)) {}

HandOff::~HandOff() {
  // An empty path has no entry in the set to remove.
  if (dir_.path().empty()) return;
  std::lock_guard lock(folders_mutex());
  folders().erase(dir_.path().native());
}

Result<fs::path> HandOff::take(const fs::path& from) {
  VELK_TRY_ASSIGN(output, EngineOutput::take(from));
  const fs::path copy = dir_.path() / from.filename();
  // Each copy under a name of its own: never one over another.
  std::error_code ec;
  // A name already present, even as a dangling link, is refused with EEXIST rather than
  // overwritten.
  if (fs::exists(fs::symlink_status(copy, ec))) return AppError::io(EEXIST);
  VELK_TRY(output.copy_to(copy));
  return copy;
}

// Only the direct parent counts: /h/a.pdf is a copy when /h is registered, /h/sub/a.pdf is not.
bool is_handed_on(const fs::path& path) {
  std::lock_guard lock(folders_mutex());
  return folders().count(path.parent_path().native()) > 0;
}

}  // namespace velk
