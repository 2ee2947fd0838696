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

#include "core/app_error.h"
#include "core/file_utils.h"
#include "core/text_rules.h"

namespace velk {

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kWestern = "WINDOWS-1252";
// The detector decides within this much; the whole file is still checked.
constexpr size_t kDetectorBytes = size_t(4) << 20;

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

struct Decoded {
  std::string text;
  bool clean = true;  // every byte was defined in the encoding
};

// `bytes` read as `charset`. A sequence it does not define (or cut off at
// the end) becomes U+FFFD and decoding goes on one unit later; Windows-1252
// keeps its five undefined bytes as the code points of the same number.
Decoded decode_as(std::string_view bytes, const std::string& charset) {
  Decoded out;
  ToUtf8 conv(charset);
  if (!conv.ok()) return Decoded{lossy_utf8(bytes), false};
  const size_t unit = charset.starts_with("UTF-16") ? 2 : 1;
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
    out.clean = false;
    append_utf8(out.text, western ? char32_t(byte) : char32_t(0xFFFD));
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

// UTF-16 without a mark: the high byte of every ASCII character is zero, so
// zeros fall at odd offsets (little-endian) or even ones (big-endian). Text
// of any script holds spaces, digits, punctuation or line ends; a few other
// characters (U+0100, U+4E00, ...) put a zero on the other side.
std::optional<std::string> utf16_by_zeros(std::string_view bytes) {
  size_t even = 0, odd = 0;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    even += bytes[i] == '\0';
    odd += bytes[i + 1] == '\0';
  }
  const size_t units = bytes.size() / 2, zeros = std::max(even, odd), other = std::min(even, odd);
  if (zeros == 0 || zeros * 64 < units || other * 4 > zeros) return std::nullopt;
  return odd > even ? "UTF-16LE" : "UTF-16BE";
}

// The detector's guess, as iconv names the set that reads it: the Windows
// forms of the Japanese and Korean sets, GB18030 for every Chinese GB set,
// Windows-1252 for Latin-1 (whose 0x80 to 0x9F no person types). Its other
// guesses (Mac and ISO sets) it makes on little evidence: not confident.
std::optional<std::string> detector_guess(std::string_view bytes, bool single_byte) {
  const std::unique_ptr<uchardet, decltype(&uchardet_delete)> detector(uchardet_new(), uchardet_delete);
  if (!detector) return std::nullopt;
  const std::string_view head = bytes.substr(0, kDetectorBytes);
  if (uchardet_handle_data(detector.get(), head.data(), head.size()) != 0) return std::nullopt;
  uchardet_data_end(detector.get());
  const std::string guess = uchardet_get_charset(detector.get());
  if (guess.starts_with("WINDOWS-125")) return guess;
  struct Set {
    std::string_view named, read_as;
    bool single_byte;
  };
  static constexpr std::array<Set, 12> kSets = {{
      {"SHIFT_JIS", "CP932", false},
      {"EUC-JP", "EUC-JP", false},
      {"GB18030", "GB18030", false},
      {"GB2312", "GB18030", false},
      {"GBK", "GB18030", false},
      {"BIG5", "BIG5", false},
      {"EUC-KR", "CP949", false},
      {"UHC", "CP949", false},
      {"KOI8-R", "KOI8-R", true},
      {"KOI8-U", "KOI8-U", true},
      {"IBM866", "IBM866", true},
      {"ISO-8859-1", kWestern, true},
  }};
  for (const auto& set : kSets)
    if (guess == set.named && (set.single_byte || !single_byte)) return std::string(set.read_as);
  return std::nullopt;
}

// The bytes without 0x80 to 0xBF: where the Windows code pages keep their
// quotes, dashes and currency signs, which lead the detector to take a
// Cyrillic text for a Mac one, or to no guess at all. Letters remain.
std::string without_marks(std::string_view bytes) {
  std::string letters;
  letters.reserve(bytes.size());
  for (char c : bytes)
    if (const auto b = static_cast<unsigned char>(c); b < 0x80 || b > 0xBF) letters += c;
  return letters;
}

Decoded decode_unmarked(std::string bytes) {
  const bool has_nul = bytes.find('\0') != std::string::npos;
  const bool utf8 = is_valid_utf8(bytes);
  if (utf8 && !has_nul) return Decoded{std::move(bytes)};
  if (has_nul)
    if (const auto wide = utf16_by_zeros(bytes)) return decode_as(bytes, *wide);
  if (utf8) return Decoded{std::move(bytes)};
  // A second look at the letters alone may name a single-byte set; the
  // whole text must still be defined in it.
  auto guess = detector_guess(bytes, false);
  if (!guess) guess = detector_guess(without_marks(bytes), true);
  if (guess) {
    Decoded d = decode_as(bytes, *guess);
    if (d.clean) return d;
  }
  return decode_as(bytes, std::string(kWestern));
}

}  // namespace

std::string decode_text_bytes(std::string bytes) {
  const std::string_view view(bytes);
  if (view.starts_with("\xFF\xFE")) return decode_as(view.substr(2), "UTF-16LE").text;
  if (view.starts_with("\xFE\xFF")) return decode_as(view.substr(2), "UTF-16BE").text;
  if (view.starts_with(kUtf8Mark)) bytes.erase(0, kUtf8Mark.size());
  return decode_unmarked(std::move(bytes)).text;
}

Result<std::string> read_text_file(const std::filesystem::path& path) {
  VELK_TRY_ASSIGN(bytes, read_whole_file(path));
  return decode_text_bytes(std::move(bytes));
}

}  // namespace velk
