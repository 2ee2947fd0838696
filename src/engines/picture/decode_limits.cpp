#include "engines/picture/decode_limits.h"

#include <string>

#include "sandbox/memory_budget.h"

namespace velk {

namespace {
// Set by the innermost PictureFollowUpScope of this thread.
thread_local const PictureFollowUp* t_follow_up = nullptr;

// a * b and a + b, or the largest value when they would not fit: declared
// sides can be as large as 2^32 each.
uint64_t times(uint64_t a, uint64_t b) { return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b; }
uint64_t plus(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

AppError too_large(uint64_t width, uint64_t height) {
  return AppError::unsupported_file("the picture is too large to open (" + std::to_string(width) + " x " +
                                    std::to_string(height) + " pixels)");
}
}  // namespace

uint32_t shrink_denominator(uint32_t width, uint32_t height, MinSize min) {
  if (!min.any()) return 1;
  for (uint32_t d : {8u, 4u, 2u})
    if ((uint64_t(width) + d - 1) / d >= min.width && (uint64_t(height) + d - 1) / d >= min.height) return d;
  return 1;
}

Status check_decoded_cap(uint64_t width, uint64_t height, uint64_t pixel_bytes) {
  if (width == 0 || height == 0) return AppError::unsupported_file("the picture has no pixels");
  if (times(times(width, height), pixel_bytes) > kMaxDecodedBytes) return too_large(width, height);
  return {};
}

PictureFollowUpScope::PictureFollowUpScope(PictureFollowUp follow_up)
    : follow_up_(std::move(follow_up)), previous_(t_follow_up) {
  t_follow_up = &follow_up_;
}
PictureFollowUpScope::~PictureFollowUpScope() { t_follow_up = previous_; }

Status check_decoded_size(uint64_t width, uint64_t height, uint64_t pixel_bytes, uint64_t working) {
  if (width == 0 || height == 0) return AppError::unsupported_file("the picture has no pixels");
  const uint64_t held = plus(times(times(width, height), pixel_bytes), working);
  // Within a job its own limit is the one to tell, counted with what the job
  // will need for the picture afterwards.
  if (JobMemory* account = current_job_memory()) {
    const uint64_t after = t_follow_up && *t_follow_up ? (*t_follow_up)(width, height, pixel_bytes) : 0;
    VELK_TRY(account->check(plus(held, after)));
  }
  if (held > kMaxDecodedBytes) return too_large(width, height);
  return charge_job_memory(held);
}

}  // namespace velk
