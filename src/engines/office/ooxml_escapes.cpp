/*
 * Decodes and re-escapes the _xHHHH_ runs of Office Open XML cell text. run_at recognizes one run
 * at a given offset. has_ooxml_run lets both directions return the text unchanged when it holds no
 * run; otherwise they walk it byte by byte. Decoding turns each run into a character appended
 * through append_utf8, and escaping puts _x005F before each run so decoding gives the run back.
 */
#include "engines/office/ooxml_escapes.h"

#include <optional>

#include "core/text_rules.h"

namespace velk {

namespace {

// The code unit of the run _xHHHH_ at text[i], if one starts there.
std::optional<char32_t> run_at(std::string_view text, size_t i) {
  // A run is seven bytes: an underscore, x or X, four hex digits and an underscore; "_x000D_"
  // gives 0x0D.
  if (i + 7 > text.size() || text[i] != '_' || (text[i + 1] != 'x' && text[i + 1] != 'X') || text[i + 6] != '_')
    return std::nullopt;
  char32_t unit = 0;
  for (size_t k = 2; k < 6; ++k) {
    const char c = text[i + k];
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (digit < 0) return std::nullopt;
    unit = unit << 4 | char32_t(digit);
  }
  return unit;
}

}  // namespace

bool has_ooxml_run(std::string_view text) {
  for (size_t i = text.find('_'); i != std::string_view::npos; i = text.find('_', i + 1))
    if (run_at(text, i)) return true;
  return false;
}

std::string decode_ooxml_escapes(std::string_view text) {
  if (!has_ooxml_run(text)) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const auto unit = run_at(text, i);
    if (!unit) {
      out += text[i++];
      continue;
    }
    i += 7;
    char32_t c = *unit;
    if (c >= 0xD800 && c <= 0xDBFF) {
      const auto low = run_at(text, i);
      if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
        // A high half followed by a low-half run becomes one character: _xD83D__xDE00_ gives
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and both runs are consumed.
        c = 0x10000 + ((c - 0xD800) << 10) + (*low - 0xDC00);
        i += 7;
      }
    }
    if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
    append_utf8(out, c);
  }
  return out;
}

std::string escape_ooxml_runs(std::string_view text) {
  if (!has_ooxml_run(text)) return std::string(text);
  std::string out;
  out.reserve(text.size() + 14);
  for (size_t i = 0; i < text.size(); ++i) {
    // "_x000D_" becomes "_x005F_x000D_": decoding reads _x005F_ as the underscore and copies
    // "x000D_" unchanged.
    if (run_at(text, i)) out += "_x005F";
    out += text[i];
  }
  return out;
}

}  // namespace velk
