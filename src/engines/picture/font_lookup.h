#pragma once
// The program's one font lookup. Fonts are found by exact family through
// fontconfig's listing, never through its substitution: a text drawn with
// a font chosen for another name could lose letters without a word.
// FONTCONFIG_FILE chooses the configuration, as for every fontconfig user.
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velk {

struct FontCharset;  // the characters a font (or several) can show

struct FontFile {
  std::string family;
  std::filesystem::path path;
  int index = 0;  // the face within a collection file
};

// For each family, in the order given, its regular face (roman, normal
// width, regular weight) as listed under exactly that family name; families
// not listed are left out.
std::vector<FontFile> list_regular_fonts(std::span<const std::string_view> families);

// TrueType faces (glyph outlines a PDF can embed as they are) that together
// show as many of `chars` as the installed fonts can: each next face is the
// one that shows most of those still missing (ties by path), regular faces
// (roman, normal width and weight) before any other, so a text takes few
// fonts and the same ones on every machine alike.
std::vector<FontFile> truetype_fonts_covering(std::u32string_view chars);

// The characters some installed TrueType or CFF font can show.
class FontCoverage {
 public:
  explicit FontCoverage(std::shared_ptr<const FontCharset> charset) : charset_(std::move(charset)) {}
  bool covers(char32_t c) const;

 private:
  std::shared_ptr<const FontCharset> charset_;
};

FontCoverage installed_font_coverage();

}  // namespace velk
