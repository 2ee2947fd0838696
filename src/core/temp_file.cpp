#include "core/temp_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "core/file_utils.h"
#include "core/run_record.h"
#include "core/uuid.h"

namespace velk {
namespace fs = std::filesystem;

namespace {

constexpr size_t kNameMax = 255;

// The longest start of UTF-8 text within `max_bytes` that ends on a character boundary.
std::string_view utf8_prefix(std::string_view s, size_t max_bytes) {
  if (s.size() <= max_bytes) return s;
  size_t end = max_bytes;  // s[end] is the first byte left out
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  return s.substr(0, end);
}
// "." + stem + "." + 32 hex digits + ".part"
constexpr size_t kPartStemMax = kNameMax - 1 - 1 - 32 - 5;

fs::path candidate(const fs::path& dir, const std::string& stem, const std::string& suffix, const std::string& ext) {
  const std::string tail = ext.empty() ? suffix : suffix + "." + ext;
  const size_t room = tail.size() < kNameMax ? kNameMax - tail.size() : 0;
  return dir / (std::string(utf8_prefix(stem, room)) + tail);
}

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

TempFile::TempFile(const fs::path& dir, const std::string& stem)
    : path_(dir / ("." + std::string(utf8_prefix(stem, kPartStemMax)) + "." + uuid_v4_simple() + ".part")) {
  note_leftover(path_);
}

TempFile::~TempFile() {
  if (path_.empty()) return;
  if (!keep_) remove_file_eventually(path_);
  forget_leftover(path_);
}

Result<fs::path> move_to_unique_output(TempFile temp, const fs::path& dir, const std::string& stem,
                                       const std::string& ext) {
  // Published files get the mode a new file gets here (the engine may have
  // made the part file with another).
  ::chmod(temp.path().c_str(), 0644 & ~current_umask());
  for (unsigned counter = 0;; ++counter) {
    const fs::path target = candidate(dir, stem, counter ? " (" + std::to_string(counter) + ")" : "", ext);
    const int err = publish_without_replacing(temp.path(), target);
    if (err == 0) {
      temp.set_keep();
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
