#pragma once
// Monitors and their pictures, read from the X server.
#include <cstdint>
#include <vector>

#include "core/result.h"
#include "platform/x_connection.h"

namespace velk::platform {

struct Monitor {
  int32_t x = 0, y = 0;
  uint32_t width = 0, height = 0;
  bool primary = false;
};

// A picture of the screen: 8-bit RGBA rows, alpha 255.
struct ScreenImage {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgba;
};

// A picture of the screen as opaque 32-bit words 0xFFRRGGBB in the
// machine's byte order, rows packed: cairo's image layout, and on the usual
// servers the X server's own, so grabbing it is one copy.
struct ScreenPixels {
  uint32_t width = 0, height = 0;
  std::vector<uint32_t> argb;
};

// The active RandR monitors in the server's order; without RandR monitors,
// the root window as one.
Result<std::vector<Monitor>> list_monitors(const XConnection& x);

// The index of the primary monitor (RandR's primary, else 0); none when empty.
int primary_monitor(const std::vector<Monitor>& monitors);

// Grabs a rectangle of the root window (MIT-SHM when the server offers it,
// a plain GetImage otherwise). One grabber per thread: it keeps its shared
// memory segment for the next grab of the same size or smaller.
class ScreenGrabber {
 public:
  explicit ScreenGrabber(const XConnection& x) : x_(x) {}
  ~ScreenGrabber();
  ScreenGrabber(const ScreenGrabber&) = delete;
  ScreenGrabber& operator=(const ScreenGrabber&) = delete;

  Result<ScreenImage> grab(int32_t x, int32_t y, uint32_t width, uint32_t height);
  // Into `into`, in cairo's layout.
  Status grab_argb(int32_t x, int32_t y, uint32_t width, uint32_t height, ScreenPixels& into);

 private:
  // Reads the rectangle and hands its Z-pixmap data to `convert`.
  template <class Convert>
  auto fetch(int32_t x, int32_t y, uint32_t width, uint32_t height, Convert convert)
      -> decltype(convert(static_cast<const uint8_t*>(nullptr), size_t(0), uint8_t(0)));
  bool attach(size_t bytes);
  void detach();
  const XConnection& x_;
  uint32_t seg_ = 0;
  int shmid_ = -1;
  void* mem_ = nullptr;
  size_t bytes_ = 0;
  bool shm_failed_ = false;
};

}  // namespace velk::platform
