#pragma once
// Intents: requests to the page to open a route, waiting until the page
// takes them, and the call that brings the main window forward.
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "app/app_context.h"
#include "core/json.h"

namespace velk {

struct Intent {
  std::string route;                           // "/screenshot", "/recorder", "/settings"
  std::optional<std::filesystem::path> edit;  // a file for the opened view to load
  bool operator==(const Intent&) const = default;
};

// {"route", "edit"}; edit is null when absent.
velk::Json intent_json(const Intent& intent);

// At most one intent waiting for the page; a new one replaces it.
class PendingIntent {
 public:
  void put(Intent intent);
  std::optional<Intent> take();

 private:
  std::mutex mu_;
  std::optional<Intent> value_;
};

// The window side of the shell, registered as a shared state by the desktop
// program (absent in headless runs). Calls come from the main thread.
class WindowHost {
 public:
  virtual ~WindowHost() = default;
  // Shows, unminimises and focuses the main window, creating it anew from its
  // configuration when it is gone. False when it could not be made (the host
  // has already written why).
  virtual bool present_main_window() = 0;
  // Sends an event to the window with this label only.
  virtual void emit_to(std::string_view label, std::string_view event, const velk::Json& payload) = 0;
};

// Stores the intent (if any) first, so the page can never hear "app://intent"
// before it can take it, then brings the main window forward and signals it.
void show_main_window(AppContext& app, std::optional<Intent> intent);

}  // namespace velk
