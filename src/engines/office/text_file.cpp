/*
 * Turns a text file's bytes into UTF-8 text. A UTF-16 byte-order mark picks little- or big-endian
 * decoding. Bytes that lossy_utf8 leaves unchanged pass through as UTF-8, with any UTF-8 mark
 * dropped. Anything else is widened byte by byte as ISO 8859-1. read_text_file only reads the
 * whole file and hands the bytes to decode_text_bytes.
 */
#include "engines/office/text_file.h"

#include <utility>

#include "core/app_error.h"
#include "core/file_utils.h"
#include "core/text_rules.h"
#include "engines/office/binary_reader.h"

namespace velk {

namespace {

std::string from_utf16(std::string_view units, bool big_endian) {
  const bool odd = units.size() % 2;
  std::string le;
  if (big_endian) {
    // Big-endian pairs are swapped into a little-endian copy so one decoder serves both byte
    // orders; an odd last byte is left out of the copy, so 5 bytes give 4.
    le.resize(units.size() & ~size_t(1));
    for (size_t i = 0; i + 1 < units.size(); i += 2) le[i] = units[i + 1], le[i + 1] = units[i];
    units = le;
  }
  std::string out;
  out.reserve(units.size() + units.size() / 2);
  append_utf16le(out, units);
  if (odd) append_utf8(out, 0xFFFD);
  return out;
}

}  // namespace

std::string decode_text_bytes(std::string bytes) {
  const std::string_view view(bytes);
  if (view.starts_with("\xFF\xFE")) return from_utf16(view.substr(2), false);
  if (view.starts_with("\xFE\xFF")) return from_utf16(view.substr(2), true);
  if (lossy_utf8(bytes) == bytes) {
    if (view.starts_with("\xEF\xBB\xBF")) bytes.erase(0, 3);
    return bytes;
  }
  // ISO 8859-1: every byte is the code point of the same number.
  std::string text;
  text.reserve(bytes.size() + bytes.size() / 8);
  append_latin1(text, bytes);
  return text;
}

Result<std::string> read_text_file(const std::filesystem::path& path) {
  VELK_TRY_ASSIGN(bytes, read_whole_file(path));
  return decode_text_bytes(std::move(bytes));
}

}  // namespace velk
