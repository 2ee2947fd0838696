#include "engines/office/csv_reader.h"

#include <algorithm>
#include <array>

namespace velk {

char choose_separator(std::string_view text) {
  std::string_view line = text.substr(0, text.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  if (line.empty()) return ',';
  auto count = [&](char c) { return std::count(line.begin(), line.end(), c); };
  const auto pipe = count('|'), tab = count('\t'), semi = count(';'), comma = count(',');
  if (comma >= pipe && comma >= tab && comma >= semi) return ',';
  if (semi >= tab && semi >= pipe) return ';';
  if (tab >= pipe) return '\t';
  return '|';
}

std::vector<std::vector<std::string>> read_csv_records(std::string_view text, char separator) {
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> record;
  std::string field;
  size_t i = 0;
  const size_t n = text.size();
  // Whether the current line holds anything yet; a line with nothing at all
  // between two line ends makes no record.
  bool line_started = false;
  auto end_field = [&] {
    record.push_back(std::move(field));
    field.clear();
  };
  auto end_record = [&] {
    if (line_started) {
      end_field();
      records.push_back(std::move(record));
      record.clear();
    }
    line_started = false;
  };
  while (i < n) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      end_record();
      i += (c == '\r' && i + 1 < n && text[i + 1] == '\n') ? 2 : 1;
      continue;
    }
    line_started = true;
    if (c == separator) {
      end_field();
      ++i;
      continue;
    }
    // Both runs below stop at a separator or a line end, so here a field starts.
    if (c == '"') {
      // A quoted field: up to the quote that is not doubled, or the end.
      ++i;
      while (i < n) {
        const size_t q = text.find('"', i);
        if (q == std::string_view::npos) {
          field.append(text.substr(i));
          i = n;
          break;
        }
        field.append(text.substr(i, q - i));
        if (q + 1 < n && text[q + 1] == '"') {
          field += '"';
          i = q + 2;
        } else {
          i = q + 1;
          break;
        }
      }
      // Whatever follows the closing quote, up to the separator or the line
      // end, belongs to the field.
      while (i < n && text[i] != separator && text[i] != '\r' && text[i] != '\n') field += text[i++];
      continue;
    }
    // An unquoted run.
    const size_t start = i;
    while (i < n && text[i] != separator && text[i] != '\r' && text[i] != '\n') ++i;
    field.append(text.substr(start, i - start));
  }
  end_record();
  return records;
}

}  // namespace velk
