#pragma once
// What the processes of an engine's group use, read from /proc: the memory
// they hold and the processor time they spent. An engine's group holds its
// leader and whatever it starts (soffice.bin under its launcher, Node under a
// shell script), so these answer for the engine as a whole.
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace velk {

struct ProcessMemory {
  pid_t pgid = 0;
  // Resident private and shared-memory pages and swapped pages: the memory
  // the process takes from the machine. Address space reserved but never
  // touched (thread stacks, V8 and WebAssembly reservations) and files it
  // maps are not counted: they cost nothing or can be dropped and read again.
  uint64_t bytes = 0;
  // Of those, the shared-memory pages it maps (also counted by any other
  // process that maps them).
  uint64_t shared_bytes = 0;
  // Its threads, itself among them.
  uint64_t threads = 0;
};

// Nothing once the process has gone.
std::optional<ProcessMemory> process_memory(pid_t pid);

// The children any of `pid`'s threads started (LibreOffice's launcher starts
// its office from a second thread); those that left their parent are found by
// group_members.
std::vector<pid_t> process_children(pid_t pid);

// Every process whose group is one of `pgids`, found by reading all of /proc:
// slow next to the above, for processes whose parent has gone.
std::vector<std::pair<pid_t, pid_t>> group_members(const std::vector<pid_t>& pgids);  // (pid, pgid)

// Every process that has not ended (zombies left out).
std::vector<pid_t> live_processes();

// The bytes the process has written (to files, pipes and sockets), with
// what the children it reaped wrote; readable until it is reaped itself.
std::optional<uint64_t> written_bytes(pid_t pid);

// The shared memory the processes `pids` hold through their descriptors:
// memfds and files of /dev/shm, each counted once by the room it takes.
// Such memory is held whether or not any process maps it, and the kernel
// charges it to no process, only to a control group.
uint64_t shared_memory_held(const std::vector<pid_t>& pids);

// The tasks (processes and threads) of this user namespace whose real user
// is `uid`: what the kernel counts against RLIMIT_NPROC.
uint64_t tasks_of_user(uid_t uid);

// The processor time, in clock ticks, that the group led by `leader` spent:
// its live processes, each with the children it has reaped.
uint64_t group_cpu_ticks(pid_t leader);

}  // namespace velk
