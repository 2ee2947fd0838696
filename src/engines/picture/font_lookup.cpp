/*
 * Finds font files through fontconfig, with each lookup loading a configuration of its own that is
 * destroyed when the lookup returns. list_regular_fonts maps each requested family to one regular
 * face, and truetype_fonts_covering picks a few TrueType faces that together show the given
 * characters. installed_font_coverage merges the character sets of the installed TrueType and CFF
 * fonts into a single set that FontCoverage queries. Small holders free each fontconfig object,
 * and ties are broken by file path so results do not depend on the order of fontconfig's cache.
 */
#include "engines/picture/font_lookup.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <set>
#include <tuple>

namespace velk {

// Owns the set and destroys it once; copying is deleted, so it is shared only through the
// shared_ptr that FontCoverage holds.
struct FontCharset {
  FcCharSet* set;
  explicit FontCharset(FcCharSet* s) : set(s) {}
  ~FontCharset() {
    if (set) FcCharSetDestroy(set);
  }
  FontCharset(const FontCharset&) = delete;
  FontCharset& operator=(const FontCharset&) = delete;
};

namespace {

// A configuration of its own for each lookup: it follows FONTCONFIG_FILE as
// it is now, and nothing global is left behind.
struct Config {
  // Null when fontconfig cannot load; every lookup then returns an empty result.
  FcConfig* config = FcInitLoadConfigAndFonts();
  ~Config() {
    if (config) FcConfigDestroy(config);
  }
};

struct FontList {
  FcFontSet* set;
  ~FontList() {
    if (set) FcFontSetDestroy(set);
  }
};

struct Pattern {
  FcPattern* p = FcPatternCreate();
  ~Pattern() { FcPatternDestroy(p); }
};

struct ObjectSet {
  FcObjectSet* os;
  ~ObjectSet() { FcObjectSetDestroy(os); }
};

}  // namespace

// For each family in order, the roman, normal-width, regular-weight face; a family with no such
// face is skipped, so the result can be shorter than `families` and its positions can differ from
// them.
std::vector<FontFile> list_regular_fonts(std::span<const std::string_view> families) {
  std::vector<FontFile> found;
  Config cfg;
  if (!cfg.config) return found;
  for (std::string_view family : families) {
    const std::string name(family);
    Pattern pat;
    // The copy in `name` gives fontconfig a nul-terminated string.
    FcPatternAddString(pat.p, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
    FcPatternAddInteger(pat.p, FC_SLANT, FC_SLANT_ROMAN);
    FcPatternAddInteger(pat.p, FC_WIDTH, FC_WIDTH_NORMAL);
    FcPatternAddInteger(pat.p, FC_WEIGHT, FC_WEIGHT_REGULAR);
    ObjectSet os{FcObjectSetBuild(FC_FILE, FC_INDEX, nullptr)};
    FontList list{FcFontList(cfg.config, pat.p, os.os)};
    if (!list.set) continue;
    // Several files may list the same face; the first path in order wins, so
    // the choice does not depend on the cache's order.
    const FcPattern* best = nullptr;
    std::string best_file;
    for (int i = 0; i < list.set->nfont; ++i) {
      FcChar8* file = nullptr;
      if (FcPatternGetString(list.set->fonts[i], FC_FILE, 0, &file) != FcResultMatch) continue;
      const std::string f(reinterpret_cast<const char*>(file));
      // The lexicographically smallest path wins, so "/a/x.ttf" is chosen over "/b/x.ttf".
      if (!best || f < best_file) {
        best = list.set->fonts[i];
        best_file = f;
      }
    }
    if (!best) continue;
    FontFile font;
    font.family = name;
    font.path = best_file;
    int index = 0;
    // When the pattern has no index, the index is left at FontFile's default.
    if (FcPatternGetInteger(best, FC_INDEX, 0, &index) == FcResultMatch) font.index = index;
    found.push_back(std::move(font));
  }
  return found;
}

// A greedy cover: each round takes the candidate showing the most characters that are still
// missing, preferring regular faces, and drops what it shows. The result is in the order the faces
// were chosen; empty input returns at once without loading a configuration.
std::vector<FontFile> truetype_fonts_covering(std::u32string_view chars) {
  std::vector<FontFile> chosen;
  std::set<char32_t> missing(chars.begin(), chars.end());
  if (missing.empty()) return chosen;
  Config cfg;
  if (!cfg.config) return chosen;
  Pattern pat;
  FcPatternAddString(pat.p, FC_FONTFORMAT, reinterpret_cast<const FcChar8*>("TrueType"));
  ObjectSet os{FcObjectSetBuild(FC_FAMILY, FC_FILE, FC_INDEX, FC_CHARSET, FC_VARIABLE, FC_SLANT, FC_WIDTH, FC_WEIGHT,
                                nullptr)};
  FontList list{FcFontList(cfg.config, pat.p, os.os)};
  if (!list.set) return chosen;
  struct Candidate {
    FontFile file;
    // Borrowed from the patterns in `list`, so it is valid only while `list` lives.
    const FcCharSet* charset;
    bool regular;  // roman, normal width, regular weight
  };
  std::vector<Candidate> candidates;
  for (int i = 0; i < list.set->nfont; ++i) {
    const FcPattern* p = list.set->fonts[i];
    FcChar8 *file = nullptr, *family = nullptr;
    FcCharSet* charset = nullptr;
    FcBool variable = FcFalse;
    int index = 0;
    if (FcPatternGetString(p, FC_FILE, 0, &file) != FcResultMatch ||
        FcPatternGetCharSet(p, FC_CHARSET, 0, &charset) != FcResultMatch || !charset)
      continue;
    // A variable font's named instances share its file: its default outlines
    // are the regular face listed on its own.
    if (FcPatternGetBool(p, FC_VARIABLE, 0, &variable) == FcResultMatch && variable) continue;
    FcPatternGetInteger(p, FC_INDEX, 0, &index);
    // Faces whose index lies outside 0..0xFFFF are skipped.
    if (index < 0 || index > 0xFFFF) continue;
    FcPatternGetString(p, FC_FAMILY, 0, &family);
    int slant = FC_SLANT_ROMAN, width = FC_WIDTH_NORMAL, weight = FC_WEIGHT_REGULAR;
    FcPatternGetInteger(p, FC_SLANT, 0, &slant);
    FcPatternGetInteger(p, FC_WIDTH, 0, &width);
    FcPatternGetInteger(p, FC_WEIGHT, 0, &weight);
    // A face without a family name gets an empty string.
    candidates.push_back({FontFile{family ? reinterpret_cast<const char*>(family) : "",
                                   reinterpret_cast<const char*>(file), index},
                          charset,
                          slant == FC_SLANT_ROMAN && width == FC_WIDTH_NORMAL && weight == FC_WEIGHT_REGULAR});
  }
  // Sorting by path and index makes ties in the loop below, where only a strictly larger count
  // replaces the best, go to the earliest path.
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    return std::tie(a.file.path, a.file.index) < std::tie(b.file.path, b.file.index);
  });
  // A regular face that shows any of them comes before every other style:
  // a script whose fonts are all bold or italic is still drawn.
  while (!missing.empty()) {
    size_t best = candidates.size(), best_count = 0;
    bool best_regular = false;
    for (size_t i = 0; i < candidates.size(); ++i) {
      size_t count = 0;
      for (char32_t c : missing) count += FcCharSetHasChar(candidates[i].charset, FcChar32(c)) ? 1 : 0;
      if (count == 0) continue;
      const bool regular = candidates[i].regular;
      // A regular face that shows 1 character beats a bold face that shows 5; between two regular
      // faces, the one showing 3 beats the one showing 2; on equal counts the earlier candidate
      // stays.
      if ((regular && !best_regular) || (regular == best_regular && count > best_count))
        best = i, best_count = count, best_regular = regular;
    }
    // When no candidate shows any remaining character, those characters stay uncovered and the
    // result simply lacks a face for them.
    if (best == candidates.size()) break;
    std::erase_if(missing, [&](char32_t c) { return FcCharSetHasChar(candidates[best].charset, FcChar32(c)); });
    chosen.push_back(candidates[best].file);
    // The chosen candidate is removed so that it cannot be picked again.
    candidates.erase(candidates.begin() + std::ptrdiff_t(best));
  }
  return chosen;
}

// False when no set is held.
bool FontCoverage::covers(char32_t c) const { return charset_ && FcCharSetHasChar(charset_->set, FcChar32(c)); }

// When the configuration or the listing fails, the set stays empty, so covers answers false for
// every character.
FontCoverage installed_font_coverage() {
  auto all = std::make_shared<FontCharset>(FcCharSetCreate());
  Config cfg;
  if (!cfg.config) return FontCoverage(all);
  Pattern pat;
  ObjectSet os{FcObjectSetBuild(FC_CHARSET, FC_FONTFORMAT, nullptr)};
  FontList list{FcFontList(cfg.config, pat.p, os.os)};
  if (!list.set) return FontCoverage(all);
  for (int i = 0; i < list.set->nfont; ++i) {
    FcChar8* format = nullptr;
    FcCharSet* charset = nullptr;
    if (FcPatternGetString(list.set->fonts[i], FC_FONTFORMAT, 0, &format) != FcResultMatch) continue;
    const std::string_view f(reinterpret_cast<const char*>(format));
    // Only fonts in the TrueType and CFF formats count; a font whose format is missing or
    // different is skipped.
    if (f != "TrueType" && f != "CFF") continue;
    if (FcPatternGetCharSet(list.set->fonts[i], FC_CHARSET, 0, &charset) == FcResultMatch && charset) {
      // Adds this font's characters to `all` in place.
      FcCharSetMerge(all->set, charset, nullptr);
    }
  }
  return FontCoverage(all);
}

}  // namespace velk
