#pragma once
// The program's fixed configuration: identity, the windows it can make, the
// page's content security policy and its schemes.
#include <string>
#include <string_view>

namespace velk::shell {

inline constexpr std::string_view kVersion = "1.0.0";
inline constexpr std::string_view kProgramName = "velk-pdf-toolkit";

// The page is served at velk://app/; local files at velk-asset://localhost/.
inline constexpr std::string_view kAppScheme = "velk";
inline constexpr std::string_view kAppOrigin = "velk://app";
inline constexpr std::string_view kAssetScheme = "velk-asset";
inline constexpr std::string_view kAssetOrigin = "velk-asset://localhost";

struct WindowConfig {
  std::string label;
  std::string title;
  std::string page;  // path of the embedded page
  int width = 0, height = 0;
  int min_width = 0, min_height = 0;
  // Capture windows: overlays are popups over a whole monitor; toasts and the
  // recording bar are undecorated, kept above, out of the taskbar and not
  // focused when shown; the cursor ring is a see-through popup that clicks
  // pass through.
  enum class Kind { Normal, Overlay, Toast, Bar, Ring } kind = Kind::Normal;
};

// Overlays and the recording windows: a capture goes on after they close
// (to its preview toast, or back to the main window), so closing them never
// ends the program.
bool mid_capture_window_label(std::string_view label);

// The one configured window, "main", created hidden at start.
const WindowConfig& main_window_config();

// A window's size and least size, in logical pixels.
struct WindowFit {
  int width = 0, height = 0;
  int min_width = 0, min_height = 0;
};

// The configured size and least size of `c`, made smaller where the work area
// (the monitor less its panels, in logical pixels: a scale of 200 % halves
// it) cannot hold them, with room left above for the window's title bar.
WindowFit fit_to_work_area(const WindowConfig& c, int area_width, int area_height);

// The page's zoom levels run from 50 % to 300 %; anything else is brought in.
double clamp_zoom(double level);

// The ten directives, in order. `script_hash` ("sha256-...") joins
// script-src only for index.html; empty for every other file.
std::string content_security_policy(std::string_view script_hash);

}  // namespace velk::shell
