#include "core/engine_limits.h"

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

// VELK_ENGINE_MEMORY_MB lowers the limit for tests, so that they need not
// fill gigabytes to reach it.
uint64_t memory_limit() {
  const char* mb = std::getenv("VELK_ENGINE_MEMORY_MB");
  const long long n = mb ? std::atoll(mb) : 0;
  return n > 0 ? uint64_t(n) << 20 : kEngineMemoryLimit;
}

}  // namespace

ChildLimits engine_memory_limits() { return ChildLimits{memory_limit(), 0}; }

ChildLimits video_engine_limits() {
  if (std::getenv("VELK_ENGINE_MEMORY_MB")) return engine_memory_limits();
  const uint64_t cores = std::max(1u, std::thread::hardware_concurrency());
  return ChildLimits{std::max(kEngineMemoryLimit, (uint64_t(1) << 30) + cores * (uint64_t(384) << 20)), 0};
}

ChildLimits converter_limits(const std::filesystem::path& input) {
  std::error_code ec;
  const uint64_t size = std::filesystem::file_size(input, ec);
  const uint64_t scaled = ec ? 0 : std::min<uint64_t>(size, UINT64_MAX / kOutputPerInput) * kOutputPerInput;
  return ChildLimits{memory_limit(), std::max(kMinOutputLimit, scaled)};
}

std::string size_words(uint64_t bytes) {
  constexpr uint64_t kMiB = uint64_t(1) << 20, kGiB = uint64_t(1) << 30;
  if (bytes >= kGiB) {
    const double gb = double(bytes) / double(kGiB);
    // Whole gigabytes without a fraction, others with one digit.
    return bytes % kGiB == 0 ? fmt::format("{} GB", bytes / kGiB) : fmt::format("{:.1f} GB", gb);
  }
  return fmt::format("{} MB", (bytes + kMiB - 1) / kMiB);
}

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

}  // namespace

bool reached_memory_limit(const ChildLimits& limits, const ProcessOutput& out) {
  return limits.data_bytes && uint64_t(out.peak_rss_kb) * 1024 >= limits.data_bytes / 2;
}

AppError memory_limit_error(const ChildLimits& limits) {
  return AppError::message(fmt::format("the file needs more memory than {} allows", size_words(limits.data_bytes)));
}

bool reached_file_limit(const ChildLimits& limits, const std::filesystem::path& folder) {
  if (!limits.file_bytes) return false;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    std::error_code size_ec;
    if (entry.is_regular_file(size_ec) && entry.file_size(size_ec) >= limits.file_bytes) return true;
  }
  return false;
}

AppError file_limit_error(const ChildLimits& limits) {
  return AppError::message(
      fmt::format("the output of this file grew past {} and was stopped", size_words(limits.file_bytes)));
}

std::optional<AppError> limit_failure(const ChildLimits& limits, const ProcessOutput& out) {
  if (out.exit_code == 0) return std::nullopt;
  // LibreOffice reports the signal from its own handler and aborts.
  const bool past_file_limit = out.exit_code == 128 + SIGXFSZ || out.err.find("File too large") != std::string::npos ||
                               out.err.find("Fatal exception: Signal 25") != std::string::npos;
  if (limits.file_bytes && past_file_limit) return file_limit_error(limits);
  // A process that failed with its resident size past half the limit ran
  // into it, whatever it printed on the way out.
  if (reached_memory_limit(limits, out) || (limits.data_bytes && says_out_of_memory(out.err)))
    return memory_limit_error(limits);
  return std::nullopt;
}

}  // namespace velk
