#include "core/size_words.h"

#include <fmt/format.h>

namespace velk {

std::string size_words(uint64_t bytes) {
  constexpr uint64_t kMiB = uint64_t(1) << 20, kGiB = uint64_t(1) << 30;
  if (bytes >= kGiB) {
    const double gb = double(bytes) / double(kGiB);
    // Whole gigabytes without a fraction, others with one digit.
    return bytes % kGiB == 0 ? fmt::format("{} GB", bytes / kGiB) : fmt::format("{:.1f} GB", gb);
  }
  return fmt::format("{} MB", (bytes + kMiB - 1) / kMiB);
}

}  // namespace velk
