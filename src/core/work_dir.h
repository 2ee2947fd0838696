#pragma once
// A private folder for intermediate files, removed with everything in it when
// the WorkDir is dropped.
#include <filesystem>

#include "core/result.h"

namespace velk {

class WorkDir {
 public:
  explicit WorkDir(std::filesystem::path path) : path_(std::move(path)) {}
  WorkDir(WorkDir&& o) noexcept : path_(std::move(o.path_)) { o.path_.clear(); }
  WorkDir& operator=(WorkDir&& o) noexcept;
  WorkDir(const WorkDir&) = delete;
  WorkDir& operator=(const WorkDir&) = delete;
  ~WorkDir();

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& rel) const { return path_ / rel; }
  // Lets go of the folder: it stays on disk.
  void release() { path_.clear(); }

 private:
  std::filesystem::path path_;
};

// "velk-work-<32 hex digits>" in the system temporary folder, mode 0700: it
// may hold decrypted documents and passwords. Fails if the name exists.
Result<WorkDir> make_work_dir();
// The same inside `dir`, which must exist: for an engine's outputs that are
// published by renaming them into `dir`.
Result<WorkDir> make_work_dir_in(const std::filesystem::path& dir);

// The system temporary folder ($TMPDIR, else /tmp).
std::filesystem::path temp_root();

}  // namespace velk
