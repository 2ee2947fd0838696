/*
 * Connects the capture settings to global hotkeys. A ShortcutService holding a HotkeyService is
 * managed in the AppContext, and start_capture_shortcuts registers the stored keys at startup.
 * set_capture_settings checks and saves new settings, then calls register_capture_shortcuts to
 * swap the old keys for the saved ones. Each key press spawns run_shortcut_action on the executor.
 * shortcut_status reports which stored keys the service actually holds.
 */
#include "app/capture_shortcuts.h"

#include <fmt/format.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "app/capture_flow.h"
#include "core/executor.h"
#include "core/file_utils.h"
#include "core/temp_file.h"
#include "platform/x_hotkeys.h"
#include "sandbox/child_process.h"

namespace velk {
namespace fs = std::filesystem;
using json = velk::Json;

ShortcutService::~ShortcutService() = default;

namespace {

// Pairs each shortcut field with its mode; the pointers point into `s`, so they are valid only
// while `s` lives.
std::vector<std::pair<const std::string*, CaptureMode>> fields(const Shortcuts& s) {
  return {{&s.image, CaptureMode::Image}, {&s.text, CaptureMode::Text}, {&s.record, CaptureMode::Record},
          {&s.color, CaptureMode::Color}};
}

// Null when no ShortcutService is managed or when its HotkeyService failed to start.
platform::HotkeyService* service(AppContext& app) {
  auto s = app.state<ShortcutService>();
  return s ? s->keys.get() : nullptr;
}

// A press starts a capture as a task of its own; the key thread goes on.
std::function<void()> on_capture_shortcut(AppContext& app, CaptureMode mode) {
  // app is captured by reference, so the AppContext must outlive every registered key and every
  // spawned task.
  return [&app, mode] {
    Executor::instance().spawn([&app, mode] {
      if (Status s = run_shortcut_action(app, mode, false); !s)
        std::fprintf(stderr, "capture failed: %s\n", s.error().text().c_str());
    });
  };
}

std::vector<std::string> register_all(AppContext& app, const Shortcuts& s) {
  std::vector<std::string> failed;
  platform::HotkeyService* keys = service(app);
  for (auto [text, mode] : fields(s)) {
    auto combo = platform::parse_accelerator(*text);
    // A text is counted as failed when it does not parse, when there is no hotkey service, or when
    // the service refuses the key.
    if (!combo || !keys || !keys->add(*combo, on_capture_shortcut(app, mode))) failed.push_back(*text);
  }
  return failed;
}

// Same text for the repeat check: ASCII letters folded, nothing else.
bool same_text(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

}  // namespace

void start_capture_shortcuts(AppContext& app) {
  auto svc = std::make_shared<ShortcutService>();
  if (auto keys = platform::HotkeyService::start()) svc->keys = std::move(*keys);
  // If the AppContext does not accept the service, nothing is registered.
  if (!app.manage(svc)) return;
  // Without this the shortcuts would stay dead after every restart until a save.
  if (capture_settings_stored()) (void)register_all(app, load_capture_settings().shortcuts);
}

std::vector<std::pair<std::string, bool>> shortcut_status(AppContext& app) {
  const Shortcuts s = load_capture_settings().shortcuts;
  platform::HotkeyService* keys = service(app);
  std::vector<std::pair<std::string, bool>> out;
  for (auto [text, mode] : fields(s)) {
    auto combo = platform::parse_accelerator(*text);
    out.emplace_back(*text, combo && keys && keys->holds(*combo));
  }
  return out;
}

json shortcut_status_json(AppContext& app) {
  json out = json::array();
  for (auto& [text, on] : shortcut_status(app)) out.push_back(json::array({text, on}));
  return out;
}

// Reads the new keys from the file, so the caller must save the settings before calling; the keys
// in `previous` are removed first so that a key kept between the two settings can be added again.
void register_capture_shortcuts(AppContext& app, const Shortcuts& previous) {
  if (platform::HotkeyService* keys = service(app)) {
    for (auto [text, mode] : fields(previous))
      if (auto combo = platform::parse_accelerator(*text)) keys->remove(*combo);
  }
  auto failed = register_all(app, load_capture_settings().shortcuts);
  if (!failed.empty()) app.emit("capture://shortcut-failed", failed);
}

Result<json> set_capture_settings(AppContext& app, const CaptureSettings& wanted) {
  CaptureSettings s = wanted;
  // Checks run in order: the folder, the delay, parsing, and then repeats; the first failure
  // returns before anything is written.
  if (s.screenshot_dir) VELK_TRY(ensure_output_dir(*s.screenshot_dir));
  if (s.delay != 0 && s.delay != 3 && s.delay != 5 && s.delay != 10)
    return AppError::invalid_options("delay must be 0, 3, 5 or 10 seconds");
  const auto f = fields(s.shortcuts);
  for (auto [text, mode] : f)
    if (!platform::parse_accelerator(*text))
      return AppError::invalid_options(fmt::format("\"{}\" is not a valid shortcut", *text));
  for (size_t i = 0; i < f.size(); ++i)
    for (size_t j = i + 1; j < f.size(); ++j)
      if (same_text(*f[i].first, *f[j].first))
        return AppError::invalid_options(fmt::format("\"{}\" is used twice", *f[i].first));
  const CaptureSettings stored = load_capture_settings();
  // The page cannot change these two flags; they are carried over from the stored record.
  s.autostart_initialized = stored.autostart_initialized;
  s.tray_notice_shown = stored.tray_notice_shown;
  auto path = capture_settings_path();
  if (!path) return AppError::message("no settings folder");
  std::error_code ec;
  fs::create_directories(path->parent_path(), ec);
  if (ec) return AppError::io(ec);
  std::string text;
  try {
    text = capture_settings_json(s).dump(2);
  } catch (const std::exception& e) {
    return AppError::message(e.what());
  }
  VELK_TRY(replace_file(*path, text));
  // The keys are touched only when a shortcut really changed, so saving other fields never drops a
  // key that is working.
  if (!(s.shortcuts == stored.shortcuts)) register_capture_shortcuts(app, stored.shortcuts);
  return shortcut_status_json(app);
}

bool print_screen_owned_elsewhere(AppContext& app) {
  constexpr uint32_t kPrint = 0xff61;
  // A press held by our own service is not counted as owned elsewhere.
  if (platform::HotkeyService* keys = service(app); keys && keys->holds(platform::KeyCombo{0, kPrint})) return false;
  return platform::key_held_elsewhere(kPrint);
}

Status open_keyboard_settings() {
  const std::pair<const char*, const char*> programs[] = {
      {"gnome-control-center", "keyboard"}, {"systemsettings", "kcm_keys"}, {"xfce4-keyboard-settings", nullptr}};
  // Programs are tried in list order; the first one found on PATH is launched, and a launch
  // failure is returned without trying the next.
  for (auto [name, arg] : programs) {
    auto path = find_on_path(name);
    if (!path) continue;
    std::vector<std::string> args;
    if (arg) args.emplace_back(arg);
    if (Status s = launch_detached(*path, args); !s) return AppError::message(s.error().text());
    return {};
  }
  return AppError::message("no keyboard settings program was found");
}

}  // namespace velk
