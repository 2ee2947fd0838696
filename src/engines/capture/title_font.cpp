/*
 * Chooses the font file for title cards through list_regular_fonts and turns it into an ffmpeg
 * drawtext option. title_font_for_text tries the Ethiopic family only for text beyond the Latin
 * blocks and otherwise falls back to the default pair.
 */
#include "engines/capture/title_font.h"

#include <algorithm>
#include <array>
#include <string>

#include "core/text_rules.h"
#include "engines/picture/font_lookup.h"

namespace velk {
namespace fs = std::filesystem;

namespace {

std::optional<fs::path> first_installed(std::span<const std::string_view> families) {
  const auto fonts = list_regular_fonts(families);
  if (fonts.empty()) return std::nullopt;
  // The first font the lookup returns is taken.
  return fonts.front().path;
}

}  // namespace

std::optional<fs::path> find_title_font() {
  static constexpr std::array<std::string_view, 2> families = {"Liberation Sans", "DejaVu Sans"};
  return first_installed(families);
}

std::optional<fs::path> title_font_for_text(std::string_view text) {
  const auto points = code_points(text);
  // U+024F is the last code point of Latin Extended-B, so any character past the Latin blocks
  // prompts the Ethiopic lookup.
  if (std::any_of(points.begin(), points.end(), [](char32_t c) { return c > 0x24F; })) {
    static constexpr std::array<std::string_view, 1> ethiopic = {"Abyssinica SIL"};
    if (auto f = first_installed(ethiopic)) return f;
  }
  return find_title_font();
}

std::string drawtext_font_option(const std::optional<fs::path>& font) {
  if (!font) return {};
  std::string text;
  // Backslashes become forward slashes and colons are escaped, because a colon separates drawtext
  // options: C:\Fonts\a.ttf becomes C\:/Fonts/a.ttf. The trailing colon lets the caller append
  // further options.
  for (char c : font->string()) {
    if (c == '\\') text += '/';
    else if (c == ':') text += "\\:";
    else text += c;
  }
  return "fontfile='" + text + "':";
}

}  // namespace velk
