#pragma once
// A run's guard: a small process forked at start that outlives the program
// when it is killed outright (SIGKILL, the out-of-memory killer), which no
// code of the program itself can answer. The program tells it which engine
// process groups are alive and where its run record is; when the program is
// gone (its end of a pipe closes), the guard ends those groups, whatever
// their members forked (soffice.bin under its launcher, a shell's children),
// removes what the record lists and leaves. A program that ends normally has
// done all that already, and the guard finds nothing.
#include <sys/types.h>

#include <filesystem>

namespace velk {

// Forks the guard. Call once, first in main, before any thread exists: the
// guard is a copy of this process and runs ordinary code. It shows as
// "velk-guard" (its name and command line), ignores the signals that end a
// run from a terminal and holds no descriptor of ours but its pipe. Without
// it (tests, a failed fork) the calls below do nothing.
void start_run_guard();

// What the guard ends and sweeps once the program is gone. Never blocks: a
// guard that does not read (stopped, say) loses news rather than stall the
// program; a group's start time keeps a stale entry from naming another
// process.
void guard_engine_group(pid_t pgid, unsigned long long start_time);
void unguard_engine_group(pid_t pgid);
// An empty path tells it nothing.
void guard_run_record(const std::filesystem::path& record);

// An engine's process group from its start to its reaping: in the run's
// record (core/run_record.h) and told to the guard.
void note_engine_group(pid_t pgid);
void forget_engine_group(pid_t pgid);

// Call first in main, before any thread exists. Starts the run's guard
// (above), which ends the engines and sweeps the record if the
// process is killed outright, and makes SIGTERM, SIGINT and SIGHUP end the
// run as a quit does: the engines and the leftovers go, then the process
// ends by that signal. A second such signal while that runs ends the engines
// and the process at once.
void guard_run_ends();


}  // namespace velk
