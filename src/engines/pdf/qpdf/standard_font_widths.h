#pragma once
// The widths of the standard fonts every PDF viewer has, which forms name
// without widths of their own (a form's /Helv is Helvetica with no
// /Widths): text laid out in them is measured by its letters' real widths.
#include <optional>
#include <string_view>

namespace velk {

// The advance of `c` in the standard font `base_font` names (its /BaseFont
// without the "/": Helvetica, Arial, Times and Courier, plain or bold), in
// thousandths of an em; nothing for another font or a character outside
// Windows-1252.
std::optional<int> standard_font_width(std::string_view base_font, char32_t c);

}  // namespace velk
