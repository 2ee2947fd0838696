#include "sandbox/engine_memory_watch.h"

#include <pthread.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "sandbox/process_usage.h"
#include "sandbox/run_group.h"
#include "sandbox/space_held.h"
#include "sandbox/stray_engines.h"

namespace velk {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kQuietInterval = 20ms;   // between samples of a group far from its limit
constexpr auto kShortestInterval = 5ms;
// How often all of /proc is read for processes that left their parent; the
// tree walk of each sample finds all others.
constexpr auto kRescanInterval = 5s;

struct Group {
  uint64_t limit = 0;
  const SharedEngineMemory* shared = nullptr;  // only compared, never read
  uint64_t shared_limit = 0;
  std::vector<pid_t> members;  // as of the last sample, the leader first
  uint64_t last_bytes = 0;
  uint64_t now_bytes = 0;  // as of its latest sample, also one past the limit
  Clock::time_point last_at{};
  Clock::time_point due{};
  MemoryWatchEnd seen;
  int tmp_fd = -1;  // its own /tmp, whose files count as its memory
  uint64_t most_processes = 0;
  uint64_t most_tasks = 0;
  uint64_t most_written = 0;
  uint64_t written_per_second = 0;  // what it may write grows by, from `started`
  Clock::time_point started{};
  size_t last_count = 0;  // as of its latest sample
  size_t count_before = 0;  // as of the one before
  uint64_t last_tasks = 0;  // its tasks, likewise
  uint64_t tasks_before = 0;
  uint64_t written = 0;  // as of its latest sample
  uint64_t last_written = 0;
  bool killed = false;  // no more samples
  std::shared_ptr<const RunGroup> run_group;  // its processes, where it has one
  rlim_t mark = 0;  // else the mark they carry
  std::vector<std::filesystem::path> places;  // what it may write
  uint64_t held_before = 0;  // the room files took there at its start
  Clock::time_point next_walk{};
  // Without a kernel bound on its memory: the shared memory its processes
  // hold through descriptors, as of the latest look, and when to look again.
  bool counts_held = false;
  uint64_t held_shared = 0;
  Clock::time_point next_held{};
};

// What a group may have written in all by `now`: an engine whose output
// follows time may write more the longer it runs.
uint64_t written_allowed(const Group& g, Clock::time_point now) {
  if (!g.written_per_second || now <= g.started) return g.most_written;
  const double seconds = std::chrono::duration<double>(now - g.started).count();
  const double more = seconds * double(g.written_per_second);
  const double room = double(UINT64_MAX - g.most_written);
  return more >= room ? UINT64_MAX : g.most_written + uint64_t(more);
}

// How often the places a run writes are walked for what lies there, at
// the most: a walk takes longer the more files lie there, and the watch
// spends no more than one part in kWalkShare of its time walking, so that
// its cost does not grow with the files a folder holds. Meanwhile what the
// run's live processes write is counted at every sample, and no one file
// may pass the file limit.
constexpr auto kWalkInterval = 200ms;
constexpr int kWalkShare = 50;
// How often the descriptors of a run without a kernel memory bound are read
// for the shared memory they hold.
constexpr auto kHeldInterval = 100ms;

uint64_t grown(uint64_t now, uint64_t before) { return now > before ? now - before : 0; }

struct TmpUse {
  uint64_t used = 0;
  uint64_t left = UINT64_MAX;
};
TmpUse tmp_use(int fd) {
  struct statfs st{};
  if (fd < 0 || ::fstatfs(fd, &st) != 0) return {};
  return {uint64_t(st.f_blocks - st.f_bfree) * uint64_t(st.f_bsize), uint64_t(st.f_bfree) * uint64_t(st.f_bsize)};
}
// Less room than this left in its /tmp, sized by its limit, is a full one.
constexpr uint64_t kFullTmp = uint64_t(1) << 20;

struct Sample {
  std::vector<pid_t> members;
  uint64_t bytes = 0;
  uint64_t shared_bytes = 0;  // of `bytes`, what its processes map of shared memory
  uint64_t tasks = 0;  // its processes and their threads
  uint64_t written = 0;  // by the live members, each with the children it reaped
  bool refused_fork = false;   // by the kernel, at the group's bound
  bool out_of_memory = false;  // a process the kernel ended at the group's limit
};

// What to sample of one group, read under the lock.
struct Work {
  pid_t pgid = 0;
  std::vector<pid_t> members;
  std::shared_ptr<const RunGroup> run_group;
  rlim_t mark = 0;
  std::vector<std::filesystem::path> places;  // walked this time, when not empty
  uint64_t held_before = 0;
  bool look_at_held = false;  // its descriptors are read this time
};

// A run with a group of its own: its processes are the group's.
Sample sample_group(const RunGroup& group) {
  Sample s;
  for (const pid_t pid : group.members()) {
    const auto memory = process_memory(pid);
    if (!memory) continue;
    s.members.push_back(pid);
    s.bytes += memory->bytes;
    s.shared_bytes += memory->shared_bytes;
    s.tasks += memory->threads;
    s.written += written_bytes(pid).value_or(0);
  }
  s.refused_fork = group.refused_fork();
  s.out_of_memory = group.out_of_memory();
  return s;
}

// The run's processes, the memory they hold and what they wrote: from the
// members known before (and those a rescan found), down through their
// children. A process of the run that left its group (a new session) still
// carries the engine's mark and is still the run's.
Sample sample(pid_t pgid, std::vector<pid_t> todo) {
  Sample s;
  while (!todo.empty()) {
    const pid_t pid = todo.back();
    todo.pop_back();
    if (std::find(s.members.begin(), s.members.end(), pid) != s.members.end()) continue;
    const auto memory = process_memory(pid);
    if (!memory || (memory->pgid != pgid && !is_engine_process(pid))) continue;
    s.members.push_back(pid);
    s.bytes += memory->bytes;
    s.shared_bytes += memory->shared_bytes;
    s.tasks += memory->threads;
    s.written += written_bytes(pid).value_or(0);
    for (pid_t kid : process_children(pid)) todo.push_back(kid);
  }
  return s;
}

// When to look again: soon enough that, growing as fast as it did since the
// last sample (from `before` to `value`), a measure of the group passes its
// bound by little. `room` is what it may still grow by.
Clock::duration next_interval(Clock::time_point last_at, uint64_t before, uint64_t value, uint64_t room,
                              Clock::time_point now) {
  if (last_at == Clock::time_point{} || value <= before) return kQuietInterval;
  const double per_second = double(value - before) / std::chrono::duration<double>(now - last_at).count();
  const double left = double(room);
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

  void watch(pid_t pgid, uint64_t limit, const SharedEngineMemory* shared, int tmp_fd, uint64_t most_processes,
             uint64_t most_tasks, uint64_t most_written, std::shared_ptr<const RunGroup> run_group, rlim_t mark,
             std::vector<std::filesystem::path> places, uint64_t written_per_second) {
    if (!most_written) places.clear();
    const uint64_t held_before = space_held(places);
    {
      std::lock_guard lock(mu_);
      Group& g = groups_[pgid];
      if (g.tmp_fd >= 0) ::close(g.tmp_fd);
      g = Group{};
      g.tmp_fd = tmp_fd;
      g.limit = limit;
      g.most_processes = most_processes;
      g.most_tasks = most_tasks;
      g.most_written = most_written;
      g.written_per_second = most_written ? written_per_second : 0;
      g.started = Clock::now();
      g.shared = shared;
      g.shared_limit = shared ? shared->bytes() : 0;
      g.members = {pgid};
      g.counts_held = !(run_group && run_group->bounds_memory());
      g.run_group = std::move(run_group);
      g.mark = mark;
      g.places = std::move(places);
      g.held_before = held_before;
      g.next_walk = Clock::now() + kWalkInterval;
      g.due = Clock::now();
    }
    cv_.notify_one();
  }

  MemoryWatchEnd end(pid_t pgid) {
    std::unique_lock lock(mu_);
    auto it = groups_.find(pgid);
    if (it == groups_.end()) return {};
    MemoryWatchEnd seen = it->second.seen;
    // What it left where it writes, counted once more at its end.
    if (!it->second.places.empty() && !it->second.killed) {
      const auto places = it->second.places;
      const uint64_t before = it->second.held_before;
      lock.unlock();
      const uint64_t held = grown(space_held(places), before);
      lock.lock();
      it = groups_.find(pgid);
      if (it == groups_.end()) return seen;
      seen = it->second.seen;
      const uint64_t most = written_allowed(it->second, Clock::now());
      seen.written_limit = most;
      if (held > most) seen.over_written = true;
    }
    if (!seen.written_limit && !it->second.killed) seen.written_limit = written_allowed(it->second, Clock::now());
    // A /tmp filled between samples: its writes failed for want of memory.
    if (const int fd = it->second.tmp_fd; fd >= 0) {
      if (tmp_use(fd).left < kFullTmp) seen.over_limit = true;
      ::close(fd);
    }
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
    Clock::time_point next_reap = Clock::now();
    std::unique_lock lock(mu_);
    for (;;) {
      // The earliest sample due; a new group wakes the thread at once.
      auto due = Clock::time_point::max();
      for (const auto& [pgid, g] : groups_)
        if (!g.killed) due = std::min(due, g.due);
      if (due == Clock::time_point::max()) {
        cv_.wait(lock);
        continue;
      }
      if (cv_.wait_until(lock, due) == std::cv_status::no_timeout) continue;

      const auto now = Clock::now();
      // The groups of a shared limit are sampled together, so that their
      // sum is of one moment.
      std::set<const SharedEngineMemory*> shared_due;
      for (const auto& [pgid, g] : groups_)
        if (!g.killed && g.due <= now && g.shared) shared_due.insert(g.shared);
      std::vector<Work> work;
      std::vector<int> tmp_fds;
      bool by_mark = false;
      for (const auto& [pgid, g] : groups_)
        if (!g.killed && (g.due <= now || (g.shared && shared_due.count(g.shared)))) {
          const bool walk = !g.places.empty() && now >= g.next_walk;
          work.push_back({pgid, g.members, g.run_group, g.mark, walk ? g.places : std::vector<std::filesystem::path>{},
                          g.held_before, g.counts_held && now >= g.next_held});
          by_mark = by_mark || !g.run_group;
          // Its own copy: the watch may end while /proc is read.
          tmp_fds.push_back(g.tmp_fd >= 0 ? ::fcntl(g.tmp_fd, F_DUPFD_CLOEXEC, 0) : -1);
        }
      const bool rescan = now >= next_rescan;
      lock.unlock();
      // /proc is read without the lock: engines start and end meanwhile.
      if (rescan) {
        std::vector<pid_t> pgids;
        for (const Work& w : work) pgids.push_back(w.pgid);
        for (const auto& [pid, pgid] : group_members(pgids))
          for (Work& w : work)
            if (w.pgid == pgid) w.members.push_back(pid);
        next_rescan = now + kRescanInterval;
      }
      // A process whose parent has gone is the program's now: found at once,
      // and counted with the run whose mark it carries.
      if (by_mark)
        for (const auto& [pid, mark] : stray_engine_processes())
          for (Work& w : work)
            if (!w.run_group && w.mark && w.mark == mark) w.members.push_back(pid);
      std::vector<Sample> samples;
      std::vector<Clock::duration> walked(work.size());
      std::vector<std::optional<uint64_t>> held(work.size());
      for (size_t i = 0; i < work.size(); ++i) {
        samples.push_back(work[i].run_group ? sample_group(*work[i].run_group)
                                            : sample(work[i].pgid, std::move(work[i].members)));
        if (!work[i].places.empty()) {
          const auto walk_start = Clock::now();
          samples.back().written = std::max(samples.back().written, grown(space_held(work[i].places), work[i].held_before));
          walked[i] = Clock::now() - walk_start;
        }
        if (work[i].look_at_held) held[i] = shared_memory_held(samples.back().members);
        samples.back().bytes += tmp_use(tmp_fds[i]).used;
        if (tmp_fds[i] >= 0) ::close(tmp_fds[i]);
      }
      // What left its run and ended is reaped now, not when a run ends.
      if (now >= next_reap) {
        reap_ended_strays();
        next_reap = now + kQuietInterval;
      }
      lock.lock();

      std::vector<pid_t> killed;
      // Under the lock: a group's leader is reaped only after its watch has
      // ended, so the number is still this group's.
      auto kill_group = [&](pid_t pgid, Group& g) {
        if (g.run_group) g.run_group->kill();
        ::kill(-pgid, SIGKILL);
        // And those of the run that left its group.
        for (const pid_t pid : g.members) ::kill(pid, SIGKILL);
        g.seen.over_limit = true;
        g.killed = true;
        killed.push_back(pgid);
      };
      for (size_t i = 0; i < work.size(); ++i) {
        auto it = groups_.find(work[i].pgid);
        if (it == groups_.end()) continue;  // reaped while it was sampled
        Group& g = it->second;
        Sample& s = samples[i];
        // Shared memory held by descriptors and mapped too is counted once:
        // as the larger of what is mapped and what is held.
        if (held[i]) {
          g.held_shared = *held[i];
          g.next_held = now + kHeldInterval;
        }
        if (g.counts_held) s.bytes += grown(g.held_shared, s.shared_bytes);
        g.seen.peak_bytes = std::max(g.seen.peak_bytes, s.bytes);
        g.now_bytes = s.bytes;
        const size_t count = s.members.size();
        // Its threads beyond one a process.
        const uint64_t extra = grown(s.tasks, count);
        g.seen.peak_extra_threads = std::max(g.seen.peak_extra_threads, extra);
        if (!s.members.empty()) g.members = std::move(s.members);
        // At the bound on tasks (the kernel refused a fork, or the run holds
        // as many as it may): ended for its threads where they took more
        // than their room, else for its processes.
        const bool at_task_bound = s.refused_fork || (g.most_tasks && s.tasks >= g.most_tasks);
        const bool too_many_threads = at_task_bound && extra > grown(g.most_tasks, g.most_processes);
        const bool too_many = (g.most_processes && count > g.most_processes) || (at_task_bound && !too_many_threads);
        if (!work[i].places.empty())
          g.next_walk = now + std::max<Clock::duration>(kWalkInterval, walked[i] * kWalkShare);
        // What was written is never less than was seen before: a writer that
        // ended unwaited takes its count with it, and between walks the
        // last walk's stands.
        s.written = std::max(s.written, g.written);
        const uint64_t allowed = written_allowed(g, now);
        const bool wrote_too_much = g.most_written && s.written > allowed;
        const bool over = s.bytes > g.limit || s.out_of_memory;
        g.written = s.written;
        if (over || too_many || too_many_threads || wrote_too_much) {
          kill_group(it->first, g);
          // The memory sentence only where memory ended it.
          g.seen.over_limit = over;
          g.seen.over_processes = too_many;
          g.seen.over_threads = too_many_threads;
          g.seen.over_written = wrote_too_much;
          g.seen.written_limit = allowed;
        }
        g.last_count = count;
        g.last_tasks = s.tasks;
      }
      // Past a shared limit the group holding the most goes first: the one
      // most likely to be the costly page, the others being left their work.
      std::map<const SharedEngineMemory*, std::pair<uint64_t, size_t>> room;  // left, live groups
      for (const SharedEngineMemory* shared : shared_due) {
        for (;;) {
          uint64_t sum = 0, limit = 0;
          size_t live = 0;
          Group* largest = nullptr;
          pid_t largest_pgid = 0;
          for (auto& [pgid, g] : groups_) {
            if (g.shared != shared || g.killed) continue;
            sum += g.now_bytes;
            limit = g.shared_limit;
            ++live;
            if (!largest || g.now_bytes > largest->now_bytes) {
              largest = &g;
              largest_pgid = pgid;
            }
          }
          if (!largest || sum <= limit) {
            room[shared] = {limit - sum, std::max<size_t>(live, 1)};
            break;
          }
          largest->seen.over_shared = live > 1;
          kill_group(largest_pgid, *largest);
        }
      }
      const auto at = Clock::now();
      for (const Work& w : work) {
        auto it = groups_.find(w.pgid);
        if (it == groups_.end() || it->second.killed) continue;
        Group& g = it->second;
        uint64_t left = g.limit - g.now_bytes;
        // A shared limit's room is split between the groups that may grow into it.
        if (g.shared) left = std::min(left, room[g.shared].first / room[g.shared].second);
        auto interval = next_interval(g.last_at, g.last_bytes, g.now_bytes, left, at);
        if (g.most_written) {
          const uint64_t allowed = written_allowed(g, at);
          interval = std::min(interval, next_interval(g.last_at, g.last_written, g.written,
                                                      allowed - std::min(g.written, allowed), at));
        }
        // Processes or threads multiplying (a bomb) are looked at again at once.
        if (g.last_count > g.count_before || g.last_tasks > g.tasks_before) interval = Clock::duration(kShortestInterval);
        g.due = at + interval;
        g.last_bytes = g.now_bytes;
        g.last_written = g.written;
        g.count_before = g.last_count;
        g.tasks_before = g.last_tasks;
        g.last_at = at;
      }
      uint64_t together = 0;
      for (const auto& [pgid, g] : groups_) together += g.now_bytes;
      high_water_ = std::max(high_water_, together);
      // A killed group's memory is given back as it dies.
      for (pid_t pgid : killed) groups_[pgid].now_bytes = 0;
    }
  }

  uint64_t high_water_ = 0;
  std::mutex mu_;
  std::condition_variable cv_;
  std::map<pid_t, Group> groups_;
};

}  // namespace

std::shared_ptr<const MemoryGroup> SharedEngineMemory::kernel_group() const {
  std::lock_guard lock(mu_);
  if (!std::exchange(tried_, true)) group_ = MemoryGroup::make(kernel_memory_bound(bytes_));
  return group_;
}

void watch_engine_memory(pid_t pgid, uint64_t limit_bytes, const SharedEngineMemory* shared, int tmp_fd,
                         uint64_t most_processes, uint64_t most_tasks, uint64_t most_written,
                         std::shared_ptr<const RunGroup> group, rlim_t mark,
                         std::vector<std::filesystem::path> written_places, uint64_t written_per_second) {
  MemoryWatcher::instance().watch(pgid, limit_bytes, shared, tmp_fd, most_processes, most_tasks, most_written,
                                  std::move(group),
                                  mark, std::move(written_places), written_per_second);
}

MemoryWatchEnd end_memory_watch(pid_t pgid) { return MemoryWatcher::instance().end(pgid); }

uint64_t take_engine_memory_high_water() { return MemoryWatcher::instance().take_high_water(); }

}  // namespace velk
