#pragma once
// The X connection that freezes the screen, kept from one capture to the
// next with its shared memory and the buffers of the grabs it handed out:
// a press then sets nothing up and touches no fresh memory before the
// overlays can show.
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

class ScreenFreezer {
 public:
  // The program's one freezer. It lives as long as the process: a freeze
  // on the pool may still run while statics are torn down.
  static ScreenFreezer& instance();

  // Lists the windows and monitors and grabs every monitor; one freeze at a
  // time. A broken connection, or one to another DISPLAY, is opened anew.
  Result<FrozenDesktop> freeze();
  // A freeze whose pictures are dropped: the connection, its shared memory
  // and the buffers are then ready for the first capture. Blocking.
  void warm_up();

 private:
  ScreenFreezer() = default;
  Status connect();

  std::mutex mu_;
  std::string display_;
  std::optional<platform::XConnection> x_;
  std::unique_ptr<platform::ScreenGrabber> grabber_;  // uses x_: declared after it, gone before it
  std::vector<std::shared_ptr<platform::ScreenPixels>> buffers_;
};

}  // namespace velk
