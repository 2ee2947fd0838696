#include "core/temp_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "core/disk_space.h"
#include "core/engine_output.h"
#include "core/file_utils.h"
#include "core/output_checks.h"
#include "core/run_record.h"
#include "core/uuid.h"

namespace velk {
namespace fs = std::filesystem;

namespace {

// The longest name `dir` takes: the usual 255 bytes, or less where the file
// system says so (encrypted home folders take about 143).
size_t name_max_in(const fs::path& dir) {
  const long m = ::pathconf(dir.empty() ? "." : dir.c_str(), _PC_NAME_MAX);
  return m > 0 ? std::min(kNameMax, size_t(m)) : kNameMax;
}

// "." + stem + "." + 32 hex digits + ".part"
constexpr size_t kPartNameExtra = 1 + 1 + 32 + 5;

// The process's umask, read without changing it (umask() would race other threads).
mode_t current_umask() {
  static const mode_t mask = [] {
    mode_t m = 022;
    if (FILE* f = std::fopen("/proc/self/status", "re")) {
      char line[256];
      unsigned v = 0;
      while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "Umask: %o", &v) == 1) m = mode_t(v);
      std::fclose(f);
    }
    return m;
  }();
  return mask;
}

// Gives `from` the name `to` only when nothing has it; 0 or an errno value.
// Never a rename over a file: ext4 first flushes a file renamed over another.
int publish_without_replacing(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
  // File systems without it: a second name, then the part name goes.
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return 0;
  }
  if (errno != EPERM && errno != EOPNOTSUPP) return errno;
  // Nor hard links: claim the name with an empty file and rename over it.
  const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  ::close(fd);
  if (::rename(from.c_str(), to.c_str()) != 0) {
    const int err = errno;
    ::unlink(to.c_str());
    return err;
  }
  return 0;
}

}  // namespace

TempFile::TempFile(const fs::path& dir, const OutputStem& name) {
  const size_t room = name_max_in(dir);
  const std::string stem = name.text();
  path_ = dir / ("." + std::string(utf8_prefix(stem, room > kPartNameExtra ? room - kPartNameExtra : 0)) + "." +
                 uuid_v4_simple() + ".part");
  note_leftover(path_);
}

TempFile::~TempFile() {
  if (path_.empty()) return;
  if (!keep_) {
    // A part file given up on a full disk is the sign of it, and removing
    // it frees the room: the failure is told from this note.
    struct stat st{};
    if (::lstat(path_.c_str(), &st) == 0) note_if_full(path_.parent_path());
    remove_file_eventually(path_);
  }
  forget_leftover(path_);
}

Result<fs::path> move_to_unique_output(TempFile temp, const fs::path& dir, const OutputStem& name,
                                       const std::string& ext) {
  // Engines may exit 0 with a file cut short by a full disk: every output is
  // looked at here, the one step that publishes.
  VELK_TRY(check_finished_output(temp.path(), dir, ext));
  VELK_TRY_ASSIGN(output, EngineOutput::take_part(temp.path()));
  // Published files get the mode a new file gets here (the engine may have
  // made the part file with another).
  ::fchmod(output.descriptor(), 0644 & ~current_umask());
  const size_t name_max = name_max_in(dir);
  for (unsigned counter = 0;; ++counter) {
    const fs::path target = dir / output_file_name(name, counter, ext, name_max);
    const int err = publish_without_replacing(temp.path(), target);
    if (err == 0) {
      temp.set_keep();
      // Only the file looked at is published.
      if (!output.is(target)) {
        ::unlink(target.c_str());
        return foreign_output_error();
      }
      return target;
    }
    // Taken, also by a publisher racing for the same name: the next counter.
    if (err != EEXIST) return AppError::io(err);
  }
}

Status replace_file(const std::filesystem::path& file, std::string_view bytes) {
  TempFile temp(file.parent_path(), file.filename().string());
  VELK_TRY(write_whole_file(temp.path(), bytes, 0644, true));
  std::error_code ec;
  std::filesystem::rename(temp.path(), file, ec);
  if (ec) return AppError::io(ec);
  temp.set_keep();
  return {};
}

}  // namespace velk
