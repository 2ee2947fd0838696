#include "engines/office/csv_reader.h"

#include <algorithm>
#include <array>
#include <utility>

namespace velk {

namespace {

// The number of fields of each record of `text` split at `separator`,
// quotes kept together as the reader keeps them, handed to `take` until it
// answers false.
template <typename Take>
void each_record_width(std::string_view text, char separator, Take take) {
  size_t fields = 1;
  bool quoted = false, field_start = true, line_started = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"') {
        if (i + 1 < text.size() && text[i + 1] == '"') ++i;
        else quoted = false;
      }
      continue;
    }
    if (c == '\r' || c == '\n') {
      if (line_started && !take(fields)) return;
      fields = 1;
      field_start = true;
      line_started = false;
      continue;
    }
    line_started = true;
    if (c == separator) {
      ++fields;
      field_start = true;
      continue;
    }
    if (c == '"' && field_start) quoted = true;
    field_start = false;
  }
  if (line_started) take(fields);
}

std::vector<size_t> field_counts(std::string_view text, char separator, size_t records) {
  std::vector<size_t> counts;
  each_record_width(text, separator, [&](size_t fields) {
    counts.push_back(fields);
    return counts.size() < records;
  });
  return counts;
}

}  // namespace

char choose_separator(std::string_view text) {
  std::string_view line = text.substr(0, text.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  if (line.empty()) return ',';
  // The rows decide, as the reader will split them: the separator that
  // splits the first record, quotes kept whole, and that the most of the
  // next records agree with; then the one that makes more fields; then the
  // first of ",", ";", TAB and "|".
  constexpr size_t kRecords = 50;
  const std::string_view head = text.substr(0, size_t(64) << 10);
  char best = ',';
  std::pair<size_t, size_t> best_score{0, 0};
  for (const char separator : {',', ';', '\t', '|'}) {
    const auto counts = field_counts(head, separator, kRecords);
    if (counts.empty() || counts.front() < 2) continue;
    const size_t agree = size_t(std::count(counts.begin(), counts.end(), counts.front()));
    const std::pair<size_t, size_t> score{agree, counts.front()};
    if (score > best_score) {
      best_score = score;
      best = separator;
    }
  }
  return best;
}

bool read_csv_records(std::string_view text, char separator, const RecordFn& on_record) {
  std::vector<std::string> record;
  size_t fields = 0;  // of record, in use: the strings past it keep their room
  std::string field;
  bool go_on = true;
  size_t i = 0;
  const size_t n = text.size();
  // Whether the current line holds anything yet; a line with nothing at all
  // between two line ends makes no record.
  bool line_started = false;
  auto end_field = [&] {
    if (fields == record.size()) record.emplace_back();
    record[fields++].swap(field);
    field.clear();
  };
  auto end_record = [&] {
    if (line_started) {
      end_field();
      go_on = on_record(std::span<const std::string>(record.data(), fields));
      fields = 0;
    }
    line_started = false;
  };
  while (i < n && go_on) {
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
  if (go_on) end_record();
  return go_on;
}

uint64_t count_csv_fields(std::string_view text, char separator) {
  uint64_t total = 0;
  each_record_width(text, separator, [&](size_t fields) {
    total += fields;
    return true;
  });
  return total;
}

}  // namespace velk
