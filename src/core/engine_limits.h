#pragma once
// The bounds every engine child runs within, so that a small hostile file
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
#include "core/child_process.h"

namespace velk {

inline constexpr uint64_t kEngineMemoryLimit = uint64_t(3) << 29;  // 1.5 GiB
// The least an output may grow to, whatever the input's size.
inline constexpr uint64_t kMinOutputLimit = uint64_t(512) << 20;
// An output may be this many times its input.
inline constexpr uint64_t kOutputPerInput = 64;

// The memory limit alone.
ChildLimits engine_memory_limits();

// ffmpeg's: its encoders keep frames per thread and run a thread or more per
// core (a 4K AV1 encode holds 4.1 GB on 8 cores and 7.5 GB on 64; a 4K H.264
// one 2.5 GB and 6.6 GB), so its limit is 3 GiB and 256 MiB a core.
ChildLimits video_engine_limits();

// The memory limit, and files no larger than kOutputPerInput times `input`
// (at least kMinOutputLimit; VELK_ENGINE_OUTPUT_MB sets it for tests).
ChildLimits converter_limits(const std::filesystem::path& input);

// A size in words for messages: "1.5 GB", "512 MB".
std::string size_words(uint64_t bytes);

// "the file needs more memory than 1.5 GB allows"
AppError memory_limit_error(const ChildLimits& limits);

// Whether the run was stopped by the file limit without a signal: a file in
// or below `folder` grew to the limit, or the run wrote as much in all. A
// write that crosses the limit is cut short rather than signalled, and an
// engine may then end as if the file could not be read, removing its
// temporary file (LibreOffice does).
bool reached_file_limit(const ChildLimits& limits, const std::filesystem::path& folder);
bool wrote_to_file_limit(const ChildLimits& limits, const ProcessOutput& out);

// "the output of this file grew past 512 MB and was stopped"
AppError file_limit_error(const ChildLimits& limits);

// The plain error when a run under `limits` that did not succeed ended on one
// of them: stopped at the file limit or killed past the memory limit, or out
// of memory by its own account.
std::optional<AppError> limit_failure(const ChildLimits& limits, const ProcessOutput& out);

// How long an engine may write nothing and spend no processor time before
// its run is ended as stalled: 5 minutes (VELK_ENGINE_STALL_SECONDS, for
// tests, sets it in seconds).
inline constexpr std::chrono::minutes kEngineStallLimit{5};
std::chrono::milliseconds engine_stall_limit();

// "ffmpeg showed no progress for 5 minutes and was stopped"
AppError stall_error(const std::string& display);

}  // namespace velk
