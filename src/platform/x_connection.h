#pragma once
// One XCB connection of our own (never GDK's), closed with its owner. Each
// X user in the program opens its own, so none depends on a GUI toolkit and
// checked requests need no process-wide error handler.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"

struct xcb_connection_t;
struct xcb_screen_t;

namespace velk::platform {

class XConnection {
 public:
  // "no X display" when DISPLAY is unset or the server cannot be reached.
  static Result<XConnection> open();
  XConnection(XConnection&& o) noexcept : c_(o.c_), screen_(o.screen_) { o.c_ = nullptr; }
  XConnection& operator=(XConnection&&) = delete;
  XConnection(const XConnection&) = delete;
  ~XConnection();

  xcb_connection_t* get() const { return c_; }
  xcb_screen_t* screen() const { return screen_; }
  uint32_t root() const;

  // The atom of a name (interned, created when missing).
  uint32_t atom(const char* name) const;
  // A property's 32-bit items (CARDINAL, WINDOW, ATOM ...); empty when absent.
  std::vector<uint32_t> property32(uint32_t window, uint32_t property, uint32_t type) const;
  // A property's bytes of any type; nothing when absent.
  std::optional<std::string> property_bytes(uint32_t window, uint32_t property) const;

 private:
  XConnection(xcb_connection_t* c, xcb_screen_t* s) : c_(c), screen_(s) {}
  xcb_connection_t* c_;
  xcb_screen_t* screen_;
};

// The message of every X failure: "no X display" and the like.
AppError x_error(const std::string& what);

}  // namespace velk::platform
