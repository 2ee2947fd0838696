#include "core/output_name.h"

#include <algorithm>

namespace velk {

std::string_view utf8_prefix(std::string_view s, size_t max_bytes) {
  if (s.size() <= max_bytes) return s;
  size_t end = max_bytes;  // s[end] is the first byte left out
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  return s.substr(0, end);
}

std::string output_file_name(const OutputStem& wanted, unsigned counter, std::string_view ext, size_t name_max) {
  std::string tail = wanted.suffix;
  if (counter > 0) tail += " (" + std::to_string(counter) + ")";
  if (!ext.empty()) (tail += '.') += ext;
  if (wanted.stem.size() + tail.size() <= name_max) return wanted.stem + tail;

  const size_t room = tail.size() < name_max ? name_max - tail.size() : 0;
  std::string_view stem = utf8_prefix(wanted.stem, room);
  // A name must not end its stem in a space or a dot: "report .pdf", "a..pdf".
  while (!stem.empty() && (stem.back() == ' ' || stem.back() == '.')) stem.remove_suffix(1);
  // Only spaces and dots fit: named as an output without a name would be.
  if (stem.empty()) stem = utf8_prefix("output", std::max<size_t>(room, 1));
  if (stem.size() + tail.size() > name_max) return std::string(utf8_prefix(std::string(stem) + tail, name_max));
  return std::string(stem) + tail;
}

}  // namespace velk
