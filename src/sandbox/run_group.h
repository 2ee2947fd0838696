#pragma once
// A control group of an engine run's own, where the system gives the program
// one: the kernel itself then bounds the run, whatever its processes do to
// leave it (a new session, a parent that ended, a fork bomb). Every process
// the run makes is in the group from the moment it exists:
// - the number of its tasks is a limit the kernel keeps (pids.max: a fork
//   past it is refused, so a bomb never takes the machine's process numbers);
// - its memory is a limit the kernel keeps too (memory.limit_in_bytes),
//   counting every process whatever its session;
// - it is ended at once and whole (cgroup.kill), and the program knows when
//   nothing of it is left (cgroup.events: populated 0).
// The group is the run's first process's to join, between its start and its
// exec (join_run_group_in_child), through descriptors the program opened, so
// nothing of the run is ever outside it.
//
// Runs that share one memory budget (the engines of one job side by side)
// nest their memory groups in a group of the budget's own (MemoryGroup), so
// that the kernel keeps their sum as it keeps each run's own memory.
//
// Where no group can be had (a person whose system hands the program no
// subtree of its own), `make` answers nothing and the memory watch alone
// follows the run (sandbox/engine_memory_watch.h).
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velk {

// The memory bound the kernel keeps for a limit of the watch's: above it by
// an eighth, so that the watch, which words the end, normally acts first,
// and the kernel keeps the bound where the watch sampled too late or could
// not see what was held. 0 stays 0 (no bound).
inline uint64_t kernel_memory_bound(uint64_t limit_bytes) { return limit_bytes + limit_bytes / 8; }

// A memory group that the groups of runs sharing one budget are made in:
// the kernel bounds what they hold together to `memory_bytes`. It holds no
// process of its own. Each run made in it holds it, so its folder is
// removed only after theirs, once the last of them and its maker let go.
class MemoryGroup {
 public:
  // Nothing where runs get no groups, or the system bounds no memory.
  static std::shared_ptr<const MemoryGroup> make(uint64_t memory_bytes);
  MemoryGroup(const MemoryGroup&) = delete;
  MemoryGroup& operator=(const MemoryGroup&) = delete;
  ~MemoryGroup();

 private:
  friend class RunGroup;
  MemoryGroup() = default;
  std::string dir_;  // in the hierarchy that bounds memory
};

class RunGroup {
 public:
  // A new group bounding its tasks (processes and threads) to `most_tasks`
  // and its memory to `memory_bytes` (0: neither bounded). Nothing where the
  // system gives the program no group (VELK_ENGINE_GROUPS=0 says so for
  // tests of the watch alone). With `within`, its memory is also bounded
  // together with the other runs made in that group.
  static std::unique_ptr<RunGroup> make(uint64_t most_tasks, uint64_t memory_bytes,
                                        std::shared_ptr<const MemoryGroup> within = nullptr);
  RunGroup(const RunGroup&) = delete;
  RunGroup& operator=(const RunGroup&) = delete;
  // Ends what is left of the run and removes the group.
  ~RunGroup();

  // For the child between clone and exec: joins every part of the group.
  // Only system calls. False when the kernel refused.
  bool join_in_child() const;

  // The run's live processes (not its threads).
  std::vector<pid_t> members() const;
  // Whether the kernel bounds the run's memory (the hierarchy hands out
  // memory to its groups).
  bool bounds_memory() const { return !memory_dir_.empty(); }
  // Whether the kernel refused the run a fork at its bound.
  bool refused_fork() const;
  // Whether the kernel ended a process of the run for want of memory.
  bool out_of_memory() const;
  // Whether it did so at the bound of the runs the run shares memory with,
  // the run never having reached its own: alone it might have fitted.
  bool out_of_shared_memory() const;
  // SIGKILL to every process of the run, those forked meanwhile too.
  void kill() const;
  // Kills the run and waits until none of its processes is left.
  void end() const;

 private:
  friend void end_run_groups_of(pid_t program);
  RunGroup() = default;
  struct Part {
    std::string dir;
    int procs_fd = -1;  // cgroup.procs, opened for the child to join
  };
  std::vector<Part> parts_;  // the unified one first, when there is one
  bool unified_ = false;
  std::string pids_dir_;     // its pids controller's, empty if none
  std::string memory_dir_;   // its memory controller's, empty if none
  std::shared_ptr<const MemoryGroup> within_;  // the shared group it is made in
};

// Ends what is left in every group the program `program` made for its
// engines' runs, whatever session its processes took, and removes the
// groups: for the run's guard, once the program is gone.
void end_run_groups_of(pid_t program);

// A person's program sits in a group its service manager keeps, where it
// may make no groups itself. Such a manager (systemd's user instance) hands
// a program a subtree of its own on request: a transient scope with
// delegation, which the program's start-up asks for (app/user_scope.h).
// These come before anything else looks at groups, and before the program
// starts threads or processes of its own.
//
// Whether the program is a person's (not the system's root) and not yet in
// a scope of its own, so that its service manager is to be asked for one.
bool needs_delegated_group();
// Once the manager has moved the program into its scope: moves it on into
// a leaf of the scope, as a group holding processes cannot hand controllers
// to groups below it. Runs' groups are then made in the scope beside that
// leaf, with the controllers the scope has. False where the scope is not
// the program's to manage.
bool settle_in_delegated_group();
// Why no group could be had for the runs (what the manager answered), for
// the confinement notice; empty where nothing was asked.
void note_why_no_run_groups(std::string why);
std::string why_no_run_groups();

// Whether engine runs get groups of their own on this system (as found by
// the first try).
bool run_groups_available();

// Whether the kernel holds this process's children to RLIMIT_NPROC: all but
// the system's root user (whatever id a user namespace gives it), whom it
// exempts.
bool held_to_task_limit();

}  // namespace velk
