#pragma once
// Office Open XML writes the characters XML cannot hold (carriage returns,
// other control characters) in cell text as _xHHHH_, the code unit in four
// hex digits; a text that itself holds such a run escapes its underscore as
// _x005F_. Readers undo both; writers escape the runs their text holds.
#include <string>
#include <string_view>

namespace velk {

// The text with every _xHHHH_ run made its character (UTF-16 surrogate
// pairs joined; a lone half becomes U+FFFD).
std::string decode_ooxml_escapes(std::string_view text);

// The text with the underscore of every _xHHHH_ run it holds escaped, so a
// reader gives back the run as written.
std::string escape_ooxml_runs(std::string_view text);

// Whether the text holds a _xHHHH_ run at all (the common case is none).
bool has_ooxml_run(std::string_view text);

}  // namespace velk
