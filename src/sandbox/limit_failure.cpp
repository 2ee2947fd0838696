#include "sandbox/limit_failure.h"

#include <signal.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <string_view>

namespace velk {

namespace {

// What engines print when an allocation fails: the C++ runtime, glibc's
// strerror (ffmpeg), V8 and WebAssembly, Rust, ggml.
constexpr std::array<std::string_view, 9> kOutOfMemory = {
    "bad_alloc",          "cannot allocate memory", "out of memory",       "allocation failed",
    "failed to allocate", "unable to allocate",     "memory.grow",         "array buffer allocation",
    "memory allocation of",
};

bool says_out_of_memory(std::string_view err) {
  std::string low(err);
  std::transform(low.begin(), low.end(), low.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return std::any_of(kOutOfMemory.begin(), kOutOfMemory.end(),
                     [&](std::string_view phrase) { return low.find(phrase) != std::string::npos; });
}

// The limit it passed in words: for an engine whose output follows time,
// what its time had given it when it was stopped.
AppError written_limit_error(const ChildLimits& limits, const ProcessOutput& out) {
  ChildLimits reached = limits;
  if (out.written_limit) reached.file_bytes = out.written_limit;
  return file_limit_error(reached);
}

}  // namespace

bool wrote_to_file_limit(const ChildLimits& limits, const ProcessOutput& out) {
  // A limit that grew with the run's time is the watch's to judge.
  return limits.file_bytes && !limits.file_bytes_per_second && out.written_bytes >= limits.file_bytes;
}

std::optional<AppError> limit_failure(const ChildLimits& limits, const ProcessOutput& out) {
  // A /tmp of its own filled to its memory limit fails the run, even where
  // the engine ended as if all went well.
  if (out.exit_code == 0) {
    if (out.over_memory_limit) return memory_limit_error(limits);
    // What it left where it writes, counted once it ended, or a fork the
    // kernel refused at its bound: past a limit, however it ended.
    if (out.over_written_limit) return written_limit_error(limits, out);
    if (out.over_process_limit) return process_limit_error(limits);
    if (out.over_thread_limit) return thread_limit_error(limits);
    return std::nullopt;
  }
  // LibreOffice reports the signal from its own handler and aborts.
  const bool past_file_limit = out.exit_code == 128 + SIGXFSZ || out.err.find("File too large") != std::string::npos ||
                               out.err.find("Fatal exception: Signal 25") != std::string::npos;
  // One file at its limit, or all the run wrote past it (killed by the watch).
  if ((limits.file_bytes && past_file_limit) || out.over_written_limit || wrote_to_file_limit(limits, out))
    return written_limit_error(limits, out);
  if (out.over_process_limit) return process_limit_error(limits);
  if (out.over_thread_limit) return thread_limit_error(limits);
  // Killed by the memory watch, whatever it printed on the way out; or it
  // could not get memory it asked for at once (a picture of a size no
  // machine holds).
  if (out.over_memory_limit || (limits.memory_bytes && says_out_of_memory(out.err)))
    return memory_limit_error(limits);
  return std::nullopt;
}

}  // namespace velk
