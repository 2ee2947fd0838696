#pragma once
#include <string>

namespace velk {
// A fresh random version-4 UUID, hyphenated lower-case ("8-4-4-4-12").
std::string uuid_v4();
// The same without hyphens: 32 lower-case hexadecimal digits.
std::string uuid_v4_simple();
// Whether text is a UUID in any of the usual spellings (hyphenated or simple, any case).
bool parse_uuid(const std::string& text, std::string* hyphenated_out = nullptr);
}  // namespace velk
