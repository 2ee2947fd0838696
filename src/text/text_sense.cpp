#include "text/text_sense.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <limits>
#include <set>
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
  if (c == 0x0192) return {};  // the florin sign, ƒ(x)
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
  // Hebrew letters and the Yiddish ligatures (double vav, vav yod, double yod).
  // Hebrew letters, the Yiddish ligatures, and the pointed letters that
  // Windows-1255's letters and points compose into.
  if ((c >= 0x05D0 && c <= 0x05EA) || (c >= 0x05F0 && c <= 0x05F2) || (c >= 0xFB1D && c <= 0xFB4F))
    return {Script::Hebrew, Case::None};
  if ((c >= 0x0620 && c <= 0x064A) || (c >= 0x0671 && c <= 0x06D3)) return {Script::Arabic, Case::None};
  // Thai consonants, the spacing vowels and the vowels written before the
  // consonant.
  if ((c >= 0x0E01 && c <= 0x0E30) || c == 0x0E32 || c == 0x0E33 || (c >= 0x0E40 && c <= 0x0E46))
    return {Script::Thai, Case::None};
  if ((c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7A3))
    return {Script::Other, Case::None};
  return {};
}

// Marks that sit on the letter before them: part of the word.
bool is_mark(char32_t c) {
  return (c >= 0x0300 && c <= 0x036F) || (c >= 0x0591 && c <= 0x05C7) || (c >= 0x064B && c <= 0x065F) ||
         c == 0x0E31 || (c >= 0x0E34 && c <= 0x0E3A) || (c >= 0x0E47 && c <= 0x0E4E);
}

Script mark_script(char32_t mark) {
  if (mark >= 0x0591 && mark <= 0x05C7) return Script::Hebrew;
  if (mark >= 0x064B && mark <= 0x065F) return Script::Arabic;
  return Script::Thai;
}

// Punctuation people type beside words: quotes, dashes, the ellipsis,
// inverted marks, the middle dot, the degree and the euro signs.
bool is_typographic(char32_t c) {
  switch (c) {
    case 0xA0: case 0xA1: case 0xAB: case 0xB0: case 0xB4: case 0xB7: case 0xBB: case 0xBF:
    case 0x20AC: case 0x2039: case 0x203A: case 0x2032: case 0x2033: return true;
    default:
      // and the ideographic ones: 。、「」 and the full-width forms.
      return (c >= 0x2010 && c <= 0x2027) || (c >= 0x3000 && c <= 0x303F) || (c >= 0xFF01 && c <= 0xFF65);
  }
}

// Dashes, which join words in English typography ("yes—no").
bool is_dash(char32_t c) { return c >= 0x2012 && c <= 0x2015; }

// Operators written between the letters of a formula.
bool is_operator(char32_t c) { return c == 0xF7 || c == 0xD7 || c == 0xB1; }

// Typographic marks that belong inside words: the apostrophe, hyphens, the
// no-break space and the middle dot.
bool joins_words(char32_t c) {
  return c == 0x2019 || c == 0x2010 || c == 0x2011 || c == 0xA0 || c == 0xB7 || c == 0x2032;
}

// Signs people write after a word or number: marks of trade, powers,
// ordinals, units ("Widget™", "m²", "Nº", "1ª", "20°", "5‰", "50¢").
bool follows_words(char32_t c) {
  switch (c) {
    case 0x2122: case 0xAE: case 0xA9: case 0xB2: case 0xB3: case 0xB9: case 0xBA: case 0xAA: case 0xB0:
    case 0x2030: case 0xA2: case 0x2020: case 0x2021: case 0x2022: case 0xA3: case 0xA5: case 0x20AC:
      return true;
    default: return false;
  }
}

// Signs people write before a word or number: units and prefixes
// ("µF", "©Acme", "€20", "£5", "§3", "ƒ(x)", "•item").
bool precedes_words(char32_t c) {
  switch (c) {
    case 0xB5: case 0xA9: case 0x20AC: case 0xA3: case 0xA5: case 0xA7: case 0xB6: case 0x0192: case 0x2022:
    case 0xA2: return true;
    default: return false;
  }
}

// Signs no one types, which a code page's wrong reading is full of: the
// Mac's ligatures, spacing accents (Greek ones too) and mathematics among
// them.
bool is_rare_sign(char32_t c) {
  return c == 0xA4 || c == 0xA6 || c == 0xA8 || c == 0xAC || c == 0xAF || c == 0xB8 ||
         (c >= 0x02B0 && c <= 0x02FF) || (c >= 0xFB00 && c <= 0xFB06) || (c >= 0x2200 && c <= 0x22FF) ||
         c == 0x25CA || c == 0x2126 || c == 0x037A || c == 0x0384 || c == 0x0385;
}

bool is_bad_control(char32_t c) {
  return (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v' && c != 0) ||
         (c >= 0x80 && c <= 0x9F) || c == 0xFFFD || (c >= 0xE000 && c <= 0xF8FF);
}

bool is_cyrillic_vowel(char32_t lower) {
  return std::u32string_view(U"аеёиоуыэюяіїє").find(lower) != std::u32string_view::npos;
}

bool is_cyrillic_vowel_or_sign(char32_t lower) {
  return is_cyrillic_vowel(lower) || lower == U'ь' || lower == U'ъ' || lower == U'й';
}

char32_t to_lower(char32_t c, Kind k) {
  if (k.letter_case != Case::Upper) return c;
  if (c >= 0xC0 && c <= 0xDE) return c + 0x20;
  if (c == 0x0130) return 'i';
  if (c == 0x0178) return 0xFF;
  if ((c >= 0x0100 && c <= 0x024F) || (c >= 0x1E00 && c <= 0x1EFF)) return c + 1;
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
// Cyrillic letters use (small letters), and a few of each language's most
// common words that are written in ASCII alone, so every reading of a text
// shares them. A text is mostly one language: a reading whose letters no
// one of them writes together is a wrong one, and where the common words
// name the language, so is a reading whose letters that language does not
// write ("Jag lŠser en bok" is Swedish, "läser" in Mac Roman).
struct Alphabet {
  std::u32string_view letters;
  std::string_view words;  // separated by single spaces
  // Only where its words name the language: English borrows the letters of
  // every other, and would fit any mix of them ("ñôø" is Hebrew).
  bool named_only = false;
};
constexpr std::array<Alphabet, 29> kLatinAlphabets = {{
    // English, with the accented letters of the names and words it takes in
    {U"àâäåæçéèêëîïñôöøœüûßšž",
     "the and of to a in is that for it with as was on be at by this have from or are not you they will", true},
    // French
    {U"àâæçéèêëîïôœùûüÿ",
     "le la les de des et est un une pour dans que qui pas sur au du ce il elle nous vous avec en ne se par plus sont"},
    // German
    {U"äöüß",
     "der die das und ist nicht mit ein eine den dem des sich auf auch ich sie es zu im um wir von sind war"},
    {U"áéíñóúü", "el la los las de y es en un una por con que para del se no lo al su como pero"},  // Spanish
    {U"áâãàçéêíóôõú", "a o os as e de um uma com para em do da dos das no na que se por mais como"},  // Portuguese
    {U"àèéìíîòóùú", "il lo la gli e di che per con un una non sono del della al le alla in si ma anche"},  // Italian
    {U"àçèéíïòóúü", "els la les de amb per una que del i al es en"},  // Catalan
    {U"áéèëïóöü", "de het een en van is niet op te dat zijn met voor ook in die er aan"},  // Dutch
    {U"æøåéóô", "og i at det som en af jeg har ikke med til er den de for vi"},  // Danish, Norwegian
    {U"åäöé", "och i att det som en av jag har inte med om kan du hon var till den men vi"},  // Swedish
    {U"äöåšž", "ja on ei se oli mutta kun niin joka kuin"},  // Finnish
    {U"áéíóúýþæöð", "og i er sem til ekki hann en um var"},  // Icelandic
    {U"æøáðíóúý", ""},  // Faroese
    {U"ąćęłńóśźż", "i w z na nie jest to do za po jak tak ale od sie co"},  // Polish
    {U"áčďéěíňóřšťúůýž", "a v je na se to ze do jak ale od po jsem jsou by pro"},  // Czech
    {U"áäčďéíĺľňóôŕšťúýž", "a v je na sa to do ako ale od po som su pre za"},  // Slovak
    {U"áéíóöőúüű", "a az egy nem van hogy is meg de csak el mint"},  // Hungarian
    {U"ăâîșțşţ", "si de la in cu nu pe este o un mai din se ca sa ce care"},  // Romanian
    {U"čćđšž", "i u je na se da za od su ne ali to kao"},  // Croatian, Bosnian, Slovene
    {U"çğıöşüâîû", "ve bir bu da de ile ne var mi ki"},  // Turkish
    {U"ąčęėįšųūž", "ir yra kad bet su per ne tai"},  // Lithuanian
    {U"āčēģīķļņšūž", "un ir ka par ar no uz bet kas"},  // Latvian
    {U"äöõüšž", "ja on ei et see ka kui oli"},  // Estonian
    {U"ëç", ""},  // Albanian
    {U"ŵŷâêîôûëïáé", ""},  // Welsh
    {U"ĉĝĥĵŝŭ", ""},  // Esperanto
    {U"àáâãèéêìíòóôõùúýăđĩũơưạảấầẩẫậắằẳẵặẹẻẽếềểễệỉịọỏốồổỗộớờởỡợụủứừửữựỳỵỷỹ", ""},  // Vietnamese
    {U"äöüéèàâêîôûç", ""},  // Swiss, Luxembourgish
    {U"åäöéšž", ""},  // Swedish names, Finnish loans
}};
constexpr std::array<Alphabet, 6> kCyrillicAlphabets = {{
    {U"абвгдежзийклмнопрстуфхцчшщъыьэюяё", ""},  // Russian
    {U"абвгґдеєжзиіїйклмнопрстуфхцчшщьюя", ""},  // Ukrainian
    {U"абвгдеёжзійклмнопрстуўфхцчшыьэюя", ""},   // Belarusian
    {U"абвгдежзийклмнопрстуфхцчшщъьюя", ""},     // Bulgarian
    {U"абвгдђежзијклљмнњопрстћуфхцчџш", ""},     // Serbian
    {U"абвгдѓежзѕијклљмнњопрстќуфхцчџш", ""},    // Macedonian
}};

// What a letter no one language writes with the others costs: as much as
// the letters of a common code page's wrong reading inside one word, so a
// line of Hungarian in Windows-1252 ("idõnk", õ is Estonian and Portuguese)
// loses to its own code page.
constexpr size_t kForeignLetter = 2;
// A capital after a small letter beyond ASCII ("cafŽ", "PociĄg"), a sign
// between two letters ("gar‡on"), a byte the code page leaves undefined
// inside a word ("f\x81r"): each a letter of another code page, and more
// telling than how rare that code page is.
constexpr size_t kCapitalInWord = 4;
constexpr size_t kSignInWord = 4;
constexpr size_t kLostInWord = 2;

// How many of the words of each alphabet's language `text` holds, each
// counted once, over its words of ASCII letters alone.
template <size_t N>
std::array<size_t, N> common_words(std::u32string_view text, const std::array<Alphabet, N>& alphabets) {
  std::array<size_t, N> hits{};
  std::set<std::string> seen;
  std::string word;
  bool plain = true;  // the word so far is ASCII letters alone
  auto end_word = [&] {
    if (plain && !word.empty() && seen.insert(word).second)
      for (size_t a = 0; a < N; ++a) hits[a] += in_word_list(alphabets[a].words, word);
    word.clear();
    plain = true;
  };
  for (const char32_t c : text) {
    if (c < 0x80 && std::isalpha(static_cast<int>(c))) {
      word += char(std::tolower(static_cast<int>(c)));
    } else if (kind_of(c).script != Script::None || is_mark(c)) {
      plain = false;
    } else {
      end_word();
    }
  }
  end_word();
  return hits;
}

// Occurrences of letters outside the best-fitting alphabet of the list;
// where two of the text's words or more are a language's common words, the
// best-fitting of the languages most of them name.
template <size_t N>
size_t outside_alphabet(const std::unordered_map<char32_t, size_t>& letters, std::u32string_view text,
                        const std::array<Alphabet, N>& alphabets) {
  if (letters.empty()) return 0;
  const std::array<size_t, N> hits = common_words(text, alphabets);
  const size_t most = *std::max_element(hits.begin(), hits.end());
  size_t best = std::numeric_limits<size_t>::max();
  for (size_t a = 0; a < N; ++a) {
    if (most >= 2 ? hits[a] != most : alphabets[a].named_only) continue;
    size_t out = 0;
    for (const auto& [c, n] : letters)
      if (alphabets[a].letters.find(c) == std::u32string_view::npos) out += n;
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
  // The Latin word being read: a word of four letters or more written in
  // accented letters alone is no language's ("ÈÏÌÏÄÎÏ" is Russian read in
  // the wrong code page).
  size_t word_letters = 0;
  bool word_plain = false;  // holds an ASCII letter
  bool word_latin = true;
  char32_t word_first = 0;
  size_t cyrillic_letters = 0, cyrillic_vowels = 0;  // of the word
  auto end_word = [&] {
    // Slavic words of two letters or more hold a vowel.
    if (cyrillic_letters >= 2 && cyrillic_vowels == 0) ++faults;
    cyrillic_letters = cyrillic_vowels = 0;
    if (word_letters >= 4 && !word_plain && word_latin) faults += 2;
    // A word of one accented letter: the few that are words ("à", "é", "è",
    // "ó", "ò", "á", "í", "ú", "ù") or a letter of the wrong code page.
    if (word_letters == 1 && !word_plain && word_latin &&
        std::u32string_view(U"àéèóòáíúùÀÉÈÓÒÁÍÚÙ").find(word_first) == std::u32string_view::npos)
      faults += 2;
    word_letters = 0;
    word_plain = false;
    word_latin = true;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char32_t c = text[i];
    if (c < 0x80 && c >= 0x20) {
      previous = kind_of(c);
      if (previous.script == Script::None) {
        end_word();
      } else {
        ++word_letters;
        word_plain = true;
      }
      continue;
    }
    if (is_mark(c)) {
      // A mark sits on a letter (or on the mark before it).
      if (i == 0 || (kind_of(text[i - 1]).script == Script::None && !is_mark(text[i - 1]))) faults += 2;
      // and the points of Hebrew, Arabic and Thai on letters of their own
      // script ("mè" is no "m่").
      else if (c >= 0x0591 && kind_of(text[i - 1]).script != mark_script(c) && !is_mark(text[i - 1])) faults += 2;
      continue;
    }
    const Kind k = kind_of(c);
    if (k.script == Script::None) end_word();
    if (is_bad_control(c)) {
      // Inside a word, a lost character is also a letter out of place; in
      // a Latin word, where every letter has its byte in the word's code
      // page, a letter of another one (Thai runs its words together: there
      // it stands between words as often as in one).
      if (previous.script != Script::None && i + 1 < text.size() && kind_of(text[i + 1]).script != Script::None)
        faults += previous.script == Script::Latin && kind_of(text[i + 1]).script == Script::Latin ? kLostInWord : 1;
      // A byte the code page leaves undefined (U+FFFD, or the C1 control
      // of its number where Windows-1252 keeps it) is one character lost,
      // not a sign the code page is wrong.
      faults += c == 0xFFFD || (c >= 0x80 && c <= 0x9F) ? 1 : 3;
      previous = {};
      continue;
    }
    if (c == 0xAD) {
      // A soft hyphen marks where a word may break: inside one.
      if (previous.script == Script::None || i + 1 >= text.size() || kind_of(text[i + 1]).script == Script::None)
        faults += 2;
      continue;
    }
    if (k.script == Script::None) {
      // A symbol against a letter: a letter the code page put elsewhere.
      if (is_rare_sign(c)) faults += 2;
      if (!is_white_space(c)) {
        const bool after_letter = previous.script != Script::None;
        const bool before_letter = i + 1 < text.size() && kind_of(text[i + 1]).script != Script::None;
        if (is_typographic(c)) {
          // Quotes and dashes stand between words, not inside one (the
          // apostrophe, hyphens and the middle dot, "l·l", do; so does the
          // punctuation of scripts written without spaces); the low quotes
          // and inverted marks open a phrase, after no letter.
          // The punctuation of scripts written without spaces stands
          // against their own signs, not against a Latin letter ("f〉r" is
          // German read as Shift-JIS).
          const bool wide = c >= 0x3000;
          const bool touches_latin = previous.script == Script::Latin ||
                                     (before_letter && kind_of(text[i + 1]).script == Script::Latin);
          if (wide && touches_latin) faults += 2;
          else if (after_letter && before_letter && !joins_words(c) && !wide) faults += is_dash(c) ? 1 : 3;
          else if (after_letter && (c == 0x201A || c == 0x201E || c == 0xA1 || c == 0xBF)) faults += 1;
        } else if (after_letter && before_letter) {
          // Inside a word, every sign is out of place but the operators
          // of a formula ("a÷b", "x×y").
          if (!is_operator(c)) faults += kSignInWord;
        } else if (after_letter) {
          faults += !follows_words(c);
        } else if (before_letter) {
          faults += !precedes_words(c);
        }
      }
      previous = {};
      continue;
    }
    // Letters that begin no word: Cyrillic hard and soft signs and yery,
    // Greek final sigma inside a word.
    const bool word_start = previous.script == Script::None && word_letters == 0;
    if (word_start && (c == 0x044A || c == 0x044C || c == 0x044B || c == 0x042A || c == 0x042C || c == 0x042B))
      faults += 2;
    if (c == 0x03C2 && i + 1 < text.size() && kind_of(text[i + 1]).script == Script::Greek) faults += 2;
    // Icelandic and Faroese begin no word with eth and write thorn at the
    // start of a word (or of a part of one).
    if (word_start && (c == 0xF0 || c == 0xD0)) faults += 4;
    if (!word_start && (c == 0xFE || c == 0xDE) && previous.script != Script::None) faults += 1;
    // Hebrew and Yiddish end a word with the final forms of kaf, mem, nun,
    // pe and tsadi, and write them nowhere else (an abbreviation's or a
    // foreign sound's geresh may follow the plain form).
    if (k.script == Script::Hebrew && c <= 0x05EA) {
      size_t next = i + 1;
      while (next < text.size() && is_mark(text[next])) ++next;
      const bool word_end = next >= text.size() || kind_of(text[next]).script != Script::Hebrew;
      const bool marked = next < text.size() && (text[next] == 0x05F3 || text[next] == 0x05F4 ||
                                                 text[next] == '\'' || text[next] == '"');
      const bool final_form = c == 0x05DA || c == 0x05DD || c == 0x05DF || c == 0x05E3 || c == 0x05E5;
      const bool has_final = c == 0x05DB || c == 0x05DE || c == 0x05E0 || c == 0x05E4 || c == 0x05E6;
      if (final_form && !word_end) faults += 3;
      if (has_final && word_end && !word_start && !marked) faults += 3;
    }
    // The only language with ã before a consonant inside a word is
    // Vietnamese, which writes it before n alone ("nhãn"); Portuguese
    // writes it before a vowel or s, or last ("mãe", "pão", "irmãs",
    // "lã"): "grãdinã" is Romanian's ă in Windows-1252.
    if ((c == 0xE3 || c == 0xC3) && i + 1 < text.size() && text[i + 1] < 0x80 &&
        kind_of(text[i + 1]).script == Script::Latin &&
        std::string_view("aeiounsAEIOUNS").find(char(text[i + 1])) == std::string_view::npos)
      faults += 3;
    // A Thai vowel written before its consonant stands before one.
    if (c >= 0x0E40 && c <= 0x0E44 && (i + 1 >= text.size() || text[i + 1] < 0x0E01 || text[i + 1] > 0x0E2E))
      faults += 2;
    if (word_letters++ == 0) word_first = c;
    if (k.script == Script::Cyrillic) {
      ++cyrillic_letters;
      const char32_t lower = to_lower(c, k);
      // The soft and hard signs and yery follow a consonant, never a
      // vowel or a sign ("РЫЬ", "АЫРД" are Hebrew read as KOI8-R).
      if (previous.script == Script::Cyrillic && (lower == U'ь' || lower == U'ъ' || lower == U'ы') &&
          is_cyrillic_vowel_or_sign(to_lower(text[i - 1], previous)))
        faults += 2;
      // and the short i follows a vowel ("сй" is Greek read as Windows-1251).
      if (previous.script == Script::Cyrillic && lower == U'й' &&
          !is_cyrillic_vowel_or_sign(to_lower(text[i - 1], previous)))
        faults += 2;
      cyrillic_vowels += is_cyrillic_vowel(lower);
    }
    word_latin &= k.script == Script::Latin;
    if (previous.script != Script::None) {
      if (previous.script != k.script) faults += 3;
      else if (previous.letter_case == Case::Lower && text[i - 1] != 0xDF && k.letter_case == Case::Upper)
        faults += kCapitalInWord;
    }
    // The letter after this one, when ASCII, is judged against it too.
    if (i + 1 < text.size() && text[i + 1] < 0x80) {
      const Kind next = kind_of(text[i + 1]);
      if (next.script != Script::None && next.script != k.script) faults += 3;
      else if (k.letter_case == Case::Lower && c != 0xDF && next.letter_case == Case::Upper) faults += kCapitalInWord;
    }
    // (İ is a capital i: its small letter is in every alphabet.)
    if (const char32_t lower = to_lower(c, k); lower >= 0x80) {
      if (k.script == Script::Latin) ++latin[lower];
      if (k.script == Script::Cyrillic) ++cyrillic[lower];
    }
    previous = k;
  }
  end_word();
  return faults + kForeignLetter * (outside_alphabet(latin, text, kLatinAlphabets) +
                                     outside_alphabet(cyrillic, text, kCyrillicAlphabets));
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
