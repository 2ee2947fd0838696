#pragma once
// The frozen pictures' files of a capture, encoded and written on the pool
// while the overlays already show the grab. Whatever reads a file waits for
// its write; dropping the record waits for every write, so a work folder is
// never removed while a picture is still being written into it.
#include <cstdint>
#include <future>
#include <utility>
#include <vector>

#include "core/result.h"

namespace velk {

class FrozenWrites {
 public:
  FrozenWrites() = default;
  FrozenWrites(FrozenWrites&&) noexcept = default;
  FrozenWrites& operator=(FrozenWrites&& other) noexcept;
  FrozenWrites(const FrozenWrites&) = delete;
  FrozenWrites& operator=(const FrozenWrites&) = delete;
  ~FrozenWrites() { (void)wait_all(); }

  void add(uint32_t index, std::shared_future<Status> written) { writes_.emplace_back(index, std::move(written)); }
  // Once monitor `index`'s file is complete: the write's error, if any (a
  // monitor without a pending write is complete).
  Status wait(uint32_t index) const;
  // The write of monitor `index`; an invalid future when there is none.
  std::shared_future<Status> of(uint32_t index) const;
  // The first error of all the writes, once all are done.
  Status wait_all() const;

 private:
  std::vector<std::pair<uint32_t, std::shared_future<Status>>> writes_;
};

}  // namespace velk
