#pragma once
// The options of one recording, as the recorder page sends them or a capture
// selection builds them, and the checks of a start from the page.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "core/json.h"
#include "core/result.h"
#include "jobs/options_decoder.h"

namespace velk {

// A monitor or a rectangle of the desktop, physical pixels.
struct ScreenArea {
  int32_t x = 0, y = 0;
  uint32_t width = 0, height = 0;
};
struct ScreenSource : ScreenArea {};
struct RegionSource : ScreenArea {};
struct WindowSource {
  std::string title;
};
using Source = std::variant<ScreenSource, RegionSource, WindowSource>;

struct RecordOptions {
  Source source;
  uint32_t fps = 30;
  bool cursor = true;
  bool cursor_ring = false;
  std::optional<std::string> mic;
  bool system_audio = false;
  std::optional<std::string> camera;
};

template <class S>
const auto& describe_area(const char* name) {
  static const auto d = opts::record<S>(name, opts::field("x", &S::x), opts::field("y", &S::y),
                                        opts::field("width", &S::width), opts::field("height", &S::height));
  return d;
}
inline const auto& describe(opts::Tag<ScreenSource>) { return describe_area<ScreenSource>("ScreenSource"); }
inline const auto& describe(opts::Tag<RegionSource>) { return describe_area<RegionSource>("RegionSource"); }
inline const auto& describe(opts::Tag<WindowSource>) {
  static const auto d = opts::record<WindowSource>("WindowSource", opts::field("title", &WindowSource::title));
  return d;
}
inline const auto& describe(opts::Tag<Source>) {
  static const auto d = opts::tagged<Source>("Source", "kind", opts::alt<ScreenSource>("screen", "ScreenSource"),
                                             opts::alt<RegionSource>("region", "RegionSource"),
                                             opts::alt<WindowSource>("window", "WindowSource"));
  return d;
}
inline const auto& describe(opts::Tag<RecordOptions>) {
  static const auto d = opts::record<RecordOptions>(
      "RecordOptions", opts::field("source", &RecordOptions::source),
      opts::field("fps", &RecordOptions::fps, opts::with_default),
      opts::field("cursor", &RecordOptions::cursor, opts::with_default),
      opts::field("cursorRing", &RecordOptions::cursor_ring, opts::with_default),
      opts::field("mic", &RecordOptions::mic),
      opts::field("systemAudio", &RecordOptions::system_audio, opts::with_default),
      opts::field("camera", &RecordOptions::camera));
  return d;
}

// Decodes and checks a start from the page: InvalidOptions with the decoder's
// sentence or the first failed check.
Result<RecordOptions> parse_record_options(const velk::Json& value);

// The checks alone, in their order.
Status check_record_options(const RecordOptions& o);

// The area of a screen or region source; nothing for a window.
std::optional<ScreenArea> source_area(const Source& s);

}  // namespace velk
