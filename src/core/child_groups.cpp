/*
 * Keeps the process groups of started children in a fixed table of atomic slots, where 0 marks a
 * free slot. A ChildGroupClaim holds one process-wide mutex while a child is started and recorded.
 * kill_child_groups closes further claims and kills every group in the table, and end_child_groups
 * first takes that mutex so that no recording is under way.
 */
#include "core/child_groups.h"

#include <signal.h>

#include <array>
#include <atomic>

namespace velk {
namespace {

// Lock-free slots, so a signal handler can read them.
constexpr size_t kSlots = 1024;
std::array<std::atomic<pid_t>, kSlots> g_groups{};
std::atomic<bool> g_closed{false};

std::mutex& claim_mutex() {
  static std::mutex* m = new std::mutex();  // outlives every thread: never destroyed
  return *m;
}

}  // namespace

ChildGroupClaim::ChildGroupClaim() : lock_(claim_mutex()) {}

bool ChildGroupClaim::open() const { return !g_closed.load(); }

void ChildGroupClaim::record(pid_t pgid) {
  for (auto& slot : g_groups) {
    pid_t empty = 0;
    if (slot.compare_exchange_strong(empty, pgid)) return;
  }
}

void forget_child_group(pid_t pgid) {
  for (auto& slot : g_groups) {
    pid_t expected = pgid;
    if (slot.compare_exchange_strong(expected, 0)) return;
  }
}

bool is_child_group(pid_t pgid) {
  for (const auto& slot : g_groups)
    if (slot.load() == pgid) return true;
  return false;
}

void kill_child_groups() {
  g_closed.store(true);
  for (auto& slot : g_groups) {
    const pid_t pgid = slot.load();
    // The negated id sends the signal to the whole group.
    if (pgid > 0) ::kill(-pgid, SIGKILL);
  }
}

void end_child_groups() {
  claim_mutex().lock();  // never unlocked: the process ends next
  kill_child_groups();
}

}  // namespace velk
