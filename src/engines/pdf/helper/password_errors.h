#pragma once
// The two sentences of a PDF that is locked with a password: one for the
// operations that need to read it ("unlock it first"), one for Unlock, the
// only operation that is given a password to open it with.
#include "core/app_error.h"

namespace velk {

inline AppError password_protected_error() {
  return AppError::unsupported_file("this PDF is password-protected; unlock it first");
}

inline AppError wrong_password_error() { return AppError::unsupported_file("wrong password"); }

}  // namespace velk
