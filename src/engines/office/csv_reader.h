#pragma once
// Delimited text (CSV and TSV alike, decoded by text_file.h): the separator
// choice and the records.
#include <string>
#include <string_view>
#include <vector>

namespace velk {

// The separator the first line asks for: the most frequent of ",", ";", TAB
// and "|", ties to the first in that order; "," for an empty line.
char choose_separator(std::string_view text);

// The records of `text`: double-quote quoting with doubled quotes inside,
// records ending at CR, LF or CR LF, empty lines skipped, fields untrimmed.
std::vector<std::vector<std::string>> read_csv_records(std::string_view text, char separator);

}  // namespace velk
