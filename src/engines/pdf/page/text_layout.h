#pragma once
// How the text of a page lies on it: the strips that stay empty down a run
// of lines, and the page's text in reading order, one column after the
// other when the page is set in columns, whatever order its content draws
// the lines in. Works on characters as shown (page_text.h).
#include <string>
#include <vector>

#include "engines/pdf/page/page_text.h"
#include "engines/pdf/page/pdf_tables.h"

namespace velk {

// An extent across a line, page points.
struct Span {
  float left = 0;
  float right = 0;
};

// The gaps between the spans merged, left to right, each at least
// `min_width` wide; nothing left of the first span or right of the last.
// Where `min_width` is 0 or less, spans that touch leave a gap of no width,
// and so do spans that overlap by `slack` or less (a gap as wide as the
// overlap).
std::vector<Span> uncovered(std::vector<Span> spans, float min_width, float slack = 0);

// The median of the words' heights (1 without words).
float median_height(const std::vector<TextLine>& lines);

// The directions of `shown` that hold characters, most characters first
// (upright first on a tie).
std::vector<int> directions_by_size(const ShownChars& shown);

// Whether a character is a letter of a right-to-left script: Hebrew,
// Arabic and the scripts between them, and their presentation forms.
bool reads_right_to_left(char32_t c);

// Whether any of the words holds a letter of a right-to-left script.
bool reads_right_to_left(const std::vector<const TextWord*>& words);

// The words of a line, placed left to right, parted by one space, in the
// order they are read: a line with right-to-left letters is put in order by
// the Unicode bidirectional algorithm, as a right-to-left line when most of
// its words read right to left.
std::string words_text(const std::vector<const TextWord*>& words);

// The width of a space on a line, page points: the median of what its
// words' fonts tell, or, where none tells, a share of its words' height.
// Gaps along a line are measured in it.
float space_width(const TextLine& line);

// A stretch of a page's lines read as one: the lines [first, end) and,
// where they are set in columns (`gutters` between them), the words of the
// regions [from, to) between those gutters; without gutters, whole lines.
struct ReadingBlock {
  size_t first = 0, end = 0;
  std::vector<Span> gutters;
  size_t from = 0, to = 1;
  // Of several blocks of a run of lines set in columns, one that reads as
  // text: lines of some words, some words wide (not a table's column, nor
  // text level with a table's rows).
  bool text = false;
};

// A page's lines (top to bottom, as grouped into lines) in the blocks they
// are read in, in that order: columns of text one after the other, between
// the lines that run across them; a table, and text level with its rows,
// row by row. Lines read whole one after the other are one block.
std::vector<ReadingBlock> reading_blocks(const std::vector<TextLine>& lines);

// The words of line i of a block, left to right.
std::vector<const TextWord*> block_words(const std::vector<TextLine>& lines, const ReadingBlock& block, size_t i);

// The page's text: its lines in reading order, words parted by one space,
// lines by a line feed; each direction's text after the one before.
std::string reading_order_text(const ShownChars& shown);

// The lines of one direction's characters in reading order. Characters of
// CJK scripts drawn one under the other stand in vertical columns: each
// column is a line read top to bottom, the columns right to left, after the
// lines above them and before the rest.
std::vector<std::string> reading_order_lines(const std::vector<PositionedChar>& chars);

}  // namespace velk
