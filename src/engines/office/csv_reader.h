#pragma once
// Delimited text (CSV and TSV alike): decoding, the separator choice and the
// records.
#include <string>
#include <string_view>
#include <vector>

namespace velk {

// UTF-8 when the bytes are valid UTF-8, else ISO 8859-1; a leading byte-order
// mark of UTF-8 text is dropped.
std::string decode_delimited_text(std::string bytes);

// The separator the first line asks for: the most frequent of ",", ";", TAB
// and "|", ties to the first in that order; "," for an empty line.
char choose_separator(std::string_view text);

// The records of `text`: double-quote quoting with doubled quotes inside,
// records ending at CR, LF or CR LF, empty lines skipped, fields untrimmed.
std::vector<std::vector<std::string>> read_csv_records(std::string_view text, char separator);

}  // namespace velk
