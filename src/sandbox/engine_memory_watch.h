#pragma once
// One thread for the whole program follows the memory of every engine group
// started with a memory limit, and kills a group whose processes together
// hold more than it. It counts what the engine really takes from the machine
// (see ProcessMemory), so an encoder that starts hundreds of threads on a
// large machine is not stopped for their reserved stacks, as a kernel limit
// on address space or data segments would.
//
// Samples come every 20 ms, and sooner while a group grows towards its
// limit, so that even a fast allocation passes it by little. Where the run
// has a control group of its own (sandbox/run_group.h) its processes are the
// group's, however they left their session; the kernel keeps its bounds too,
// and a fork it refused at the bound or a process it ended for want of
// memory ends the run as past the limit. Without one, a process of the run
// that left its group (a new session) still counts: every process an engine
// starts carries its run's mark (sandbox/stray_engines.h), and the program,
// their reaper, finds them under itself at every sample once their parent
// has gone.
//
// The engines one job runs at once (the helpers of a page-by-page PDF task,
// the Tesseract runs beside them) also share one limit, the job's: past it
// together, the group holding the most is killed, so a job takes no more
// than one engine may, however many it runs side by side.
#include <sys/resource.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

namespace velk {

class MemoryGroup;
class RunGroup;

// What the engines of one job hold together at most. Its groups are
// sampled together; it must outlive every start that names it. Where runs
// get control groups, theirs are made in one of its own, whose memory the
// kernel bounds too, so that the sum holds even where the watch samples
// late: made by the first run that asks, removed after the last.
class SharedEngineMemory {
 public:
  explicit SharedEngineMemory(uint64_t bytes) : bytes_(bytes) {}
  SharedEngineMemory(const SharedEngineMemory&) = delete;
  SharedEngineMemory& operator=(const SharedEngineMemory&) = delete;
  uint64_t bytes() const { return bytes_; }
  // The group its runs' groups are made in; nothing where there is none.
  std::shared_ptr<const MemoryGroup> kernel_group() const;

 private:
  uint64_t bytes_;
  mutable std::mutex mu_;
  mutable bool tried_ = false;
  mutable std::shared_ptr<const MemoryGroup> group_;
};

// Starts following the group led by `pgid`, just started; `limit_bytes` > 0.
// With `shared`, the group also counts towards that limit.
// `tmp_fd`, when not -1, is a descriptor of the engine's own /tmp, a tmpfs
// whose files are memory it holds: the watch counts them, keeps the
// descriptor and closes it when the watch ends.
// `most_processes`, `most_tasks` and `most_written` (0: none) bound the
// run's live processes, its tasks (processes and their threads) and what
// they wrote in all; past any, the run is killed too. A run at its bound on
// tasks is past it: the kernel, where it keeps that bound, refuses it more.
// With `written_per_second`, what it may write grows by that much for each
// second since this call (an engine whose output follows time).
// `group`, where the run has one, holds its processes; else `mark` (0: none)
// is the mark its processes carry. What the run wrote counts both ways: the
// bytes its live processes wrote, and the room that files beneath
// `written_places` (what it may write) took since its start, whoever wrote
// them, also a child nobody waited for.
void watch_engine_memory(pid_t pgid, uint64_t limit_bytes, const SharedEngineMemory* shared = nullptr,
                         int tmp_fd = -1, uint64_t most_processes = 0, uint64_t most_tasks = 0,
                         uint64_t most_written = 0,
                         std::shared_ptr<const RunGroup> group = nullptr, rlim_t mark = 0,
                         std::vector<std::filesystem::path> written_places = {}, uint64_t written_per_second = 0);

struct MemoryWatchEnd {
  // The group was killed for passing its limit, or ended with its /tmp,
  // which is no larger than the limit, full.
  bool over_limit = false;
  // ... the shared one, while other groups sharing it held memory too: alone
  // it might have fitted.
  bool over_shared = false;
  uint64_t peak_bytes = 0;  // the most the group held in one sample
  bool over_processes = false;  // killed for running more processes than it may
  bool over_threads = false;    // ... for more tasks than it may, its threads past their room
  uint64_t peak_extra_threads = 0;  // the most threads beyond one a process it had in one sample
  bool over_written = false;    // killed for writing more in all than it may
  uint64_t written_limit = 0;   // what it could write in all when it ended or was killed
};

// Stops following the group once its leader has ended, before it is reaped
// (so that the group's number is not reused while it may still be killed);
// what was seen. An empty answer for a group that was not followed.
MemoryWatchEnd end_memory_watch(pid_t pgid);

// The most all followed groups held together, as of their latest samples,
// since the last call (which starts the count again): what the engines of
// a whole job took at once.
uint64_t take_engine_memory_high_water();

}  // namespace velk
