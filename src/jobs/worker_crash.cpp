/*
 * Turns a captured exception into a plain "worker crashed" error.
 */
#include "jobs/worker_crash.h"

#include <string>

namespace velk {

AppError worker_crashed_error(std::exception_ptr failure) {
  // Kept for a null pointer or a non-standard throw.
  std::string what = "unknown failure";
  try {
    if (failure) std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
  }
  return AppError::message("worker crashed: " + what);
}

}  // namespace velk
