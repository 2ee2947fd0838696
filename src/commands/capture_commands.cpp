// The capture, preview and picture-editor commands.
#include <nlohmann/json.hpp>

#include "app/autostart.h"
#include "app/capture_flow.h"
#include "app/capture_settings.h"
#include "app/capture_shortcuts.h"
#include "app/picture_editor.h"
#include "core/json_text.h"
#include "engines/capture/screenshot_file.h"
#include "app/preview.h"
#include "commands/command_table.h"
#include "core/json.h"

namespace velk {
using json = velk::Json;

namespace {
// Decodes argument `key` with the options decoder for T; a missing key or a decoder failure comes
// back through CommandArgs::decode as "invalid args `key` for command `name`: ..." with the
// decoder's sentence.
template <class T>
Result<T> decode_arg(const CommandArgs& a, const char* key) {
  return a.decode<T>(key, [](const json& v) { return opts::decode_value<T>(v); });
}
// Turns a Status into a command's answer: JSON null on success, otherwise the status's own error
// unchanged.
Result<json> unit(const Status& s) {
  if (!s) return s.error();
  return json(nullptr);
}
}  // namespace

void register_capture_commands(CommandTable& t) {
  // Async, so it runs as an executor task and not on the delivering thread; a missing or
  // undecodable "mode" fails before any action starts.
  t.add("capture_start", CommandKind::Async, [](const CommandArgs& a, AppContext& app) -> Result<json> {
    VELK_TRY_ASSIGN(mode, decode_arg<CaptureMode>(a, "mode"));
    return unit(run_shortcut_action(app, mode, true));
  });
  t.add("capture_info", CommandKind::Sync, [](const CommandArgs& a, AppContext& app) -> Result<json> {
    VELK_TRY_ASSIGN(index, a.u32("index"));
    return capture_info(app, index);
  });
  t.add("capture_cancel", CommandKind::Sync, [](const CommandArgs&, AppContext& app) -> Result<json> {
    end_capture(app);  // the dropped session removes its pictures
    return json(nullptr);
  });
  // Both arguments are decoded before capture_finish runs, so a bad "index" or "rect" fails
  // without this command touching the session.
  t.add("capture_finish", CommandKind::Async, [](const CommandArgs& a, AppContext& app) -> Result<json> {
    VELK_TRY_ASSIGN(index, a.u32("index"));
    VELK_TRY_ASSIGN(rect, decode_arg<Rect>(a, "rect"));
    return unit(capture_finish(app, index, rect));
  });
  t.add("preview_info", CommandKind::Sync,
        [](const CommandArgs&, AppContext& app) -> Result<json> { return preview_info(app); });
  t.add("preview_action", CommandKind::Sync, [](const CommandArgs& a, AppContext& app) -> Result<json> {
    VELK_TRY_ASSIGN(action, a.text("action"));
    return unit(preview_action(app, action));
  });

  // The path is made absolute by CommandArgs::path before reading; the data URL is answered as a
  // JSON string.
  t.add("image_data_url", CommandKind::Sync, [](const CommandArgs& a, AppContext&) -> Result<json> {
    VELK_TRY_ASSIGN(path, a.path("path"));
    VELK_TRY_ASSIGN(url, image_data_url(path));
    return json(std::move(url));
  });
  t.add("save_annotated", CommandKind::Sync, [](const CommandArgs& a, AppContext& app) -> Result<json> {
    VELK_TRY_ASSIGN(original, a.path("original"));
    VELK_TRY_ASSIGN(png, a.text("pngBase64"));
    // The answer is the display form of the path save_annotated returns, not the "original" path
    // given.
    VELK_TRY_ASSIGN(saved, save_annotated(app, original, png));
    return json(path_display(saved));
  });
  t.add("snipping_tool_owns_prtscn", CommandKind::Sync, [](const CommandArgs&, AppContext& app) -> Result<json> {
    return json(print_screen_owned_elsewhere(app));
  });
  t.add("open_prtscn_settings", CommandKind::Sync,
        [](const CommandArgs&, AppContext&) -> Result<json> { return unit(open_keyboard_settings()); });

  t.add("capture_settings", CommandKind::Sync, [](const CommandArgs&, AppContext&) -> Result<json> {
    const CaptureSettings s = load_capture_settings();
    // A two-element array: the settings as JSON, then the display form of the folder
    // screenshot_dir resolves from the stored setting.
    return json::array({capture_settings_json(s), path_display(screenshot_dir(s.screenshot_dir))});
  });
  t.add("set_capture_settings", CommandKind::Sync, [](const CommandArgs& a, AppContext& app) -> Result<json> {
    const json* v = a.find("settings");
    if (!v) return a.missing("settings");
    // Repeated keys inside "settings", as pointers relative to the record.
    std::vector<std::string> repeated;
    // Only pointers under "/settings/" count; substr(9) keeps their leading slash, so
    // "/settings/delay" becomes "/delay", a pointer into the record itself.
    for (const auto& r : a.repeated_keys())
      if (r.rfind("/settings/", 0) == 0) repeated.push_back(r.substr(9));
    auto s = parse_capture_settings(*v, repeated);
    // A parse failure is reported against the "settings" key, with the parser's detail as the
    // sentence.
    if (!s) return a.invalid("settings", s.error().detail());
    return set_capture_settings(app, *s);
  });
  t.add("capture_shortcuts", CommandKind::Sync,
        [](const CommandArgs&, AppContext& app) -> Result<json> { return shortcut_status_json(app); });
  t.add("autostart_enabled", CommandKind::Sync,
        [](const CommandArgs&, AppContext&) -> Result<json> { return json(autostart_entry_enabled()); });
  t.add("set_autostart", CommandKind::Sync, [](const CommandArgs& a, AppContext&) -> Result<json> {
    VELK_TRY_ASSIGN(enabled, a.boolean("enabled"));
    // Only a failure is reworded: the fixed sentence followed by the error's own text.
    if (Status s = set_autostart_entry(enabled); !s)
      return AppError::message("could not change starting at login: " + s.error().text());
    // Answers the entry's state as read back after the change, not the value that was asked for.
    return json(autostart_entry_enabled());
  });
}

}  // namespace velk
