#pragma once
// The bounds every engine child runs within, so that a small hostile file
// cannot take the machine's memory or fill its disk: a memory limit, and for
// converters whose output follows from their input, a limit on what they may
// write. A run that ends on one of them is answered in plain words.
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
// core (a 4K H.264 encode on 8 cores holds 2.2 GB), so its limit is 1 GiB and
// 384 MiB a core, never below the others'.
ChildLimits video_engine_limits();

// The memory limit, and files no larger than kOutputPerInput times `input`
// (at least kMinOutputLimit).
ChildLimits converter_limits(const std::filesystem::path& input);

// A size in words for messages: "1.5 GB", "512 MB".
std::string size_words(uint64_t bytes);

// Whether the run grew to most of its memory limit: an engine that catches
// its failed allocation ends as if the file were damaged.
bool reached_memory_limit(const ChildLimits& limits, const ProcessOutput& out);

// "the file needs more memory than 1.5 GB allows"
AppError memory_limit_error(const ChildLimits& limits);

// Whether a file in `folder` (not below it) grew to the file limit: an
// engine that stops on the short write, rather than the signal, leaves it so.
bool reached_file_limit(const ChildLimits& limits, const std::filesystem::path& folder);

// "the output of this file grew past 512 MB and was stopped"
AppError file_limit_error(const ChildLimits& limits);

// The plain error when a run under `limits` that did not succeed ended on one
// of them: killed past the file limit, or out of memory (the engine said so,
// or it had grown to most of the limit).
std::optional<AppError> limit_failure(const ChildLimits& limits, const ProcessOutput& out);

}  // namespace velk
