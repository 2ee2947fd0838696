#pragma once
// Engine processes that leave their job: a process that starts a session of
// its own and whose parent ends is in no engine's process group any more, so
// killing the group misses it, and it would live on after its job. Where an
// engine has no process namespace of its own (whose end ends everything in
// it), the program adopts such processes (it is its descendants' reaper) and
// ends them when an engine's run ends. It knows an engine's processes by a
// mark each engine start gets before exec and no process can take off: a
// hard limit on file locks, which the kernel no longer enforces, below the
// program's own (a hard limit can be lowered, never raised).
#include <sys/resource.h>
#include <sys/types.h>

namespace velk {

// The mark, prepared before a start.
struct EngineMark {
  rlimit limit{};
  bool usable = false;  // false where the program's own limit leaves no room below it
};
EngineMark engine_mark();

// For a child between clone and exec: takes the mark. Only system calls.
void take_engine_mark_in_child(const EngineMark& mark);

// Whether the process carries an engine's mark.
bool is_engine_process(pid_t pid);

// Reaps the adopted engine processes that have ended (and are no running
// engine's leader), so that a run's dead processes never pile up.
void reap_ended_strays();

// From now on the program adopts its descendants whose parent ends. Once;
// before the first start of an engine without a process namespace of its own.
void adopt_stray_engines();

// Kills and reaps every adopted engine process that is in no running
// engine's group. Called when an engine's run has ended.
void end_stray_engines();

}  // namespace velk
