#include "core/temp_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "core/file_utils.h"
#include "core/uuid.h"

namespace velk {
namespace fs = std::filesystem;

TempFile::TempFile(const fs::path& dir, const std::string& stem)
    : path_(dir / ("." + stem + "." + uuid_v4_simple() + ".part")) {}

TempFile::~TempFile() {
  if (keep_ || path_.empty()) return;
  remove_file_eventually(path_);
}

namespace {
fs::path candidate(const fs::path& dir, const std::string& stem, const std::string& suffix, const std::string& ext) {
  return dir / (ext.empty() ? stem + suffix : stem + suffix + "." + ext);
}
bool exists_following_links(const fs::path& p) {
  struct stat st{};
  return ::stat(p.c_str(), &st) == 0;
}
}  // namespace

Result<fs::path> move_to_unique_output(TempFile temp, const fs::path& dir, const std::string& stem,
                                       const std::string& ext) {
  unsigned counter = 1;
  fs::path target = candidate(dir, stem, "", ext);
  for (;;) {
    while (exists_following_links(target)) target = candidate(dir, stem, " (" + std::to_string(counter++) + ")", ext);
    // The claim does not follow links: a dangling link looks free to the probe
    // but is taken here, so we move on to the next counter instead of cycling.
    int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
      if (errno != EEXIST) return AppError::io(errno);
      struct stat st{};
      if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && !exists_following_links(target)) {
        target = candidate(dir, stem, " (" + std::to_string(counter++) + ")", ext);
      } else {
        // Another writer took the name between probe and claim: search again.
        counter = 1;
        target = candidate(dir, stem, "", ext);
      }
      continue;
    }
    // Keep the placeholder's mode for the published file (umask applied).
    struct stat pst{};
    const bool have_mode = ::fstat(fd, &pst) == 0;
    if (::rename(temp.path().c_str(), target.c_str()) != 0) {
      const int err = errno;
      ::close(fd);
      ::unlink(target.c_str());
      return AppError::io(err);
    }
    if (have_mode) ::chmod(target.c_str(), pst.st_mode & 07777);
    ::close(fd);
    temp.set_keep();
    return target;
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
