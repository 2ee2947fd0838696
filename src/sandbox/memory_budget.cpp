/*
 * Shares the program's memory budget among jobs. MemoryPool divides the budget into places of one
 * job's limit each; a JobMemory account that grows past kSmallJobMemory must take a place, waiting
 * until one is free or its stop is requested, and gives it back once it falls to that size again.
 * JobMemoryScope puts an account on the current thread so charge_job_memory reaches it; with no
 * scope, charges pass unchecked.
 */
#include "sandbox/memory_budget.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

namespace velk {

namespace {
thread_local JobMemory* t_account = nullptr;

// Rounded up, without overflow for the largest counts.
std::string megabytes(uint64_t bytes) {
  // 1,500,000 bytes reads "2 MB"; 2,000,000 reads "2 MB" too.
  return fmt::format("{} MB", bytes / 1'000'000 + (bytes % 1'000'000 != 0 ? 1 : 0));
}
}  // namespace

uint64_t machine_memory_bytes() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || page <= 0) return 0;
  return uint64_t(pages) * uint64_t(page);
}

uint64_t default_memory_budget() {
  const uint64_t machine = machine_memory_bytes();
  // When sysconf reports nothing usable, the budget is 4 GiB (4,294,967,296 bytes).
  return machine ? machine / 2 : uint64_t(4) << 30;
}

void MemoryPool::set_budget(uint64_t budget) {
  {
    std::lock_guard lock(mu_);
    budget_ = budget;
    // A budget below one job's limit still gives one place; a zero budget divides by one and then
    // gets one place.
    places_ = std::max<uint64_t>(1, budget / std::max<uint64_t>(1, std::min(kJobMemoryLimit, budget)));
  }
  // Waiters recheck against the new count, which may let them in at once.
  freed_.notify_all();
}

uint64_t MemoryPool::budget() const {
  std::lock_guard lock(mu_);
  return budget_;
}

uint64_t MemoryPool::job_limit() const {
  std::lock_guard lock(mu_);
  // Never below kSmallJobMemory, however small the budget.
  return std::max(kSmallJobMemory, std::min(kJobMemoryLimit, budget_));
}

size_t MemoryPool::places() const {
  std::lock_guard lock(mu_);
  return places_;
}

bool MemoryPool::take_place(std::stop_token stop) {
  std::unique_lock lock(mu_);
  // False when stop is requested before a place frees.
  if (!freed_.wait(lock, stop, [&] { return taken_ < places_; })) return false;
  ++taken_;
  return true;
}

void MemoryPool::give_place() {
  {
    std::lock_guard lock(mu_);
    --taken_;
  }
  freed_.notify_all();
}

MemoryPool& program_memory() {
  // Never destroyed: jobs' threads may still wait on it while the process ends.
  static MemoryPool& pool = *new MemoryPool(default_memory_budget());
  return pool;
}

Status JobMemory::check(uint64_t bytes) const {
  // The clamp keeps the room from wrapping when held_ already exceeds limit_; the sum below is
  // clamped the same way.
  if (bytes > limit_ - std::min(held_, limit_)) {
    return AppError::unsupported_file(fmt::format("the file needs more memory than one job may use ({} needed, {} allowed)",
                                                  megabytes(held_ + std::min(bytes, UINT64_MAX - held_)),
                                                  megabytes(limit_)));
  }
  return {};
}

Status JobMemory::charge(uint64_t bytes) {
  VELK_TRY(check(bytes));
  if (!place_ && held_ + bytes > kSmallJobMemory) {
    if (!pool_.take_place(stop_)) return AppError::cancelled();
    place_ = true;
  }
  held_ += bytes;
  return {};
}

void JobMemory::release(uint64_t bytes) {
  // Releasing more than is held leaves zero.
  held_ -= std::min(bytes, held_);
  if (place_ && held_ <= kSmallJobMemory) {
    pool_.give_place();
    place_ = false;
  }
}

// Scopes nest: each restores the account that was current before it.
JobMemoryScope::JobMemoryScope(JobMemory& account) : previous_(t_account) { t_account = &account; }
JobMemoryScope::~JobMemoryScope() { t_account = previous_; }

JobMemory* current_job_memory() { return t_account; }

Status charge_job_memory(uint64_t bytes) {
  if (!t_account) return {};
  return t_account->charge(bytes);
}

}  // namespace velk
