#include "shell/recorder_page_services.h"

#include <gtk/gtk.h>

#include <nlohmann/json.hpp>

#include "app/capture_shortcuts.h"
#include "platform/accelerator.h"
#include "platform/x_connection.h"
#include "platform/x_hotkeys.h"
#include "platform/x_screen.h"
#include "shell/main_thread.h"
#include "shell/shell_app.h"
#include "shell/web_window.h"

namespace velk::shell {
using json = velk::Json;

namespace {

json monitors() {
  json out = json::array();
  auto x = platform::XConnection::open();
  // If the connection or the listing fails, the page gets an empty array, not an error.
  if (!x) return out;
  auto list = platform::list_monitors(*x);
  if (!list) return out;
  for (const auto& m : *list) out.push_back({{"x", m.x}, {"y", m.y}, {"width", m.width}, {"height", m.height}});
  return out;
}

platform::HotkeyService* hotkeys(ShellApp& shell) {
  auto s = shell.app().state<ShortcutService>();
  return s ? s->keys.get() : nullptr;
}

// Moves the window with the pointer from where it is now, as a press on a
// title bar would (GTK follows the pointer itself when no window manager can).
bool start_window_move(ShellApp& shell, const std::string& label) {
  WebWindow* w = shell.window(label);
  GtkWindow* gw = w ? w->window() : nullptr;
  GdkDisplay* display = gdk_display_get_default();
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  // Fails when the window or its GTK window is gone, or when no pointer device is found.
  if (!gw || !pointer) return false;
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  // Uses button 1 at the pointer's current root position, as if the primary button were pressed
  // there.
  gtk_window_begin_move_drag(gw, 1, x, y, GDK_CURRENT_TIME);
  return true;
}

}  // namespace

bool run_recorder_page_service(ShellApp& shell, const std::string& label, const std::string& name, const json& args,
                               std::function<void(bool, json)>& done) {
  if (name == "window.monitors") {
    done(true, monitors());
    return true;
  }
  if (name == "window.startDragging") {
    if (start_window_move(shell, label)) done(true, nullptr);
    else done(false, "the window is gone");
    return true;
  }
  if (name != "globalShortcut.register" && name != "globalShortcut.unregister") return false;
  // Only the main window runs the recorder page.
  if (label != "main") {
    done(false, "this window may not use " + name);
    return true;
  }
  auto it = args.find("shortcut");
  // A missing or non-string "shortcut" leaves text empty, and that empty text goes to the parser
  // like any other.
  const std::string text = it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
  const auto combo = platform::parse_accelerator(text);
  platform::HotkeyService* keys = hotkeys(shell);
  if (!combo || !keys) {
    done(false, "the shortcut " + text + " could not be registered");
    return true;
  }
  if (name == "globalShortcut.unregister") {
    // Answered as success whether or not the combination was registered.
    keys->remove(*combo);
    done(true, nullptr);
    return true;
  }
  ShellApp* app = &shell;
  const bool added = keys->add(*combo, [app, text] {
    // Emitting is posted to the main thread, where windows are touched, whatever thread the hotkey
    // service calls back on.
    on_main_thread([app, text] {
      app->emit_to("main", "shortcut://pressed", json{{"shortcut", text}, {"state", "Pressed"}});
    });
  });
  if (added) done(true, nullptr);
  else done(false, "the shortcut " + text + " is used by another program");
  return true;
}

}  // namespace velk::shell
