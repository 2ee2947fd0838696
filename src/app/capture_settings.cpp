/*
 * Reads and writes the capture settings record as JSON. parse_capture_settings rejects keys
 * repeated at the record's own levels and then decodes the value through the opts descriptions.
 * load_capture_settings reads "capture.json" from the roaming data folder and falls back to
 * defaults on any failure. default_screenshot_dir applies screenshot_dir to the stored folder.
 */
#include "app/capture_settings.h"

#include <nlohmann/json.hpp>

#include "core/file_utils.h"
#include "core/app_dirs.h"
#include "core/decode_error.h"
#include "core/json_text.h"
#include "engines/capture/screenshot_file.h"

namespace velk {
namespace fs = std::filesystem;
using json = velk::Json;

json capture_settings_json(const CaptureSettings& s) {
  return json{{"shortcuts",
               {{"image", s.shortcuts.image},
                {"text", s.shortcuts.text},
                {"record", s.shortcuts.record},
                {"color", s.shortcuts.color}}},
              {"delay", s.delay},
              {"screenshotDir", s.screenshot_dir ? json(path_display(*s.screenshot_dir)) : json(nullptr)},
              {"ocrLanguages", ocr_language_codes(s.ocr_languages)},
              {"autostartInitialized", s.autostart_initialized},
              {"trayNoticeShown", s.tray_notice_shown}};
}

// Each entry is a pointer such as "/delay" or "/shortcuts/image". Repeats whose parent is "" or
// "/shortcuts" are errors, while "/extra/x" (parent "/extra") is skipped. A pointer without a
// slash gives npos, so substr(0, npos) keeps the whole text.
Result<CaptureSettings> parse_capture_settings(const json& value, const std::vector<std::string>& repeated_keys) {
  for (const auto& ptr : repeated_keys) {
    const auto slash = ptr.rfind('/');
    const std::string parent = ptr.substr(0, slash);
    // Only the record's own fields: repeats inside unknown keys are ignored with them.
    if (parent.empty() || parent == "/shortcuts")
      return AppError::invalid_options(duplicate_field(ptr.substr(slash + 1)));
  }
  return opts::decode_options<CaptureSettings>(value);
}

std::optional<fs::path> capture_settings_path() {
  fs::path dir = roaming_data_dir();
  if (dir.empty()) return std::nullopt;
  return dir / "capture.json";
}

bool capture_settings_stored() {
  auto p = capture_settings_path();
  std::error_code ec;
  return p && fs::exists(*p, ec);
}

CaptureSettings load_capture_settings() {
  auto path = capture_settings_path();
  // A missing folder, file, JSON syntax error or decode error each lead to the defaults, with no
  // error shown, so a broken file acts like an absent one.
  if (!path) return {};
  auto text = read_whole_file(*path);
  if (!text) return {};
  auto parsed = parse_json_text(*text);
  if (!parsed) return {};
  auto s = parse_capture_settings(parsed->value, parsed->repeated_keys);
  return s ? *s : CaptureSettings{};
}

// The settings file is read again on each call.
fs::path default_screenshot_dir() { return screenshot_dir(load_capture_settings().screenshot_dir); }

}  // namespace velk
