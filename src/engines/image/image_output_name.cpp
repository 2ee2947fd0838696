/*
 * Gives the stem of an image output's file: the input's stem when no rename pattern is set,
 * otherwise the pattern with its placeholders filled, unsafe characters replaced, white space
 * trimmed and trailing dots dropped, falling back to the input's stem when nothing is left.
 */
#include "engines/image/image_output_name.h"

#include <string_view>

#include "core/file_utils.h"
#include "core/text_rules.h"

namespace velk {

namespace {

void replace_all(std::string& s, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a replacement that itself contains `from` is
  // not scanned again and cannot loop.
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
}

// Characters that cannot stand in a file name become "_": < > : " / \ | ? *,
// controls below 32 and the codes 127 to 159 (the latter two bytes in UTF-8).
std::string safe_name(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 32 || c == 127 || std::string_view("<>:\"/\\|?*").find(char(c)) != std::string_view::npos) {
      out += '_';
    } else if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(s[i + 1]) <= 0x9F) {
      // The C2 lead byte and its continuation form one character, so both become a single "_" and
      // the second byte is skipped.
      out += '_';
      ++i;
    } else {
      out += char(c);
    }
  }
  return out;
}

}  // namespace

std::string image_output_name(const ImageOptions& options, size_t count, size_t index, const std::filesystem::path& input) {
  const std::string stem = file_stem_text(input);
  if (!options.rename) return stem;
  std::string text = *options.rename;
  replace_all(text, "{name}", stem);
  // Numbers are zero-padded to the digit count of `count`: with 120 inputs, index 4 gives "005".
  const size_t width = std::to_string(count).size();
  std::string number = std::to_string(index + 1);
  if (number.size() < width) number.insert(0, width - number.size(), '0');
  replace_all(text, "{n}", number);
  text = std::string(trim_white(safe_name(text)));
  while (!text.empty() && text.back() == '.') text.pop_back();
  return text.empty() ? stem : text;
}

}  // namespace velk
