#pragma once
// How option texts are measured: characters are Unicode scalar values, and
// blank means nothing left once Unicode white space is cut from both ends.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velk {

// Cuts Unicode White_Space from both ends of UTF-8 text.
std::string_view trim_white(std::string_view s);
bool is_blank(std::string_view s);
// Cuts ASCII white space (space, tab, CR, LF, FF, VT) from both ends: for
// what programs write (progress lines, subtitles, recognised text), where a
// no-break space is content.
std::string_view trim_ascii_space(std::string_view s);
// Characters (Unicode scalar values) of UTF-8 text.
size_t char_count(std::string_view s);
// Characters of UTF-8 text that are not Unicode White_Space.
size_t count_non_blank_chars(std::string_view s);
// Unicode White_Space (space, tab, line breaks, no-break and ideographic space...).
bool is_white_space(char32_t c);
// A combining mark (general category Mn, Mc or Me), which belongs to the
// letter before it.
bool is_combining_mark(char32_t c);
// Code points of UTF-8 text (a stray byte stands for itself).
std::u32string code_points(std::string_view s);
// The words of UTF-8 text: the pieces between runs of Unicode White_Space.
std::vector<std::string_view> split_words(std::string_view s);

// Whether `word` is one of the words of `list`, separated by single spaces.
bool in_word_list(std::string_view list, std::string_view word);

// Appends one code point as UTF-8.
void append_utf8(std::string& out, char32_t c);

}  // namespace velk
