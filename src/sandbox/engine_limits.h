#pragma once
// The bounds an engine child runs within, so that a small hostile file
// cannot take the machine's memory or fill its disk, and no job waits for
// ever: a memory limit, for converters whose output follows from their input
// a limit on what they may write, and a limit on how long an engine may show
// no sign of life. A run that ends on one of them is answered in plain words.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/app_error.h"
#include "core/size_words.h"

namespace velk {

// The bounds a child runs within; 0 leaves one unbounded.
struct ChildLimits {
  // The memory the child's process group may hold (see ProcessMemory),
  // followed by the engine memory watch, which kills the group past it.
  uint64_t memory_bytes = 0;
  // RLIMIT_FSIZE, set before exec: the largest file the child may write
  // (SIGXFSZ past it); and, followed by the watch, the most its processes
  // may write in all (its work folder, its /tmp).
  uint64_t file_bytes = 0;
  // The most processes of the run alive at once (threads are not counted),
  // followed by the watch.
  uint64_t processes = 0;
  // The most tasks (processes and their threads) of the run at once: the
  // bound the kernel keeps where it can (a control group's pids.max, or
  // RLIMIT_NPROC), and the watch where it cannot.
  uint64_t tasks = 0;
  // For an engine whose output grows with the time it runs, not with an
  // input (a recording): what it may write in all grows by this much for
  // each second the run has been going, on top of `file_bytes`. Its one
  // file may then grow for as long as the run goes: no RLIMIT_FSIZE.
  uint64_t file_bytes_per_second = 0;
};

inline constexpr uint64_t kEngineMemoryLimit = uint64_t(3) << 29;  // 1.5 GiB
// Processes of one run: far more than any engine starts (ffmpeg and
// LibreOffice work in threads), far fewer than a fork bomb reaches.
inline constexpr uint64_t kEngineProcessLimit = 256;
// The least an output may grow to, whatever the input's size.
inline constexpr uint64_t kMinOutputLimit = uint64_t(512) << 20;
// An output may be this many times its input.
inline constexpr uint64_t kOutputPerInput = 64;
// ... a media output, which may be held far less tightly than its input
// (speech in a few kilobits a second written out as PCM, a still video as
// a GIF).
inline constexpr uint64_t kMediaOutputPerInput = 1024;
// ... pages drawn to pictures: a page that takes its PDF a few kilobytes is
// a picture of hundreds at the resolutions asked for (200 dpi for PDF/A).
inline constexpr uint64_t kDrawnOutputPerInput = 1024;

// The limits themselves; which engine gets which is the engine table's
// (sandbox/engine_table.h), and only the table calls these for a start.
//
// The memory limit (VELK_ENGINE_MEMORY_MB sets it for tests).
uint64_t engine_memory_limit();

// ffmpeg's: its encoders keep frames per thread and run a thread or more per
// core (a 4K AV1 encode holds 4.1 GB on 8 cores and 7.5 GB on 64; a 4K H.264
// one 2.5 GB and 6.6 GB), so its limit is 3 GiB and 256 MiB a core.
uint64_t video_engine_memory_limit();

// Files no larger than `per_input` times what the run was given to read
// (at least kMinOutputLimit; VELK_ENGINE_OUTPUT_MB sets it for tests).
uint64_t output_limit(uint64_t input_bytes, uint64_t per_input = kOutputPerInput);

// "the file needs more memory than 1.5 GB allows"
AppError memory_limit_error(const ChildLimits& limits);

// Whether the run was stopped by the file limit without a signal: a file in
// or below `folder` grew to the limit, or the run wrote as much in all. A
// write that crosses the limit is cut short rather than signalled, and an
// engine may then end as if the file could not be read, removing its
// temporary file (LibreOffice does).
bool reached_file_limit(const ChildLimits& limits, const std::filesystem::path& folder);
// (wrote_to_file_limit, for a finished run: sandbox/limit_failure.h)

// "the output of this file grew past 512 MB and was stopped"
AppError file_limit_error(const ChildLimits& limits);
// The process limit (VELK_ENGINE_PROCESSES sets it for tests).
uint64_t engine_process_limit();
// The threads an engine runs beyond one a process, as measured in its
// heaviest mode: `base` and `per_core` more for each of the machine's cores.
struct ThreadRoom {
  uint64_t base = 0;
  uint64_t per_core = 0;
};
// The tasks (processes and their threads) a run may have at once:
// `processes` and the engine's room for threads on this machine's cores
// (VELK_ENGINE_THREAD_ROOM sets the room for tests). The watch ends a run
// past `processes` alone.
uint64_t engine_task_limit(uint64_t processes, ThreadRoom room);
// "this file made the engine start more than 256 processes, so it was stopped"
AppError process_limit_error(const ChildLimits& limits);
// "this file made the engine start more than 600 threads, so it was stopped"
AppError thread_limit_error(const ChildLimits& limits);

// How long an engine may write nothing and spend no processor time before
// its run is ended as stalled: 5 minutes (VELK_ENGINE_STALL_SECONDS, for
// tests, sets it in seconds).
inline constexpr std::chrono::minutes kEngineStallLimit{5};
std::chrono::milliseconds engine_stall_limit();

// "ffmpeg showed no progress for 5 minutes and was stopped"
AppError stall_error(const std::string& display);

}  // namespace velk
