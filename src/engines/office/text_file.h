#pragma once
// Text files as their writers meant them. Every route that reads a text file
// (CSV, TSV, plain text) reads it here, so a file reads the same whichever
// way it goes: the encoding a byte-order mark names (UTF-8, UTF-16 LE or
// BE), else UTF-8 when the bytes are valid UTF-8, else ISO 8859-1.
#include <filesystem>
#include <string>

#include "core/result.h"

namespace velk {

// The bytes as UTF-8 text, without the byte-order mark. UTF-8 marked text
// with invalid bytes falls back to ISO 8859-1 like unmarked text (the mark
// then stays as the three characters it is); an unpaired surrogate or a
// trailing odd byte of UTF-16 becomes U+FFFD.
std::string decode_text_bytes(std::string bytes);

// The whole file, decoded as above; a failure to read is the I/O error.
Result<std::string> read_text_file(const std::filesystem::path& path);

}  // namespace velk
