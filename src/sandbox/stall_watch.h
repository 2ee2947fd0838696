#pragma once
// Tells an engine that works slowly from one that hangs: a run that neither
// writes anything nor spends processor time, in any process of its group,
// for a long stretch will never end by itself (an encoder whose threads could
// not start waits for them for ever).
#include <sys/types.h>

#include <chrono>
#include <cstdint>

namespace velk {

class StallWatch {
 public:
  // Watches the group led by `pgid` from now; stalled after `limit`.
  StallWatch(pid_t pgid, std::chrono::milliseconds limit);
  // The engine wrote something: it lives.
  void saw_output() { output_ = true; }
  // Whether the group has shown no sign of life for the whole limit. Reads
  // its processor time at most every eighth of the limit (and ten seconds).
  bool stalled();

 private:
  using Clock = std::chrono::steady_clock;
  pid_t pgid_;
  std::chrono::milliseconds limit_;
  Clock::duration period_;
  Clock::time_point alive_at_;
  Clock::time_point next_check_;
  uint64_t cpu_ticks_ = 0;
  bool output_ = false;
};

}  // namespace velk
