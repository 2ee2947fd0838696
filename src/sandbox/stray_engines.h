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

#include <utility>
#include <vector>

namespace velk {

// The mark, prepared before a start. Each start's is its own (a value no
// other start of this program has), so that a process that left its run is
// still counted with its run; a process can only lower it, and what it then
// poses as is still a mark, so it still ends with a run.
struct EngineMark {
  rlimit limit{};
  bool usable = false;  // false where the program's own limit leaves no room below it
  rlim_t value() const { return limit.rlim_max; }
};
EngineMark engine_mark();

// The mark the process carries; 0 for none (or one gone).
rlim_t engine_mark_of(pid_t pid);

// The program's adopted engine processes in no running engine's group, with
// everything they started: each with its mark.
std::vector<std::pair<pid_t, rlim_t>> stray_engine_processes();

// For a child between clone and exec: takes the mark. Only system calls.
void take_engine_mark_in_child(const EngineMark& mark);

// Whether the process carries an engine's mark.
bool is_engine_process(pid_t pid);

// Reaps the adopted engine processes that have ended (and are no running
// engine's leader), so that a run's dead processes never pile up.
void reap_ended_strays();

// For the guard of a program that is gone: kills every process that carries
// the mark of one of that program's runs, wherever it went (a new session,
// a parent that ended and left it to the system), and all they start
// meanwhile, until none is left. Nothing where marks cannot name their
// program (a limit of the program's own too low to hold them).
void end_engines_marked_by(pid_t program);

// From now on the program adopts its descendants whose parent ends. Once;
// before the first start of an engine without a process namespace of its own.
void adopt_stray_engines();

// Kills and reaps every adopted engine process that is in no running
// engine's group, and all they started: stopped first, so that none forks
// meanwhile, then killed, as many rounds as it takes (a killed process's
// children come to the program in turn). Called when an engine's run has
// ended, before its result is taken.
void end_stray_engines();

}  // namespace velk
