#include "sandbox/stall_watch.h"

#include <unistd.h>

#include <algorithm>

#include "sandbox/process_usage.h"

namespace velk {

StallWatch::StallWatch(pid_t pgid, std::chrono::milliseconds limit)
    : pgid_(pgid), limit_(limit),
      period_(std::min<Clock::duration>(limit / 8, std::chrono::seconds(10))),
      alive_at_(Clock::now()), next_check_(alive_at_ + period_) {}

bool StallWatch::stalled() {
  if (limit_.count() == 0) return false;  // no limit (a recording's segment waits on the person)
  const auto now = Clock::now();
  if (now < next_check_) return false;
  const uint64_t ticks = group_cpu_ticks(pgid_);
  // One percent of a processor over the period counts as work; a waiting
  // process spends none.
  static const long ticks_per_second = std::max(1L, ::sysconf(_SC_CLK_TCK));
  const double seconds = std::chrono::duration<double>(now - (next_check_ - period_)).count();
  const bool worked = ticks > cpu_ticks_ && double(ticks - cpu_ticks_) / double(ticks_per_second) >= seconds / 100;
  if (output_ || worked) alive_at_ = now;
  output_ = false;
  cpu_ticks_ = ticks;
  next_check_ = now + period_;
  return now - alive_at_ >= limit_;
}

}  // namespace velk
