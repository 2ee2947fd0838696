/*
 * Works out the bounds an engine child runs within, and words the error for a run that ends on one
 * of them. Each limit has a default constant, and an environment variable, read again on every
 * call, overrides it for tests. The error functions print the value stored in the ChildLimits they
 * are given.
 */
#include "sandbox/engine_limits.h"

#include <signal.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <string_view>
#include <thread>

#include <fmt/format.h>

namespace velk {

namespace {

// VELK_ENGINE_MEMORY_MB and VELK_ENGINE_OUTPUT_MB set the limits for tests,
// so that they need not fill gigabytes to reach them.
std::optional<uint64_t> test_limit(const char* name) {
  const char* mb = std::getenv(name);
  // atoll gives 0 for text that is no number, so an unset, empty, zero or negative value leaves
  // the default in place.
  const long long n = mb ? std::atoll(mb) : 0;
  if (n <= 0) return std::nullopt;
  // Megabytes to bytes: "64" gives 67108864.
  return uint64_t(n) << 20;
}

uint64_t memory_limit() { return test_limit("VELK_ENGINE_MEMORY_MB").value_or(kEngineMemoryLimit); }

}  // namespace

uint64_t engine_memory_limit() { return memory_limit(); }

uint64_t video_engine_memory_limit() {
  if (std::getenv("VELK_ENGINE_MEMORY_MB")) return memory_limit();
  // hardware_concurrency may report 0; counting at least one core keeps the 3 GiB base. With 8
  // cores the limit is 3 GiB + 2 GiB = 5 GiB.
  const uint64_t cores = std::max(1u, std::thread::hardware_concurrency());
  return (uint64_t(3) << 30) + cores * (uint64_t(256) << 20);
}

uint64_t output_limit(uint64_t input_bytes, uint64_t per_input) {
  if (auto bytes = test_limit("VELK_ENGINE_OUTPUT_MB")) return *bytes;
  // Capping the input at UINT64_MAX / per_input keeps the product from overflowing. A 10 MB input
  // at 64 gives 640 MB; a 1 MB input gives 64 MB, which the floor raises to 512 MiB.
  const uint64_t scaled = std::min<uint64_t>(input_bytes, UINT64_MAX / per_input) * per_input;
  return std::max(kMinOutputLimit, scaled);
}

AppError memory_limit_error(const ChildLimits& limits) {
  return AppError::message(fmt::format("the file needs more memory than {} allows", size_words(limits.memory_bytes)));
}

bool reached_file_limit(const ChildLimits& limits, const std::filesystem::path& folder) {
  // 0 means no file limit, so none can have been reached.
  if (!limits.file_bytes) return false;
  std::error_code ec;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ec)) {
    std::error_code size_ec;
    // One file at or past the limit is enough.
    if (entry.is_regular_file(size_ec) && entry.file_size(size_ec) >= limits.file_bytes) return true;
  }
  return false;
}

AppError file_limit_error(const ChildLimits& limits) {
  return AppError::message(
      fmt::format("the output of this file grew past {} and was stopped", size_words(limits.file_bytes)));
}

uint64_t engine_process_limit() {
  const char* n = std::getenv("VELK_ENGINE_PROCESSES");
  const long long v = n ? std::atoll(n) : 0;
  return v > 0 ? uint64_t(v) : kEngineProcessLimit;
}

uint64_t engine_task_limit(uint64_t processes, ThreadRoom room) {
  if (const char* given = std::getenv("VELK_ENGINE_THREAD_ROOM"); given && *given)
    return processes + uint64_t(std::max(0ll, std::atoll(given)));
  const uint64_t cores = std::max(1u, std::thread::hardware_concurrency());
  // 256 processes with a room of 8 and 2 a core, on 16 cores: 256 + 8 + 32 = 296.
  return processes + room.base + room.per_core * cores;
}

AppError process_limit_error(const ChildLimits& limits) {
  return AppError::message(
      fmt::format("this file made the engine start more than {} processes, so it was stopped", limits.processes));
}

AppError thread_limit_error(const ChildLimits& limits) {
  return AppError::message(
      fmt::format("this file made the engine start more than {} threads, so it was stopped", limits.tasks));
}

std::chrono::milliseconds engine_stall_limit() {
  const char* seconds = std::getenv("VELK_ENGINE_STALL_SECONDS");
  const double n = seconds ? std::atof(seconds) : 0;
  // Fractions are kept: "0.5" gives 500 ms.
  if (n > 0) return std::chrono::milliseconds(static_cast<long long>(n * 1000));
  return kEngineStallLimit;
}

AppError stall_error(const std::string& display) {
  const auto ms = engine_stall_limit().count();
  const auto words = [](long long n, const char* unit) { return fmt::format("{} {}{}", n, unit, n == 1 ? "" : "s"); };
  // Whole minutes when the limit divides into them, otherwise seconds rounded up: 300000 ms gives
  // "5 minutes", 90000 ms "90 seconds", 1500 ms "2 seconds".
  return AppError::message(fmt::format("{} showed no progress for {} and was stopped", display,
                                       ms >= 60'000 && ms % 60'000 == 0 ? words(ms / 60'000, "minute")
                                                                        : words((ms + 999) / 1000, "second")));
}

}  // namespace velk
