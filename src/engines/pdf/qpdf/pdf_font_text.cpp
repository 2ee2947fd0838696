/*
 * Turns the character codes of a PDF font's shown strings into Unicode text, and back again for
 * simple fonts. The FontText constructor reads the font dictionary once. A simple font gets a
 * 256-entry table built from a base encoding, with /Differences resolved by glyph name. Any font
 * gets the /ToUnicode map and its code space ranges parsed from the stream. read splits a string
 * into codes by those ranges and looks each one up in the map first and the encoding table second;
 * reads_nothing and codes_for answer from the same tables, so every query comes after
 * construction.
 */
#include "engines/pdf/qpdf/pdf_font_text.h"

#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDFTokenizer.hh>
#include <qpdf/QUtil.hh>

#include <algorithm>
#include <cctype>
#include <exception>
#include <memory>
#include <utility>

#include "core/text_rules.h"

namespace velk {

namespace {

using Handle = QPDFObjectHandle;

// Glyph names of the Latin fonts' encodings and their letters.
constexpr std::pair<std::string_view, char32_t> kGlyphs[] = {
    {"AE", 0x00C6},
    {"Aacute", 0x00C1},
    {"Abreve", 0x0102},
    {"Acircumflex", 0x00C2},
    {"Adieresis", 0x00C4},
    {"Agrave", 0x00C0},
    {"Amacron", 0x0100},
    {"Aogonek", 0x0104},
    {"Aring", 0x00C5},
    {"Atilde", 0x00C3},
    {"Cacute", 0x0106},
    {"Ccaron", 0x010C},
    {"Ccedilla", 0x00C7},
    {"Ccircumflex", 0x0108},
    {"Cdotaccent", 0x010A},
    {"Dcaron", 0x010E},
    {"Dcroat", 0x0110},
    {"Eacute", 0x00C9},
    {"Ebreve", 0x0114},
    {"Ecaron", 0x011A},
    {"Ecircumflex", 0x00CA},
    {"Edieresis", 0x00CB},
    {"Edotaccent", 0x0116},
    {"Egrave", 0x00C8},
    {"Emacron", 0x0112},
    {"Eng", 0x014A},
    {"Eogonek", 0x0118},
    {"Eth", 0x00D0},
    {"Euro", 0x20AC},
    {"Gbreve", 0x011E},
    {"Gcedilla", 0x0122},
    {"Gcircumflex", 0x011C},
    {"Gdotaccent", 0x0120},
    {"Hbar", 0x0126},
    {"Hcircumflex", 0x0124},
    {"IJ", 0x0132},
    {"Iacute", 0x00CD},
    {"Ibreve", 0x012C},
    {"Icircumflex", 0x00CE},
    {"Idieresis", 0x00CF},
    {"Idotaccent", 0x0130},
    {"Igrave", 0x00CC},
    {"Imacron", 0x012A},
    {"Iogonek", 0x012E},
    {"Itilde", 0x0128},
    {"Jcircumflex", 0x0134},
    {"Kcedilla", 0x0136},
    {"Lacute", 0x0139},
    {"Lcaron", 0x013D},
    {"Lcedilla", 0x013B},
    {"Ldot", 0x013F},
    {"Lslash", 0x0141},
    {"Nacute", 0x0143},
    {"Ncaron", 0x0147},
    {"Ncedilla", 0x0145},
    {"Ntilde", 0x00D1},
    {"OE", 0x0152},
    {"Oacute", 0x00D3},
    {"Obreve", 0x014E},
    {"Ocircumflex", 0x00D4},
    {"Odieresis", 0x00D6},
    {"Ograve", 0x00D2},
    {"Ohungarumlaut", 0x0150},
    {"Omacron", 0x014C},
    {"Oslash", 0x00D8},
    {"Otilde", 0x00D5},
    {"Racute", 0x0154},
    {"Rcaron", 0x0158},
    {"Rcedilla", 0x0156},
    {"Sacute", 0x015A},
    {"Scaron", 0x0160},
    {"Scedilla", 0x015E},
    {"Scircumflex", 0x015C},
    {"Tbar", 0x0166},
    {"Tcaron", 0x0164},
    {"Tcedilla", 0x0162},
    {"Thorn", 0x00DE},
    {"Uacute", 0x00DA},
    {"Ubreve", 0x016C},
    {"Ucircumflex", 0x00DB},
    {"Udieresis", 0x00DC},
    {"Ugrave", 0x00D9},
    {"Uhungarumlaut", 0x0170},
    {"Umacron", 0x016A},
    {"Uogonek", 0x0172},
    {"Uring", 0x016E},
    {"Utilde", 0x0168},
    {"Wcircumflex", 0x0174},
    {"Yacute", 0x00DD},
    {"Ycircumflex", 0x0176},
    {"Ydieresis", 0x0178},
    {"Zacute", 0x0179},
    {"Zcaron", 0x017D},
    {"Zdotaccent", 0x017B},
    {"aacute", 0x00E1},
    {"abreve", 0x0103},
    {"acircumflex", 0x00E2},
    {"acute", 0x00B4},
    {"adieresis", 0x00E4},
    {"ae", 0x00E6},
    {"agrave", 0x00E0},
    {"amacron", 0x0101},
    {"ampersand", 0x0026},
    {"aogonek", 0x0105},
    {"aring", 0x00E5},
    {"asciicircum", 0x005E},
    {"asciitilde", 0x007E},
    {"asterisk", 0x002A},
    {"at", 0x0040},
    {"atilde", 0x00E3},
    {"backslash", 0x005C},
    {"bar", 0x007C},
    {"braceleft", 0x007B},
    {"braceright", 0x007D},
    {"bracketleft", 0x005B},
    {"bracketright", 0x005D},
    {"breve", 0x02D8},
    {"brokenbar", 0x00A6},
    {"bullet", 0x2022},
    {"cacute", 0x0107},
    {"caron", 0x02C7},
    {"ccaron", 0x010D},
    {"ccedilla", 0x00E7},
    {"ccircumflex", 0x0109},
    {"cdotaccent", 0x010B},
    {"cedilla", 0x00B8},
    {"cent", 0x00A2},
    {"circumflex", 0x02C6},
    {"colon", 0x003A},
    {"comma", 0x002C},
    {"copyright", 0x00A9},
    {"currency", 0x00A4},
    {"dagger", 0x2020},
    {"daggerdbl", 0x2021},
    {"dcaron", 0x010F},
    {"dcroat", 0x0111},
    {"degree", 0x00B0},
    {"dieresis", 0x00A8},
    {"divide", 0x00F7},
    {"dollar", 0x0024},
    {"dotaccent", 0x02D9},
    {"dotlessi", 0x0131},
    {"eacute", 0x00E9},
    {"ebreve", 0x0115},
    {"ecaron", 0x011B},
    {"ecircumflex", 0x00EA},
    {"edieresis", 0x00EB},
    {"edotaccent", 0x0117},
    {"egrave", 0x00E8},
    {"eight", 0x0038},
    {"ellipsis", 0x2026},
    {"emacron", 0x0113},
    {"emdash", 0x2014},
    {"endash", 0x2013},
    {"eng", 0x014B},
    {"eogonek", 0x0119},
    {"equal", 0x003D},
    {"eth", 0x00F0},
    {"exclam", 0x0021},
    {"exclamdown", 0x00A1},
    {"five", 0x0035},
    {"florin", 0x0192},
    {"four", 0x0034},
    {"fraction", 0x2044},
    {"gbreve", 0x011F},
    {"gcedilla", 0x0123},
    {"gcircumflex", 0x011D},
    {"gdotaccent", 0x0121},
    {"germandbls", 0x00DF},
    {"grave", 0x0060},
    {"greater", 0x003E},
    {"guillemotleft", 0x00AB},
    {"guillemotright", 0x00BB},
    {"guilsinglleft", 0x2039},
    {"guilsinglright", 0x203A},
    {"hbar", 0x0127},
    {"hcircumflex", 0x0125},
    {"hungarumlaut", 0x02DD},
    {"hyphen", 0x002D},
    {"iacute", 0x00ED},
    {"ibreve", 0x012D},
    {"icircumflex", 0x00EE},
    {"idieresis", 0x00EF},
    {"igrave", 0x00EC},
    {"ij", 0x0133},
    {"imacron", 0x012B},
    {"iogonek", 0x012F},
    {"itilde", 0x0129},
    {"jcircumflex", 0x0135},
    {"kcedilla", 0x0137},
    {"kgreenlandic", 0x0138},
    {"lacute", 0x013A},
    {"lcaron", 0x013E},
    {"lcedilla", 0x013C},
    {"ldot", 0x0140},
    {"less", 0x003C},
    {"logicalnot", 0x00AC},
    {"longs", 0x017F},
    {"lslash", 0x0142},
    {"macron", 0x00AF},
    {"minus", 0x2212},
    {"mu", 0x00B5},
    {"multiply", 0x00D7},
    {"nacute", 0x0144},
    {"napostrophe", 0x0149},
    {"nbspace", 0x00A0},
    {"ncaron", 0x0148},
    {"ncedilla", 0x0146},
    {"nine", 0x0039},
    {"ntilde", 0x00F1},
    {"numbersign", 0x0023},
    {"oacute", 0x00F3},
    {"obreve", 0x014F},
    {"ocircumflex", 0x00F4},
    {"odieresis", 0x00F6},
    {"oe", 0x0153},
    {"ogonek", 0x02DB},
    {"ograve", 0x00F2},
    {"ohungarumlaut", 0x0151},
    {"omacron", 0x014D},
    {"one", 0x0031},
    {"onehalf", 0x00BD},
    {"onequarter", 0x00BC},
    {"onesuperior", 0x00B9},
    {"ordfeminine", 0x00AA},
    {"ordmasculine", 0x00BA},
    {"oslash", 0x00F8},
    {"otilde", 0x00F5},
    {"paragraph", 0x00B6},
    {"parenleft", 0x0028},
    {"parenright", 0x0029},
    {"percent", 0x0025},
    {"period", 0x002E},
    {"periodcentered", 0x00B7},
    {"perthousand", 0x2030},
    {"plus", 0x002B},
    {"plusminus", 0x00B1},
    {"question", 0x003F},
    {"questiondown", 0x00BF},
    {"quotedbl", 0x0022},
    {"quotedblbase", 0x201E},
    {"quotedblleft", 0x201C},
    {"quotedblright", 0x201D},
    {"quoteleft", 0x2018},
    {"quoteright", 0x2019},
    {"quotesinglbase", 0x201A},
    {"quotesingle", 0x0027},
    {"racute", 0x0155},
    {"rcaron", 0x0159},
    {"rcedilla", 0x0157},
    {"registered", 0x00AE},
    {"ring", 0x02DA},
    {"sacute", 0x015B},
    {"scaron", 0x0161},
    {"scedilla", 0x015F},
    {"scircumflex", 0x015D},
    {"section", 0x00A7},
    {"semicolon", 0x003B},
    {"seven", 0x0037},
    {"sfthyphen", 0x00AD},
    {"six", 0x0036},
    {"slash", 0x002F},
    {"space", 0x0020},
    {"sterling", 0x00A3},
    {"tbar", 0x0167},
    {"tcaron", 0x0165},
    {"tcedilla", 0x0163},
    {"thorn", 0x00FE},
    {"three", 0x0033},
    {"threequarters", 0x00BE},
    {"threesuperior", 0x00B3},
    {"tilde", 0x02DC},
    {"trademark", 0x2122},
    {"two", 0x0032},
    {"twosuperior", 0x00B2},
    {"uacute", 0x00FA},
    {"ubreve", 0x016D},
    {"ucircumflex", 0x00FB},
    {"udieresis", 0x00FC},
    {"ugrave", 0x00F9},
    {"uhungarumlaut", 0x0171},
    {"umacron", 0x016B},
    {"underscore", 0x005F},
    {"uni00A0", 0x00A0},
    {"uogonek", 0x0173},
    {"uring", 0x016F},
    {"utilde", 0x0169},
    {"wcircumflex", 0x0175},
    {"yacute", 0x00FD},
    {"ycircumflex", 0x0177},
    {"ydieresis", 0x00FF},
    {"yen", 0x00A5},
    {"zacute", 0x017A},
    {"zcaron", 0x017E},
    {"zdotaccent", 0x017C},
    {"zero", 0x0030},
};

// StandardEncoding where it differs from ASCII.
constexpr std::pair<uint8_t, std::string_view> kStandard[] = {
    {0x27, "quoteright"}, {0x60, "quoteleft"}, {0xA1, "exclamdown"}, {0xA2, "cent"}, {0xA3, "sterling"},
    {0xA4, "fraction"}, {0xA5, "yen"}, {0xA6, "florin"}, {0xA7, "section"}, {0xA8, "currency"},
    {0xA9, "quotesingle"}, {0xAA, "quotedblleft"}, {0xAB, "guillemotleft"}, {0xAC, "guilsinglleft"},
    {0xAD, "guilsinglright"}, {0xAE, "fi"}, {0xAF, "fl"}, {0xB1, "endash"}, {0xB2, "dagger"}, {0xB3, "daggerdbl"},
    {0xB4, "periodcentered"}, {0xB6, "paragraph"}, {0xB7, "bullet"}, {0xB8, "quotesinglbase"},
    {0xB9, "quotedblbase"}, {0xBA, "quotedblright"}, {0xBB, "guillemotright"}, {0xBC, "ellipsis"},
    {0xBD, "perthousand"}, {0xBF, "questiondown"}, {0xC1, "grave"}, {0xC2, "acute"}, {0xC3, "circumflex"},
    {0xC4, "tilde"}, {0xC5, "macron"}, {0xC6, "breve"}, {0xC7, "dotaccent"}, {0xC8, "dieresis"}, {0xCA, "ring"},
    {0xCB, "cedilla"}, {0xCD, "hungarumlaut"}, {0xCE, "ogonek"}, {0xCF, "caron"}, {0xD0, "emdash"}, {0xE1, "AE"},
    {0xE3, "ordfeminine"}, {0xE8, "Lslash"}, {0xE9, "Oslash"}, {0xEA, "OE"}, {0xEB, "ordmasculine"}, {0xF1, "ae"},
    {0xF5, "dotlessi"}, {0xF8, "lslash"}, {0xF9, "oslash"}, {0xFA, "oe"}, {0xFB, "germandbls"}};

// Parses one to six uppercase hexadecimal digits. An empty string, a longer one or any other
// character gives 0, and callers treat 0 as failure, so a name that spells zero is never read.
char32_t hex_value(std::string_view hex) {
  if (hex.empty() || hex.size() > 6) return 0;
  char32_t v = 0;
  for (char c : hex) {
    const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (d < 0) return 0;
    // Six digits at most keep the value below 2^24, so it cannot overflow char32_t.
    v = v * 16 + char32_t(d);
  }
  return v;
}

// Reads one glyph name that has no '_' or '.' parts. It may be a lone ASCII letter, a ligature
// name spelled out letter by letter, a name in kGlyphs, or a uni/u hexadecimal form; anything else
// gives empty.
std::u32string single_glyph(std::string_view name) {
  // Single letters are not in kGlyphs, so "a" or "Z" stand for themselves; a lone digit or other
  // symbol falls through to the table lookup.
  if (name.size() == 1 && std::isalpha(static_cast<unsigned char>(name[0]))) return std::u32string(1, char32_t(name[0]));
  // Ligatures read as their separate letters, so "ffi" gives the three characters f, f, i and not
  // one ligature code point.
  if (name == "fi" || name == "fl" || name == "ff" || name == "ffi" || name == "ffl") return std::u32string(name.begin(), name.end());
  const auto* end = std::end(kGlyphs);
  // Binary search by name. It works only while kGlyphs stays sorted in byte order, with uppercase
  // names before lowercase; an entry added out of order can hide others.
  const auto* at = std::lower_bound(std::begin(kGlyphs), end, name, [](const auto& g, std::string_view n) { return g.first < n; });
  if (at != end && at->first == name) return std::u32string(1, at->second);
  // uniXXXX (one or more), uXXXX to uXXXXXX.
  if (name.size() >= 7 && name.substr(0, 3) == "uni" && (name.size() - 3) % 4 == 0) {
    // Each group of four hex digits is one code point, e.g. "uni00410042" reads as "AB". A group
    // that fails or is zero rejects the whole name.
    std::u32string out;
    for (size_t i = 3; i < name.size(); i += 4)
      if (char32_t c = hex_value(name.substr(i, 4))) out += c; else return {};
    return out;
  }
  // "u" plus four to six hex digits is one code point, e.g. "u1F600" gives U+1F600; values above
  // U+10FFFF, the top of Unicode, are rejected.
  if (name.size() >= 5 && name.size() <= 7 && name[0] == 'u')
    if (char32_t c = hex_value(name.substr(1)); c && c <= 0x10FFFF) return std::u32string(1, c);
  return {};
}

// Code points of UTF-16BE bytes.
std::u32string utf16be_text(std::string_view bytes) {
  std::u32string out;
  // Each pair of bytes is one big-endian UTF-16 unit; a trailing odd byte is dropped.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    char32_t c = char32_t(uint8_t(bytes[i]) << 8 | uint8_t(bytes[i + 1]));
    // A high surrogate followed by a low one joins into one code point: D83D DE00 gives 0x10000 +
    // (0x3D << 10) + 0x200 = U+1F600. An unpaired surrogate is kept as its own unit.
    if (c >= 0xD800 && c < 0xDC00 && i + 3 < bytes.size()) {
      const char32_t low = char32_t(uint8_t(bytes[i + 2]) << 8 | uint8_t(bytes[i + 3]));
      if (low >= 0xDC00 && low < 0xE000) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    out += c;
  }
  return out;
}

// Reads the bytes as one big-endian number, e.g. "\x01\x02" is 0x0102. Callers pass at most four
// bytes, so the value fits.
uint32_t code_value(std::string_view bytes) {
  uint32_t v = 0;
  for (char c : bytes) v = v << 8 | uint8_t(c);
  return v;
}

// The text of each byte in a named encoding.
std::array<std::u32string, 256> named_encoding(std::string_view name) {
  // Each byte is converted on its own through qpdf's tables. Any name other than the three
  // matched, including the empty name used for a null font, reads as PDFDocEncoding.
  std::array<std::u32string, 256> out;
  for (int b = 0; b < 256; ++b) {
    const std::string byte(1, char(b));
    std::string utf8;
    // StandardEncoding starts from printable ASCII only; its other codes come from kStandard after
    // the loop.
    if (name == "/WinAnsiEncoding") utf8 = QUtil::win_ansi_to_utf8(byte);
    else if (name == "/MacRomanEncoding") utf8 = QUtil::mac_roman_to_utf8(byte);
    else if (name == "/StandardEncoding") utf8 = b >= 0x20 && b < 0x7F ? byte : std::string();
    else utf8 = QUtil::pdf_doc_to_utf8(byte);
    out[size_t(b)] = code_points(utf8);
    // A byte that the converter turns into U+FFFD, the replacement character, is left empty so it
    // reads as unknown.
    if (out[size_t(b)] == U"\uFFFD") out[size_t(b)].clear();
  }
  // kStandard entries are applied after the loop, so they replace the ASCII readings where both
  // exist; names such as "fi" read as two letters through single_glyph.
  if (name == "/StandardEncoding")
    for (const auto& [code, glyph] : kStandard) out[code] = single_glyph(glyph);
  return out;
}

// Reads a /ToUnicode map's code space and its characters.
void read_cmap(const std::string& data, std::map<uint32_t, std::u32string>& unicode,
               std::vector<std::array<uint32_t, 3>>& spaces) {
  // The stream is read as PostScript-style tokens. Only the codespacerange, bfchar and bfrange
  // sections set a state, so every other section is skipped.
  auto input = std::make_shared<BufferInputSource>("ToUnicode", data);
  QPDFTokenizer tokenizer;
  tokenizer.allowEOF();
  enum class In { None, Space, Char, Range } in = In::None;
  std::vector<QPDFTokenizer::Token> operands;
  std::vector<std::string> array;
  bool in_array = false;
  // The token cap bounds a malformed stream that never reaches its end. End of file or a bad token
  // also stops reading, and what was read so far is kept.
  for (size_t guard = 0; guard < 2'000'000; ++guard) {
    auto token = tokenizer.readToken(input, "ToUnicode", true);
    const auto type = token.getType();
    if (type == QPDFTokenizer::tt_eof || type == QPDFTokenizer::tt_bad) break;
    // Any word drops the pending operands. A word starting with "end" closes the section; other
    // words leave the section unchanged.
    if (type == QPDFTokenizer::tt_word) {
      const std::string& w = token.getValue();
      operands.clear();
      if (w == "begincodespacerange") in = In::Space;
      else if (w == "beginbfchar") in = In::Char;
      else if (w == "beginbfrange") in = In::Range;
      else if (w.rfind("end", 0) == 0) in = In::None;
      continue;
    }
    if (in == In::None) continue;
    // An array holds the destinations of one bfrange entry; its strings go to `array`, not to the
    // operands.
    if (type == QPDFTokenizer::tt_array_open) {
      in_array = true;
      array.clear();
      continue;
    }
    if (in_array && type == QPDFTokenizer::tt_string) {
      array.push_back(token.getValue());
      continue;
    }
    // Numbers, names and other tokens are skipped, so only strings and the closing bracket count
    // as operands.
    if (type != QPDFTokenizer::tt_string && type != QPDFTokenizer::tt_array_close) continue;
    operands.push_back(token);
    // A code space is two strings of the same length, one to four bytes long. It is stored as
    // length, low, high for code_length.
    if (in == In::Space && operands.size() == 2) {
      const std::string lo = operands[0].getValue(), hi = operands[1].getValue();
      if (!lo.empty() && lo.size() == hi.size() && lo.size() <= 4)
        spaces.push_back({uint32_t(lo.size()), code_value(lo), code_value(hi)});
      operands.clear();
    } else if (in == In::Char && operands.size() == 2) {
      const std::string code = operands[0].getValue();
      // A later entry for the same code replaces an earlier one; the destination is read as
      // UTF-16BE.
      if (!code.empty() && code.size() <= 4) unicode[code_value(code)] = utf16be_text(operands[1].getValue());
      operands.clear();
    } else if (in == In::Range && operands.size() == 3) {
      const std::string lo = operands[0].getValue(), hi = operands[1].getValue();
      const uint32_t first = code_value(lo), last = code_value(hi);
      // A range is kept only when it is ordered, its codes are one to four bytes and it spans
      // fewer than 65536 codes, which bounds the work for one entry.
      if (!lo.empty() && lo.size() <= 4 && first <= last && last - first < 65536) {
        if (operands[2].getType() == QPDFTokenizer::tt_array_close) {
          // With an array, the codes take its strings in order until either the codes or the
          // strings run out.
          for (uint32_t c = first; c <= last && c - first < array.size(); ++c) unicode[c] = utf16be_text(array[c - first]);
        } else {
          std::u32string text = utf16be_text(operands[2].getValue());
          // Without an array, each code gets the text with its last character raised by one per
          // step: <0041> <0043> <0061> maps 0x41, 0x42 and 0x43 to "a", "b" and "c".
          for (uint32_t c = first; c <= last && !text.empty(); ++c) {
            unicode[c] = text;
            ++text.back();
          }
        }
      }
      in_array = false;
      operands.clear();
    }
    // A closing bracket also ends the array when it does not complete a bfrange entry.
    if (type == QPDFTokenizer::tt_array_close) in_array = false;
  }
}

}  // namespace

// Reads a full glyph name. Everything from the first '.' on is dropped, then each '_' part must be
// a known single glyph: "f_i" gives "fi" and "a.sc" gives "a". One unknown or empty part makes the
// whole result empty, and ".notdef" is empty.
std::u32string glyph_name_text(std::string_view name) {
  name = name.substr(0, name.find('.'));
  if (name.empty()) return {};
  std::u32string out;
  // Running while start <= size lets a trailing '_' produce an empty last part, which rejects the
  // name.
  for (size_t start = 0; start <= name.size();) {
    const size_t end = std::min(name.find('_', start), name.size());
    std::u32string part = single_glyph(name.substr(start, end - start));
    if (part.empty()) return {};
    out += part;
    start = end + 1;
  }
  return out;
}

FontText::FontText(Handle font) {
  // An exception from qpdf leaves the tables as far as they were filled.
  try {
    // A non-dictionary reads every byte through PDFDocEncoding and has no map.
    if (!font.isDictionary()) {
      simple_ = named_encoding("");
      return;
    }
    composite_ = font.getKey("/Subtype").isNameAndEquals("/Type0");
    if (!composite_) {
      Handle enc = font.getKey("/Encoding");
      const bool symbolic_base = font.getKey("/BaseFont").isName() &&
                                 (font.getKey("/BaseFont").getName().find("Symbol") != std::string::npos ||
                                  font.getKey("/BaseFont").getName().find("Dingbats") != std::string::npos);
      // The base encoding defaults to WinAnsi for TrueType fonts and to Standard otherwise. A name
      // in /Encoding, or a dictionary's /BaseEncoding, replaces it.
      std::string base = font.getKey("/Subtype").isNameAndEquals("/TrueType") ? "/WinAnsiEncoding" : "/StandardEncoding";
      if (enc.isName()) base = enc.getName();
      else if (enc.isDictionary() && enc.getKey("/BaseEncoding").isName()) base = enc.getKey("/BaseEncoding").getName();
      // A Symbol or Dingbats base font with no /Encoding entry gets no base table, so its codes
      // stay empty unless /Differences names them.
      if (!symbolic_base || enc.isName() || enc.isDictionary()) simple_ = named_encoding(base);
      Handle diffs = enc.isDictionary() ? enc.getKey("/Differences") : Handle::newNull();
      // Only the names read a Type 3 font's glyphs, or a font without its
      // program; an embedded program may give letters by its own tables.
      Handle descriptor = font.getKey("/FontDescriptor");
      const bool embedded = descriptor.isDictionary() && (descriptor.hasKey("/FontFile") ||
                                                          descriptor.hasKey("/FontFile2") || descriptor.hasKey("/FontFile3"));
      const bool names_only = font.getKey("/Subtype").isNameAndEquals("/Type3") || !embedded;
      // code counts on from each integer in /Differences, so [10 /a /b] names codes 10 and 11.
      // Names at codes outside 0..255 are skipped without advancing the count.
      long long code = 0;
      for (int i = 0; diffs.isArray() && i < diffs.getArrayNItems(); ++i) {
        Handle item = diffs.getArrayItem(i);
        if (item.isInteger()) {
          code = item.getIntValue();
        } else if (item.isName() && code >= 0 && code < 256) {
          // getName includes the leading '/', which is dropped here.
          const std::string name = item.getName().substr(1);
          simple_[size_t(code)] = glyph_name_text(name);
          // A code is nameless only when its name gives no text, is not .notdef, and the font is
          // Type 3 or has no embedded program; reads_nothing relies on this flag.
          nameless_[size_t(code)] = names_only && simple_[size_t(code)].empty() && name != ".notdef";
          ++code;
        }
      }
    }
    // The /ToUnicode stream is read for simple and composite fonts alike, and read consults it
    // before the encoding table.
    Handle map = font.getKey("/ToUnicode");
    if (map.isStream()) {
      auto buf = map.getStreamData(qpdf_dl_all);
      read_cmap(std::string(reinterpret_cast<const char*>(buf->getBuffer()), buf->getSize()), unicode_, spaces_);
    }
    // A composite font with a non-empty map stays readable. Without one, only a /Uni... encoding
    // name or a known /Ordering in the first descendant's /CIDSystemInfo keeps it from being
    // marked unreadable.
    if (composite_ && unicode_.empty()) {
      // Unicode code maps (UniJIS-UCS2-H...) and the registered Chinese,
      // Japanese and Korean collections read through their own tables.
      Handle enc = font.getKey("/Encoding");
      const bool unicode_codes = enc.isName() && enc.getName().rfind("/Uni", 0) == 0;
      Handle descendants = font.getKey("/DescendantFonts");
      Handle cid = descendants.isArray() && descendants.getArrayNItems() > 0 ? descendants.getArrayItem(0) : Handle::newNull();
      Handle info = cid.isDictionary() ? cid.getKey("/CIDSystemInfo") : Handle::newNull();
      Handle ordering = info.isDictionary() ? info.getKey("/Ordering") : Handle::newNull();
      const std::string collection = ordering.isString() ? ordering.getUTF8Value() : "";
      const bool known = collection == "Japan1" || collection == "GB1" || collection == "CNS1" ||
                         collection == "Korea1" || collection == "KR";
      unreadable_ = !unicode_codes && !known;
    }
  } catch (const std::exception&) {
    // What could be read stands.
  }
}

// An empty string never reads as nothing. A composite font answers with its font-wide flag; in a
// simple font every byte must be nameless and absent from the map.
bool FontText::reads_nothing(std::string_view codes) const {
  if (codes.empty()) return false;
  if (composite_) return unreadable_;
  return std::all_of(codes.begin(), codes.end(), [&](char c) {
    const auto code = uint8_t(c);
    // The map is keyed by the byte value here, which matches the one-byte codes of simple fonts.
    return nameless_[code] && !unicode_.contains(code);
  });
}

// The first code space in stored order that matches wins, skipping ranges longer than the bytes
// left. With no match, composite fonts take two bytes and simple fonts one. Example: with ranges
// {1, 0x00, 0x80} and {2, 0x8140, 0x9FFC}, bytes 81 40 form one two-byte code because 0x81 is past
// the first range.
size_t FontText::code_length(std::string_view codes, size_t at) const {
  for (const auto& [len, lo, hi] : spaces_) {
    if (at + len > codes.size()) continue;
    const uint32_t v = code_value(codes.substr(at, len));
    if (v >= lo && v <= hi) return len;
  }
  return composite_ ? 2 : 1;
}

std::vector<FontText::Char> FontText::read(std::string_view codes) const {
  std::vector<Char> out;
  for (size_t at = 0; at < codes.size();) {
    // The clamp keeps a two-byte default from running past a string of odd length, so a last lone
    // byte still forms a code.
    const size_t len = std::min(code_length(codes, at), codes.size() - at);
    const uint32_t code = code_value(codes.substr(at, len));
    // Lookup order is the map first, then the simple table by low byte, then empty text for a
    // composite code. Each Char keeps its byte offset for callers.
    if (auto u = unicode_.find(code); u != unicode_.end()) out.push_back({u->second, at});
    else if (!composite_) out.push_back({simple_[code & 0xFF], at});
    else out.push_back({{}, at});
    at += len;
  }
  return out;
}

// Reverse lookup for simple fonts only. For each character it takes the lowest code from 32 to 255
// whose reading is exactly that one character, so control codes and multi-character readings such
// as ligatures are never chosen. Empty text gives an empty string; any character without a code
// gives nullopt.
std::optional<std::string> FontText::codes_for(std::u32string_view text) const {
  if (composite_) return std::nullopt;
  std::string out;
  for (char32_t c : text) {
    int found = -1;
    for (int b = 32; b < 256 && found < 0; ++b) {
      auto u = unicode_.find(uint32_t(b));
      // The map reading overrides the encoding table, as in read, so a code is picked only for the
      // text it actually shows.
      const std::u32string& shown = u != unicode_.end() ? u->second : simple_[size_t(b)];
      if (shown.size() == 1 && shown[0] == c) found = b;
    }
    if (found < 0) return std::nullopt;
    out += char(found);
  }
  return out;
}

}  // namespace velk
