#pragma once
// The X connection that freezes the screen, kept from one capture to the
// next with its shared memory: a press then sets nothing up before the
// overlays can show. No picture is kept between captures.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "platform/x_connection.h"
#include "platform/x_screen.h"
#include "platform/x_windows.h"

namespace velk {

// The desktop at one moment: its windows, monitors and each monitor's grab.
struct FrozenDesktop {
  std::vector<platform::TopWindow> windows;
  std::vector<platform::Monitor> monitors;
  std::vector<std::shared_ptr<const platform::ScreenPixels>> grabs;
};

// One per program, as a shared state (the capture and velk-invoke's commands).
class ScreenFreezer {
 public:
  // Lists the windows and monitors and grabs every monitor; one freeze at a
  // time. A broken connection, or one to another DISPLAY, is opened anew.
  Result<FrozenDesktop> freeze();
  // Connects and sets up the shared memory for the first capture. Blocking.
  void warm_up();

 private:
  Status connect();

  std::mutex mu_;
  std::string display_;
  std::optional<platform::XConnection> x_;
  std::unique_ptr<platform::ScreenGrabber> grabber_;  // uses x_: declared after it, gone before it
};

}  // namespace velk
