#pragma once
// A page's characters grouped into lines of words, as the table reader and
// the text readers see them.
#include <optional>
#include <string>
#include <vector>

#include "engines/pdf/page/page_borders.h"
#include "engines/pdf/page/page_text.h"

namespace velk {

// Characters closer than this many heights belong to one piece of a cell:
// a space between words, or the few points between a right-aligned number
// and the word of the next column, part pieces.
inline constexpr float kPieceGap = 0.12f;

// A border drawn this many heights or less past the end of a character
// still lies beside it: a clipped cell's text ends at the cell's edge.
inline constexpr float kBorderSlack = 0.1f;

// A run of characters of one line, with one space at each wide gap inside it.
struct TextWord {
  std::string text;
  float left = 0;    // of its first character, page points
  float top = 0;     // of its first character
  float height = 1;  // of its first character, at least 1
  float right = 0;   // of its last character
  // The gap to the next word of the line is filled by one space character
  // drawn between the two, one after the other: the words go on one text,
  // and no column can part them there.
  bool spaced = false;
  // The gap to the next word is crossed by space characters drawn between
  // the two, one or more.
  bool crossed = false;
  // The width of a space in the font of its first character that tells;
  // 0 when none does.
  float space = 0;
  // Its first character starts another cell's text than the word before,
  // however near that ends (see PositionedChar::apart).
  bool apart = false;
  // Where an upright border the page draws lies between it and the word
  // before: the two are never one cell's text.
  std::optional<float> border;
};
using TextLine = std::vector<TextWord>;

// Lines from top to bottom, words left to right. Characters closer than
// `word_gap` character heights form one word (0.12 for table cells, 0.1 for
// page text, 1.2 for PDF/A), with a space inside where the PDF draws one
// between them. A combining mark goes with the letter it sits on, after it,
// whatever its box. With `part_cells`, a character that starts text apart
// from the text before it (PositionedChar::apart) starts a word, however
// near: another cell's text. An upright line among `borders` drawn
// between two characters parts them too, unless a space drawn between
// them fills the gap (text run on over the line).
std::vector<TextLine> group_chars_into_lines(const std::vector<PositionedChar>& chars, float word_gap,
                                             bool part_cells = false, const std::vector<Border>& borders = {});

}  // namespace velk
