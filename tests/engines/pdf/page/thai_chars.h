#pragma once
// Characters of Thai words as a PDF printed with a Thai font gives them.
#include <vector>

#include "engines/pdf/page/page_text.h"

namespace velk::test {

// น้ำ (NO NU, MAI THO, SARA AM) from `left`: after the tone mark, SARA AM
// is shaped as its circle over the consonant and a stroke after it, and
// its box is the circle's alone; the stroke leaves a gap as wide as SARA AA
// before the next letter, where PDFium puts a space of its own.
inline std::vector<PositionedChar> nam_at(float left, float bottom) {
  return {{U'\u0E19', left, left + 7.2f, bottom, bottom + 9.8f},
          {U'\u0E49', left + 4.3f, left + 5.2f, bottom + 7.3f, bottom + 9.1f},
          {U'\u0E33', left + 5.2f, left + 6, bottom + 7.3f, bottom + 9.1f},
          {U' ', left + 7, left + 7, bottom - 1, bottom - 1, 0, true}};
}

// ดื่ม (DO DEK, SARA UEE, MAI EK, MO MA) from `left`.
inline std::vector<PositionedChar> duem_at(float left, float bottom) {
  return {{U'\u0E14', left, left + 6.4f, bottom, bottom + 9.8f},
          {U'\u0E37', left + 1, left + 6, bottom + 7.3f, bottom + 9.3f},
          {U'\u0E48', left + 4, left + 5.6f, bottom + 9.4f, bottom + 11},
          {U'\u0E21', left + 6.4f, left + 13.6f, bottom, bottom + 9.8f}};
}

// น้ำดื่ม from `left`, as printed: the next letter 4.6 points after น.
inline std::vector<PositionedChar> nam_duem_at(float left, float bottom) {
  auto out = nam_at(left, bottom);
  for (const auto& c : duem_at(left + 11.8f, bottom)) out.push_back(c);
  return out;
}

}  // namespace velk::test
