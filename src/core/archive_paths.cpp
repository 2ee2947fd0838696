/*
 * Decides whether an archive member read through libarchive would land outside the folder it is
 * unpacked into. archive_entry_escape checks the member's name, a symbolic link's target relative
 * to the link's folder, and a hard link's target as a plain name, and answers the first failure as
 * a sentence.
 */
#include "core/archive_paths.h"

#include <archive_entry.h>

namespace velk {

bool archive_name_stays_inside(const std::filesystem::path& name) {
  if (name.empty() || name.is_absolute()) return false;
  for (const auto& part : name)
    if (part == "..") return false;
  return true;
}

bool archive_link_stays_inside(const std::filesystem::path& entry, const std::filesystem::path& target) {
  if (target.empty() || target.is_absolute()) return false;
  // Depth counts folders below the unpack folder. Entry a/b/l starts at 2, so target ../../x falls
  // to 0 and passes, while ../../../x goes below 0 and fails.
  int depth = 0;
  for (const auto& part : entry.parent_path()) {
    if (part == "." || part.empty()) continue;
    ++depth;
  }
  for (const auto& part : target) {
    if (part == "." || part.empty()) continue;
    if (part == "..") {
      if (--depth < 0) return false;
    } else {
      ++depth;
    }
  }
  return true;
}

std::optional<std::string> archive_entry_escape(archive_entry* e) {
  const char* raw = archive_entry_pathname(e);
  const std::filesystem::path name = raw ? raw : "";
  if (!archive_name_stays_inside(name)) return "the name " + name.string() + " leaves the folder";
  if (archive_entry_filetype(e) == AE_IFLNK) {
    const char* t = archive_entry_symlink(e);
    if (!t || !archive_link_stays_inside(name, t)) return "the link " + name.string() + " leaves the folder";
  }
  // A hard link's target gets the same check as a member name, not one relative to the link's
  // folder.
  if (const char* hard = archive_entry_hardlink(e); hard && !archive_name_stays_inside(hard))
    return "the link " + name.string() + " leaves the folder";
  return std::nullopt;
}

}  // namespace velk
