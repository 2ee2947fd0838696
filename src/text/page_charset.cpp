/*
 * Finds the character set a web page declares in the start of its text, reading it the way a
 * browser's first look does. `page_charset` tries an XML declaration first and otherwise hands the
 * text to `HeadScan`, which walks it left to right with a single cursor, skipping comments and
 * other tags whole and reading the attributes of each `<meta>`. Every label found, whether from a
 * charset attribute, a Content-Type value or the XML encoding, goes through `charset_for_label`.
 * That function trims and lowercases the label and maps it through `kLabels` to the name of the
 * set that reads it.
 */
#include "text/page_charset.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "core/text_rules.h"

namespace velk {

namespace {

// HTML's whitespace: vertical tab is not among these characters, so it counts as part of a word.
bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// ASCII-only lowercasing into a new string; the cast keeps bytes above 127 from reaching `tolower`
// as negative values.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The labels of the encodings browsers know, each with the set that reads
// it: Latin-1 and ASCII are read as Windows-1252, GBK as GB18030, Big5 with
// Hong Kong's characters, the Japanese and Korean sets as their Windows
// forms; the UTF-16 labels, declared in a page read as ASCII, mean UTF-8.
struct Labels {
  std::string_view set;
  std::string_view labels;  // space-separated
};
// Entries are searched in order and the first match wins, so a label must sit in only one list;
// UTF-8 takes two entries.
constexpr std::array<Labels, 35> kLabels = {{
    {"UTF-8", "unicode-1-1-utf-8 unicode11utf8 unicode20utf8 utf-8 utf8 x-unicode20utf8"},
    {"UTF-8",
     "csunicode iso-10646-ucs-2 ucs-2 unicode unicodefeff utf-16 utf-16le unicodefffe utf-16be"},
    {"IBM866", "866 cp866 csibm866 ibm866"},
    {"ISO-8859-2", "csisolatin2 iso-8859-2 iso-ir-101 iso8859-2 iso88592 iso_8859-2 iso_8859-2:1987 l2 latin2"},
    {"ISO-8859-3", "csisolatin3 iso-8859-3 iso-ir-109 iso8859-3 iso88593 iso_8859-3 iso_8859-3:1988 l3 latin3"},
    {"ISO-8859-4", "csisolatin4 iso-8859-4 iso-ir-110 iso8859-4 iso88594 iso_8859-4 iso_8859-4:1988 l4 latin4"},
    {"ISO-8859-5", "csisolatincyrillic cyrillic iso-8859-5 iso-ir-144 iso8859-5 iso88595 iso_8859-5 iso_8859-5:1988"},
    {"ISO-8859-6",
     "arabic asmo-708 csiso88596e csiso88596i csisolatinarabic ecma-114 iso-8859-6 iso-8859-6-e iso-8859-6-i "
     "iso-ir-127 iso8859-6 iso88596 iso_8859-6 iso_8859-6:1987"},
    {"ISO-8859-7",
     "csisolatingreek ecma-118 elot_928 greek greek8 iso-8859-7 iso-ir-126 iso8859-7 iso88597 iso_8859-7 "
     "iso_8859-7:1987 sun_eu_greek"},
    {"ISO-8859-8",
     "csiso88598e csisolatinhebrew hebrew iso-8859-8 iso-8859-8-e iso-ir-138 iso8859-8 iso88598 iso_8859-8 "
     "iso_8859-8:1988 visual csiso88598i iso-8859-8-i logical"},
    {"ISO-8859-10", "csisolatin6 iso-8859-10 iso-ir-157 iso8859-10 iso885910 l6 latin6"},
    {"ISO-8859-13", "iso-8859-13 iso8859-13 iso885913"},
    {"ISO-8859-14", "iso-8859-14 iso8859-14 iso885914"},
    {"ISO-8859-15", "csisolatin9 iso-8859-15 iso8859-15 iso885915 iso_8859-15 l9"},
    {"ISO-8859-16", "iso-8859-16"},
    {"KOI8-R", "cskoi8r koi koi8 koi8-r koi8_r"},
    {"KOI8-U", "koi8-ru koi8-u"},
    {"MACINTOSH", "csmacintosh mac macintosh x-mac-roman"},
    {"CP874", "dos-874 iso-8859-11 iso8859-11 iso885911 tis-620 windows-874"},
    {"WINDOWS-1250", "cp1250 windows-1250 x-cp1250"},
    {"WINDOWS-1251", "cp1251 windows-1251 x-cp1251"},
    {"WINDOWS-1252",
     "ansi_x3.4-1968 ascii cp1252 cp819 csisolatin1 ibm819 iso-8859-1 iso-ir-100 iso8859-1 iso88591 iso_8859-1 "
     "iso_8859-1:1987 l1 latin1 us-ascii windows-1252 x-cp1252"},
    {"WINDOWS-1253", "cp1253 windows-1253 x-cp1253"},
    {"WINDOWS-1254",
     "cp1254 csisolatin5 iso-8859-9 iso-ir-148 iso8859-9 iso88599 iso_8859-9 iso_8859-9:1989 l5 latin5 "
     "windows-1254 x-cp1254"},
    {"WINDOWS-1255", "cp1255 windows-1255 x-cp1255"},
    {"WINDOWS-1256", "cp1256 windows-1256 x-cp1256"},
    {"WINDOWS-1257", "cp1257 windows-1257 x-cp1257"},
    {"WINDOWS-1258", "cp1258 windows-1258 x-cp1258"},
    {"MAC-CYRILLIC", "x-mac-cyrillic x-mac-ukrainian"},
    {"GB18030", "chinese csgb2312 csiso58gb231280 gb2312 gb_2312 gb_2312-80 gbk iso-ir-58 x-gbk gb18030"},
    {"BIG5-HKSCS", "big5 big5-hkscs cn-big5 csbig5 x-x-big5"},
    {"EUC-JP-MS", "cseucpkdfmtjapanese euc-jp x-euc-jp"},
    {"ISO-2022-JP", "csiso2022jp iso-2022-jp"},
    {"CP932", "csshiftjis ms932 ms_kanji shift-jis shift_jis sjis windows-31j x-sjis"},
    {"CP949",
     "cseuckr csksc56011987 euc-kr iso-ir-149 korean ks_c_5601-1987 ks_c_5601-1989 ksc5601 ksc_5601 windows-949"},
}};

// Reads the tags of a page's head as a browser's first look does.
class HeadScan {
 public:
  // Keeps a view, not a copy: `head` must outlive the scan.
  explicit HeadScan(std::string_view head) : s_(head) {}

  std::optional<std::string> charset() {
    while (i_ < s_.size()) {
      // An unclosed comment hides everything after it, so the scan stops with no charset.
      if (s_.substr(i_).starts_with("<!--")) {
        const size_t end = s_.find("-->", i_ + 4);
        if (end == std::string_view::npos) return std::nullopt;
        i_ = end + 3;
      } else if (starts_tag("<meta")) {
        // The cursor passes the tag name; `meta_charset` then reads attributes up to and past the
        // closing '>'. A meta naming no charset lets the scan go on after it.
        i_ += 5;
        if (auto set = meta_charset()) return set;
      } else if (s_[i_] == '<' && i_ + 1 < s_.size() &&
                 (std::isalpha(static_cast<unsigned char>(s_[i_ + 1])) ||
                  (s_[i_ + 1] == '/' && i_ + 2 < s_.size() && std::isalpha(static_cast<unsigned char>(s_[i_ + 2]))))) {
        // Another tag: its attributes may hold any text, even "<meta".
        while (i_ < s_.size() && !space(s_[i_]) && s_[i_] != '>') ++i_;
        // Reads and drops attributes until the tag's '>', so quoted text such as `title="<meta
        // charset=x>"` is never scanned as a tag.
        while (attribute()) {
        }
      } else if (s_.substr(i_).starts_with("<!") || s_.substr(i_).starts_with("</") ||
                 s_.substr(i_).starts_with("<?")) {
        // Doctypes, processing instructions and odd end tags are skipped to the first '>'; with
        // none left, nothing later can be a tag.
        const size_t end = s_.find('>', i_);
        if (end == std::string_view::npos) return std::nullopt;
        i_ = end + 1;
      } else {
        // Text between tags is stepped over one byte at a time.
        ++i_;
      }
    }
    return std::nullopt;
  }

 private:
  bool starts_tag(std::string_view name) const {
    // Case-insensitive, and "<meta" must be followed by a space or '/'; "<metadata" or a bare
    // "<meta>" does not count.
    if (!lower(s_.substr(i_, name.size())).starts_with(name)) return false;
    const size_t after = i_ + name.size();
    return after < s_.size() && (space(s_[after]) || s_[after] == '/');
  }

  // The next attribute of the tag, into name_ and value_ (lower case for
  // the name); false at the tag's end.
  bool attribute() {
    while (i_ < s_.size() && (space(s_[i_]) || s_[i_] == '/')) ++i_;
    // Running off the end also ends the tag.
    if (i_ >= s_.size()) return false;
    if (s_[i_] == '>') {
      ++i_;
      return false;
    }
    const size_t name_start = i_;
    // The first byte always joins the name, so `=x` is read as the name "=x".
    ++i_;  // a name may begin with '='
    while (i_ < s_.size() && !space(s_[i_]) && s_[i_] != '=' && s_[i_] != '/' && s_[i_] != '>') ++i_;
    name_ = lower(s_.substr(name_start, i_ - name_start));
    value_.clear();
    while (i_ < s_.size() && space(s_[i_])) ++i_;
    // An attribute without '=' keeps an empty value, e.g. `charset>` gives name "charset", value
    // "".
    if (i_ >= s_.size() || s_[i_] != '=') return true;
    ++i_;
    while (i_ < s_.size() && space(s_[i_])) ++i_;
    if (i_ < s_.size() && (s_[i_] == '"' || s_[i_] == '\'')) {
      const char quote = s_[i_++];
      const size_t end = s_.find(quote, i_);
      // An unclosed quote takes the rest of the text as the value and moves the cursor to the end.
      value_ = s_.substr(i_, (end == std::string_view::npos ? s_.size() : end) - i_);
      i_ = end == std::string_view::npos ? s_.size() : end + 1;
    } else {
      const size_t start = i_;
      while (i_ < s_.size() && !space(s_[i_]) && s_[i_] != '>') ++i_;
      value_ = s_.substr(start, i_ - start);
    }
    return true;
  }

  // The charset a <meta> names, by its charset attribute or as the
  // Content-Type it stands for.
  std::optional<std::string> meta_charset() {
    std::optional<std::string> charset, from_content;
    bool content_type = false;
    while (attribute()) {
      // The first charset attribute with a known label is kept; one with an unknown label leaves
      // room for a later one.
      if (name_ == "charset" && !charset) charset = charset_for_label(value_);
      else if (name_ == "http-equiv") content_type = lower(value_) == "content-type";
      else if (name_ == "content" && !from_content) from_content = content_charset(value_);
    }
    // A charset attribute wins over a content value wherever either stands in the tag. `<meta
    // content="text/html; charset=gbk" charset="utf-8">` gives UTF-8.
    if (charset) return charset;
    if (content_type && from_content) return from_content;
    return std::nullopt;
  }

  // "text/html; charset=koi8-r" names KOI8-R.
  static std::optional<std::string> content_charset(std::string_view content) {
    const std::string low = lower(content);
    // The value is lowercased first, so "CharSet" matches too.
    for (size_t at = 0; (at = low.find("charset", at)) != std::string::npos;) {
      size_t i = at + 7;
      while (i < low.size() && space(low[i])) ++i;
      at = i;
      // A "charset" not followed by '=' is passed over and the search goes on from there. In
      // "charsetx; charset=big5", BIG5-HKSCS is found.
      if (i >= low.size() || low[i] != '=') continue;
      ++i;
      while (i < low.size() && space(low[i])) ++i;
      if (i < low.size() && (low[i] == '"' || low[i] == '\'')) {
        const char quote = low[i++];
        const size_t end = low.find(quote, i);
        // An unclosed quote names nothing.
        if (end == std::string::npos) return std::nullopt;
        return charset_for_label(std::string_view(low).substr(i, end - i));
      }
      size_t end = i;
      while (end < low.size() && !space(low[end]) && low[end] != ';') ++end;
      // An unquoted label runs to a space or ';': "charset=koi8-r; x" gives "koi8-r".
      return charset_for_label(std::string_view(low).substr(i, end - i));
    }
    return std::nullopt;
  }

  // The cursor `i_` only moves forward over `s_`. `name_` and `value_` hold the attribute read
  // last.
  std::string_view s_;
  size_t i_ = 0;
  std::string name_, value_;
};

}  // namespace

// Leading and trailing HTML whitespace is trimmed and case is ignored: " Latin1 " gives
// WINDOWS-1252. An empty or unknown label gives nothing.
std::optional<std::string> charset_for_label(std::string_view label) {
  while (!label.empty() && space(label.front())) label.remove_prefix(1);
  while (!label.empty() && space(label.back())) label.remove_suffix(1);
  if (label.empty()) return std::nullopt;
  const std::string name = lower(label);
  for (const auto& l : kLabels)
    if (in_word_list(l.labels, name)) return std::string(l.set);
  return std::nullopt;
}

std::optional<std::string> page_charset(std::string_view head) {
  // An XML declaration names the encoding of the whole file.
  if (head.starts_with("<?xml")) {
    // Only the declaration is searched, up to "?>", or the whole text when "?>" is missing. The
    // match is case-sensitive on "<?xml".
    const std::string low = lower(head.substr(0, head.find("?>")));
    // The leading space keeps a name that merely ends in "encoding" from matching.
    if (const size_t at = low.find(" encoding"); at != std::string::npos) {
      size_t i = at + 9;
      while (i < low.size() && space(low[i])) ++i;
      if (i < low.size() && low[i] == '=') {
        ++i;
        while (i < low.size() && space(low[i])) ++i;
        if (i < low.size() && (low[i] == '"' || low[i] == '\'')) {
          const char quote = low[i++];
          const size_t end = low.find(quote, i);
          // Only a quoted, known label is used. `encoding="ISO-8859-2"` gives ISO-8859-2. An
          // unknown or unquoted one falls through to the meta scan below.
          if (end != std::string::npos)
            if (auto set = charset_for_label(std::string_view(low).substr(i, end - i))) return set;
        }
      }
    }
  }
  return HeadScan(head).charset();
}

}  // namespace velk
