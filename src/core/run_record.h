#pragma once
// What a run leaves on disk while it works: hidden part files in output
// folders and "velk-work-*" folders. Each is noted while it exists, so every
// exit path of this run removes them, and a record in the local data folder
// lets a later run remove those of a run that died before it could.
#include <sys/types.h>

#include <filesystem>

namespace velk {

// Starts this run's record ("<dir>/<pid>-<uuid>.run", locked while the run
// lives) and removes what runs that are gone left behind: only paths of our
// own shapes (".*.<32 hex>.part" files, "velk-work-<32 hex>" folders, the
// download parts noted as such) owned by this user. Without it, leftovers are
// still removed on this run's exits.
// Answers the record's path (empty without one), for the run's guard.
std::filesystem::path open_run_record(const std::filesystem::path& dir);

// A part file or work folder that exists, or is about to, until forgotten.
void note_leftover(const std::filesystem::path& path);
// A download's "<name>.part" (a model's, say), noted before it is created.
// Its name is not one run's alone: a later run removes it only while no
// download holds it open (PartFile locks what it writes).
void note_download_part(const std::filesystem::path& path);
void forget_leftover(const std::filesystem::path& path);

// An engine's process group in the record, from its start to its reaping
// (sandbox/run_guard.h: note_engine_group also tells the guard). Children an
// engine forked (soffice.bin under its launcher) outlive a run that was
// killed outright; the next start ends the group before removing the folders
// it may still write into. Answers the group leader's start time.
unsigned long long record_engine_group(pid_t pgid);
void unrecord_engine_group(pid_t pgid);

// Ends what a dead run's record lists as engine groups, then removes the paths
// it lists (the record itself too); false when
// that run still lives. Exposed for the start-up sweep and its tests.
bool sweep_run_record(const std::filesystem::path& record);

// Ends an engine group of a run that is gone, unless its number now belongs
// to another process (`start_time`: its leader's, as noted), and waits a
// moment for its members to go.
void end_engine_group_of_dead_run(pid_t pgid, unsigned long long start_time);

// For a process about to end or exec: kills every engine's process group and
// removes the noted leftovers; nothing new is started or noted after it.
void end_engines_and_leftovers();

// Ends the process now: the above, then leaves with `status`, running no
// destructors.
[[noreturn]] void end_run(int status);

}  // namespace velk
