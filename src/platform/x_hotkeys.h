#pragma once
// Global keys: grabs on the root window, held by one thread with its own
// connection, and a callback per press.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/result.h"
#include "platform/accelerator.h"
#include "platform/x_connection.h"

namespace velk::platform {

class HotkeyService {
 public:
  // Opens the service's connection and starts its thread.
  static Result<std::unique_ptr<HotkeyService>> start();
  ~HotkeyService();
  HotkeyService(const HotkeyService&) = delete;
  HotkeyService& operator=(const HotkeyService&) = delete;

  // Grabs the combination with every NumLock/CapsLock variant. False when
  // another client holds it (the variants taken are released), when it has no
  // key on this keyboard, or when this service already holds it.
  bool add(const KeyCombo& combo, std::function<void()> on_press);
  void remove(const KeyCombo& combo);
  bool holds(const KeyCombo& combo) const;

 private:
  HotkeyService(XConnection x, int wake_read, int wake_write);
  void run();
  struct Grab {
    uint8_t keycode = 0;
    std::function<void()> on_press;
  };
  XConnection x_;
  int wake_read_, wake_write_;
  mutable std::mutex mu_;
  std::map<KeyCombo, Grab> grabs_;
  std::thread thread_;
};

// Whether another X client holds the bare key (a checked test grab from a
// connection of its own fails); true when there is no display.
bool key_held_elsewhere(uint32_t keysym);

}  // namespace velk::platform
