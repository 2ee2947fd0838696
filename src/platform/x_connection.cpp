#include "platform/x_connection.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace velk::platform {

AppError x_error(const std::string& what) { return AppError::message(what); }

Result<XConnection> XConnection::open() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return x_error("no X display");
  int screen_number = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screen_number);
  if (!c || xcb_connection_has_error(c)) {
    if (c) xcb_disconnect(c);
    return x_error("no X display");
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screen_number && it.rem; ++i) xcb_screen_next(&it);
  if (!it.rem) {
    xcb_disconnect(c);
    return x_error("no X display");
  }
  return XConnection(c, it.data);
}

XConnection::~XConnection() {
  if (c_) xcb_disconnect(c_);
}

uint32_t XConnection::root() const { return screen_->root; }

uint32_t XConnection::atom(const char* name) const {
  auto cookie = xcb_intern_atom(c_, 0, static_cast<uint16_t>(std::strlen(name)), name);
  xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c_, cookie, nullptr);
  if (!r) return XCB_ATOM_NONE;
  uint32_t a = r->atom;
  std::free(r);
  return a;
}

std::vector<uint32_t> XConnection::property32(uint32_t window, uint32_t property, uint32_t type) const {
  std::vector<uint32_t> out;
  auto cookie = xcb_get_property(c_, 0, window, property, type, 0, 1u << 20);
  xcb_get_property_reply_t* r = xcb_get_property_reply(c_, cookie, nullptr);
  if (!r) return out;
  if (r->format == 32 && r->type == type) {
    const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(r));
    out.assign(v, v + xcb_get_property_value_length(r) / 4);
  }
  std::free(r);
  return out;
}

std::optional<std::string> XConnection::property_bytes(uint32_t window, uint32_t property) const {
  auto cookie = xcb_get_property(c_, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1u << 16);
  xcb_get_property_reply_t* r = xcb_get_property_reply(c_, cookie, nullptr);
  if (!r) return std::nullopt;
  std::optional<std::string> out;
  if (r->type != XCB_ATOM_NONE && r->format == 8)
    out.emplace(static_cast<const char*>(xcb_get_property_value(r)), xcb_get_property_value_length(r));
  std::free(r);
  return out;
}

}  // namespace velk::platform
