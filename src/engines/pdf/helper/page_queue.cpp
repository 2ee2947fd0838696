/*
 * Makes the pipe behind the page queue, writes page indices into it and reads them back one at a
 * time on the helper's side. Both fill overloads end in fill_with, which accepts only the first
 * call and hands the bytes to flush. flush writes what the non-blocking pipe takes and keeps the
 * rest in pending_, so the caller calls flush again whenever pending_fd() is writable. Once
 * everything is out, the write end closes and next_queued_page sees end of file.
 */
#include "engines/pdf/helper/page_queue.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace velk {

Result<PageQueue> PageQueue::create() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return AppError::io(errno);
  // Never blocks the parent's loop: what the pipe cannot take waits for room.
  if (::fcntl(fds[1], F_SETFL, O_NONBLOCK) != 0) {
    const int e = errno;
    ::close(fds[0]);
    ::close(fds[1]);
    return AppError::io(e);
  }
  return PageQueue(fds[0], fds[1]);
}

PageQueue::PageQueue(PageQueue&& o) noexcept
    : read_fd_(o.read_fd_), write_fd_(o.write_fd_), filled_(o.filled_), pending_(std::move(o.pending_)) {
  // The moved-from queue holds -1 for both descriptors, so its destructor closes nothing.
  o.read_fd_ = o.write_fd_ = -1;
}

PageQueue::~PageQueue() {
  close_write();
  if (read_fd_ >= 0) ::close(read_fd_);
}

void PageQueue::close_write() {
  if (write_fd_ >= 0) ::close(write_fd_);
  write_fd_ = -1;
}

Status PageQueue::fill(int pages) {
  // A negative count queues nothing.
  std::vector<int> all(size_t(std::max(pages, 0)));
  for (size_t i = 0; i < all.size(); ++i) all[i] = int(i);
  return fill(all);
}

Status PageQueue::fill(const std::vector<int>& pages) {
  std::string indices;
  indices.reserve(pages.size() * 4);
  for (int page : pages)
    for (int b = 0; b < 4; ++b) indices.push_back(char((uint32_t(page) >> (8 * b)) & 0xFF));
  return fill_with(std::move(indices));
}

Status PageQueue::fill_with(std::string bytes) {
  // A second fill is ignored and reports success.
  if (filled_) return {};
  filled_ = true;
  pending_ = std::move(bytes);
  return flush();
}

Status PageQueue::flush() {
  // Writes of at most PIPE_BUF bytes land whole, so no reader ever sees part
  // of an index (the chunk is a multiple of 4).
  static_assert(PIPE_BUF % 4 == 0);
  size_t sent = 0;
  while (sent < pending_.size()) {
    const size_t chunk = std::min<size_t>(PIPE_BUF, pending_.size() - sent);
    const ssize_t n = ::write(write_fd_, pending_.data() + sent, chunk);
    if (n < 0 && errno == EINTR) continue;
    // The pipe is full; the unsent tail stays in pending_ for the next flush.
    if (n < 0 && errno == EAGAIN) break;
    if (n < 0) return AppError::io(errno);
    sent += size_t(n);
  }
  pending_.erase(0, sent);
  if (filled_ && pending_.empty()) close_write();
  return {};
}

Result<std::optional<int>> next_queued_page(int fd) {
  unsigned char b[4];
  size_t got = 0;
  while (got < sizeof b) {
    const ssize_t n = ::read(fd, b + got, sizeof b - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return AppError::io(errno);
    if (n == 0) break;
    got += size_t(n);
  }
  // End of file before any byte means the queue is done; after one to three bytes it is an error.
  if (got == 0) return std::optional<int>();
  if (got != sizeof b) return AppError::message("the page queue ended inside an index");
  const uint32_t v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  if (v > uint32_t(INT_MAX)) return AppError::message("the page queue held a bad index");
  return std::optional<int>(int(v));
}

}  // namespace velk
