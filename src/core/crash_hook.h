#pragma once
// The crash hook: on a fatal signal or an exception that leaves a thread,
// one line "panic at <location>: <message>" is written to
// "<crashes>/<UTC time>.txt", then the handling that was there before runs,
// so the exit status and any core dump stay as they were.
#include <ctime>
#include <filesystem>

namespace velk {

// Installs the hook for the whole process; later calls do nothing. Prepares
// everything the signal handler needs (it then only opens and writes).
void install_crash_hook(const std::filesystem::path& crash_dir);

// Where report names take their time from: CLOCK_REALTIME, unless a clock
// is set (nullptr goes back to it). Read in the signal handler, so the clock
// must be async-signal-safe; a fixed one makes two reports share a name.
using CrashClock = timespec (*)();
void set_crash_clock(CrashClock clock);

// The report file name for a time: "%Y%m%d-%H%M%S.mmm", with "-N" when
// `serial` is above 0, and ".txt". Writes into `out` (no allocation) and
// answers the length, 0 when it does not fit.
size_t crash_file_name(long long unix_seconds, long nanoseconds, unsigned serial, char* out, size_t size);

}  // namespace velk
