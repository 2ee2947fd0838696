/*
 * Finds engine programs and their data files by trying fixed candidate paths in an ordered list of
 * folders, taking the first regular file. sidecar_search_dirs sets that order. Both locate_sidecar
 * and find_sidecar_data walk it and fail with the same missing-engine sentence.
 */
#include "sandbox/sidecar_dirs.h"

#include <sys/stat.h>

#include <cstdlib>

#include "core/app_dirs.h"

namespace velk {
namespace fs = std::filesystem;

namespace {
// stat follows symbolic links, so a link to a file counts, while folders and missing paths do not.
bool regular_file_at(const fs::path& p) {
  struct stat st{};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
}  // namespace

std::vector<fs::path> sidecar_search_dirs() {
  std::vector<fs::path> dirs;
  // An empty value means unset: taken as is it would search the current folder.
  if (const char* bin = std::getenv("VELK_BIN_DIR"); bin && *bin) dirs.emplace_back(bin);
  // Empty resource or program folders are left out for the same reason as an empty VELK_BIN_DIR.
  if (const auto& res = app_dirs().resource_dir; !res.empty()) dirs.push_back(res);
  if (auto exe = executable_dir(); !exe.empty()) dirs.push_back(exe);
  return dirs;
}

std::string missing_engine_message(const std::string& name) {
  return "The " + name + " engine is missing. Reinstall the app (developers: run ./dev run, which installs the engines " +
         "and links them beside the program, or point VELK_BIN_DIR at a folder holding them).";
}

Result<fs::path> locate_sidecar(const std::string& name) {
  for (const auto& dir : sidecar_search_dirs()) {
    // The three spellings are tried in order within each folder. An earlier folder wins over a
    // later one, even when only the later one holds the suffixed name.
    for (const fs::path& cand : {dir / (name + "-x86_64-unknown-linux-gnu"), dir / name, dir / name / name}) {
      if (regular_file_at(cand)) return cand;
    }
  }
  return AppError::message(missing_engine_message(name));
}

Result<fs::path> find_sidecar_data(const std::string& folder, const fs::path& relative) {
  for (const auto& dir : sidecar_search_dirs()) {
    auto cand = dir / folder / relative;
    if (regular_file_at(cand)) return cand;
  }
  // The data folder's name stands as the missing engine's name in the message.
  return AppError::message(missing_engine_message(folder));
}

}  // namespace velk
