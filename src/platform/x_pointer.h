#pragma once
// Moving the pointer and turning the wheel, as a user would.
#include <cstdint>

#include "core/result.h"
#include "platform/x_connection.h"

namespace velk::platform {

// Moves the pointer to a desktop position.
Status warp_pointer(const XConnection& x, int32_t px, int32_t py);

// Three wheel notches down (button 5, pressed and released three times)
// through XTest, delivered to the window under the pointer.
Status wheel_down_three(const XConnection& x);

}  // namespace velk::platform
