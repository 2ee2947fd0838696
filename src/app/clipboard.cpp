/*
 * Sends each copy through the ClipboardOwner shared state, which only a process with a display
 * registers. Any failure becomes one message naming what was being copied.
 */
#include "app/clipboard.h"

#include <fmt/format.h>

#include <cstdlib>
#include <functional>

namespace velk {
namespace {
Status copy_with(const AppContext& app, const char* what, const std::function<Status(ClipboardOwner&)>& f) {
  auto owner = app.state<ClipboardOwner>();
  // This is the reason used when no owner is registered, and it depends only on whether DISPLAY is
  // set.
  Status s = AppError::message(std::getenv("DISPLAY") ? "no clipboard in this process" : "no X display");
  if (owner) s = f(*owner);
  if (s) return s;
  return AppError::message(fmt::format("could not copy the {}: {}", what, s.error().text()));
}
}  // namespace

Status copy_text(const AppContext& app, const std::string& text) {
  return copy_with(app, "text", [&](ClipboardOwner& o) { return o.set_text(text); });
}

Status copy_image(const AppContext& app, const Picture& rgba) {
  return copy_with(app, "image", [&](ClipboardOwner& o) { return o.set_image(rgba); });
}

}  // namespace velk
