#include "engines/pdf/edit/redaction_terms.h"

#include <utf8proc.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>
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

// Typographic apostrophes and the single quotes written for them.
bool is_apostrophe(char32_t c) { return c == 0x2019 || c == 0x2018 || c == 0x201B || c == 0x02BC || c == 0xFF07; }

bool is_letter_or_digit(char32_t c) {
  if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  const auto category = utf8proc_category(utf8proc_int32_t(c));
  return category >= UTF8PROC_CATEGORY_LU && category <= UTF8PROC_CATEGORY_NO && category != UTF8PROC_CATEGORY_MN &&
         category != UTF8PROC_CATEGORY_MC && category != UTF8PROC_CATEGORY_ME;
}

bool is_hyphen(char32_t c) { return c == U'-' || c == 0x00AD || c == 0x2010 || c == 0x2011; }

// Letters written without spaces between words, which a line may end
// anywhere in: Chinese, Japanese and Korean, and full-width forms.
bool is_wide_letter(char32_t c) {
  return (c >= 0x1100 && c <= 0x11FF) || (c >= 0x2E80 && c <= 0x2FDF) || (c >= 0x3040 && c <= 0x30FF) ||
         (c >= 0x3100 && c <= 0x318F) || (c >= 0x31A0 && c <= 0x31FF) || (c >= 0x3400 && c <= 0x4DBF) ||
         (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA960 && c <= 0xA97F) || (c >= 0xAC00 && c <= 0xD7FF) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF01 && c <= 0xFF60) || (c >= 0xFF66 && c <= 0xFFDC) ||
         (c >= 0x20000 && c <= 0x3FFFF);
}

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
    } else if (is_apostrophe(c) && end == i + 1) {
      f.text += U'\'';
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

RedactionTerms::RedactionTerms(const std::vector<std::string>& terms)
    : kept_(redaction_search_terms(terms)), found_(new std::atomic<bool>[kept_.size()]) {
  for (size_t k = 0; k < kept_.size(); ++k) found_[k] = false;
  for (const auto& t : kept_) {
    folded_.push_back(fold_text(code_points(t)).text);
    // Groups of digits and letters, one digit at least: a number someone
    // may type with or without the spaces it is printed with.
    const std::u32string& f = folded_.back();
    std::u32string compact;
    bool digit = false, other = false;
    for (char32_t c : f) {
      if (c == U' ') continue;
      if (!is_letter_or_digit(c)) other = true;
      digit = digit || (c >= '0' && c <= '9');
      compact += c;
    }
    compact_.push_back(digit && !other && compact.size() >= 4 ? compact : std::u32string());
  }
}

std::vector<RedactionTerms::Match> RedactionTerms::find(std::u32string_view text) const {
  const Folded norm = fold_text(text);
  std::vector<Match> out;
  for (size_t k = 0; k < folded_.size(); ++k) {
    const auto& term = folded_[k];
    if (term.empty()) continue;
    for (size_t p = norm.text.find(term); p != std::u32string::npos; p = norm.text.find(term, p + 1))
      out.push_back({norm.from[p], norm.to[p + term.size() - 1] - norm.from[p] + 1, k});
  }
  const auto noted = [&] {
    for (const auto& m : out) found_[m.term] = true;
    return out;
  };
  if (std::all_of(compact_.begin(), compact_.end(), [](const auto& c) { return c.empty(); })) return noted();
  // The text without its spaces, for the numbers: a match there starts
  // where a group starts and ends where one ends.
  std::u32string dense;
  std::vector<size_t> at;
  for (size_t p = 0; p < norm.text.size(); ++p)
    if (norm.text[p] != U' ') dense += norm.text[p], at.push_back(p);
  const auto group_edge = [&](size_t p, int side) {
    const size_t q = side < 0 ? (p == 0 ? SIZE_MAX : p - 1) : p + 1;
    return q >= norm.text.size() || !is_letter_or_digit(norm.text[q]);
  };
  for (size_t k = 0; k < compact_.size(); ++k) {
    const auto& term = compact_[k];
    if (term.empty()) continue;
    for (size_t p = dense.find(term); p != std::u32string::npos; p = dense.find(term, p + 1)) {
      const size_t first = at[p], last = at[p + term.size() - 1];
      if (last - first + 1 == folded_[k].size() && norm.text.compare(first, folded_[k].size(), folded_[k]) == 0)
        continue;  // found as written
      if (!group_edge(first, -1) || !group_edge(last, 1)) continue;
      out.push_back({norm.from[first], norm.to[last] - norm.from[first] + 1, k});
    }
  }
  return noted();
}

std::vector<std::string> RedactionTerms::not_found() const {
  std::vector<std::string> out;
  for (size_t k = 0; k < kept_.size(); ++k)
    if (!found_[k]) out.push_back(kept_[k]);
  return out;
}

bool RedactionTerms::all_found() const {
  for (size_t k = 0; k < kept_.size(); ++k)
    if (!found_[k]) return false;
  return true;
}

std::vector<std::pair<size_t, size_t>> RedactionTerms::matches(std::u32string_view text) const {
  std::vector<std::pair<size_t, size_t>> out;
  for (const auto& m : find(text)) out.emplace_back(m.at, m.length);
  return out;
}

std::vector<RedactionTerms::Match> RedactionTerms::find_in_lines(std::u32string_view text) const {
  std::u32string spaced(text);
  bool ends = false;
  for (auto& c : spaced)
    if (c == kLineEnd) c = U' ', ends = true;
  std::vector<Match> out = find(spaced);
  if (!ends) return out;
  const auto next_shown = [&](size_t i) {
    while (i < text.size() && (text[i] == kLineEnd || is_white_space(text[i]))) ++i;
    return i < text.size() ? text[i] : char32_t(0);
  };
  for (const bool keep_hyphen : {true, false}) {
    // The text with each line end a reader joins taken out; `from` gives
    // each character's place in `text`.
    std::u32string joined;
    std::vector<size_t> from;
    bool any = false;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] != kLineEnd) {
        joined += text[i];
        from.push_back(i);
        continue;
      }
      // White space before the line end is no part of the join.
      size_t before = joined.size();
      while (before > 0 && is_white_space(joined[before - 1])) --before;
      const char32_t last = before > 0 ? joined[before - 1] : 0, next = next_shown(i + 1);
      const bool hyphen = is_hyphen(last) && is_letter_or_digit(next);
      if (hyphen || (is_wide_letter(last) && is_wide_letter(next))) {
        any = true;
        joined.resize(before), from.resize(before);
        if (hyphen && !keep_hyphen) joined.pop_back(), from.pop_back();
        while (i + 1 < text.size() && (text[i + 1] == kLineEnd || is_white_space(text[i + 1]))) ++i;
        continue;
      }
      joined += U' ';
      from.push_back(i);
    }
    if (!any) break;
    for (const auto& m : find(joined)) {
      const size_t first = from[m.at], last = from[m.at + m.length - 1];
      if (last - first + 1 == m.length) continue;  // no line end inside: read above
      const Match across{first, last - first + 1, m.term};
      if (std::none_of(out.begin(), out.end(), [&](const Match& o) {
            return o.at == across.at && o.length == across.length && o.term == across.term;
          }))
        out.push_back(across);
    }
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

namespace {

// The page's objects in the order its content draws them, those inside
// forms in their place: each one's rank.
void rank_objects(const pdfium::Api& api, pdfium::PageObject form, pdfium::Page page,
                  std::map<pdfium::PageObject, size_t>& rank, int depth) {
  const int n = form ? api.FPDFFormObj_CountObjects(form) : api.FPDFPage_CountObjects(page);
  for (int i = 0; i < n; ++i) {
    pdfium::PageObject o = form ? api.FPDFFormObj_GetObject(form, (unsigned long)i) : api.FPDFPage_GetObject(page, i);
    if (!o) continue;
    rank.emplace(o, rank.size());
    if (depth < 32 && api.FPDFPageObj_GetType(o) == pdfium::kPageObjForm) rank_objects(api, o, page, rank, depth + 1);
  }
}

}  // namespace

uint64_t RedactionTerms::find_in_page_text(const pdfium::Api& api, pdfium::TextPage text,
                                           std::vector<Box>* boxes) const {
  return find_in_page_text(api, text, nullptr, boxes);
}

uint64_t RedactionTerms::find_in_page_text(const pdfium::Api& api, pdfium::TextPage text, pdfium::Page page,
                                           std::vector<Box>* boxes) const {
  // The page's characters, a character beyond U+FFFF whole (PDFium may give
  // it as two halves); `index` gives each one's first character index.
  const int n = api.FPDFText_CountChars(text);
  std::u32string chars;
  std::vector<int> index;
  chars.reserve(size_t(std::max(n, 0)));
  for (int i = 0; i < n; ++i) {
    char32_t c = api.FPDFText_GetUnicode(text, i);
    const int first = i;
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < n) {
      const char32_t low = api.FPDFText_GetUnicode(text, i + 1);
      if (low >= 0xDC00 && low < 0xE000) c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00), ++i;
    }
    chars += c;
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
  // The page read line by line: PDFium's line breaks, and a hyphen PDFium
  // runs on into the next line (it gives one it takes for a line-end break
  // as U+0002), end a line. `unit` gives each character's place in `chars`.
  std::u32string lined;
  std::vector<size_t> unit;
  lined.reserve(chars.size());
  for (size_t k = 0; k < chars.size(); ++k) {
    char32_t c = chars[k];
    if (c == U'\r' || c == U'\n') {
      if (!lined.empty() && lined.back() != kLineEnd) lined += kLineEnd, unit.push_back(k);
      continue;
    }
    const bool broken = c == 2;
    if (broken) c = U'-';
    lined += c;
    unit.push_back(k);
    if (!is_hyphen(c)) continue;
    size_t next = k + 1;
    while (next < chars.size() && chars[next] == U' ') ++next;
    if (next < chars.size() && chars[next] != U'\r' && chars[next] != U'\n' &&
        (broken || starts_line(index[k], index[next]))) {
      lined += kLineEnd;
      unit.push_back(next);
    }
  }
  // Each char's last PDFium index, for the rectangles.
  const auto last_of = [&](size_t k) { return k + 1 < index.size() ? index[k + 1] - 1 : n - 1; };
  uint64_t hits = 0;
  const auto paint = [&](int first, int count) {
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
      if (api.FPDFText_IsGenerated(text, k) != 1 && api.FPDFText_GetLooseCharBox(text, k, &r))
        boxes->push_back({std::min(r.left, r.right), std::min(r.bottom, r.top), std::max(r.left, r.right),
                          std::max(r.bottom, r.top)});
    }
  };
  std::set<std::pair<int, size_t>> seen;  // first character index and term of each match
  for (const auto& m : find_in_lines(lined)) {
    ++hits;
    const int first = index[unit[m.at]];
    seen.emplace(first, m.term);
    if (boxes) paint(first, last_of(unit[m.at + m.length - 1]) - first + 1);
  }
  if (!page) return hits;
  // The page read in the order its content draws its text, each text
  // object a piece: PDFium orders the pieces of a line by where they
  // begin, so on a skewed scan a line's first word can fall among the next
  // line's words, parting a phrase that the content (and whatever reads
  // it) keeps whole.
  std::map<pdfium::PageObject, size_t> rank;
  rank_objects(api, nullptr, page, rank, 0);
  std::vector<std::pair<size_t, size_t>> drawn;  // (object's rank, k) of each character
  for (size_t k = 0; k < chars.size(); ++k) {
    if (api.FPDFText_IsGenerated(text, index[k]) == 1) continue;
    const auto at = rank.find(api.FPDFText_GetTextObject(text, index[k]));
    if (at != rank.end()) drawn.emplace_back(at->second, k);
  }
  std::stable_sort(drawn.begin(), drawn.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::u32string pieces;
  std::vector<size_t> from;  // k of each character of `pieces`
  for (size_t i = 0; i < drawn.size(); ++i) {
    if (i > 0 && drawn[i].first != drawn[i - 1].first) pieces += kLineEnd, from.push_back(drawn[i].second);
    pieces += chars[drawn[i].second] == 2 ? U'-' : chars[drawn[i].second];
    from.push_back(drawn[i].second);
  }
  for (const auto& m : find_in_lines(pieces)) {
    if (seen.count({index[from[m.at]], m.term})) continue;
    ++hits;
    if (!boxes) continue;
    for (size_t i = m.at; i < m.at + m.length; ++i)
      if (pieces[i] != kLineEnd) paint(index[from[i]], last_of(from[i]) - index[from[i]] + 1);
  }
  return hits;
}

}  // namespace velk
