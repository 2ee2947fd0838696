#include "core/work_dir.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "core/disk_space.h"
#include "core/run_record.h"
#include "core/uuid.h"

namespace velk {
namespace fs = std::filesystem;

WorkDir& WorkDir::operator=(WorkDir&& o) noexcept {
  if (this != &o) {
    // Removes the folder held so far; the destructor itself would end path_'s life.
    if (!path_.empty()) {
      std::error_code ec;
      fs::remove_all(path_, ec);
      forget_leftover(path_);
    }
    path_ = std::move(o.path_);
    o.path_.clear();
  }
  return *this;
}

WorkDir::~WorkDir() {
  if (path_.empty()) return;
  // Removing the folder frees the room an engine may have run out of.
  note_if_full(path_);
  std::error_code ec;
  fs::remove_all(path_, ec);
  forget_leftover(path_);
}

fs::path temp_root() {
  const char* t = std::getenv("TMPDIR");
  if (t && *t) return t;
  return "/tmp";
}

Result<WorkDir> make_work_dir() {
  const fs::path root = temp_root();
  std::error_code ec;
  fs::create_directories(root, ec);
  if (ec) return AppError::io(ec);
  return make_work_dir_in(root);
}

Result<WorkDir> make_work_dir_in(const fs::path& root) {
  fs::path dir = root / ("velk-work-" + uuid_v4_simple());
  // Noted first: an exit right after the mkdir still removes it.
  note_leftover(dir);
  if (::mkdir(dir.c_str(), 0700) != 0) {
    const int err = errno;
    forget_leftover(dir);
    return AppError::io(err);
  }
  return WorkDir(std::move(dir));
}

}  // namespace velk
