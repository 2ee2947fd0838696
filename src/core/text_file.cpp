#include "core/text_file.h"

#include <iconv.h>
#include <uchardet/uchardet.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/app_error.h"
#include "core/file_utils.h"
#include "core/text_rules.h"
#include "core/text_sense.h"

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
    // EILSEQ or EINVAL: undefined here, or cut off at the end.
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
  bool has_nul = false;
  bool has_c1 = false;        // bytes 0x80 to 0x9F: the Windows forms of the ISO sets
};

ByteCounts count_bytes(std::string_view s) {
  ByteCounts n;
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      if (b < 0x20 && b != '\t' && b != '\n' && b != '\r' && b != '\f' && b != '\v') ++n.controls;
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
// line ends, whose high byte is zero: zeros on one side of the units, more
// than a stray NUL or two, and the text read that way made of characters
// people write (long CJK lines put zeros on both sides: U+4E00, U+5000...).
// Bytes that are UTF-8 as they stand need the controls of that reading to
// be many: a NUL or two in a UTF-8 file do not make it UTF-16.
std::optional<std::string> utf16_by_zeros(std::string_view bytes, const ByteCounts& counts) {
  if (!counts.has_nul) return std::nullopt;
  size_t even = 0, odd = 0;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    even += bytes[i] == '\0';
    odd += bytes[i + 1] == '\0';
  }
  if (std::max(even, odd) < 2) return std::nullopt;
  if (counts.bad_sequences == 0 && counts.controls < std::max<size_t>(3, bytes.size() / 64)) return std::nullopt;
  const auto little = wide_order(bytes, 2);
  if (!little) return std::nullopt;
  return *little ? "UTF-16LE" : "UTF-16BE";
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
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
  if (name == "X-MAC-CYRILLIC") return "MAC-CYRILLIC";
  return name;
}

// Sets of one byte per character, which the second look may weigh.
bool single_byte(const std::string& set) {
  return set.starts_with("WINDOWS-125") || set.starts_with("ISO-8859-") || set.starts_with("KOI8") ||
         set.starts_with("MAC") || set.starts_with("IBM8") || set == "CP874" || set == "TIS-620";
}

// The single-byte sets the second look tries besides the detector's guess.
constexpr std::array<std::string_view, 19> kSingleByteSets = {
    "WINDOWS-1252", "ISO-8859-15",  "MACINTOSH",   "WINDOWS-1250", "ISO-8859-2",
    "WINDOWS-1251", "KOI8-R",       "KOI8-U",      "ISO-8859-5",   "IBM866",
    "MAC-CYRILLIC", "WINDOWS-1253", "ISO-8859-7",  "WINDOWS-1254", "WINDOWS-1257",
    "ISO-8859-4",   "WINDOWS-1255", "WINDOWS-1256", "MAC-CENTRALEUROPE",
};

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
  size_t faults = SIZE_MAX;
};

// The set among `order` whose reading of `sample` makes the most sense as
// letters; ties go to the earlier.
Judged most_sensible(std::string_view sample, const std::vector<std::string>& order) {
  Judged best{std::string(kWestern)};
  for (const auto& set : order) {
    if (!known_to_iconv(set)) continue;
    const DecodedText d = decode_as(sample, set);
    if (d.unreadable > 0) continue;
    const size_t faults = text_faults(d.text);
    if (faults < best.faults) best = Judged{set, faults};
    if (faults == 0) break;
  }
  return best;
}

// Bytes without a mark of a text in some single- or multi-byte set. The
// detector's guess is weighed against the single-byte sets: Windows-1252
// first, as the detector errs on short texts (Danish read as Hebrew), then
// the guess. A multi-byte guess stands unless a single-byte reading makes
// more sense (a Baltic word is also two valid EUC-JP characters).
DecodedText decode_legacy(std::string_view bytes, bool has_c1) {
  const std::string sample = telling_lines(bytes, kDetectorBytes);
  const std::optional<std::string> guess = detector_guess(sample, has_c1);
  const std::string judged = telling_lines(sample, kJudgedBytes);
  std::vector<std::string> order{std::string(kWestern)};
  if (guess && single_byte(*guess)) order.push_back(*guess);
  for (auto set : kSingleByteSets) order.emplace_back(set);
  const Judged single = most_sensible(judged, order);
  if (guess && !single_byte(*guess) && known_to_iconv(*guess) && single.faults > 0) {
    const DecodedText sampled = decode_as(judged, *guess);
    if (sampled.unreadable == 0 && text_faults(sampled.text) <= single.faults) {
      DecodedText d = decode_as(bytes, *guess);
      if (d.unreadable == 0) return d;
    }
  }
  DecodedText d = decode_as(bytes, single.set);
  if (d.unreadable == 0) return d;
  return decode_as(bytes, std::string(kWestern));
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
  // UTF-8 but for a stray byte or a cut last character: a legacy text holds
  // next to no well-formed sequence beyond ASCII.
  if (counts.bad_sequences <= counts.good_multibyte) return utf8_replacing(bytes);
  return decode_legacy(bytes, counts.has_c1);
}

// The value of `attr=` in `tag` (quoted or not), or empty.
std::string attribute_value(std::string_view tag, std::string_view attr) {
  for (size_t at = 0; (at = tag.find(attr, at)) != std::string_view::npos; at += attr.size()) {
    size_t i = at + attr.size();
    while (i < tag.size() && (tag[i] == ' ' || tag[i] == '\t')) ++i;
    if (i >= tag.size() || tag[i] != '=') continue;
    ++i;
    while (i < tag.size() && (tag[i] == ' ' || tag[i] == '\t')) ++i;
    if (i < tag.size() && (tag[i] == '"' || tag[i] == '\'')) ++i;
    size_t end = i;
    while (end < tag.size() && tag[end] != '"' && tag[end] != '\'' && tag[end] != ';' && tag[end] != ' ' &&
           tag[end] != '>' && tag[end] != '/')
      ++end;
    return std::string(tag.substr(i, end - i));
  }
  return {};
}

// The encoding a web page or XML file names in its head: the XML
// declaration, or a <meta charset> or <meta http-equiv ... charset=>.
std::optional<std::string> declared_encoding(std::string_view bytes) {
  std::string head(bytes.substr(0, 4096));
  for (char& c : head) c = char(std::tolower(static_cast<unsigned char>(c)));
  std::string name;
  if (head.starts_with("<?xml")) name = attribute_value(head.substr(0, head.find("?>")), "encoding");
  for (size_t at = 0; name.empty() && (at = head.find("<meta", at)) != std::string::npos; at += 5) {
    const std::string_view tag = std::string_view(head).substr(at, head.find('>', at) - at);
    name = attribute_value(tag, "charset");
  }
  if (name.empty()) return std::nullopt;
  // A page that names a wide set while its head reads as ASCII was saved
  // as UTF-8; so was one that names UTF-8.
  if (name.starts_with("utf-16") || name.starts_with("utf-32") || name == "utf8" || name == "unicode")
    name = "utf-8";
  return name;
}

std::optional<DecodedText> decode_declared(std::string_view bytes) {
  const auto declared = declared_encoding(bytes);
  if (!declared) return std::nullopt;
  if (ascii_iequal(*declared, "utf-8")) {
    const ByteCounts counts = count_bytes(bytes);
    if (counts.bad_sequences == 0) return DecodedText{std::string(bytes), "UTF-8", 0};
    return utf8_replacing(bytes);
  }
  const std::string set = reading_set(*declared, count_bytes(bytes).has_c1);
  if (!known_to_iconv(set)) return std::nullopt;
  return decode_as(bytes, set);
}

}  // namespace

DecodedText decode_text(std::string bytes, TextKind kind) {
  const std::string_view view(bytes);
  if (view.starts_with(std::string_view("\xFF\xFE\0\0", 4))) return decode_as(view.substr(4), "UTF-32LE");
  if (view.starts_with(std::string_view("\0\0\xFE\xFF", 4))) return decode_as(view.substr(4), "UTF-32BE");
  if (view.starts_with("\xFF\xFE")) return decode_as(view.substr(2), "UTF-16LE");
  if (view.starts_with("\xFE\xFF")) return decode_as(view.substr(2), "UTF-16BE");
  if (view.starts_with(kUtf8Mark)) bytes.erase(0, kUtf8Mark.size());
  if (kind == TextKind::Markup)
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
