#include "engines/pdf/edit/redaction_terms.h"

#include <wctype.h>

#include <algorithm>
#include <cctype>

#include <qpdf/QPDFObjectHandle.hh>

#include "core/text_rules.h"
#include "engines/pdf/edit/page_redact.h"
#include "engines/pdf/helper/pdfium_document.h"

namespace velk {

namespace {

size_t count_folded(const std::u32string& text, const std::vector<std::u32string>& terms) {
  size_t n = 0;
  for (const auto& term : terms)
    for (size_t at = text.find(term); at != std::u32string::npos; at = text.find(term, at + 1)) ++n;
  return n;
}

std::u32string utf16_code_points(const std::string& bytes, bool big_endian) {
  std::u32string out;
  out.reserve(bytes.size() / 2);
  for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
    const auto hi = uint8_t(bytes[big_endian ? i : i + 1]), lo = uint8_t(bytes[big_endian ? i + 1 : i]);
    char32_t c = char32_t(hi << 8 | lo);
    if (c >= 0xD800 && c < 0xDC00 && i + 3 < bytes.size()) {
      const auto hi2 = uint8_t(bytes[big_endian ? i + 2 : i + 3]), lo2 = uint8_t(bytes[big_endian ? i + 3 : i + 2]);
      const char32_t c2 = char32_t(hi2 << 8 | lo2);
      if (c2 >= 0xDC00 && c2 < 0xE000) {
        c = 0x10000 + ((c - 0xD800) << 10) + (c2 - 0xDC00);
        i += 2;
      }
    }
    out += c;
  }
  return out;
}

}  // namespace

RedactionTerms::RedactionTerms(const std::vector<std::string>& terms)
    : loc_(::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0))) {
  for (const auto& t : redaction_search_terms(terms)) {
    folded_.push_back(fold(code_points(t)));
    wide_.push_back(utf16_for_pdfium(t));
  }
}

RedactionTerms::~RedactionTerms() {
  if (loc_) ::freelocale(loc_);
}

std::u32string RedactionTerms::fold(std::u32string s) const {
  for (auto& c : s) c = loc_ ? char32_t(::towlower_l(wint_t(c), loc_)) : char32_t(c < 0x80 ? std::tolower(int(c)) : c);
  return s;
}

size_t RedactionTerms::count_in(std::string_view utf8) const {
  if (utf8.empty()) return 0;
  return count_folded(fold(code_points(utf8)), folded_);
}

bool RedactionTerms::in_pdf_string(const std::string& bytes) const {
  if (bytes.empty()) return false;
  return in(QPDFObjectHandle::newString(bytes).getUTF8Value()) || in(bytes);
}

bool RedactionTerms::in_data(const std::string& bytes) const {
  if (bytes.empty()) return false;
  if (in(bytes)) return true;
  std::u32string latin1(bytes.begin(), bytes.end());
  for (auto& c : latin1) c &= 0xFF;
  if (count_folded(fold(std::move(latin1)), folded_) > 0) return true;
  if (bytes.size() >= 2 && ((uint8_t(bytes[0]) == 0xFE && uint8_t(bytes[1]) == 0xFF) ||
                            (uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xFE)))
    return count_folded(fold(utf16_code_points(bytes, uint8_t(bytes[0]) == 0xFE)), folded_) > 0;
  return false;
}

uint64_t RedactionTerms::find_in_page_text(const pdfium::Api& api, pdfium::TextPage text,
                                           std::vector<Box>* boxes) const {
  uint64_t hits = 0;
  for (const auto& term : wide_) {
    pdfium::SearchHandle search = api.FPDFText_FindStart(text, term.data(), 0, 0);
    if (!search) continue;
    while (api.FPDFText_FindNext(search)) {
      ++hits;
      if (!boxes) continue;
      const int first = api.FPDFText_GetSchResultIndex(search);
      const int count = api.FPDFText_GetSchCount(search);
      const int rects = api.FPDFText_CountRects(text, first, count);
      for (int r = 0; r < rects; ++r) {
        double l = 0, t = 0, rt = 0, b = 0;
        if (!api.FPDFText_GetRect(text, r, &l, &t, &rt, &b)) break;
        boxes->push_back({std::min(l, rt), std::min(b, t), std::max(l, rt), std::max(b, t)});
      }
    }
    api.FPDFText_FindClose(search);
  }
  return hits;
}

}  // namespace velk
