#include "engines/picture/font_lookup.h"

#include <fontconfig/fontconfig.h>

namespace velk {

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

std::vector<FontFile> list_regular_fonts(std::span<const std::string_view> families) {
  std::vector<FontFile> found;
  Config cfg;
  if (!cfg.config) return found;
  for (std::string_view family : families) {
    const std::string name(family);
    Pattern pat;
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
    if (FcPatternGetInteger(best, FC_INDEX, 0, &index) == FcResultMatch) font.index = index;
    found.push_back(std::move(font));
  }
  return found;
}

bool FontCoverage::covers(char32_t c) const { return charset_ && FcCharSetHasChar(charset_->set, FcChar32(c)); }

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
    if (f != "TrueType" && f != "CFF") continue;
    if (FcPatternGetCharSet(list.set->fonts[i], FC_CHARSET, 0, &charset) == FcResultMatch && charset) {
      FcCharSetMerge(all->set, charset, nullptr);
    }
  }
  return FontCoverage(all);
}

}  // namespace velk
