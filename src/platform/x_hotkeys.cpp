#include "platform/x_hotkeys.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cerrno>
#include <cstdlib>

namespace velk::platform {
namespace {

constexpr uint16_t kLock = 2, kNumLock = 16;  // CapsLock, Mod2 (NumLock)
constexpr uint16_t kVariants[] = {0, kLock, kNumLock, kLock | kNumLock};
constexpr uint16_t kCombinationMask = kModShift | kModControl | kModAlt | kModSuper;

uint8_t keycode_of(xcb_connection_t* c, uint32_t keysym) {
  xcb_key_symbols_t* syms = xcb_key_symbols_alloc(c);
  if (!syms) return 0;
  uint8_t code = 0;
  if (xcb_keycode_t* codes = xcb_key_symbols_get_keycode(syms, keysym)) {
    code = codes[0] == XCB_NO_SYMBOL ? 0 : codes[0];
    std::free(codes);
  }
  xcb_key_symbols_free(syms);
  return code;
}

// Grabs every variant; on a refusal releases what was taken. False then.
bool grab_all(xcb_connection_t* c, uint32_t root, uint8_t code, uint16_t mods) {
  std::vector<uint16_t> taken;
  for (uint16_t v : kVariants) {
    xcb_generic_error_t* e = xcb_request_check(
        c, xcb_grab_key_checked(c, 1, root, uint16_t(mods | v), code, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    if (e) {
      std::free(e);
      for (uint16_t t : taken) xcb_ungrab_key(c, code, root, uint16_t(mods | t));
      xcb_flush(c);
      return false;
    }
    taken.push_back(v);
  }
  return true;
}

}  // namespace

Result<std::unique_ptr<HotkeyService>> HotkeyService::start() {
  VELK_TRY_ASSIGN(x, XConnection::open());
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return AppError::io(errno);
  return std::unique_ptr<HotkeyService>(new HotkeyService(std::move(x), fds[0], fds[1]));
}

HotkeyService::HotkeyService(XConnection x, int wake_read, int wake_write)
    : x_(std::move(x)), wake_read_(wake_read), wake_write_(wake_write), thread_([this] { run(); }) {}

HotkeyService::~HotkeyService() {
  (void)!write(wake_write_, "x", 1);
  if (thread_.joinable()) thread_.join();
  close(wake_read_);
  close(wake_write_);
}

bool HotkeyService::add(const KeyCombo& combo, std::function<void()> on_press) {
  std::lock_guard lock(mu_);
  if (grabs_.count(combo)) return false;
  const uint8_t code = keycode_of(x_.get(), combo.keysym);
  if (!code || !grab_all(x_.get(), x_.root(), code, combo.modifiers)) return false;
  grabs_[combo] = Grab{code, std::move(on_press)};
  return true;
}

void HotkeyService::remove(const KeyCombo& combo) {
  std::lock_guard lock(mu_);
  auto it = grabs_.find(combo);
  if (it == grabs_.end()) return;
  for (uint16_t v : kVariants) xcb_ungrab_key(x_.get(), it->second.keycode, x_.root(), uint16_t(combo.modifiers | v));
  xcb_flush(x_.get());
  grabs_.erase(it);
}

bool HotkeyService::holds(const KeyCombo& combo) const {
  std::lock_guard lock(mu_);
  return grabs_.count(combo) > 0;
}

void HotkeyService::run() {
  xcb_connection_t* c = x_.get();
  pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {wake_read_, POLLIN, 0}};
  for (;;) {
    while (xcb_generic_event_t* ev = xcb_poll_for_event(c)) {
      if ((ev->response_type & 0x7f) == XCB_KEY_PRESS) {
        const auto* k = reinterpret_cast<xcb_key_press_event_t*>(ev);
        std::function<void()> f;
        {
          std::lock_guard lock(mu_);
          for (const auto& [combo, grab] : grabs_)
            if (grab.keycode == k->detail && (k->state & kCombinationMask) == combo.modifiers) f = grab.on_press;
        }
        if (f) f();
      }
      std::free(ev);
    }
    if (xcb_connection_has_error(c)) return;
    if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if (fds[1].revents) return;
  }
}

bool key_held_elsewhere(uint32_t keysym) {
  auto x = XConnection::open();
  if (!x) return true;
  const uint8_t code = keycode_of(x->get(), keysym);
  if (!code) return false;
  xcb_generic_error_t* e = xcb_request_check(
      x->get(), xcb_grab_key_checked(x->get(), 1, x->root(), 0, code, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
  if (e) {
    std::free(e);
    return true;
  }
  xcb_ungrab_key(x->get(), code, x->root(), 0);
  xcb_flush(x->get());
  return false;
}

}  // namespace velk::platform
