#pragma once
// The running desktop program: the web context with the two schemes, the
// windows by label, the event sink to them and the command dispatcher.
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/app_context.h"
#include "app/intent.h"
#include "commands/dispatcher.h"
#include "core/json.h"
#include "shell/app_config.h"
#include "shell/main_thread.h"
#include "shell/web_window.h"

namespace velk::shell {

class ShellApp {
 public:
  // `key` is the channel key of this start.
  explicit ShellApp(std::string key);
  ~ShellApp();
  ShellApp(const ShellApp&) = delete;
  ShellApp& operator=(const ShellApp&) = delete;

  AppContext& app() { return *app_; }
  Dispatcher& dispatcher() { return dispatcher_; }
  const std::string& key() const { return key_; }
  WebKitWebContext* web_context() const { return context_; }

  WebWindow* window(const std::string& label) const;
  std::vector<std::string> labels_with_prefix(std::string_view prefix) const;
  // Creates a hidden window; an existing one with that label is returned instead.
  WebWindow* create_window(const WindowConfig& config, bool standby = false);
  // Called by a window as it is destroyed; the last one but standby windows
  // ends the event loop, and takes the standby windows with it.
  void window_destroyed(const std::string& label);

  // The overlay that now holds the keyboard; the others forget their grab.
  void keyboard_taken_by(WebWindow* w);

  // Main thread only.
  void emit_all(std::string_view event, const velk::Json& payload);
  void emit_to(std::string_view label, std::string_view event, const velk::Json& payload);

 private:
  class Sink;
  class Host;
  static void serve_app_scheme(WebKitURISchemeRequest* request, gpointer self);
  static void serve_asset_scheme(WebKitURISchemeRequest* request, gpointer self);

  std::string key_;
  WebKitWebContext* context_ = nullptr;
  std::shared_ptr<AppContext> app_;
  Dispatcher dispatcher_;
  std::map<std::string, std::unique_ptr<WebWindow>, std::less<>> windows_;
};


}  // namespace velk::shell
