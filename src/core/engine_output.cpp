/*
 * Opens an engine's output without following links, checks on the open descriptor that it is a
 * regular file with one name on its folder's device, and from then on reads or copies it only
 * through that descriptor. open_at does every check and returns nothing when no file is there.
 * take and take_part turn that nothing into file-not-found through there. read, copy_to and is
 * then rely on the descriptor, size, device and inode fixed at open.
 */
#include "core/engine_output.h"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>

#include <fmt/format.h>

#include "core/file_utils.h"
#include "core/size_words.h"

namespace velk {
namespace fs = std::filesystem;

namespace {

// An engine's folder: never through a link at its own name.
int open_folder(const fs::path& dir, bool folder_is_persons) {
  // Only the person's folder may be reached through a link; any other folder that is a link fails
  // with ELOOP, which open_at reports as foreign output.
  const int links = folder_is_persons ? 0 : O_NOFOLLOW;
  return ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | links);
}

bool absent(int err) { return err == ENOENT || err == ENOTDIR; }

// Errors pass through as they are; only the empty answer becomes file-not-found.
Result<EngineOutput> there(Result<std::optional<EngineOutput>> found, const fs::path& path) {
  if (!found) return found.error();
  if (!*found) return AppError::file_not_found(path);
  return std::move(**found);
}

}  // namespace

AppError foreign_output_error() {
  return AppError::message(
      "The engine left something other than a file of its own as its result (a link, a folder or another file's "
      "name), so nothing was saved");
}

EngineOutput::~EngineOutput() {
  if (fd_ >= 0) ::close(fd_);
}

Result<std::optional<EngineOutput>> EngineOutput::open(const fs::path& path) { return open_at(path, false); }

Result<std::optional<EngineOutput>> EngineOutput::open_at(const fs::path& path, bool folder_is_persons) {
  const int dir = open_folder(path.parent_path(), folder_is_persons);
  if (dir < 0) {
    const int err = errno;
    if (err == ENOENT) return std::optional<EngineOutput>();
    // A link or a file where its folder belongs.
    return err == ELOOP || err == ENOTDIR ? foreign_output_error() : AppError::io(err);
  }
  // Non-blocking: a FIFO must not hold the open until someone writes.
  const int fd = ::openat(dir, path.filename().c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  // errno is saved here because the fstat and close below may overwrite it.
  const int err = errno;
  struct stat d{};
  // The folder's device is taken before the folder is closed, so the file can be checked against
  // it below.
  const bool have_dir = ::fstat(dir, &d) == 0;
  ::close(dir);
  if (fd < 0) {
    if (absent(err)) return std::optional<EngineOutput>();
    // Each of these codes means something other than a plain file stands at the name, so the
    // engine is blamed rather than the disk.
    return err == ELOOP || err == ENXIO || err == EISDIR ? foreign_output_error() : AppError::io(err);
  }
  struct stat st{};
  // st_nlink above 1 refuses a second name of another file; a FIFO, folder or device opened
  // non-blocking fails S_ISREG; a file on another device fails the st_dev test.
  if (!have_dir || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_dev != d.st_dev) {
    ::close(fd);
    return foreign_output_error();
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return std::optional<EngineOutput>(EngineOutput(fd, uint64_t(st.st_size), st.st_dev, st.st_ino));
}

Result<EngineOutput> EngineOutput::take(const fs::path& path) { return there(open(path), path); }

Result<EngineOutput> EngineOutput::take_part(const fs::path& path) { return there(open_at(path, true), path); }

AppError oversized_output_error(uint64_t limit) {
  return AppError::message(fmt::format(
      "the engine's result is larger than {}, more than one of its kind may be, so it was not taken", size_words(limit)));
}

Result<std::string> EngineOutput::read(uint64_t limit) const {
  if (size_ > limit) return oversized_output_error(limit);
  // One byte past the limit tells a file that grew meanwhile.
  const size_t most = size_t(std::min<uint64_t>(limit, std::numeric_limits<size_t>::max() - 1)) + 1;
  VELK_TRY_ASSIGN(bytes, read_open_file(fd_, size_, most));
  if (bytes.size() > limit) return oversized_output_error(limit);
  return bytes;
}

Status EngineOutput::copy_to(const fs::path& destination) const {
  // Our own file, replaced whole: whatever lies at its name goes first.
  if (::unlink(destination.c_str()) != 0 && errno != ENOENT) return write_error(errno, destination);
  // O_EXCL after the unlink means that if anything appears at the name meanwhile, the open fails
  // instead of writing through it.
  const int out = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (out < 0) return write_error(errno, destination);
  off_t at = 0;
  int err = 0;
  for (;;) {
    // sendfile moves `at` forward itself and copies at most 1 GiB per call; 0 means the end of the
    // file.
    const ssize_t n = ::sendfile(out, fd_, &at, size_t(1) << 30);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) err = errno;
    if (n <= 0) break;
  }
  // A failed close may carry a delayed write error, which is kept only when the copy itself did
  // not fail.
  if (::close(out) != 0 && err == 0) err = errno;
  if (err != 0) return write_error(err, destination);
  return {};
}

bool EngineOutput::is(const fs::path& path) const {
  struct stat st{};
  // lstat, so a link at `path` never matches, even one pointing to this file.
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == dev_ && st.st_ino == ino_;
}

Status copy_engine_output(const fs::path& from, const fs::path& to) {
  VELK_TRY_ASSIGN(output, EngineOutput::take(from));
  return output.copy_to(to);
}

Result<std::string> read_engine_output(const fs::path& path, uint64_t limit) {
  VELK_TRY_ASSIGN(output, EngineOutput::take(path));
  return output.read(limit);
}

}  // namespace velk
