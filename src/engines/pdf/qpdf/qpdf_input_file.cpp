#include "engines/pdf/qpdf/qpdf_input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <qpdf/QPDFExc.hh>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace velk {

namespace {

// Large enough that a small PDF is one read and a large one's objects
// mostly come from a block already read; long stream data bypasses it.
constexpr qpdf_offset_t kBlock = 64 * 1024;

// As libqpdf's own file source fails: the file named apart from the text.
[[noreturn]] void fail(const std::string& file, const std::string& what, int err) {
  throw QPDFExc(qpdf_e_system, file, "", 0, what + ": " + std::strerror(err));
}

}  // namespace

QpdfInputFile::QpdfInputFile(const std::filesystem::path& path, bool keep_open)
    : path_(path), name_(path.string()), keep_open_(keep_open) {
  const int fd = open_fd();
  struct stat st{};
  if (::fstat(fd, &st) != 0) fail(name_, "stat", errno);
  size_ = st.st_size;
  stamp_ = file_stamp_of(st);
  if (!keep_open_) close_fd();
}

bool QpdfInputFile::changed() const { return changed_since(path_, stamp_); }

QpdfInputFile::~QpdfInputFile() { close_fd(); }

int QpdfInputFile::open_fd() {
  if (fd_ >= 0) return fd_;
  do fd_ = ::open(name_.c_str(), O_RDONLY | O_CLOEXEC);
  while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0) fail(name_, "open", errno);
  return fd_;
}

void QpdfInputFile::close_fd() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

size_t QpdfInputFile::read_at(char* buffer, size_t length, qpdf_offset_t at) {
  const int fd = open_fd();
  size_t done = 0;
  while (done < length) {
    const ssize_t n = ::pread(fd, buffer + done, length - done, at + qpdf_offset_t(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      if (!keep_open_) close_fd();
      fail(name_, "read", err);
    }
    if (n == 0) break;
    done += size_t(n);
  }
  if (!keep_open_) close_fd();
  return done;
}

bool QpdfInputFile::load_block() {
  if (pos_ >= block_start_ && pos_ < block_start_ + qpdf_offset_t(block_len_)) return true;
  if (pos_ >= size_) return false;
  if (block_.empty()) block_.resize(size_t(std::clamp<qpdf_offset_t>(size_, 1, kBlock)));
  const qpdf_offset_t size = qpdf_offset_t(block_.size());
  block_start_ = pos_ - pos_ % size;
  block_len_ = read_at(block_.data(), block_.size(), block_start_);
  return pos_ < block_start_ + qpdf_offset_t(block_len_);
}

size_t QpdfInputFile::read(char* buffer, size_t length) {
  last_offset = pos_;
  size_t done = 0;
  while (done < length) {
    if (length - done >= size_t(kBlock)) {
      // Stream data: straight into the caller's buffer.
      const size_t n = read_at(buffer + done, length - done, pos_);
      pos_ += qpdf_offset_t(n);
      done += n;
      break;
    }
    if (!load_block()) break;
    const size_t at = size_t(pos_ - block_start_);
    const size_t n = std::min(length - done, block_len_ - at);
    std::memcpy(buffer + done, block_.data() + at, n);
    pos_ += qpdf_offset_t(n);
    done += n;
  }
  if (done == 0 && length > 0) {
    // As libqpdf's file source does at the end: there, and that is where
    // the reading was.
    pos_ = size_;
    last_offset = size_;
  }
  return done;
}

void QpdfInputFile::seek(qpdf_offset_t offset, int whence) {
  qpdf_offset_t to = offset;
  if (whence == SEEK_CUR) to += pos_;
  else if (whence == SEEK_END) to += size_;
  else if (whence != SEEK_SET) throw std::logic_error("seek with an unknown origin");
  if (to < 0) fail(name_, "seek", EINVAL);
  pos_ = to;
}

void QpdfInputFile::unreadCh(char) {
  if (pos_ > 0) --pos_;
}

qpdf_offset_t QpdfInputFile::findAndSkipNextEOL() {
  // The offset of the next end of line, with the position after it and any
  // line ends that follow; the end of the file when there is none.
  while (load_block()) {
    const char* from = block_.data() + (pos_ - block_start_);
    const char* end = block_.data() + block_len_;
    const char* eol = std::find_if(from, end, [](char c) { return c == '\r' || c == '\n'; });
    pos_ += eol - from;
    if (eol == end) continue;
    const qpdf_offset_t result = pos_;
    ++pos_;
    while (load_block()) {
      const char c = block_[size_t(pos_ - block_start_)];
      if (c != '\r' && c != '\n') break;
      ++pos_;
    }
    return result;
  }
  pos_ = size_;
  return pos_;
}

}  // namespace velk
