#include "platform/x_pointer.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>

namespace velk::platform {
namespace {
// Waits until the server has handled everything sent so far.
Status sync(xcb_connection_t* c) {
  auto* r = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
  if (!r) return x_error("the X connection was lost");
  std::free(r);
  return {};
}
}  // namespace

Status warp_pointer(const XConnection& x, int32_t px, int32_t py) {
  xcb_warp_pointer(x.get(), XCB_NONE, x.root(), 0, 0, 0, 0, int16_t(px), int16_t(py));
  return sync(x.get());
}

Status wheel_down_three(const XConnection& x) {
  xcb_connection_t* c = x.get();
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_test_id);
  if (!ext || !ext->present) return x_error("the X server cannot send wheel input (no XTEST)");
  for (int i = 0; i < 3; ++i) {
    xcb_test_fake_input(c, XCB_BUTTON_PRESS, 5, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c, XCB_BUTTON_RELEASE, 5, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  }
  return sync(c);
}

}  // namespace velk::platform
