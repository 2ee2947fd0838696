#include "engines/office/csv_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <utility>

#include "core/file_utils.h"
#include "text/text_file.h"

namespace velk {

namespace {

// Record widths, one character at a time: the fields of each record split
// at `separator`, quotes kept together as the reader keeps them (a doubled
// quote inside quotes is one), records ending at CR or LF, lines with
// nothing on them making no record.
class RecordScan {
 public:
  explicit RecordScan(uint32_t separator) : separator_(separator) {}
  // True when `c` ended a record of width().
  bool take(uint32_t c) {
    if (quoted_) {
      if (c == '"') {
        quoted_ = false;
        closing_ = true;
      }
      return false;
    }
    if (closing_) {
      closing_ = false;
      if (c == '"') {  // a doubled quote: still inside
        quoted_ = true;
        return false;
      }
    }
    if (c == '\r' || c == '\n') {
      const bool ended = line_started_;
      width_ = fields_;
      fields_ = 1;
      field_start_ = true;
      line_started_ = false;
      return ended;
    }
    line_started_ = true;
    if (c == separator_) {
      ++fields_;
      field_start_ = true;
      return false;
    }
    if (c == '"' && field_start_) quoted_ = true;
    field_start_ = false;
    return false;
  }
  // At the end of the text: true when a last record was open.
  bool finish() {
    width_ = fields_;
    return line_started_;
  }
  size_t width() const { return width_; }

 private:
  uint32_t separator_;
  size_t fields_ = 1, width_ = 0;
  bool quoted_ = false, closing_ = false, field_start_ = true, line_started_ = false;
};

// The number of fields of each record of `text`, handed to `take` until it
// answers false.
template <typename Take>
void each_record_width(std::string_view text, char separator, Take take) {
  RecordScan scan(static_cast<unsigned char>(separator));
  for (const char c : text)
    if (scan.take(static_cast<unsigned char>(c)) && !take(scan.width())) return;
  if (scan.finish()) take(scan.width());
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

namespace {

// A file open for reading, closed when it goes.
struct ReadFd {
  int fd = -1;
  ~ReadFd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

Result<std::optional<uint64_t>> count_csv_file_fields(const std::filesystem::path& path) {
  constexpr size_t kPiece = size_t(1) << 20;
  // The head, decoded as the whole file will be, names the separator and
  // the width of a code unit: a quarter of a MiB decodes to more than the
  // 64 KiB the choice looks at.
  VELK_TRY_ASSIGN(head, read_file_head(path, kPiece / 4));
  ReadFd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) return AppError::io(errno);
  std::string piece(kPiece, '\0');
  uint64_t at = 0;
  const auto read_piece = [&]() -> Result<size_t> {
    for (;;) {
      const ssize_t n = ::pread(file.fd, piece.data(), piece.size(), off_t(at));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return AppError::io(errno);
      at += uint64_t(n);
      return size_t(n);
    }
  };
  const DecodedText decoded = decode_text(head);
  const char separator = choose_separator(decoded.text);
  const std::string& encoding = decoded.encoding;
  const size_t unit = encoding.starts_with("UTF-32") ? 4 : encoding.starts_with("UTF-16") ? 2 : 1;
  const bool big_endian = encoding.ends_with("BE");
  RecordScan scan(static_cast<unsigned char>(separator));
  uint64_t total = 0;
  unsigned char previous = 0;
  // A byte-order mark is no character of the text.
  if (unit == 1 && std::string_view(head).starts_with("\xEF\xBB\xBF")) at = 3;
  bool first = true;
  for (;;) {
    VELK_TRY_ASSIGN(n, read_piece());
    // Pieces hold whole code units (the piece's size is a multiple of 4)
    // but at the file's end.
    const size_t whole = n - n % unit;
    if (whole < n) at -= n - whole;
    if (whole == 0) break;
    for (size_t i = 0; i < whole; i += unit) {
      uint32_t c = 0;
      if (unit == 1) {
        const auto b = static_cast<unsigned char>(piece[i]);
        // Bytes that stand for ASCII characters only where the encoding
        // says so: an ISO-2022 or HZ escape, or a "|" that may be the second
        // byte of a Shift-JIS, Big5 or GBK character, leave the count to
        // the whole file's reading.
        if (b == 0x1B || (b == '{' && previous == '~') || (b == '|' && separator == '|' && previous >= 0x80))
          return std::optional<uint64_t>();
        previous = b;
        c = b;
      } else {
        for (size_t k = 0; k < unit; ++k) {
          const size_t byte = big_endian ? i + k : i + unit - 1 - k;
          c = (c << 8) | static_cast<unsigned char>(piece[byte]);
        }
        if (std::exchange(first, false) && c == 0xFEFF) continue;
      }
      if (scan.take(c)) total += scan.width();
    }
  }
  if (scan.finish()) total += scan.width();
  return std::optional<uint64_t>(total);
}

}  // namespace velk
