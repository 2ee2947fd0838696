#pragma once
// The encoding a web page names for itself, found as browsers find it: in
// the first real <meta charset> or <meta http-equiv="Content-Type"
// content="...; charset=..."> of its head (not one inside a comment, not an
// attribute that merely ends in "charset"), or an XML declaration, under
// the labels browsers know. A page's byte-order mark comes before any of
// these (text_file.h).
#include <optional>
#include <string>
#include <string_view>

namespace velk {

// The encoding, as iconv names it ("UTF-8", "WINDOWS-1251", "CP932"...),
// that the head of a page declares; none when it declares none or only a
// label browsers do not know ("utf-7", "UCS-4"). A page that names UTF-16
// or UTF-32 and still reads as ASCII to find the label was saved as UTF-8.
std::optional<std::string> page_charset(std::string_view head);

// The encoding a label names (case and white space around it aside), as
// iconv names it, or none for a label browsers do not know.
std::optional<std::string> charset_for_label(std::string_view label);

}  // namespace velk
