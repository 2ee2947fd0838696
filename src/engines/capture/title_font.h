#pragma once
// The font of the recording export's title cards, from the program's one
// font lookup: Liberation Sans (Arial's metrics), Abyssinica SIL for texts
// beyond the Latin letters, else DejaVu Sans.
#include <filesystem>
#include <optional>
#include <string_view>

namespace velk {

// Liberation Sans, else DejaVu Sans; none when neither is installed.
std::optional<std::filesystem::path> find_title_font();

// Abyssinica SIL when the text holds a character above U+024F and that
// font is installed; otherwise find_title_font().
std::optional<std::filesystem::path> title_font_for_text(std::string_view text);

// The drawtext option naming the font ("fontfile='...':"), empty for none.
std::string drawtext_font_option(const std::optional<std::filesystem::path>& font);

}  // namespace velk
