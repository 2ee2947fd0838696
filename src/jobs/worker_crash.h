#pragma once
// The plain message for blocking work that threw instead of answering: it
// fails the one job or command that ran it, and nothing else.
#include <exception>

#include "core/app_error.h"

namespace velk {

// "worker crashed: " and the exception's own description.
AppError worker_crashed_error(std::exception_ptr failure);

}  // namespace velk
