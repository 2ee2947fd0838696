#pragma once
// Whether decoded text reads as a person's writing: the second look that
// tells one single-byte code page from another when the bytes alone cannot.
// A wrong code page turns letters into symbols inside words ("c½ur"),
// capitals into the middle of words ("GrÃ¶ÃŸe"), scripts mixed within a
// word, control characters, or letters no one language writes together
// (Cyrillic read as Latin gives "Ñúåøü"); the right one gives none of these.
#include <cstddef>
#include <string_view>

namespace velk {

// The faults of UTF-8 text against the rules above, weighted: 0 for text
// that reads, more the less it does. Only characters outside ASCII and
// their neighbours are judged; pure ASCII scores 0.
size_t text_faults(std::string_view utf8);

// The letters outside ASCII that the text holds: how much evidence a
// reading rests on.
size_t non_ascii_letters(std::string_view utf8);

// Characters of wide-encoded text (UTF-16, UTF-32) that no writing uses:
// controls, unassigned blocks, unpaired surrogates (given as U+FFFD). Text
// read in the wrong width or byte order is full of them.
size_t odd_characters(std::u32string_view text);

}  // namespace velk
