#include "engines/pdf/edit/redaction_terms.h"

#include <utf8proc.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <set>

#include <qpdf/QPDFObjectHandle.hh>

#include "core/text_rules.h"
#include "engines/pdf/edit/page_redact.h"
#include "engines/pdf/helper/pdfium_document.h"

namespace velk {

namespace {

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

std::string rich_text_shown(std::string_view xhtml) {
  std::string out;
  out.reserve(xhtml.size());
  for (size_t i = 0; i < xhtml.size(); ++i) {
    const char c = xhtml[i];
    if (c == '<') {
      const size_t end = xhtml.find('>', i);
      if (end == std::string_view::npos) break;
      // A paragraph or line break parts words, other markup does not.
      const std::string_view tag = xhtml.substr(i + 1, end - i - 1);
      if (tag.rfind("p", 0) == 0 || tag.rfind("/p", 0) == 0 || tag.rfind("br", 0) == 0) out += ' ';
      i = end;
      continue;
    }
    if (c == '&') {
      const size_t end = xhtml.find(';', i);
      if (end != std::string_view::npos && end - i <= 10) {
        const std::string_view name = xhtml.substr(i + 1, end - i - 1);
        char32_t code = 0;
        if (name.size() > 1 && name[0] == '#') {
          const bool hex = name[1] == 'x' || name[1] == 'X';
          code = char32_t(std::strtoul(std::string(name.substr(hex ? 2 : 1)).c_str(), nullptr, hex ? 16 : 10));
        } else if (name == "amp") code = '&';
        else if (name == "lt") code = '<';
        else if (name == "gt") code = '>';
        else if (name == "quot") code = '"';
        else if (name == "apos") code = '\'';
        else if (name == "nbsp") code = 0xA0;
        if (code > 0 && code <= 0x10FFFF) {
          append_utf8(out, code);
          i = end;
          continue;
        }
      }
    }
    out += c;
  }
  return out;
}

namespace {

// Text as it is compared: each character with the combining marks after it
// taken as one (so a decomposed accent composes), case folded in full and
// in compatibility composed form, characters that show nothing left out,
// every run of white space one space. `from` and `to` give, for each
// compared character, the first and last character of `text` it came from.
struct Folded {
  std::u32string text;
  std::vector<size_t> from, to;
};

bool is_mark(char32_t c) {
  const auto category = utf8proc_category(utf8proc_int32_t(c));
  return category == UTF8PROC_CATEGORY_MN || category == UTF8PROC_CATEGORY_MC || category == UTF8PROC_CATEGORY_ME;
}

constexpr utf8proc_option_t kFold = utf8proc_option_t(UTF8PROC_STABLE | UTF8PROC_COMPOSE | UTF8PROC_COMPAT |
                                                      UTF8PROC_CASEFOLD | UTF8PROC_IGNORE);

// One character and its marks, folded, appended to `out`.
void fold_cluster(std::u32string_view cluster, std::u32string& out) {
  std::string utf8;
  for (char32_t c : cluster) append_utf8(utf8, c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF) ? c : 0xFFFD);
  utf8proc_int32_t local[64];
  std::vector<utf8proc_int32_t> heap;
  utf8proc_int32_t* buffer = local;
  utf8proc_ssize_t n = utf8proc_decompose(reinterpret_cast<const utf8proc_uint8_t*>(utf8.data()),
                                          utf8proc_ssize_t(utf8.size()), buffer, 64, kFold);
  if (n > 64) {
    heap.resize(size_t(n));
    buffer = heap.data();
    n = utf8proc_decompose(reinterpret_cast<const utf8proc_uint8_t*>(utf8.data()), utf8proc_ssize_t(utf8.size()),
                           buffer, n, kFold);
  }
  if (n < 0) {
    out.append(cluster);
    return;
  }
  n = utf8proc_normalize_utf32(buffer, n, kFold);
  for (utf8proc_ssize_t k = 0; k < n; ++k) {
    // A capital I with a dot folds to i and a dot: the dot is the i's own.
    if (buffer[k] == 0x307 && !out.empty() && (out.back() == U'i' || out.back() == U'j')) continue;
    out += char32_t(buffer[k]);
  }
}

Folded fold_text(std::u32string_view text) {
  Folded f;
  f.text.reserve(text.size());
  const auto add = [&](size_t first, size_t last, size_t before) {
    for (size_t k = before; k < f.text.size(); ++k) f.from.push_back(first), f.to.push_back(last);
  };
  for (size_t i = 0; i < text.size();) {
    const char32_t c = text[i];
    size_t end = i + 1;
    while (end < text.size() && text[end] >= 0x80 && is_mark(text[end])) ++end;
    const size_t before = f.text.size();
    if (is_white_space(c)) {
      if (f.text.empty() || f.text.back() != U' ') f.text += U' ';
      end = i + 1;
    } else if (c < 0x80 && end == i + 1) {
      f.text += c >= 'A' && c <= 'Z' ? c + 32 : c;
    } else {
      fold_cluster(text.substr(i, end - i), f.text);
    }
    add(i, end - 1, before);
    i = end;
  }
  return f;
}

}  // namespace

RedactionTerms::RedactionTerms(const std::vector<std::string>& terms) {
  for (const auto& t : redaction_search_terms(terms)) folded_.push_back(fold_text(code_points(t)).text);
}

std::vector<std::pair<size_t, size_t>> RedactionTerms::matches(std::u32string_view text) const {
  const Folded norm = fold_text(text);
  std::vector<std::pair<size_t, size_t>> out;
  for (const auto& term : folded_) {
    if (term.empty()) continue;
    for (size_t p = norm.text.find(term); p != std::u32string::npos; p = norm.text.find(term, p + 1))
      out.emplace_back(norm.from[p], norm.to[p + term.size() - 1] - norm.from[p] + 1);
  }
  return out;
}

size_t RedactionTerms::count_in(std::string_view utf8) const {
  if (utf8.empty()) return 0;
  return matches(code_points(utf8)).size();
}

bool RedactionTerms::in_pdf_string(const std::string& bytes) const {
  if (bytes.empty()) return false;
  return in(QPDFObjectHandle::newString(bytes).getUTF8Value()) || in(bytes);
}

bool RedactionTerms::in_rich_text(const std::string& bytes) const {
  if (bytes.empty()) return false;
  return in(rich_text_shown(QPDFObjectHandle::newString(bytes).getUTF8Value())) || in(rich_text_shown(bytes));
}

bool RedactionTerms::in_data(const std::string& bytes) const {
  if (bytes.empty()) return false;
  if (in(bytes)) return true;
  std::u32string latin1(bytes.begin(), bytes.end());
  for (auto& c : latin1) c &= 0xFF;
  if (!matches(latin1).empty()) return true;
  if (bytes.size() >= 2 && ((uint8_t(bytes[0]) == 0xFE && uint8_t(bytes[1]) == 0xFF) ||
                            (uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xFE)))
    return !matches(utf16_code_points(bytes, uint8_t(bytes[0]) == 0xFE)).empty();
  return false;
}

uint64_t RedactionTerms::find_in_page_text(const pdfium::Api& api, pdfium::TextPage text,
                                           std::vector<Box>* boxes) const {
  // The page's characters, a character beyond U+FFFF whole (PDFium may give
  // it as two halves), a hyphen ending a line joined to the next line's
  // word; `index` gives each one's first character index.
  const int n = api.FPDFText_CountChars(text);
  std::u32string shown, joined;
  std::vector<int> index, joined_index;
  shown.reserve(size_t(std::max(n, 0)));
  for (int i = 0; i < n; ++i) {
    char32_t c = api.FPDFText_GetUnicode(text, i);
    const int first = i;
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < n) {
      const char32_t low = api.FPDFText_GetUnicode(text, i + 1);
      if (low >= 0xDC00 && low < 0xE000) c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00), ++i;
    }
    shown += c;
    index.push_back(first);
  }
  // Whether the character at `next` starts a new line after `at` (PDFium
  // may join a line ending in a hyphen to the next without a line break).
  const auto starts_line = [&](int at, int next) {
    pdfium::RectF a{}, b{};
    if (!api.FPDFText_GetLooseCharBox(text, at, &a) || !api.FPDFText_GetLooseCharBox(text, next, &b)) return false;
    const double height = std::abs(a.top - a.bottom);
    return b.right <= a.left || std::abs((a.top + a.bottom) / 2 - (b.top + b.bottom) / 2) > height;
  };
  // Each char's last PDFium index, for the rectangles.
  const auto last_of = [&](size_t k) { return k + 1 < index.size() ? index[k + 1] - 1 : n - 1; };
  bool broken = false;
  for (size_t k = 0; k < shown.size(); ++k) {
    const char32_t c = shown[k];
    // PDFium gives a hyphen it takes for a line-end break as U+0002.
    if (c == 2) {
      broken = true;
      continue;
    }
    if (c == U'-' || c == U'\u00AD' || c == U'\u2010') {
      size_t next = k + 1;
      while (next < shown.size() && (shown[next] == U' ' || shown[next] == U'\r' || shown[next] == U'\n')) ++next;
      if (next < shown.size() && (std::find(shown.begin() + std::ptrdiff_t(k) + 1, shown.begin() + std::ptrdiff_t(next), U'\n') !=
                                      shown.begin() + std::ptrdiff_t(next) ||
                                  starts_line(index[k], index[next]))) {
        broken = true;
        k = next - 1;
        continue;
      }
    }
    joined += c;
    joined_index.push_back(int(k));
  }
  uint64_t hits = 0;
  const auto add = [&](size_t from, size_t to) {
    ++hits;
    if (!boxes) return;
    const int first = index[from], count = last_of(to) - first + 1;
    const int rects = api.FPDFText_CountRects(text, first, count);
    for (int r = 0; r < rects; ++r) {
      double l = 0, t = 0, rt = 0, b = 0;
      if (!api.FPDFText_GetRect(text, r, &l, &t, &rt, &b)) break;
      boxes->push_back({std::min(l, rt), std::min(b, t), std::max(l, rt), std::max(b, t)});
    }
    // The glyphs' outlines may end before what they advance over (a font
    // that draws nothing, as a scan's text layer, lies on ink it has no
    // outline for): each character's advance and the font's height count too.
    for (int k = first; k < first + count; ++k) {
      pdfium::RectF r{};
      if (api.FPDFText_GetLooseCharBox(text, k, &r))
        boxes->push_back({std::min(r.left, r.right), std::min(r.bottom, r.top), std::max(r.left, r.right),
                          std::max(r.bottom, r.top)});
    }
  };
  const auto found = matches(shown);
  for (const auto& [at, len] : found) add(at, at + len - 1);
  if (broken) {
    // Only the matches that a broken word makes.
    std::set<size_t> starts;
    for (const auto& [at, len] : found) starts.insert(at);
    for (const auto& [at, len] : matches(joined)) {
      const size_t from = size_t(joined_index[at]), to = size_t(joined_index[at + len - 1]);
      if (to - from + 1 != len || !starts.count(from)) add(from, to);
    }
  }
  return hits;
}

}  // namespace velk
