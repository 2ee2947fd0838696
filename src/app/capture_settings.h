#pragma once
// The capture settings record, kept in "capture.json" in the settings folder
// and loaded by each user at the moment it needs a value.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "jobs/options_decoder.h"
#include "sandbox/tessdata.h"

namespace velk {

struct Shortcuts {
  std::string image = "CommandOrControl+Shift+X";
  std::string text = "CommandOrControl+Shift+Alt+T";
  std::string record = "CommandOrControl+Shift+Alt+R";
  std::string color = "CommandOrControl+Shift+Alt+C";
  bool operator==(const Shortcuts&) const = default;
};

struct CaptureSettings {
  Shortcuts shortcuts;
  uint32_t delay = 0;
  std::optional<std::filesystem::path> screenshot_dir;
  std::vector<OcrLanguage> ocr_languages{OcrLanguage::Eng, OcrLanguage::Amh};
  bool autostart_initialized = false;
  bool tray_notice_shown = false;
};

inline const auto& describe(opts::Tag<Shortcuts>) {
  static const auto d = opts::record<Shortcuts>(
      "Shortcuts", opts::field("image", &Shortcuts::image, opts::with_default),
      opts::field("text", &Shortcuts::text, opts::with_default),
      opts::field("record", &Shortcuts::record, opts::with_default),
      opts::field("color", &Shortcuts::color, opts::with_default));
  return d;
}
inline const auto& describe(opts::Tag<OcrLanguage>) {
  static const auto d = opts::enumeration<OcrLanguage>({{"eng", OcrLanguage::Eng}, {"amh", OcrLanguage::Amh}});
  return d;
}
inline const auto& describe(opts::Tag<CaptureSettings>) {
  static const auto d = opts::record<CaptureSettings>(
      "CaptureSettings", opts::field("shortcuts", &CaptureSettings::shortcuts, opts::with_default),
      opts::field("delay", &CaptureSettings::delay, opts::with_default),
      opts::field("screenshotDir", &CaptureSettings::screenshot_dir),
      opts::field("ocrLanguages", &CaptureSettings::ocr_languages, opts::with_default),
      opts::field("autostartInitialized", &CaptureSettings::autostart_initialized, opts::with_default),
      opts::field("trayNoticeShown", &CaptureSettings::tray_notice_shown, opts::with_default));
  return d;
}

// The record as JSON, keys in field order.
velk::Json capture_settings_json(const CaptureSettings& s);
// Decodes a JSON text (file or argument); a key given twice, a wrong type or
// an unknown language code is an error.
Result<CaptureSettings> parse_capture_settings(const velk::Json& value, const std::vector<std::string>& repeated_keys);

// "capture.json" in the settings folder; nothing when no home is known.
std::optional<std::filesystem::path> capture_settings_path();
// The stored record; defaults when the file is missing, unreadable or invalid.
CaptureSettings load_capture_settings();
// True when "capture.json" exists.
bool capture_settings_stored();

// The screenshot folder: the stored one, else Pictures/"Velk Screenshots".
std::filesystem::path default_screenshot_dir();

}  // namespace velk
