#include "engines/picture/decode_limits.h"

#include <string>

#include "core/memory_budget.h"

namespace velk {

uint32_t shrink_denominator(uint32_t width, uint32_t height, MinSize min) {
  if (!min.any()) return 1;
  for (uint32_t d : {8u, 4u, 2u})
    if ((uint64_t(width) + d - 1) / d >= min.width && (uint64_t(height) + d - 1) / d >= min.height) return d;
  return 1;
}

Status check_decoded_cap(uint64_t width, uint64_t height, uint64_t pixel_bytes) {
  if (width == 0 || height == 0) return AppError::unsupported_file("the picture has no pixels");
  // Divided, not multiplied: declared sides can be as large as 2^32 each.
  if (width > kMaxDecodedBytes / pixel_bytes / height) {
    return AppError::unsupported_file("the picture is too large to open (" + std::to_string(width) + " x " +
                                      std::to_string(height) + " pixels)");
  }
  return {};
}

Status check_decoded_size(uint64_t width, uint64_t height, uint64_t pixel_bytes) {
  VELK_TRY(check_decoded_cap(width, height, pixel_bytes));
  // Counted against the running job's memory before the caller allocates.
  return charge_job_memory(width * height * pixel_bytes);
}

}  // namespace velk
