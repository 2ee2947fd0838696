#pragma once
// The process groups of the engines this process runs. Every exit path ends
// them all: an engine's own children (soffice.bin under its launcher, Node
// under a shell launcher) stay in the group, so killing the group reaches
// them even once their parent has gone.
#include <sys/types.h>

#include <mutex>

namespace velk {

// Held while a child is forked and its group recorded, so an exit in between
// cannot miss it.
class ChildGroupClaim {
 public:
  ChildGroupClaim();
  // False once the process is ending: start nothing more.
  bool open() const;
  // Records the new child's group (its pid). Safe without the claim's slot
  // being free: a full table only loses the group kill, not the child.
  void record(pid_t pgid);

 private:
  std::unique_lock<std::mutex> lock_;
};

// The group has been killed and its leader reaped.
void forget_child_group(pid_t pgid);

// Whether `pgid` is the group of a child that has not been reaped yet.
bool is_child_group(pid_t pgid);

// SIGKILL to every recorded group; from then on claims are closed. Safe in a
// signal handler.
void kill_child_groups();

// For an exit: waits for a fork under way to be recorded, keeps every later
// claim waiting until the process is gone, and kills every group.
void end_child_groups();

}  // namespace velk
