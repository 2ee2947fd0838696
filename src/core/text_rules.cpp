/*
 * Unicode helpers over UTF-8 strings: white-space and mark tests, trimming, counting, splitting
 * and encoding. Every reader goes through decode_at, which takes a bad or cut-off sequence as one
 * code point equal to its lead byte's value. Each loop therefore moves at least one byte and never
 * fails on malformed input.
 */
#include "core/text_rules.h"

#include <hb.h>

#include <cstdint>

namespace velk {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool is_combining_mark(char32_t c) {
  // Most text is ASCII, which has none.
  if (c < 0x0300) return false;
  // Marks are the three general categories Mn, Mc and Me, looked up through HarfBuzz's default
  // Unicode functions.
  switch (hb_unicode_general_category(hb_unicode_funcs_get_default(), c)) {
    case HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK: return true;
    default: return false;
  }
}

namespace {
bool white_space(uint32_t c) { return is_white_space(char32_t(c)); }
bool continuation(unsigned char b) { return (b & 0xC0) == 0x80; }
// The code point starting at s[i] and its length in bytes (1 for a stray byte).
uint32_t decode_at(std::string_view s, size_t i, size_t* len) {
  const auto b = static_cast<unsigned char>(s[i]);
  // The lead byte gives the length: 110xxxxx is 2, 1110xxxx is 3, 11110xxx is 4. A continuation
  // byte, or a byte from 0xF8 up, counts as a single byte.
  size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
  if (i + n > s.size()) n = 1;
  for (size_t k = 1; k < n; ++k)
    if (!continuation(static_cast<unsigned char>(s[i + k]))) n = 1;
  *len = n;
  if (n == 1) return b;
  // 0x7F >> n keeps the lead's payload bits: 0x1F for 2 bytes, 0x0F for 3, 0x07 for 4. For
  // example, C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
  uint32_t c = b & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return c;
}
}  // namespace

std::string_view trim_white(std::string_view s) {
  size_t begin = 0;
  while (begin < s.size()) {
    size_t len = 1;
    if (!white_space(decode_at(s, begin, &len))) break;
    begin += len;
  }
  size_t end = s.size();
  while (end > begin) {
    // Walks back over continuation bytes to the lead byte of the last code point.
    size_t start = end - 1;
    while (start > begin && continuation(static_cast<unsigned char>(s[start]))) --start;
    size_t len = 1;
    const uint32_t c = decode_at(s, start, &len);
    // The decoded sequence must end exactly at `end`. A stray byte that the walk back passed over
    // stops the trimming here.
    if (start + len != end || !white_space(c)) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

bool is_blank(std::string_view s) { return trim_white(s).empty(); }

std::string_view trim_ascii_space(std::string_view s) {
  constexpr std::string_view ws = " \t\r\n\f\v";
  const size_t b = s.find_first_not_of(ws);
  // An all-space or empty input gives an empty view.
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

size_t char_count(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size();) {
    size_t len = 1;
    decode_at(s, i, &len);
    i += len;
    ++n;
  }
  return n;
}

// Example: U+20AC takes the three-byte branch and becomes E2 82 AC.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

size_t count_non_blank_chars(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size();) {
    size_t len = 1;
    if (!white_space(decode_at(s, i, &len))) ++n;
    i += len;
  }
  return n;
}

std::u32string code_points(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t len = 1;
    out += char32_t(decode_at(s, i, &len));
    i += len;
  }
  return out;
}

bool in_word_list(std::string_view list, std::string_view word) {
  if (word.empty()) return false;
  // Only a single space or either end of the list counts as a boundary. In "a ab", "a" matches at
  // 0 and "ab" matches at 2.
  for (size_t at = 0; (at = list.find(word, at)) != std::string_view::npos; at += word.size())
    if ((at == 0 || list[at - 1] == ' ') && (at + word.size() == list.size() || list[at + word.size()] == ' '))
      return true;
  return false;
}

// Runs of any Unicode white space separate words and yield no empty words. The results are views
// into `s`, so `s` must outlive them.
std::vector<std::string_view> split_words(std::string_view s) {
  std::vector<std::string_view> words;
  size_t start = std::string_view::npos;
  for (size_t i = 0; i < s.size();) {
    size_t len = 1;
    const bool white = white_space(decode_at(s, i, &len));
    if (white && start != std::string_view::npos) {
      words.push_back(s.substr(start, i - start));
      start = std::string_view::npos;
    } else if (!white && start == std::string_view::npos) {
      start = i;
    }
    i += len;
  }
  if (start != std::string_view::npos) words.push_back(s.substr(start));
  return words;
}

}  // namespace velk
