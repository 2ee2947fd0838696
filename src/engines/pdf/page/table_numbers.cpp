#include "engines/pdf/page/table_numbers.h"

#include <algorithm>
#include <optional>

#include "core/text_rules.h"

namespace velk {

namespace {

constexpr std::string_view kMinusSign = "\u2212";

// Digits with their grouping and decimal marks, a digit first and last.
bool is_unsigned_amount(std::string_view s) {
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  return !s.empty() && digit(s.front()) && digit(s.back()) &&
         std::all_of(s.begin(), s.end(), [&](char c) { return digit(c) || c == '.' || c == ',' || c == ' '; });
}

// The number texts of the cells that `in` picks, when they all agree on
// their decimal mark (1,5 and 9,00; 1.5 and 1,234.5).
template <class Pick>
std::optional<DecimalMark> shared_mark(const std::vector<std::vector<std::string>>& texts, Pick in) {
  bool point = false, comma = false;
  for (const auto& row : texts)
    for (size_t k = 0; k < row.size(); ++k)
      if (in(k))
        if (const auto mark = decimal_mark_of(row[k])) (*mark == DecimalMark::Point ? point : comma) = true;
  if (point == comma) return std::nullopt;
  return point ? DecimalMark::Point : DecimalMark::Comma;
}

// Whether a text is a number as written plainly: one that reads as a
// number with a decimal mark or the other.
bool is_plain_number(std::string_view text) {
  return parse_number_cell(text).index() == 2 || decimal_mark_of(text).has_value();
}

// Whether a number shows cents: a decimal mark and one or two digits at
// its end, as amounts are written (1,234.50; 9,5).
bool shows_cents(std::string_view text) {
  text = trim_white(text);
  const size_t mark = text.find_last_of(".,");
  if (mark == std::string_view::npos) return false;
  const std::string_view after = text.substr(mark + 1);
  return !after.empty() && after.size() <= 2 &&
         std::all_of(after.begin(), after.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A whole number in parentheses, (1) or (12): its value.
std::optional<int> numbered(std::string_view text) {
  text = trim_white(text);
  if (text.size() < 3 || text.size() > 5 || text.front() != '(' || text.back() != ')') return std::nullopt;
  int n = 0;
  for (char c : text.substr(1, text.size() - 2)) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

// The rows that number a table's columns, (1) (2) (3) from left to right:
// two numbers in parentheses or more, each one more than the one before,
// and no other number beside them. Labels, not negatives.
std::vector<bool> column_numbers(const std::vector<std::vector<std::string>>& texts) {
  std::vector<bool> rows(texts.size(), false);
  for (size_t r = 0; r < texts.size(); ++r) {
    std::optional<int> last;
    size_t count = 0;
    bool run = true;
    for (const auto& text : texts[r]) {
      if (const auto n = numbered(text)) {
        run = run && (!last || *n == *last + 1);
        last = n;
        ++count;
      } else if (is_plain_number(text) || plain_negative(text)) {
        run = false;
      }
    }
    rows[r] = run && count >= 2;
  }
  return rows;
}

// What a column holds, as amounts go.
struct AmountColumn {
  // Its numbers written plainly outnumber its texts (its heading aside):
  // its values are amounts.
  bool holds_amounts = false;
  // Most of its plain numbers show cents: an amount without them (a mark
  // for a note, (3)) is no amount of it.
  bool cents = false;
};

std::vector<AmountColumn> amount_columns(const std::vector<std::vector<std::string>>& texts, size_t columns,
                                         const std::vector<bool>& numbering) {
  std::vector<size_t> plain(columns, 0), text(columns, 0), cents(columns, 0);
  std::vector<bool> heading(columns, false);
  for (size_t r = 0; r < texts.size(); ++r) {
    if (numbering[r]) continue;
    for (size_t k = 0; k < texts[r].size() && k < columns; ++k) {
      const std::string& t = texts[r][k];
      if (trim_white(t).empty()) continue;
      const bool first = !heading[k];
      heading[k] = true;
      if (plain_negative(t)) continue;
      if (is_plain_number(t)) ++plain[k], cents[k] += shows_cents(t);
      else if (!first) ++text[k];
    }
  }
  std::vector<AmountColumn> out(columns);
  for (size_t k = 0; k < columns; ++k)
    out[k] = {plain[k] > text[k], 2 * cents[k] > plain[k]};
  return out;
}

}  // namespace

std::optional<std::string> plain_negative(std::string_view text) {
  text = trim_white(text);
  std::string_view amount;
  if (text.size() > 2 && text.front() == '(' && text.back() == ')') amount = text.substr(1, text.size() - 2);
  else if (text.size() > 1 && text.back() == '-') amount = text.substr(0, text.size() - 1);
  else if (text.starts_with(kMinusSign)) amount = text.substr(kMinusSign.size());
  else return std::nullopt;
  amount = trim_white(amount);
  if (!is_unsigned_amount(amount)) return std::nullopt;
  return "-" + std::string(amount);
}

std::vector<SheetRow> parse_cells(const std::vector<std::vector<std::string>>& texts, size_t columns) {
  // Each column's texts as numbers are read: its accounting negatives
  // written plainly where it is a column of amounts.
  const auto numbering = column_numbers(texts);
  const auto amounts = amount_columns(texts, columns, numbering);
  std::vector<std::vector<std::string>> read = texts;
  for (size_t r = 0; r < read.size(); ++r)
    for (size_t k = 0; k < read[r].size(); ++k) {
      const auto negative = plain_negative(read[r][k]);
      if (!negative) continue;
      const bool amount = k < columns && !numbering[r] && amounts[k].holds_amounts &&
                          (!amounts[k].cents || shows_cents(*negative));
      if (amount || trim_white(read[r][k]).starts_with(kMinusSign)) read[r][k] = *negative;
    }

  const auto table = shared_mark(read, [](size_t) { return true; });
  std::vector<std::optional<DecimalMark>> marks(columns);
  for (size_t k = 0; k < columns; ++k) {
    marks[k] = shared_mark(read, [k](size_t j) { return j == k; });
    if (!marks[k]) marks[k] = table;
  }
  std::vector<SheetRow> rows;
  rows.reserve(texts.size());
  for (size_t r = 0; r < texts.size(); ++r) {
    SheetRow& row = rows.emplace_back();
    row.reserve(texts[r].size());
    for (size_t k = 0; k < texts[r].size(); ++k) {
      const std::string& text = read[r][k];
      Cell cell = k < columns && marks[k] ? parse_shown_number_cell(text, *marks[k]) : parse_number_cell(text);
      // A text that turned out no number keeps the way it was written.
      if (cell.index() == 1 && text != texts[r][k]) cell = parse_number_cell(texts[r][k]);
      row.push_back(std::move(cell));
    }
  }
  return rows;
}

}  // namespace velk
