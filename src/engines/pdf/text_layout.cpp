#include "engines/pdf/text_layout.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

#include "core/text_rules.h"

namespace velk {

namespace {

// Characters closer than this many heights form one word: narrower than any
// space (a justified line's, or a gap drawn without a space character),
// wider than the room between kerned letters. Words are parted by a space.
constexpr float kTextWordGap = 0.1f;
// The narrowest gap, in heights, that parts two columns of text: wider than
// any space between words of a line, narrower than the gutter of a page set
// in columns.
constexpr float kGutter = 0.8f;
// Columns are read one after the other only where a run of lines shares
// their gutter, and each column reads as running text: its lines hold some
// words and it is some words wide. Tables, whose columns hold a word or a
// number each, are read row by row.
constexpr size_t kLeastColumnLines = 3;
constexpr float kLeastMeanWords = 2.5f;
constexpr float kLeastColumnWidth = 8.0f;

bool finite_span(const TextWord& w) { return std::isfinite(w.left) && std::isfinite(w.right); }

size_t word_count(const TextWord& w) { return 1 + size_t(std::count(w.text.begin(), w.text.end(), ' ')); }

// The spans merged where they touch or overlap, left to right.
std::vector<Span> merged(std::vector<Span> spans) {
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.left < b.left; });
  std::vector<Span> out;
  for (const auto& s : spans) {
    if (!out.empty() && s.left <= out.back().right) out.back().right = std::max(out.back().right, s.right);
    else out.push_back(s);
  }
  return out;
}

void cover_line(std::vector<Span>& cover, const TextLine& line) {
  for (const auto& w : line)
    if (finite_span(w)) cover.push_back({w.left, std::max(w.left, w.right)});
  cover = merged(std::move(cover));
}

// Which of the regions that `gutters` part a word lies in.
size_t region_of(const TextWord& w, const std::vector<Span>& gutters) {
  const float centre = (w.left + w.right) / 2;
  size_t k = 0;
  while (k < gutters.size() && centre > gutters[k].left) ++k;
  return k;
}

// Hebrew, Arabic and the scripts between them, and their presentation forms.
bool is_right_to_left(char32_t c) {
  return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF);
}

bool reads_right_to_left(const TextWord& w) {
  // Most words are ASCII alone: nothing to decode.
  if (std::all_of(w.text.begin(), w.text.end(), [](char c) { return (unsigned char)c < 0x80; })) return false;
  for (char32_t c : code_points(w.text))
    if (is_right_to_left(c)) return true;
  return false;
}

// Hebrew points and Arabic vowel marks, which follow the letter they sit on.
bool is_mark(char32_t c) {
  return (c >= 0x0591 && c <= 0x05C7 && c != 0x05BE && c != 0x05C0 && c != 0x05C3 && c != 0x05C6) ||
         (c >= 0x0610 && c <= 0x061A) || (c >= 0x064B && c <= 0x065F) || c == 0x0670 || (c >= 0x06D6 && c <= 0x06ED);
}

// A right-to-left word placed left to right on the page, in the order it
// is read: its letters (each with the marks on it) turned round, except
// runs of digits and Latin letters inside it, which read left to right.
std::string read_right_to_left(const std::string& text) {
  std::vector<std::u32string> letters;
  for (char32_t c : code_points(text)) {
    if (is_mark(c) && !letters.empty()) letters.back() += c;
    else letters.emplace_back(1, c);
  }
  std::reverse(letters.begin(), letters.end());
  const auto ltr = [](const std::u32string& l) { return l[0] < 0x80 && std::isalnum(int(l[0])); };
  for (size_t k = 0; k < letters.size();) {
    size_t end = k;
    while (end < letters.size() && ltr(letters[end])) ++end;
    std::reverse(letters.begin() + std::ptrdiff_t(k), letters.begin() + std::ptrdiff_t(end));
    k = end == k ? k + 1 : end;
  }
  std::string out;
  for (const auto& l : letters)
    for (char32_t c : l) append_utf8(out, c);
  return out;
}

}  // namespace

bool reads_right_to_left(const std::vector<const TextWord*>& words) {
  return std::any_of(words.begin(), words.end(), [](const TextWord* w) { return reads_right_to_left(*w); });
}

std::string words_text(const std::vector<const TextWord*>& words) {
  if (!reads_right_to_left(words)) {
    std::string out;
    for (const TextWord* w : words) {
      if (!out.empty()) out += ' ';
      out += w->text;
    }
    return out;
  }
  std::vector<std::string> texts;
  std::vector<bool> rtl;
  size_t rtl_words = 0, ltr_words = 0;
  for (const TextWord* w : words) {
    rtl.push_back(reads_right_to_left(*w));
    texts.push_back(rtl.back() ? read_right_to_left(w->text) : w->text);
    rtl_words += rtl.back();
    // Numbers and signs take the direction of the words around them.
    ltr_words += !rtl.back() && std::any_of(w->text.begin(), w->text.end(), [](char c) {
      return (unsigned char)c >= 0x80 || std::isalpha((unsigned char)c);
    });
  }
  if (rtl_words > 0) {
    const bool line_rtl = rtl_words > ltr_words;
    // The runs that read against the line turned round, then the whole
    // line when it reads right to left: either way a run of right-to-left
    // words ends up turned round and a run of the others does not.
    for (size_t k = 0; k < texts.size();) {
      size_t end = k;
      while (end < texts.size() && rtl[end] != line_rtl) ++end;
      std::reverse(texts.begin() + std::ptrdiff_t(k), texts.begin() + std::ptrdiff_t(end));
      k = end == k ? k + 1 : end;
    }
    if (line_rtl) std::reverse(texts.begin(), texts.end());
  }
  std::string out;
  for (const auto& t : texts) {
    if (!out.empty()) out += ' ';
    out += t;
  }
  return out;
}

namespace {

// Each line's words in each region: [region][line].
std::vector<std::vector<std::vector<const TextWord*>>> pieces(const std::vector<TextLine>& lines, size_t first,
                                                              size_t end, const std::vector<Span>& gutters) {
  std::vector<std::vector<std::vector<const TextWord*>>> by_region(gutters.size() + 1);
  for (auto& region : by_region) region.resize(end - first);
  for (size_t i = first; i < end; ++i)
    for (const auto& w : lines[i]) by_region[region_of(w, gutters)][i - first].push_back(&w);
  return by_region;
}

bool reads_as_columns(const std::vector<std::vector<std::vector<const TextWord*>>>& by_region, float height) {
  for (const auto& region : by_region) {
    size_t lines = 0, words = 0;
    float left = std::numeric_limits<float>::infinity(), right = -left;
    for (const auto& piece : region) {
      if (piece.empty()) continue;
      ++lines;
      for (const TextWord* w : piece) {
        words += word_count(*w);
        left = std::min(left, w->left);
        right = std::max(right, w->right);
      }
    }
    if (lines == 0 || float(words) < kLeastMeanWords * float(lines) || right - left < kLeastColumnWidth * height)
      return false;
  }
  return true;
}

}  // namespace

std::vector<Span> uncovered(std::vector<Span> spans, float min_width) {
  std::erase_if(spans, [](const Span& s) { return !std::isfinite(s.left) || !std::isfinite(s.right); });
  const auto cover = merged(std::move(spans));
  std::vector<Span> gaps;
  for (size_t k = 1; k < cover.size(); ++k)
    if (cover[k].left - cover[k - 1].right >= min_width) gaps.push_back({cover[k - 1].right, cover[k].left});
  return gaps;
}

float median_height(const std::vector<TextLine>& lines) {
  std::vector<float> heights;
  for (const auto& line : lines)
    for (const auto& w : line)
      if (std::isfinite(w.height)) heights.push_back(w.height);
  if (heights.empty()) return 1;
  const auto mid = heights.begin() + std::ptrdiff_t(heights.size() / 2);
  std::nth_element(heights.begin(), mid, heights.end());
  return *mid;
}

std::vector<int> directions_by_size(const ShownChars& shown) {
  std::vector<int> order;
  for (int q = 0; q < 4; ++q)
    if (!shown[size_t(q)].empty()) order.push_back(q);
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int b) { return shown[size_t(a)].size() > shown[size_t(b)].size(); });
  return order;
}

std::vector<std::string> reading_order_lines(const std::vector<PositionedChar>& chars) {
  const auto lines = group_chars_into_lines(chars, kTextWordGap);
  std::vector<std::string> out;
  if (lines.empty()) return out;
  const float height = median_height(lines);
  const float gutter = kGutter * height;
  size_t i = 0;
  while (i < lines.size()) {
    // The longest run from line i whose words leave a gutter free. A line
    // across every gutter ends it; a run without one after two lines
    // (a line across the page, say) has no columns.
    std::vector<Span> cover, gutters;
    size_t end = i + 1;
    for (size_t j = i; j < lines.size(); ++j) {
      cover_line(cover, lines[j]);
      auto free = uncovered(cover, gutter);
      if (!free.empty()) {
        gutters = std::move(free);
        end = j + 1;
      } else if (!gutters.empty() || j > i) {
        break;
      }
    }
    const auto by_region = pieces(lines, i, end, gutters);
    if (!gutters.empty() && end - i >= kLeastColumnLines && reads_as_columns(by_region, height)) {
      for (const auto& region : by_region)
        for (const auto& piece : region)
          if (!piece.empty()) out.push_back(words_text(piece));
    } else {
      for (size_t k = i; k < end; ++k) {
        std::vector<const TextWord*> words;
        for (const auto& w : lines[k]) words.push_back(&w);
        out.push_back(words_text(words));
      }
    }
    i = end;
  }
  return out;
}

std::string reading_order_text(const ShownChars& shown) {
  std::string out;
  for (int q : directions_by_size(shown))
    for (const auto& line : reading_order_lines(shown[size_t(q)])) {
      if (!out.empty()) out += '\n';
      out += line;
    }
  return out;
}

}  // namespace velk
