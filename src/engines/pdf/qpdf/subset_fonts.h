#pragma once
// Text written into a PDF through libqpdf in the installed fonts: each line
// is shaped (HarfBuzz: letters joined, marks placed, right-to-left runs in
// their order) and shown in Type0 fonts whose embedded TrueType programs
// hold only the glyphs drawn, each with a /ToUnicode map so that the text
// reads back as it was written. Fonts are found through fontconfig for the
// characters the text needs.
#include <qpdf/QPDFObjectHandle.hh>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

class QPDF;

namespace velk {

// Characters [from, to) of a line (counted without its line breaks): a
// piece shaped in the context of the whole line, as a letter in a cell of
// its own still joins its neighbours.
struct LinePiece {
  size_t from = 0, to = std::u32string::npos;
};

class SubsetFonts {
 public:
  explicit SubsetFonts(QPDF& pdf);
  ~SubsetFonts();
  SubsetFonts(const SubsetFonts&) = delete;
  SubsetFonts& operator=(const SubsetFonts&) = delete;

  // Finds fonts for every character of `utf8` (line breaks aside): the
  // first character that no installed font draws, or nothing when all are.
  std::optional<char32_t> prepare(std::string_view utf8);

  // Width in points of one line of prepared text, or a piece of it, at
  // `size` points.
  double width(std::string_view line, double size, LinePiece piece = {});

  // The operators that show one line of prepared text, or a piece of it, at
  // `size` points from the current text position, selecting their own
  // fonts; each font they use is put into `fonts` (a /Font resource
  // dictionary) under its name. Readers get the text back in its order:
  // letters drawn by several glyphs, and glyphs drawn out of order, are
  // marked with the text they stand for (/ActualText), in spans that never
  // interleave with what comes before or after them.
  std::string show(std::string_view line, double size, QPDFObjectHandle fonts, LinePiece piece = {});

  // Embeds the glyphs shown so far: each font's subset program, its widths
  // and its map to Unicode. Called once, after the last line is shown.
  Status finish();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace velk
