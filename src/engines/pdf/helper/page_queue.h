#pragma once
// The pages a task's helpers share: one pipe every helper reads as its
// standard input, holding each page's index (32-bit little-endian). A helper
// takes the next page when it finishes one, so a slow page or a helper
// slowed by other work holds up only itself, not a fixed share of pages.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"

namespace velk {

// The parent's side. Empty until fill(); the indices go out as the pipe
// takes them (flush), and the pipe closes once all are out, which ends the
// helpers' reading.
class PageQueue {
 public:
  static Result<PageQueue> create();
  PageQueue(PageQueue&& o) noexcept;
  PageQueue& operator=(PageQueue&&) = delete;
  PageQueue(const PageQueue&) = delete;
  ~PageQueue();

  // The descriptor the helpers read as standard input. Kept open here too:
  // with a reader always there, a write never meets a closed pipe.
  int read_fd() const { return read_fd_; }
  // The descriptor to wait on for room while indices remain; -1 once all are out.
  int pending_fd() const { return pending_.empty() ? -1 : write_fd_; }

  // Queues pages 0 ... pages - 1 (once) and writes what fits.
  Status fill(int pages);
  // Queues these pages, in this order (once), and writes what fits.
  Status fill(const std::vector<int>& pages);
  // Queues `bytes` as they are (once) in place of page indices, for a helper
  // that reads a list from its parent, and writes what fits.
  Status fill_with(std::string bytes);
  // Writes what fits of the rest.
  Status flush();

 private:
  PageQueue(int r, int w) : read_fd_(r), write_fd_(w) {}
  void close_write();
  int read_fd_ = -1;
  int write_fd_ = -1;
  bool filled_ = false;
  std::string pending_;
};

// The helper's side: the next page index from `fd`, or nothing once the
// queue is empty and closed.
Result<std::optional<int>> next_queued_page(int fd);

}  // namespace velk
