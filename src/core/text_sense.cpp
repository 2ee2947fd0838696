#include "core/text_sense.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <unordered_map>

#include "core/text_rules.h"

namespace velk {

namespace {

enum class Script : uint8_t { None, Latin, Greek, Cyrillic, Hebrew, Arabic, Thai, Other };
enum class Case : uint8_t { None, Upper, Lower };

struct Kind {
  Script script = Script::None;  // None: not a letter
  Case letter_case = Case::None;
};

// Latin Extended-A pairs capitals and small letters by parity, with the run
// from U+0139 to U+0148 and from U+0179 to U+017E the other way round.
Case latin_a_case(char32_t c) {
  if (c == 0x0130 || c == 0x0178) return Case::Upper;
  if (c == 0x0131 || c == 0x0138 || c == 0x0149 || c == 0x017F) return Case::Lower;
  const bool odd_upper = (c >= 0x0139 && c <= 0x0148) || (c >= 0x0179 && c <= 0x017E);
  return ((c & 1) != 0) == odd_upper ? Case::Upper : Case::Lower;
}

Kind kind_of(char32_t c) {
  if (c < 0x80) {
    if (c >= 'A' && c <= 'Z') return {Script::Latin, Case::Upper};
    if (c >= 'a' && c <= 'z') return {Script::Latin, Case::Lower};
    return {};
  }
  if (c >= 0xC0 && c <= 0xFF && c != 0xD7 && c != 0xF7) return {Script::Latin, c <= 0xDE ? Case::Upper : Case::Lower};
  if (c >= 0x0100 && c <= 0x017F) return {Script::Latin, latin_a_case(c)};
  if (c >= 0x0180 && c <= 0x024F) {
    if (c >= 0x0218 && c <= 0x021B) return {Script::Latin, (c & 1) ? Case::Lower : Case::Upper};
    return {Script::Latin, Case::None};
  }
  if (c >= 0x1E00 && c <= 0x1EFF) return {Script::Latin, (c & 1) ? Case::Lower : Case::Upper};
  if (c >= 0x0386 && c <= 0x03FF && c != 0x0387) {
    if (c <= 0x038F || (c >= 0x0391 && c <= 0x03AB)) return {Script::Greek, Case::Upper};
    return {Script::Greek, Case::Lower};
  }
  if (c >= 0x0400 && c <= 0x052F) {
    if (c <= 0x042F) return {Script::Cyrillic, Case::Upper};
    if (c <= 0x045F) return {Script::Cyrillic, Case::Lower};
    return {Script::Cyrillic, (c & 1) ? Case::Lower : Case::Upper};
  }
  if (c >= 0x05D0 && c <= 0x05EA) return {Script::Hebrew, Case::None};
  if ((c >= 0x0620 && c <= 0x064A) || (c >= 0x0671 && c <= 0x06D3)) return {Script::Arabic, Case::None};
  if (c >= 0x0E01 && c <= 0x0E30) return {Script::Thai, Case::None};
  if ((c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7A3))
    return {Script::Other, Case::None};
  return {};
}

// Marks that sit on the letter before them: part of the word.
bool is_mark(char32_t c) {
  return (c >= 0x0300 && c <= 0x036F) || (c >= 0x0591 && c <= 0x05C7) || (c >= 0x064B && c <= 0x065F) ||
         (c >= 0x0E31 && c <= 0x0E3A) || (c >= 0x0E47 && c <= 0x0E4E);
}

// Punctuation people type beside words: quotes, dashes, the ellipsis,
// inverted marks, the middle dot, the degree and the euro signs.
bool is_typographic(char32_t c) {
  switch (c) {
    case 0xA0: case 0xA1: case 0xAB: case 0xB0: case 0xB4: case 0xB7: case 0xBB: case 0xBF:
    case 0x20AC: case 0x2039: case 0x203A: case 0x2032: case 0x2033: return true;
    default: return c >= 0x2010 && c <= 0x2027;
  }
}

// Signs no one types, which a code page's wrong reading is full of: the
// Mac's ligatures, spacing accents and mathematics among them.
bool is_rare_sign(char32_t c) {
  return c == 0xA4 || c == 0xA6 || c == 0xA8 || c == 0xAC || c == 0xAF || c == 0xB8 || c == 0xF7 ||
         (c >= 0x02B0 && c <= 0x02FF) || (c >= 0xFB00 && c <= 0xFB06) || (c >= 0x2200 && c <= 0x22FF) ||
         c == 0x25CA || c == 0x2126;
}

bool is_bad_control(char32_t c) {
  return (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v' && c != 0) ||
         (c >= 0x80 && c <= 0x9F) || c == 0xFFFD || (c >= 0xE000 && c <= 0xF8FF);
}

char32_t to_lower(char32_t c, Kind k) {
  if (k.letter_case != Case::Upper) return c;
  if (c >= 0xC0 && c <= 0xDE) return c + 0x20;
  if (c == 0x0130) return 'i';
  if (c == 0x0178) return 0xFF;
  if (c >= 0x0100 && c <= 0x024F) return c + 1;
  if (c >= 0x0391 && c <= 0x03AB) return c + 0x20;
  if (c == 0x0386) return 0x03AC;
  if (c >= 0x0388 && c <= 0x038A) return c + 0x25;
  if (c == 0x038C) return 0x03CC;
  if (c == 0x038E || c == 0x038F) return c + 0x3F;
  if (c >= 0x0400 && c <= 0x040F) return c + 0x50;
  if (c >= 0x0410 && c <= 0x042F) return c + 0x20;
  if (c >= 0x0460 && c <= 0x052F) return c + 1;
  return c;
}

// The letters beyond ASCII that the languages written in Latin and
// Cyrillic letters use (small letters). A text is mostly one language: a
// reading whose letters no one of them writes together is a wrong one.
constexpr std::array<std::u32string_view, 25> kLatinAlphabets = {
    U"àâæçéèêëîïôœùûüÿ",  // French
    U"äöüß",               // German
    U"áéíñóúü",            // Spanish
    U"áâãàçéêíóôõú",       // Portuguese
    U"àèéìíîòóùú",         // Italian
    U"àçèéíïòóúü",         // Catalan
    U"áéèëïóöü",           // Dutch
    U"æøåéóô",             // Danish and Norwegian
    U"åäöéšž",             // Swedish and Finnish
    U"áéíóúýþæöð",         // Icelandic
    U"æøáðíóúý",           // Faroese
    U"ąćęłńóśźż",          // Polish
    U"áčďéěíňóřšťúůýž",    // Czech
    U"áäčďéíĺľňóôŕšťúýž",  // Slovak
    U"áéíóöőúüű",          // Hungarian
    U"ăâîșțşţ",            // Romanian
    U"čćđšž",              // Croatian, Bosnian, Slovene
    U"çğıöşüâîû",          // Turkish
    U"ąčęėįšųūž",          // Lithuanian
    U"āčēģīķļņšūž",        // Latvian
    U"äöõüšž",             // Estonian
    U"ëç",                 // Albanian
    U"ŵŷâêîôûäëïöüáéíóúàèìòù",  // Welsh
    U"ĉĝĥĵŝŭ",             // Esperanto
    U"äöüéèàâêîôûç",       // Swiss and Luxembourgish
};
constexpr std::array<std::u32string_view, 6> kCyrillicAlphabets = {
    U"абвгдежзийклмнопрстуфхцчшщъыьэюяё",      // Russian
    U"абвгґдеєжзиіїйклмнопрстуфхцчшщьюя",      // Ukrainian
    U"абвгдеёжзійклмнопрстуўфхцчшыьэюя",       // Belarusian
    U"абвгдежзийклмнопрстуфхцчшщъьюя",         // Bulgarian
    U"абвгдђежзијклљмнњопрстћуфхцчџш",         // Serbian
    U"абвгдѓежзѕијклљмнњопрстќуфхцчџш",        // Macedonian
};

// Occurrences of letters outside the best-fitting alphabet of the list.
template <size_t N>
size_t outside_alphabet(const std::unordered_map<char32_t, size_t>& letters,
                        const std::array<std::u32string_view, N>& alphabets) {
  if (letters.empty()) return 0;
  size_t best = std::numeric_limits<size_t>::max();
  for (const auto alphabet : alphabets) {
    size_t out = 0;
    for (const auto& [c, n] : letters)
      if (alphabet.find(c) == std::u32string_view::npos) out += n;
    best = std::min(best, out);
  }
  return best;
}

}  // namespace

size_t text_faults(std::string_view utf8) {
  const std::u32string text = code_points(utf8);
  size_t faults = 0;
  std::unordered_map<char32_t, size_t> latin, cyrillic;
  Kind previous;  // the letter before, within the current word
  for (size_t i = 0; i < text.size(); ++i) {
    const char32_t c = text[i];
    if (c < 0x80 && c >= 0x20) {
      previous = kind_of(c);
      continue;
    }
    if (is_bad_control(c)) {
      // A C1 control is also where Windows-1252 keeps an undefined byte as
      // its number: a fault, but a light one.
      faults += c >= 0x80 && c <= 0x9F ? 1 : 3;
      previous = {};
      continue;
    }
    if (is_mark(c)) continue;
    const Kind k = kind_of(c);
    if (k.script == Script::None) {
      // A symbol against a letter: a letter the code page put elsewhere.
      if (is_rare_sign(c)) ++faults;
      if (!is_typographic(c) && !is_white_space(c)) {
        if (previous.script != Script::None) ++faults;
        if (i + 1 < text.size() && kind_of(text[i + 1]).script != Script::None) ++faults;
      }
      previous = {};
      continue;
    }
    if (previous.script != Script::None) {
      if (previous.script != k.script) faults += 3;
      else if (previous.letter_case == Case::Lower && k.letter_case == Case::Upper) ++faults;
    }
    // The letter after this one, when ASCII, is judged against it too.
    if (i + 1 < text.size() && text[i + 1] < 0x80) {
      const Kind next = kind_of(text[i + 1]);
      if (next.script != Script::None && next.script != k.script) faults += 3;
      else if (k.letter_case == Case::Lower && next.letter_case == Case::Upper) ++faults;
    }
    if (k.script == Script::Latin) ++latin[to_lower(c, k)];
    if (k.script == Script::Cyrillic) ++cyrillic[to_lower(c, k)];
    previous = k;
  }
  return faults + outside_alphabet(latin, kLatinAlphabets) + outside_alphabet(cyrillic, kCyrillicAlphabets);
}

size_t odd_characters(std::u32string_view text) {
  size_t odd = 0;
  for (char32_t c : text) {
    const bool readable =
        (c >= 0x20 && c < 0x7F) || c == '\t' || c == '\n' || c == '\r' || c == '\f' || (c >= 0xA0 && c <= 0x058F) ||
        (c >= 0x0590 && c <= 0x06FF) || (c >= 0x0900 && c <= 0x0E7F) || (c >= 0x10A0 && c <= 0x10FF) ||
        (c >= 0x1E00 && c <= 0x1FFF) || (c >= 0x2000 && c <= 0x27BF) || (c >= 0x3000 && c <= 0x9FFF) ||
        (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
        (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x1F300 && c <= 0x1FAFF) || (c >= 0x20000 && c <= 0x2FFFF);
    odd += !readable;
  }
  return odd;
}

size_t non_ascii_letters(std::string_view utf8) {
  size_t n = 0;
  for (char32_t c : code_points(utf8))
    if (c >= 0x80 && kind_of(c).script != Script::None) ++n;
  return n;
}

}  // namespace velk
