/*
 * Checks the decoded recording options one rule after another and answers the first that fails.
 * The area rule applies only to screen and region sources, the title rule only to windows.
 */
#include "engines/capture/record_options.h"

#include "core/text_rules.h"

namespace velk {

std::optional<ScreenArea> source_area(const Source& s) {
  // Both kinds derive from ScreenArea, so the copy keeps just the rectangle.
  if (auto* a = std::get_if<ScreenSource>(&s)) return ScreenArea(*a);
  if (auto* a = std::get_if<RegionSource>(&s)) return ScreenArea(*a);
  return std::nullopt;
}

Status check_record_options(const RecordOptions& o) {
  if (o.fps != 30 && o.fps != 60) return AppError::invalid_options("frame rate must be 30 or 60");
  if (auto a = source_area(o.source); a && (a->width < 16 || a->height < 16))
    return AppError::invalid_options("the recording area is too small");
  if (auto* w = std::get_if<WindowSource>(&o.source); w && is_blank(w->title))
    return AppError::invalid_options("choose a window");
  if (o.camera) {
    const std::string& c = *o.camera;
    // A camera name is at most 200 bytes, not blank, and holds no line break or double quote.
    if (c.size() > 200 || is_blank(c) || c.find('\n') != std::string::npos || c.find('"') != std::string::npos)
      return AppError::invalid_options("choose a camera from the list");
  }
  return {};
}

Result<RecordOptions> parse_record_options(const velk::Json& value) {
  VELK_TRY_ASSIGN(o, opts::decode_options<RecordOptions>(value));
  VELK_TRY(check_record_options(o));
  return o;
}

}  // namespace velk
