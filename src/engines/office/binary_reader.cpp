/*
 * Decodes RK numbers and turns UTF-16LE or 8-bit text into UTF-8 appended to a string.
 */
#include "engines/office/binary_reader.h"

#include "core/text_rules.h"

namespace velk {

double decode_rk(uint32_t rk) {
  double v = 0;
  if (rk & 2) {
    // Integer form: the arithmetic shift drops the two flag bits and keeps the sign, so rk
    // 0x0000000E gives 3.
    v = double(int32_t(rk) >> 2);
  } else {
    // Float form: the top 30 bits become the top of a double, and its low 34 bits stay zero.
    const uint64_t bits = uint64_t(rk & 0xFFFFFFFCu) << 32;
    std::memcpy(&v, &bits, sizeof v);
  }
  return (rk & 1) ? v / 100 : v;
}

void append_utf16le(std::string& out, std::string_view units) {
  // An odd trailing byte is dropped.
  const size_t n = units.size() / 2;
  auto unit = [&](size_t i) {
    return char16_t(uint8_t(units[2 * i]) | (uint16_t(uint8_t(units[2 * i + 1])) << 8));
  };
  for (size_t i = 0; i < n; ++i) {
    const char16_t u = unit(i);
    // A high surrogate and a following low one combine, so D83D DE00 gives 0x1F600.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && unit(i + 1) >= 0xDC00 && unit(i + 1) <= 0xDFFF) {
      append_utf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (unit(i + 1) - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      append_utf8(out, 0xFFFD);
    } else {
      append_utf8(out, u);
    }
  }
}

void append_latin1(std::string& out, std::string_view bytes) {
  for (char c : bytes) append_utf8(out, static_cast<unsigned char>(c));
}

}  // namespace velk
