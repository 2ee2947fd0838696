#include "text/text_file.h"

#include <hb.h>
#include <iconv.h>
#include <uchardet/uchardet.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/app_error.h"
#include "core/file_utils.h"
#include "core/text_rules.h"
#include "text/page_charset.h"
#include "text/text_sense.h"

namespace velk {

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kWestern = "WINDOWS-1252";
// The detector and the second look read the lines that hold bytes beyond
// ASCII; past these sizes, an even spread of them.
constexpr size_t kDetectorBytes = size_t(4) << 20;
constexpr size_t kJudgedBytes = size_t(1) << 20;

// An iconv conversion into UTF-8, closed with its scope.
class ToUtf8 {
 public:
  explicit ToUtf8(const std::string& from) : cd_(iconv_open("UTF-8", from.c_str())) {}
  ~ToUtf8() {
    if (ok()) iconv_close(cd_);
  }
  ToUtf8(const ToUtf8&) = delete;
  ToUtf8& operator=(const ToUtf8&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

bool known_to_iconv(const std::string& charset) { return ToUtf8(charset).ok(); }

// Appends `c` as its canonical decomposition.
void append_decomposed(std::string& out, hb_unicode_funcs_t* funcs, hb_codepoint_t c) {
  hb_codepoint_t a = 0, b = 0;
  if (!hb_unicode_decompose(funcs, c, &a, &b)) return append_utf8(out, char32_t(c));
  append_decomposed(out, funcs, a);
  if (b != 0) append_decomposed(out, funcs, b);
}

// The converter of Windows-1255 joins a Hebrew letter and its points into
// the presentation forms (U+FB1D to U+FB4F), which fonts and searches take
// for other characters: back to the letter and points as written.
std::string without_presentation_forms(std::string_view utf8) {
  hb_unicode_funcs_t* funcs = hb_unicode_funcs_get_default();
  std::string out;
  out.reserve(utf8.size() + utf8.size() / 4);
  for (char32_t c : code_points(utf8)) {
    if (c >= 0xFB1D && c <= 0xFB4F) append_decomposed(out, funcs, c);
    else append_utf8(out, c);
  }
  return out;
}

// `bytes` read as `charset`. A sequence it does not define (or cut off at
// the end) becomes U+FFFD and decoding goes on one unit later; Windows-1252
// keeps its five undefined bytes as the code points of the same number.
DecodedText decode_as(std::string_view bytes, const std::string& charset) {
  DecodedText out;
  out.encoding = charset;
  ToUtf8 conv(charset);
  if (!conv.ok()) return DecodedText{lossy_utf8(bytes), "UTF-8", 1};
  const size_t unit = charset.starts_with("UTF-32") ? 4 : charset.starts_with("UTF-16") ? 2 : 1;
  const bool western = charset == kWestern;
  out.text.reserve(bytes.size() + bytes.size() / 2);
  char* in = const_cast<char*>(bytes.data());  // iconv's signature; it only reads
  size_t in_left = bytes.size();
  std::array<char, 16384> buf;
  while (in_left > 0) {
    char* o = buf.data();
    size_t o_left = buf.size();
    const size_t r = iconv(conv.get(), &in, &in_left, &o, &o_left);
    out.text.append(buf.data(), size_t(o - buf.data()));
    if (r != size_t(-1) || errno == E2BIG) continue;
    // EILSEQ or EINVAL: undefined here, or cut off at the end. A character
    // the converter holds back (to join it with a mark after it) comes
    // first.
    o = buf.data();
    o_left = buf.size();
    iconv(conv.get(), nullptr, nullptr, &o, &o_left);
    out.text.append(buf.data(), size_t(o - buf.data()));
    const auto byte = static_cast<unsigned char>(*in);
    if (western) {
      append_utf8(out.text, char32_t(byte));
    } else {
      append_utf8(out.text, char32_t(0xFFFD));
      ++out.unreadable;
    }
    const size_t skip = std::min(unit, in_left);
    in += skip;
    in_left -= skip;
    iconv(conv.get(), nullptr, nullptr, nullptr, nullptr);
  }
  // Ends any shift state the last bytes left open.
  char* o = buf.data();
  size_t o_left = buf.size();
  iconv(conv.get(), nullptr, nullptr, &o, &o_left);
  out.text.append(buf.data(), size_t(o - buf.data()));
  if (charset == "WINDOWS-1255") out.text = without_presentation_forms(out.text);
  return out;
}

// The length of the UTF-8 sequence at s[i] when it is well formed (valid
// set), else of its longest start that could begin one (at least 1): the
// part one U+FFFD stands for, as browsers and editors count them.
size_t utf8_sequence(std::string_view s, size_t i, bool& valid) {
  const auto b = static_cast<unsigned char>(s[i]);
  valid = true;
  if (b < 0x80) return 1;
  size_t need = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) need = 1;
  else if (b >= 0xE0 && b <= 0xEF) {
    need = 2;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    need = 3;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    valid = false;
    return 1;
  }
  size_t n = 1;
  for (; n <= need; ++n) {
    if (i + n >= s.size()) break;
    const auto c = static_cast<unsigned char>(s[i + n]);
    if (c < (n == 1 ? lo : 0x80) || c > (n == 1 ? hi : 0xBF)) break;
  }
  valid = n == need + 1;
  return n;
}

// What one pass over the bytes tells.
struct ByteCounts {
  size_t good_multibyte = 0;  // well-formed UTF-8 sequences beyond ASCII
  size_t bad_sequences = 0;   // ill-formed ones, each counted as one U+FFFD would be
  size_t controls = 0;        // C0 controls other than tab and line ends, NUL included
  size_t nuls = 0;
  bool has_nul = false;
  bool has_c1 = false;        // bytes 0x80 to 0x9F: the Windows forms of the ISO sets
};

ByteCounts count_bytes(std::string_view s) {
  ByteCounts n;
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      if (b < 0x20 && b != '\t' && b != '\n' && b != '\r' && b != '\f' && b != '\v') ++n.controls;
      n.nuls += b == 0;
      n.has_nul |= b == 0;
      ++i;
      continue;
    }
    bool valid = false;
    const size_t len = utf8_sequence(s, i, valid);
    for (size_t k = 0; k < len; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      n.has_c1 |= c >= 0x80 && c <= 0x9F;
    }
    (valid ? n.good_multibyte : n.bad_sequences) += 1;
    i += len;
  }
  return n;
}

// UTF-8 with each ill-formed sequence one U+FFFD.
DecodedText utf8_replacing(std::string_view s) {
  DecodedText out;
  out.encoding = "UTF-8";
  out.text.reserve(s.size() + 16);
  size_t run = 0;  // start of the well-formed run not yet copied
  for (size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    bool valid = false;
    const size_t len = utf8_sequence(s, i, valid);
    if (!valid) {
      out.text.append(s.substr(run, i - run));
      append_utf8(out.text, char32_t(0xFFFD));
      ++out.unreadable;
      run = i + len;
    }
    i += len;
  }
  out.text.append(s.substr(run));
  return out;
}

// Each code point of `bytes` read as UTF-16 or UTF-32 of one byte order,
// unpaired surrogates, values beyond Unicode and a cut last unit as U+FFFD.
template <typename Take>
void for_each_wide(std::string_view bytes, size_t width, bool little, Take take) {
  auto unit = [&](size_t i) {
    char32_t v = 0;
    for (size_t k = 0; k < width; ++k) {
      const auto b = char32_t(static_cast<unsigned char>(bytes[i + (little ? width - 1 - k : k)]));
      v = (v << 8) | b;
    }
    return v;
  };
  const size_t n = bytes.size() / width * width;
  for (size_t i = 0; i < n; i += width) {
    char32_t c = unit(i);
    if (width == 2 && c >= 0xD800 && c <= 0xDBFF && i + 2 < n) {
      const char32_t low = unit(i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        take(char32_t(0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00)));
        i += 2;
        continue;
      }
    }
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
    take(c);
  }
  if (bytes.size() % width != 0) take(char32_t(0xFFFD));
}

// The byte order in which `bytes` read as text of `width`-byte units: one
// character in fifty at most that no writing uses, and fewer than the other
// order gives.
std::optional<bool> wide_order(std::string_view bytes, size_t width) {
  if (bytes.size() < width * 2) return std::nullopt;
  size_t odd[2] = {0, 0};
  for (const bool little : {true, false}) {
    std::u32string piece;
    piece.reserve(4096);
    auto flush = [&] {
      odd[little] += odd_characters(piece);
      piece.clear();
    };
    for_each_wide(bytes, width, little, [&](char32_t c) {
      piece += c;
      if (piece.size() == 4096) flush();
    });
    flush();
  }
  const size_t units = (bytes.size() + width - 1) / width;
  if (std::min(odd[0], odd[1]) * 50 > units) return std::nullopt;
  return odd[1] <= odd[0];
}

// UTF-32 without a mark: every unit of four bytes a character.
std::optional<std::string> utf32_by_units(std::string_view bytes) {
  if (bytes.size() % 4 != 0 || bytes.size() < 8) return std::nullopt;
  // The top byte of every unit is zero, at one end or the other.
  bool le = true, be = true;
  for (size_t i = 0; i < bytes.size() && (le || be); i += 4) {
    le &= bytes[i + 3] == '\0';
    be &= bytes[i] == '\0';
  }
  if (!le && !be) return std::nullopt;
  const auto little = wide_order(bytes, 4);
  if (!little) return std::nullopt;
  return *little ? "UTF-32LE" : "UTF-32BE";
}

// UTF-16 without a mark. Every text holds spaces, digits, punctuation or
// line ends, whose high byte is zero: code units with a zero on one side
// only, all through the file, and the text read that way made of characters
// people write (long CJK lines put zeros on the other side too: U+4E00,
// U+5000...). Zeros that are not that pattern make no UTF-16: a block of
// them (both bytes of a unit zero), a NUL at each line end (as often on one
// side as on the other), a NUL or two in a UTF-8 file.
std::optional<std::string> utf16_by_zeros(std::string_view bytes, const ByteCounts& counts) {
  if (!counts.has_nul) return std::nullopt;
  constexpr size_t kParts = 8;
  const size_t units = bytes.size() / 2;
  if (units < 2) return std::nullopt;
  size_t even = 0, odd = 0, both = 0;  // units with a zero in the first byte only, the second only, both
  std::array<size_t, kParts> odd_in{}, even_in{}, text_in{};
  for (size_t u = 0; u < units; ++u) {
    const char b0 = bytes[2 * u], b1 = bytes[2 * u + 1];
    const size_t part = u * kParts / units;
    if (b0 == '\0' && b1 == '\0') {
      ++both;
      continue;
    }
    ++text_in[part];
    if (b0 == '\0') ++even, ++even_in[part];
    if (b1 == '\0') ++odd, ++odd_in[part];
  }
  const bool little = odd >= even;
  const size_t zeros = little ? odd : even, other = little ? even : odd;
  if (zeros < 2 || both * 16 > units) return std::nullopt;
  // Bytes that are UTF-8 as they stand (ASCII with NULs among them) are
  // UTF-16 only as text whose units nearly all hold a zero (ASCII letters)
  // or another control (the high byte of Greek, Cyrillic, Hebrew...), with
  // the zeros on one side, all through the file: every part that holds
  // text holds the pattern.
  if (counts.bad_sequences == 0) {
    if (other * 4 > zeros || (zeros * 2 < units && (counts.controls - counts.nuls) * 4 < units))
      return std::nullopt;
    for (size_t p = 0; p < kParts; ++p)
      if (text_in[p] >= 16 && (little ? odd_in[p] : even_in[p]) == 0) return std::nullopt;
  }
  const auto order = wide_order(bytes, 2);
  if (!order || *order != little) return std::nullopt;
  return *order ? "UTF-16LE" : "UTF-16BE";
}

std::string upper_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = char(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// A set's name as iconv reads it: the Windows form of a set where the
// bytes 0x80 to 0x9F show it (or where the two agree on every letter),
// GB18030 for every Chinese GB set, the Windows forms of the Japanese and
// Korean sets.
std::string reading_set(std::string name, bool has_c1) {
  name = upper_ascii(name);
  struct Superset {
    std::string_view iso, windows;
    bool always;  // the two agree beyond 0x9F
  };
  static constexpr std::array<Superset, 11> kSupersets = {{
      {"ISO-8859-1", "WINDOWS-1252", true},
      {"LATIN1", "WINDOWS-1252", true},
      {"US-ASCII", "WINDOWS-1252", true},
      {"ISO-8859-9", "WINDOWS-1254", true},
      {"ISO-8859-11", "CP874", true},
      {"TIS-620", "CP874", true},
      {"ISO-8859-13", "WINDOWS-1257", true},
      {"ISO-8859-2", "WINDOWS-1250", false},
      {"ISO-8859-7", "WINDOWS-1253", false},
      {"ISO-8859-8", "WINDOWS-1255", false},
      {"ISO-8859-15", "WINDOWS-1252", false},
  }};
  for (const auto& s : kSupersets)
    if (name == s.iso && (s.always || has_c1)) return std::string(s.windows);
  if (name == "ISO-8859-6" && has_c1) return "WINDOWS-1256";
  if (name == "ISO-8859-4" && has_c1) return "WINDOWS-1257";
  if (name == "SHIFT_JIS" || name == "SJIS" || name == "SHIFT-JIS") return "CP932";
  if (name == "GB2312" || name == "GBK" || name == "HZ-GB-2312") return "GB18030";
  if (name == "EUC-KR" || name == "UHC") return "CP949";
  // The common supersets: Hong Kong's characters, the NEC and IBM signs.
  if (name == "BIG5") return "BIG5-HKSCS";
  if (name == "EUC-JP") return "EUC-JP-MS";
  if (name == "X-MAC-CYRILLIC") return "MAC-CYRILLIC";
  return name;
}

// How unlikely a code page is, in faults a reading must make up for before
// it beats Windows-1252: the code pages of Windows by language are common,
// the ISO, DOS and Mac sets rare (their readings of a western sign are as
// often letters as not: "Widget™" in Mac Roman is "Widgetô").
struct Candidate {
  std::string_view set;
  size_t prior;
};
constexpr size_t kCommon = 2;
constexpr size_t kRare = 3;
constexpr std::array<Candidate, 32> kCandidates = {{
    {"WINDOWS-1252", 0},         {"WINDOWS-1250", kCommon},   {"WINDOWS-1251", kCommon},
    {"WINDOWS-1253", kCommon},   {"WINDOWS-1254", kCommon},   {"WINDOWS-1255", kCommon},
    {"WINDOWS-1256", kCommon},   {"WINDOWS-1257", kCommon},   {"WINDOWS-1258", kCommon},
    {"KOI8-R", kCommon},         {"KOI8-U", kCommon},         {"IBM866", kCommon},
    {"CP874", kCommon},
    {"CP932", kCommon},          {"GB18030", kCommon},        {"CP949", kCommon},
    {"BIG5-HKSCS", kCommon},     {"EUC-JP-MS", kCommon},      {"ISO-8859-15", kRare},
    {"ISO-8859-2", kRare},       {"ISO-8859-5", kRare},       {"ISO-8859-7", kRare},
    {"ISO-8859-4", kRare},
    {"CP437", kRare},            {"CP850", kRare},            {"CP852", kRare},
    {"MACINTOSH", kRare},        {"MAC-CENTRALEUROPE", kRare}, {"MAC-CYRILLIC", kRare},
    {"ISO-8859-8", kRare},       {"ISO-8859-6", kRare},       {"ISO-8859-13", kRare},
}};

// The Windows code page of the language of the person's locale (LC_ALL,
// LC_CTYPE, LANG), which their own legacy files are most likely in.
std::optional<std::string> locale_code_page() {
  const char* value = nullptr;
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"})
    if (const char* v = std::getenv(name); v && *v) {
      value = v;
      break;
    }
  if (!value) return std::nullopt;
  const std::string_view locale(value);
  const std::string_view lang = locale.substr(0, locale.find_first_of("_.@"));
  struct ByLanguage {
    std::string_view languages, set;
  };
  static constexpr std::array<ByLanguage, 12> kByLanguage = {{
      {"cs hu pl ro sk sl hr bs sq", "WINDOWS-1250"},
      {"ru uk be bg sr mk", "WINDOWS-1251"},
      {"el", "WINDOWS-1253"},
      {"tr az", "WINDOWS-1254"},
      {"he yi", "WINDOWS-1255"},
      {"ar fa ur", "WINDOWS-1256"},
      {"lt lv et", "WINDOWS-1257"},
      {"vi", "WINDOWS-1258"},
      {"th", "CP874"},
      {"ja", "CP932"},
      {"ko", "CP949"},
      {"zh", "GB18030"},
  }};
  if (lang.size() < 2) return std::nullopt;
  if (lang == "zh" && (locale.find("TW") != std::string_view::npos || locale.find("HK") != std::string_view::npos))
    return "BIG5-HKSCS";
  for (const auto& l : kByLanguage)
    if (in_word_list(l.languages, lang)) return std::string(l.set);
  return std::nullopt;
}

// The lines of `bytes` that hold bytes beyond ASCII, as one text: what tells
// one encoding from another. Past `cap`, every k-th such line, so the
// sample spreads over the whole file.
std::string telling_lines(std::string_view bytes, size_t cap) {
  auto for_each_line = [&](auto&& take) {
    for (size_t start = 0; start < bytes.size();) {
      size_t end = bytes.find_first_of("\r\n", start);
      end = end == std::string_view::npos ? bytes.size() : end + 1;
      const std::string_view line = bytes.substr(start, end - start);
      if (std::any_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
        take(line);
      start = end;
    }
  };
  size_t total = 0;
  for_each_line([&](std::string_view line) { total += line.size(); });
  const size_t stride = total <= cap ? 1 : (total + cap - 1) / cap;
  std::string sample;
  sample.reserve(std::min(total, cap + cap / 8));
  size_t index = 0;
  for_each_line([&](std::string_view line) {
    if (index++ % stride == 0) sample.append(line.substr(0, cap));
  });
  return sample;
}

std::optional<std::string> detector_guess(std::string_view sample, bool has_c1) {
  const std::unique_ptr<uchardet, decltype(&uchardet_delete)> detector(uchardet_new(), uchardet_delete);
  if (!detector) return std::nullopt;
  if (uchardet_handle_data(detector.get(), sample.data(), sample.size()) != 0) return std::nullopt;
  uchardet_data_end(detector.get());
  const std::string guess = uchardet_get_charset(detector.get());
  if (guess.empty() || guess == "ASCII" || guess == "UTF-8") return std::nullopt;
  return reading_set(guess, has_c1);
}

struct Judged {
  std::string set;
  size_t cost = SIZE_MAX;  // the reading's faults and the set's prior
};

// The most plausible reading of `sample` among `candidates`: the fewest
// faults (text_sense.h, each byte the set leaves undefined one U+FFFD and a
// fault of its own) plus the set's prior, ties going to the likelier set.
// Candidates come likeliest first, so the search ends once no set left can
// win.
Judged most_plausible(std::string_view sample, std::vector<Candidate> candidates) {
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.prior < b.prior; });
  Judged best{std::string(kWestern)};
  for (const auto& c : candidates) {
    if (best.cost <= c.prior) break;
    const std::string set(c.set);
    if (!known_to_iconv(set)) continue;
    const size_t cost = text_faults(decode_as(sample, set).text) + c.prior;
    if (cost < best.cost) best = Judged{set, cost};
  }
  return best;
}

// The sets a legacy text is weighed in: the common ones, the locale's, the
// detector's guess (a little likelier than its peers: it has seen the
// bytes, though it errs on short texts, Danish read as Hebrew). The names
// point into `guess` and `local`. Ties go to the earlier set.
std::vector<Candidate> candidates_for(const std::optional<std::string>& guess,
                                      const std::optional<std::string>& local) {
  std::vector<Candidate> out(kCandidates.begin(), kCandidates.end());
  // Gives `set` the prior, or a lower one it has; `first` puts it before
  // its peers, to win their ties.
  auto favour = [&](const std::string& set, size_t prior, bool first) {
    auto at = std::find_if(out.begin(), out.end(), [&](const Candidate& c) { return c.set == set; });
    if (at == out.end()) at = out.insert(out.end(), Candidate{set, prior});
    Candidate c{at->set, std::min(at->prior, prior)};
    out.erase(at);
    out.insert(first ? out.begin() : out.end(), c);
  };
  if (guess) {
    // A common set it names is as likely as Windows-1252, which still
    // wins a tie; a rare one a little likelier than its peers.
    size_t prior = kRare;
    for (const auto& c : kCandidates)
      if (c.set == *guess) prior = c.prior;
    favour(*guess, prior >= kRare ? kRare - 1 : 0, false);
  }
  // The person's own code page is as likely as Windows-1252, and first.
  if (local) favour(*local, 0, true);
  return out;
}

// Bytes without a mark of a text in some single- or multi-byte set, read
// in the most plausible set for the lines that tell (see most_plausible).
// A byte that set leaves undefined becomes U+FFFD: one odd byte does not
// change the script of a whole text.
Judged judge_legacy(std::string_view bytes, bool has_c1) {
  const std::string sample = telling_lines(bytes, kDetectorBytes);
  const std::optional<std::string> guess = detector_guess(sample, has_c1);
  const std::string judged = telling_lines(sample, kJudgedBytes);
  const std::optional<std::string> local = locale_code_page();
  return most_plausible(judged, candidates_for(guess, local));
}

DecodedText decode_unmarked(std::string bytes) {
  const ByteCounts counts = count_bytes(bytes);
  if (auto wide = utf32_by_units(bytes)) return decode_as(bytes, *wide);
  if (auto wide = utf16_by_zeros(bytes, counts)) return decode_as(bytes, *wide);
  // The seven-bit sets that switch to a Japanese, Korean or Chinese set by
  // escapes (ISO-2022) are ASCII byte by byte: their escapes name them, as
  // the detector tells.
  if (counts.good_multibyte == 0 && counts.bad_sequences == 0 && bytes.find("\x1B$") != std::string::npos)
    if (auto guess = detector_guess(std::string_view(bytes).substr(0, size_t(1) << 20), false);
        guess && guess->starts_with("ISO-2022") && known_to_iconv(*guess))
      return decode_as(bytes, *guess);
  if (counts.bad_sequences == 0) return DecodedText{std::move(bytes), "UTF-8", 0};
  const Judged legacy = judge_legacy(bytes, counts.has_c1);
  // UTF-8 but for a stray byte or a cut last character: a legacy text holds
  // next to no well-formed sequence beyond ASCII, and where a few of its
  // bytes happen to form one ("Spaß“" is ß“ in Windows-1252, U+07D3 in
  // UTF-8), its own reading makes more sense.
  if (counts.bad_sequences <= counts.good_multibyte) {
    DecodedText utf8 = utf8_replacing(bytes);
    if (legacy.cost >= text_faults(telling_lines(utf8.text, kJudgedBytes))) return utf8;
  }
  return decode_as(bytes, legacy.set);
}

// A web page or XML file read in the encoding its head declares.
std::optional<DecodedText> decode_declared(std::string_view bytes) {
  const auto declared = page_charset(bytes.substr(0, 4096));
  if (!declared) return std::nullopt;
  if (*declared == "UTF-8") {
    const ByteCounts counts = count_bytes(bytes);
    if (counts.bad_sequences == 0) return DecodedText{std::string(bytes), "UTF-8", 0};
    return utf8_replacing(bytes);
  }
  if (!known_to_iconv(*declared)) return std::nullopt;
  return decode_as(bytes, *declared);
}

}  // namespace

DecodedText decode_text(std::string bytes, TextKind kind) {
  const std::string_view view(bytes);
  if (view.starts_with(std::string_view("\xFF\xFE\0\0", 4))) return decode_as(view.substr(4), "UTF-32LE");
  if (view.starts_with(std::string_view("\0\0\xFE\xFF", 4))) return decode_as(view.substr(4), "UTF-32BE");
  if (view.starts_with("\xFF\xFE")) return decode_as(view.substr(2), "UTF-16LE");
  if (view.starts_with("\xFE\xFF")) return decode_as(view.substr(2), "UTF-16BE");
  // A page's mark outweighs the charset its head names, as in browsers.
  const bool marked = view.starts_with(kUtf8Mark);
  if (marked) bytes.erase(0, kUtf8Mark.size());
  if (kind == TextKind::Markup && !marked)
    if (auto declared = decode_declared(bytes)) return std::move(*declared);
  return decode_unmarked(std::move(bytes));
}

std::string decode_text_bytes(std::string bytes) { return decode_text(std::move(bytes)).text; }

Result<DecodedText> read_text(const std::filesystem::path& path, TextKind kind) {
  VELK_TRY_ASSIGN(bytes, read_whole_file(path));
  return decode_text(std::move(bytes), kind);
}

Result<std::string> read_text_file(const std::filesystem::path& path) {
  VELK_TRY_ASSIGN(decoded, read_text(path));
  return std::move(decoded.text);
}

}  // namespace velk
