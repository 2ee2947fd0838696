#pragma once
// Text files as their writers meant them. Every route that reads a text file
// (CSV, TSV, plain text, Markdown, web pages) reads it here, so a file reads
// the same whichever way it goes. The encoding, in this order:
//   1. the one a byte-order mark names (UTF-32 or UTF-16 LE or BE, UTF-8);
//   2. for a web page or XML, the one it declares itself (<meta charset>,
//      the XML declaration), where the decoder knows it;
//   3. UTF-32 without a mark, told by its units: every one a character;
//   4. UTF-16 without a mark: zero bytes on one side of the code units (the
//      high byte of every ASCII character), and read that way, a text of
//      characters people write; a NUL or two in a UTF-8 file do not make it;
//   5. UTF-8, when the bytes are UTF-8, or UTF-8 but for no more bad
//      sequences than good ones beyond ASCII (a stray byte, a cut last
//      character: a legacy text holds next to no good sequence):
//      each bad sequence one U+FFFD, counted;
//   6. the character-set detector's guess, over the lines of the whole file
//      that hold bytes beyond ASCII (all of them, or an even spread of them
//      in a very large file), weighed against the common single-byte sets:
//      the set whose reading makes the most sense as letters (text_sense.h)
//      wins, ties going to Windows-1252, then to the guess (the detector
//      errs on short texts: Danish read as Hebrew); a multi-byte guess
//      (Shift-JIS, GB18030, Big5, EUC-KR...) stands where every byte is
//      defined in it and no single-byte reading makes more sense. An ISO set
//      becomes its Windows superset where bytes 0x80 to 0x9F say so;
//   7. Windows-1252, the code page of western Windows programs: its bytes
//      0x80 to 0x9F are the euro sign, quotes and dashes people type, never
//      control characters.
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
