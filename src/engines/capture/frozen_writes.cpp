/*
 * Looks writes up by monitor index in the order added; moving into a record first waits out the
 * writes it held.
 */
#include "engines/capture/frozen_writes.h"

namespace velk {

FrozenWrites& FrozenWrites::operator=(FrozenWrites&& other) noexcept {
  if (this != &other) {
    (void)wait_all();
    writes_ = std::exchange(other.writes_, {});
  }
  return *this;
}

Status FrozenWrites::wait(uint32_t index) const {
  auto written = of(index);
  return written.valid() ? written.get() : Status{};
}

std::shared_future<Status> FrozenWrites::of(uint32_t index) const {
  for (const auto& [i, written] : writes_)
    if (i == index) return written;
  return {};
}

Status FrozenWrites::wait_all() const {
  Status first;
  for (const auto& [i, written] : writes_) {
    Status s = written.get();
    // Every write is waited on; only the first failure is kept, while `first` still holds success.
    if (!s && first) first = std::move(s);
  }
  return first;
}

}  // namespace velk
