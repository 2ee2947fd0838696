#include "core/engine_memory_watch.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "core/process_usage.h"

namespace velk {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kQuietInterval = 100ms;  // between samples of a group far from its limit
constexpr auto kShortestInterval = 5ms;
// How often all of /proc is read for processes that left their parent; the
// tree walk of each sample finds all others.
constexpr auto kRescanInterval = 5s;

struct Group {
  uint64_t limit = 0;
  std::vector<pid_t> members;  // as of the last sample, the leader first
  uint64_t last_bytes = 0;
  uint64_t now_bytes = 0;  // as of its latest sample, also one past the limit
  Clock::time_point last_at{};
  Clock::time_point due{};
  MemoryWatchEnd seen;
};

// The group's processes and the memory they hold: from the members known
// before (and `extra` found by a rescan), down through their children.
std::pair<std::vector<pid_t>, uint64_t> sample(pid_t pgid, std::vector<pid_t> todo) {
  std::vector<pid_t> members;
  uint64_t bytes = 0;
  while (!todo.empty()) {
    const pid_t pid = todo.back();
    todo.pop_back();
    if (std::find(members.begin(), members.end(), pid) != members.end()) continue;
    const auto memory = process_memory(pid);
    if (!memory || memory->pgid != pgid) continue;
    members.push_back(pid);
    bytes += memory->bytes;
    for (pid_t kid : process_children(pid)) todo.push_back(kid);
  }
  return {std::move(members), bytes};
}

// When to look again: soon enough that, growing as fast as it did since the
// last sample, the group passes its limit by little.
Clock::duration next_interval(const Group& g, uint64_t bytes, Clock::time_point now) {
  if (g.last_at == Clock::time_point{} || bytes <= g.last_bytes) return kQuietInterval;
  const double per_second =
      double(bytes - g.last_bytes) / std::chrono::duration<double>(now - g.last_at).count();
  const double left = g.limit > bytes ? double(g.limit - bytes) : 0;
  const auto until = std::chrono::duration<double>(left / per_second / 2);
  return std::clamp(std::chrono::duration_cast<Clock::duration>(until), Clock::duration(kShortestInterval),
                    Clock::duration(kQuietInterval));
}

class MemoryWatcher {
 public:
  static MemoryWatcher& instance() {
    static MemoryWatcher* w = new MemoryWatcher();  // never destroyed: its thread runs to exit
    return *w;
  }

  void watch(pid_t pgid, uint64_t limit) {
    {
      std::lock_guard lock(mu_);
      Group& g = groups_[pgid];
      g = Group{};
      g.limit = limit;
      g.members = {pgid};
      g.due = Clock::now();
    }
    cv_.notify_one();
  }

  MemoryWatchEnd end(pid_t pgid) {
    std::lock_guard lock(mu_);
    auto it = groups_.find(pgid);
    if (it == groups_.end()) return {};
    const MemoryWatchEnd seen = it->second.seen;
    groups_.erase(it);
    return seen;
  }

  uint64_t take_high_water() {
    std::lock_guard lock(mu_);
    return std::exchange(high_water_, 0);
  }

 private:
  MemoryWatcher() {
    std::thread([this] { run(); }).detach();
  }

  void run() {
    ::pthread_setname_np(::pthread_self(), "velk-memwatch");
    Clock::time_point next_rescan = Clock::now() + kRescanInterval;
    std::unique_lock lock(mu_);
    for (;;) {
      // The earliest sample due; a new group wakes the thread at once.
      auto due = Clock::time_point::max();
      for (const auto& [pgid, g] : groups_)
        if (!g.seen.over_limit) due = std::min(due, g.due);
      if (due == Clock::time_point::max()) {
        cv_.wait(lock);
        continue;
      }
      if (cv_.wait_until(lock, due) == std::cv_status::no_timeout) continue;

      const auto now = Clock::now();
      std::vector<std::pair<pid_t, std::vector<pid_t>>> work;
      for (const auto& [pgid, g] : groups_)
        if (!g.seen.over_limit && g.due <= now) work.emplace_back(pgid, g.members);
      const bool rescan = now >= next_rescan;
      lock.unlock();
      // /proc is read without the lock: engines start and end meanwhile.
      if (rescan) {
        std::vector<pid_t> pgids;
        for (const auto& [pgid, members] : work) pgids.push_back(pgid);
        for (const auto& [pid, pgid] : group_members(pgids))
          for (auto& [watched, members] : work)
            if (watched == pgid) members.push_back(pid);
        next_rescan = now + kRescanInterval;
      }
      std::vector<std::pair<std::vector<pid_t>, uint64_t>> samples;
      for (auto& [pgid, members] : work) samples.push_back(sample(pgid, std::move(members)));
      lock.lock();

      for (size_t i = 0; i < work.size(); ++i) {
        auto it = groups_.find(work[i].first);
        if (it == groups_.end()) continue;  // reaped while it was sampled
        Group& g = it->second;
        auto& [members, bytes] = samples[i];
        g.seen.peak_bytes = std::max(g.seen.peak_bytes, bytes);
        g.now_bytes = bytes;
        if (bytes > g.limit) {
          // Under the lock: a group's leader is reaped only after its watch
          // has ended, so the number is still this group's.
          ::kill(-work[i].first, SIGKILL);
          g.seen.over_limit = true;
          continue;
        }
        const auto at = Clock::now();
        g.due = at + next_interval(g, bytes, at);
        g.last_bytes = bytes;
        g.last_at = at;
        if (!members.empty()) g.members = std::move(members);
      }
      uint64_t together = 0;
      for (const auto& [pgid, g] : groups_) together += g.now_bytes;
      high_water_ = std::max(high_water_, together);
    }
  }

  uint64_t high_water_ = 0;
  std::mutex mu_;
  std::condition_variable cv_;
  std::map<pid_t, Group> groups_;
};

}  // namespace

void watch_engine_memory(pid_t pgid, uint64_t limit_bytes) { MemoryWatcher::instance().watch(pgid, limit_bytes); }

MemoryWatchEnd end_memory_watch(pid_t pgid) { return MemoryWatcher::instance().end(pgid); }

uint64_t take_engine_memory_high_water() { return MemoryWatcher::instance().take_high_water(); }

}  // namespace velk
