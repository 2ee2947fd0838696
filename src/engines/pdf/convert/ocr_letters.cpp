#include "engines/pdf/convert/ocr_letters.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cmath>
#include <limits>

#include "core/engine_output.h"
#include "core/file_utils.h"
#include "core/text_rules.h"
#include "engines/picture/image_decode.h"
#include "engines/picture/picture.h"

namespace velk {

namespace {

// Far past any page's hOCR.
constexpr uint64_t kMostHocrBytes = uint64_t(64) << 20;

// "&amp;" and the other entities Tesseract writes, and character references.
std::string html_text(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '&') {
      out += s[i];
      continue;
    }
    const size_t end = s.find(';', i);
    if (end == std::string_view::npos || end - i > 10) {
      out += s[i];
      continue;
    }
    const std::string_view name = s.substr(i + 1, end - i - 1);
    uint32_t code = 0;
    if (name == "amp") code = '&';
    else if (name == "lt") code = '<';
    else if (name == "gt") code = '>';
    else if (name == "quot") code = '"';
    else if (name == "apos") code = '\'';
    else if (name.size() > 1 && name[0] == '#') {
      const bool hex = name[1] == 'x' || name[1] == 'X';
      const std::string_view digits = name.substr(hex ? 2 : 1);
      std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
    }
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000)) {
      out += s[i];
      continue;
    }
    append_utf8(out, char32_t(code));
    i = end;
  }
  return out;
}

// The four numbers after `key` in a title ("bbox 1 2 3 4; ...").
std::optional<PixelBox> box_after(std::string_view title, std::string_view key) {
  const size_t at = title.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  const char* p = title.data() + at + key.size();
  const char* end = title.data() + title.size();
  int v[4];
  for (int& x : v) {
    while (p < end && *p == ' ') ++p;
    auto [next, ec] = std::from_chars(p, end, x);
    if (ec != std::errc()) return std::nullopt;
    p = next;
  }
  if (v[2] < v[0] || v[3] < v[1]) return std::nullopt;
  return PixelBox{v[0], v[1], v[2], v[3]};
}

// The title of the element whose class attribute is at `at`.
std::string_view title_of(std::string_view hocr, size_t at, size_t limit) {
  const size_t t = hocr.find("title=", at);
  if (t == std::string_view::npos || t > limit || t + 7 > hocr.size()) return {};
  const char quote = hocr[t + 6];
  const size_t end = hocr.find(quote, t + 7);
  if (end == std::string_view::npos) return {};
  return hocr.substr(t + 7, end - t - 7);
}

size_t utf16_units(std::string_view utf8) {
  size_t n = 0;
  for (char32_t c : code_points(utf8)) n += c > 0xFFFF ? 2 : 1;
  return n;
}

}  // namespace

std::vector<OcrWord> parse_hocr_words(std::string_view hocr) {
  std::vector<OcrWord> words;
  constexpr std::string_view kWord = "ocrx_word", kLetter = "ocrx_cinfo";
  for (size_t at = hocr.find(kWord); at != std::string_view::npos;) {
    const size_t next = hocr.find(kWord, at + kWord.size());
    const size_t end = next == std::string_view::npos ? hocr.size() : next;
    OcrWord word;
    const auto box = box_after(title_of(hocr, at, end), "bbox ");
    bool whole = box.has_value();
    if (box) word.box = *box;
    for (size_t l = hocr.find(kLetter, at); whole && l < end; l = hocr.find(kLetter, l + kLetter.size())) {
      const auto letter_box = box_after(title_of(hocr, l, end), "x_bboxes ");
      const size_t open = hocr.find('>', l), close = hocr.find("</span>", l);
      if (!letter_box || open == std::string_view::npos || close == std::string_view::npos || close < open) {
        whole = false;
        break;
      }
      std::string text = html_text(hocr.substr(open + 1, close - open - 1));
      if (text.empty()) continue;
      word.units.push_back(utf16_units(text));
      word.text += text;
      word.boxes.push_back(*letter_box);
    }
    if (whole && !word.boxes.empty()) words.push_back(std::move(word));
    at = next;
  }
  return words;
}

namespace {

// A letter of a line: its word and its place there.
struct LineLetter {
  OcrWord* word;
  size_t index;
};

// The letters of one line of words, left to right across the picture. The
// words' own boxes drift as their letters' do, so the line's ink is read
// whole: each meeting of two letters goes to a run of blank columns, in
// order, nearest where the hOCR boxes put it; one with no run of its own
// (letters that touch) stays there, and a run inside a letter is passed
// over, each at a price.
void fit_line(const Picture& picture, const std::vector<OcrWord*>& line) {
  std::vector<LineLetter> letters;
  for (OcrWord* w : line)
    for (size_t i = 0; i < w->boxes.size(); ++i) letters.push_back({w, i});
  const size_t n = letters.size();
  if (n < 2) return;
  const auto grey = [&](int x, int y) {
    const uint8_t* p = picture.pixels.data() + (size_t(y) * picture.width + size_t(x)) * picture.channels;
    return picture.channels >= 3 ? (int(p[0]) + p[1] + p[2]) / 3 : int(p[0]);
  };
  const int width = int(picture.width), height = int(picture.height);
  int left = width, right = 0, span = 0;
  for (OcrWord* w : line) {
    left = std::min(left, w->box.x0), right = std::max(right, w->box.x1);
    span += w->box.x1 - w->box.x0;
  }
  // A little past the words' ends: their boxes may stop short of the ink.
  const int slack = std::max(1, span / int(n) / 2);
  const int x0 = std::clamp(left - slack, 0, width), x1 = std::clamp(right + slack, 0, width);
  if (x1 - x0 < int(n)) return;
  // Each column is read in the rows of the word over it, or the nearest.
  const auto rows = [&](int x) {
    const OcrWord* best = line.front();
    int distance = INT32_MAX;
    for (const OcrWord* w : line) {
      const int d = x < w->box.x0 ? w->box.x0 - x : x >= w->box.x1 ? x - w->box.x1 + 1 : 0;
      if (d < distance) distance = d, best = w;
    }
    return std::pair(std::clamp(best->box.y0, 0, height), std::clamp(best->box.y1, 0, height));
  };
  int darkest = 255, lightest = 0;
  for (int x = x0; x < x1; ++x) {
    const auto [y0, y1] = rows(x);
    for (int y = y0; y < y1; ++y) darkest = std::min(darkest, grey(x, y)), lightest = std::max(lightest, grey(x, y));
  }
  if (lightest - darkest < 48) return;
  const int threshold = (darkest + lightest) / 2;
  std::vector<bool> ink(size_t(x1 - x0), false);
  for (int x = x0; x < x1; ++x) {
    const auto [y0, y1] = rows(x);
    for (int y = y0; y < y1 && !ink[size_t(x - x0)]; ++y) ink[size_t(x - x0)] = grey(x, y) < threshold;
  }
  // The runs of blank columns between inked ones, and the first and last ink.
  std::vector<std::pair<int, int>> gaps;  // first blank column, first inked column after it
  int first_ink = -1, last_ink = -1;
  for (int x = x0; x < x1; ++x) {
    if (!ink[size_t(x - x0)]) continue;
    if (last_ink >= 0 && x > last_ink + 1) gaps.emplace_back(last_ink + 1, x);
    if (first_ink < 0) first_ink = x;
    last_ink = x;
  }
  if (first_ink < 0) return;
  std::vector<double> guess(n - 1);
  for (size_t i = 0; i + 1 < n; ++i)
    guess[i] = (letters[i].word->boxes[letters[i].index].x1 + letters[i + 1].word->boxes[letters[i + 1].index].x0) / 2.0;
  const double letter = double(last_ink + 1 - first_ink) / double(n);
  // Letters apart, one run between each two, are the common case: the runs
  // are then the meetings, whatever the hOCR boxes say (they can be a whole
  // letter off).
  const double off_gap = 1.5 * letter, unused_gap = 1.5 * letter;
  const size_t m = gaps.size();
  constexpr double kFar = std::numeric_limits<double>::infinity();
  const auto middle = [&](size_t j) { return (gaps[j].first + gaps[j].second) / 2.0; };
  const auto near = [&](size_t j, size_t i) { return m + 1 == n ? 0.0 : std::abs(middle(j) - guess[i]); };
  std::vector<std::vector<double>> cost(n, std::vector<double>(m + 1, kFar));
  std::vector<std::vector<int>> step(n, std::vector<int>(m + 1, -1));  // 0 run passed over, 1 meeting at a run, 2 off
  cost[0][0] = 0;
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j <= m; ++j) {
      const double c = cost[i][j];
      if (c == kFar) continue;
      if (j < m && c + unused_gap < cost[i][j + 1]) cost[i][j + 1] = c + unused_gap, step[i][j + 1] = 0;
      if (i + 1 < n) {
        if (j < m && c + near(j, i) < cost[i + 1][j + 1]) cost[i + 1][j + 1] = c + near(j, i), step[i + 1][j + 1] = 1;
        if (c + off_gap < cost[i + 1][j]) cost[i + 1][j] = c + off_gap, step[i + 1][j] = 2;
      }
    }
  // Where each letter ends and the next begins: at a run between words the
  // first ends where the blank begins and the next where it ends.
  std::vector<std::pair<double, double>> meets(n - 1);
  for (size_t i = n - 1, j = m; i > 0 || j > 0;) {
    const int st = step[i][j];
    if (st == 0) {
      --j;
    } else if (st == 1) {
      --i, --j;
      const bool between_words = letters[i].word != letters[i + 1].word;
      meets[i] = between_words ? std::pair<double, double>(gaps[j].first, gaps[j].second)
                               : std::pair(middle(j), middle(j));
    } else if (st == 2) {
      --i;
      meets[i] = {guess[i], guess[i]};
    } else {
      return;
    }
  }
  double last = first_ink;
  for (auto& [end, begin] : meets) {
    end = std::clamp(end, last, double(last_ink + 1));
    begin = std::clamp(begin, end, double(last_ink + 1));
    last = begin;
  }
  for (size_t i = 0; i < n; ++i) {
    const double from = i == 0 ? first_ink : meets[i - 1].second, to = i + 1 == n ? last_ink + 1 : meets[i].first;
    PixelBox& b = letters[i].word->boxes[letters[i].index];
    b = PixelBox{int(std::lround(from)), letters[i].word->box.y0, int(std::lround(std::max(from + 1, to))),
                 letters[i].word->box.y1};
  }
}

bool same_line(const PixelBox& a, const PixelBox& b) {
  const int overlap = std::min(a.y1, b.y1) - std::max(a.y0, b.y0);
  return overlap * 2 >= std::min(a.y1 - a.y0, b.y1 - b.y0);
}

}  // namespace

void fit_letters_to_ink(const Picture& picture, std::vector<OcrWord>& words) {
  if (picture.bit_depth != 8 || picture.channels == 0) return;
  for (size_t first = 0; first < words.size();) {
    size_t end = first + 1;
    while (end < words.size() && same_line(words[end - 1].box, words[end].box)) ++end;
    std::vector<OcrWord*> line;
    bool upright = true;
    for (size_t k = first; k < end; ++k) {
      line.push_back(&words[k]);
      const PixelBox& b = words[k].box;
      // A word read down the page (turned text) is left as Tesseract gave it.
      if (words[k].boxes.size() > 1 && (b.y1 - b.y0) > 2 * (b.x1 - b.x0)) upright = false;
    }
    first = end;
    if (!upright) continue;
    // A line read right to left across the picture (a page upside down) is
    // fitted in the picture's order.
    const auto& a = *line.front();
    const bool reversed = line.size() > 1 ? line.back()->box.x0 < a.box.x0
                                          : a.boxes.size() > 1 && a.boxes.front().x0 > a.boxes.back().x0;
    const auto turn = [&] {
      std::reverse(line.begin(), line.end());
      for (OcrWord* w : line) std::reverse(w->boxes.begin(), w->boxes.end());
    };
    if (reversed) turn();
    fit_line(picture, line);
    if (reversed) turn();
  }
}

std::string letters_file_text(const std::vector<OcrWord>& words) {
  std::string out;
  for (const auto& w : words) {
    out += fmt::format("{} {} {} {}|", w.box.x0, w.box.y0, w.box.x1, w.box.y1);
    for (size_t i = 0; i < w.boxes.size(); ++i) {
      const auto& b = w.boxes[i];
      out += fmt::format("{}{} {} {} {} {}", i ? " " : "", b.x0, b.y0, b.x1, b.y1, w.units[i]);
    }
    out += "|";
    for (char c : w.text) out += c == '\n' || c == '\r' ? ' ' : c;
    out += "\n";
  }
  return out;
}

std::vector<OcrWord> parse_letters_file(std::string_view text) {
  std::vector<OcrWord> words;
  while (!text.empty()) {
    const size_t eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
    const size_t a = line.find('|'), b = a == std::string_view::npos ? a : line.find('|', a + 1);
    if (b == std::string_view::npos) return {};
    std::vector<int> numbers;
    for (std::string_view part : {line.substr(0, a), line.substr(a + 1, b - a - 1)}) {
      const char* p = part.data();
      const char* end = p + part.size();
      while (p < end) {
        while (p < end && *p == ' ') ++p;
        if (p == end) break;
        int v = 0;
        auto [next, ec] = std::from_chars(p, end, v);
        if (ec != std::errc()) return {};
        numbers.push_back(v);
        p = next;
      }
    }
    if (numbers.size() < 4 || (numbers.size() - 4) % 5 != 0) return {};
    OcrWord w;
    w.box = {numbers[0], numbers[1], numbers[2], numbers[3]};
    w.text = std::string(line.substr(b + 1));
    for (size_t k = 4; k < numbers.size(); k += 5) {
      w.boxes.push_back({numbers[k], numbers[k + 1], numbers[k + 2], numbers[k + 3]});
      w.units.push_back(size_t(std::max(numbers[k + 4], 0)));
    }
    words.push_back(std::move(w));
  }
  return words;
}

namespace {

// A binary grey or RGB PNM with 8-bit samples (the page pictures the
// rendering writes); nothing for any other file.
std::optional<Picture> read_pnm(const std::string& bytes) {
  if (bytes.size() < 3 || bytes[0] != 'P' || (bytes[1] != '5' && bytes[1] != '6')) return std::nullopt;
  size_t at = 2;
  uint32_t fields[3];
  for (uint32_t& field : fields) {
    for (;;) {
      while (at < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[at]))) ++at;
      if (at < bytes.size() && bytes[at] == '#') {
        at = bytes.find('\n', at);
        if (at == std::string::npos) return std::nullopt;
        continue;
      }
      break;
    }
    auto [next, ec] = std::from_chars(bytes.data() + at, bytes.data() + bytes.size(), field);
    if (ec != std::errc()) return std::nullopt;
    at = size_t(next - bytes.data());
  }
  ++at;  // the one white-space character before the samples
  Picture pic;
  pic.channels = bytes[1] == '5' ? 1 : 3;
  pic.width = fields[0], pic.height = fields[1];
  if (fields[2] != 255 || at > bytes.size() ||
      bytes.size() - at != size_t(pic.width) * size_t(pic.height) * pic.channels)
    return std::nullopt;
  pic.pixels.assign(bytes.begin() + std::ptrdiff_t(at), bytes.end());
  return pic;
}

}  // namespace

bool hocr_read_clearly(std::string_view hocr) {
  // Each word's title holds "x_wconf N"; its text follows the title's tag,
  // its letters in tags of their own.
  double weighted = 0;
  size_t letters = 0;
  constexpr std::string_view kConf = "x_wconf ";
  for (size_t at = hocr.find(kConf); at != std::string_view::npos; at = hocr.find(kConf, at + 1)) {
    const double conf = std::strtod(std::string(hocr.substr(at + kConf.size(), 8)).c_str(), nullptr);
    const size_t open = hocr.find('>', at);
    if (open == std::string_view::npos) break;
    // The word's text: up to its closing tag, inner tags left out.
    size_t count = 0, depth = 0;
    for (size_t i = open + 1; i < hocr.size(); ++i) {
      if (hocr.compare(i, 2, "</") == 0) {
        if (depth == 0) break;
        --depth;
        i = hocr.find('>', i);
        if (i == std::string_view::npos) break;
      } else if (hocr[i] == '<') {
        ++depth;
        i = hocr.find('>', i);
        if (i == std::string_view::npos) break;
      } else if ((uint8_t(hocr[i]) & 0xC0) != 0x80 && !std::isspace(uint8_t(hocr[i]))) {
        ++count;  // a letter's first byte
      }
    }
    weighted += conf * double(count);
    letters += count;
  }
  return letters > 0 && weighted / double(letters) >= kClearReading;
}

Result<bool> write_ocr_letters(const std::filesystem::path& picture, const std::filesystem::path& hocr,
                               const std::filesystem::path& letters) {
  VELK_TRY_ASSIGN(made, EngineOutput::take(hocr));
  VELK_TRY_ASSIGN(markup, made.read(kMostHocrBytes));
  const bool clear = hocr_read_clearly(markup);
  auto words = parse_hocr_words(markup);
  VELK_TRY_ASSIGN(bytes, read_whole_file(picture));
  std::optional<Picture> page = read_pnm(bytes);
  if (!page) {
    VELK_TRY_ASSIGN(decoded, decode_picture(bytes, picture));
    page = std::move(decoded);
  }
  fit_letters_to_ink(*page, words);
  VELK_TRY(write_whole_file(letters, letters_file_text(words)));
  return clear;
}

}  // namespace velk
