#pragma once
// Text files as their writers meant them. Every route that reads a text file
// (CSV, TSV, plain text, Markdown, web pages) reads it here, so a file reads
// the same whichever way it goes. The encoding, in this order:
//   1. the one a byte-order mark names (UTF-32 or UTF-16 LE or BE, UTF-8);
//   2. for a web page or XML file without a mark, the one it declares
//      itself, found as browsers find it (page_charset.h);
//   3. UTF-32 without a mark, told by its units: every one a character;
//   4. UTF-16 without a mark: zeros on one side of the code units (the high
//      byte of every ASCII character), all through the file, and read that
//      way, a text of characters people write; a block of zero bytes, a NUL
//      at each line end or a NUL or two in a UTF-8 file do not make it;
//   5. UTF-8, when the bytes are UTF-8, or UTF-8 but for a stray byte or a
//      cut last character (each bad sequence one U+FFFD, counted), unless
//      the bytes read better in a code page (Windows-1252's "ß“" is also a
//      UTF-8 sequence);
//   6. the most plausible code page, over the lines of the whole file that
//      hold bytes beyond ASCII (an even spread of them in a very large
//      file): each reading's faults as letters (text_sense.h) plus how
//      unlikely its code page is: none for Windows-1252, the code page of
//      the person's locale and a common one the character-set detector
//      names, a little for the other Windows code pages, KOI8, DOS
//      Cyrillic, Thai and the Chinese, Japanese and Korean sets, more for
//      the ISO, DOS and Mac sets; ties go to Windows-1252, or before it to
//      the locale's. A byte the chosen code page leaves undefined
//      becomes U+FFFD. The Chinese, Japanese and Korean sets are read as
//      their common supersets (Big5-HKSCS, EUC-JP with the NEC and IBM
//      signs, CP949), an ISO set as its Windows superset where bytes 0x80
//      to 0x9F say so.
#include <cstddef>
#include <filesystem>
#include <string>

#include "core/result.h"

namespace velk {

// Whether a file may name its own encoding inside (web pages, XML).
enum class TextKind { Plain, Markup };

struct DecodedText {
  std::string text;      // UTF-8, without a byte-order mark
  std::string encoding;  // as the decoder names it ("UTF-8", "WINDOWS-1253" ...)
  size_t unreadable = 0; // sequences the encoding does not define, each one U+FFFD
};

// The bytes decoded as above. A UTF-8 mark on bytes that are not UTF-8 is
// dropped and the rest read as unmarked text. A byte sequence the chosen
// encoding does not define becomes U+FFFD, save the five bytes Windows-1252
// leaves undefined, which stand for the code point of the same number, so no
// byte of a western text is lost.
DecodedText decode_text(std::string bytes, TextKind kind = TextKind::Plain);

// The text of decode_text.
std::string decode_text_bytes(std::string bytes);

// The whole file, decoded as above; a failure to read is the I/O error.
Result<DecodedText> read_text(const std::filesystem::path& path, TextKind kind = TextKind::Plain);
Result<std::string> read_text_file(const std::filesystem::path& path);

}  // namespace velk
