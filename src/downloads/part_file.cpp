#include "downloads/part_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velk {

PartFile::~PartFile() {
  if (fd_ >= 0) ::close(fd_);
  if (created_ && !keep_) ::unlink(path_.c_str());
}

Status PartFile::create() {
  if (::unlink(path_.c_str()) != 0 && errno != ENOENT) return AppError::io(errno);
  fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd_ < 0) return AppError::io(errno);
  created_ = true;
  // Held while it is written: a later run's sweep of a dead run's record
  // leaves a part file of the same name alone while a download writes it.
  ::flock(fd_, LOCK_EX | LOCK_NB);
  return {};
}

Status PartFile::write(const char* data, size_t n) {
  if (used_ + n > sizeof(buf_)) VELK_TRY(flush());
  if (n >= sizeof(buf_)) return write_all(data, n);
  std::memcpy(buf_ + used_, data, n);
  used_ += n;
  return {};
}

Status PartFile::flush() {
  if (used_ == 0) return {};
  auto r = write_all(buf_, used_);
  used_ = 0;
  return r;
}

Status PartFile::finish() {
  VELK_TRY(flush());
  if (::fsync(fd_) != 0) return AppError::io(errno);
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) return AppError::io(errno);
  return {};
}

Status PartFile::write_all(const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd_, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return AppError::io(errno);
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return {};
}

}  // namespace velk
