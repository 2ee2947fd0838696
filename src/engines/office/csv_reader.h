#pragma once
// Delimited text (CSV and TSV alike, decoded by text_file.h): the separator
// choice and the records.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace velk {

// The separator the rows ask for, among ",", ";", TAB and "|": the one that
// splits the first record (quoted parts kept whole) and that the most of the
// following records agree with, then the one making more fields, then the
// first in that order; "," for an empty first line or when none splits it.
char choose_separator(std::string_view text);

// One record's fields; false stops the reading.
using RecordFn = std::function<bool(std::span<const std::string> fields)>;

// The records of `text`, one at a time, in order: double-quote quoting with
// doubled quotes inside, records ending at CR, LF or CR LF, empty lines
// skipped, fields untrimmed. False when `on_record` stopped it.
bool read_csv_records(std::string_view text, char separator, const RecordFn& on_record);

// The fields read_csv_records would give, counted without keeping any.
uint64_t count_csv_fields(std::string_view text, char separator);

// The fields of the delimited text file at `path` as the reader will find
// them, counted as the file streams in pieces, never held whole: the
// separator is chosen on the file's head as decoded, and the fields are
// counted in the file's code units (every encoding that writes ASCII as
// ASCII writes the separators, quotes and line ends as the same bytes).
// None where the bytes cannot tell (an ISO-2022 or HZ escape; a "|"
// separator after a byte past ASCII, which may be half of a character);
// the I/O error when the file cannot be read.
Result<std::optional<uint64_t>> count_csv_file_fields(const std::filesystem::path& path);

}  // namespace velk
