#pragma once
// Text files as their writers meant them. Every route that reads a text file
// (CSV, TSV, plain text, Markdown) reads it here, so a file reads the same
// whichever way it goes. The encoding, in this order:
//   1. the one a byte-order mark names (UTF-16 LE or BE, UTF-8);
//   2. UTF-8, when the bytes are valid UTF-8 and hold no NUL byte;
//   3. UTF-16 without a mark, told by where its zero bytes fall (the high
//      byte of every ASCII character): all at odd offsets is little-endian,
//      all at even offsets big-endian;
//   4. UTF-8, when valid with NUL bytes in no such pattern;
//   5. the character-set detector's guess when it makes one, among the
//      Windows code pages, Shift-JIS, EUC-JP, GB18030, Big5, EUC-KR and KOI8,
//      and the bytes are all defined in it (when it makes none, its guess
//      from the letters alone, without the bytes where the code pages keep
//      their punctuation, among the single-byte sets);
//   6. Windows-1252, the code page of western Windows programs: its bytes
//      0x80 to 0x9F are the euro sign, quotes and dashes people type, never
//      control characters.
#include <filesystem>
#include <string>

#include "core/result.h"

namespace velk {

// The bytes as UTF-8 text, without a byte-order mark. A UTF-8 mark on bytes
// that are not UTF-8 is dropped and the rest read as unmarked text. A byte
// sequence the chosen encoding does not define becomes U+FFFD, save the five
// bytes Windows-1252 leaves undefined, which stand for the code point of the
// same number, so no byte of a western text is lost.
std::string decode_text_bytes(std::string bytes);

// The whole file, decoded as above; a failure to read is the I/O error.
Result<std::string> read_text_file(const std::filesystem::path& path);

}  // namespace velk
