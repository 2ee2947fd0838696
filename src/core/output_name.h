#pragma once
// The file name an output is published under: the input's stem, the
// operation's own suffix (" (merged)", " p07"), a collision number and the
// extension, cut to fit the folder's longest name by shortening the stem only.
#include <cstddef>
#include <string>
#include <string_view>

namespace velk {

// The wanted name before its number and extension. `stem` comes from the
// user's file and may be shortened; `suffix` is the operation's and stays whole.
struct OutputStem {
  std::string stem;
  std::string suffix;

  OutputStem(std::string whole) : stem(std::move(whole)) {}  // NOLINT: a plain stem is an OutputStem
  OutputStem(const char* whole) : stem(whole) {}              // NOLINT
  OutputStem(std::string stem_, std::string suffix_) : stem(std::move(stem_)), suffix(std::move(suffix_)) {}

  std::string text() const { return stem + suffix; }
};

// The longest name a file may have, in bytes.
inline constexpr size_t kNameMax = 255;

// "<stem><suffix>.<ext>", or with `counter` above 0 "<stem><suffix> (<counter>).<ext>"
// (no dot when `ext` is empty), at most `name_max` bytes. A stem that has to
// give way is cut on a character boundary and loses the spaces and dots the
// cut leaves at its end; one left with nothing becomes "output".
std::string output_file_name(const OutputStem& wanted, unsigned counter, std::string_view ext,
                             size_t name_max = kNameMax);

// The longest start of UTF-8 text within `max_bytes` that ends on a character boundary.
std::string_view utf8_prefix(std::string_view s, size_t max_bytes);

}  // namespace velk
