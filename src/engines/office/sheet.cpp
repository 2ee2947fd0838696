#include "engines/office/sheet.h"

#include <algorithm>
#include <array>
#include <optional>
#include <charconv>
#include <cmath>

#include "core/text_rules.h"
#include "engines/office/sheet_dates.h"

namespace velk {

namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// An optional sign, digits with at most one decimal point, at least one digit.
bool decimal_grammar(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  bool digit = false, point = false;
  for (; i < s.size(); ++i) {
    if (is_ascii_digit(s[i])) {
      digit = true;
    } else if (s[i] == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  return digit;
}

}  // namespace

namespace {

// A double holds 15 significant digits exactly: a number written with 16 or
// more (an account number, an id) would come back changed, so it stays text.
// Leading zeros and the zeros ending a fraction are no significant digits.
bool fits_a_double(std::string_view s) {
  const size_t point = s.find('.');
  std::string_view digits = s;
  if (point != std::string_view::npos) {
    const size_t last = s.find_last_not_of('0');
    digits = s.substr(0, std::max(last, point) + 1);
  }
  size_t significant = 0;
  bool leading = true;
  for (char c : digits) {
    if (!is_ascii_digit(c)) continue;
    leading = leading && c == '0';
    if (!leading) ++significant;
  }
  return significant < 16;
}

// Steps 3 to 5 of the rule on a text whose grouping marks are gone.
std::optional<double> plain_number(std::string_view s) {
  bool digit = false, allowed = true;
  for (char c : s) {
    digit = digit || is_ascii_digit(c);
    allowed = allowed && (is_ascii_digit(c) || c == '+' || c == '-' || c == '.');
  }
  bool candidate = allowed && digit;
  if (candidate && s.size() >= 2 && s[0] == '0') candidate = s.compare(0, 2, "0.") == 0;
  if (!candidate || !decimal_grammar(s) || !fits_a_double(s)) return std::nullopt;
  if (s.front() == '+') s.remove_prefix(1);
  double v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::fixed);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

Cell number_or_text(std::optional<double> v, std::string_view trimmed) {
  return v ? number_cell(*v) : text_cell(std::string(trimmed));
}

// Digits grouped by threes with `mark` ("1", "12", "1,234", "12.345.678"),
// after an optional sign; what follows the groups is returned in `rest`.
bool grouped_digits(std::string_view s, char mark, std::string_view& rest) {
  size_t i = (!s.empty() && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
  size_t lead = 0;
  while (i + lead < s.size() && is_ascii_digit(s[i + lead])) ++lead;
  if (lead == 0) return false;
  i += lead;
  bool groups = false;
  while (i < s.size() && s[i] == mark) {
    if (lead > 3 && !groups) return false;
    size_t n = 0;
    while (i + 1 + n < s.size() && is_ascii_digit(s[i + 1 + n])) ++n;
    if (n != 3) return false;
    i += 4;
    groups = true;
  }
  if (groups && lead > 3) return false;
  rest = s.substr(i);
  return true;
}

std::string without(std::string_view s, char mark) {
  std::string out;
  out.reserve(s.size());
  for (char c : s)
    if (c != mark) out += c;
  return out;
}

}  // namespace

namespace {

// Digits grouped by dots alone (1.234, 12.345.678): a thousand and some with
// a decimal comma, one and a bit with a decimal point.
bool dot_grouped(std::string_view trimmed) {
  std::string_view rest;
  return trimmed.find('.') != std::string_view::npos && trimmed.find(',') == std::string_view::npos &&
         grouped_digits(trimmed, '.', rest) && rest.empty();
}

// The number a text says with a decimal point (commas grouping by threes),
// and with a decimal comma (dots grouping by threes): none where the text
// is no number written that way.
struct Readings {
  std::optional<double> point, comma;
};

Readings readings_of(std::string_view trimmed) {
  Readings r;
  if (const Cell c = parse_number_cell(trimmed, DecimalMark::Point); c.index() == 2) r.point = std::get<2>(c);
  if (dot_grouped(trimmed)) {
    r.comma = plain_number(without(trimmed, '.'));
  } else if (trimmed.find('.') == std::string_view::npos || trimmed.find(',') != std::string_view::npos) {
    // Where a dot groups nothing (1.5), no decimal comma is written.
    if (const Cell c = parse_number_cell(trimmed, DecimalMark::Comma); c.index() == 2) r.comma = std::get<2>(c);
  }
  return r;
}

}  // namespace

Cell parse_number_cell(std::string_view text) {
  const std::string_view trimmed = trim_white(text);
  if (trimmed.empty()) return EmptyCell{};
  const Readings r = readings_of(trimmed);
  // Two numbers (1,234: a thousand and some, or one and a bit): the text
  // stays as it is rather than become the wrong one.
  if (r.point && r.comma && *r.point != *r.comma) return text_cell(std::string(trimmed));
  return number_or_text(r.point ? r.point : r.comma, trimmed);
}

Cell parse_shown_number_cell(std::string_view text, DecimalMark mark) {
  const std::string_view trimmed = trim_white(text);
  if (trimmed.empty()) return EmptyCell{};
  const Readings r = readings_of(trimmed);
  return number_or_text(mark == DecimalMark::Point ? r.point : r.comma, trimmed);
}

std::optional<DecimalMark> decimal_mark_of(std::string_view text) {
  const Readings r = readings_of(trim_white(text));
  if (r.point.has_value() == r.comma.has_value()) return std::nullopt;
  return r.point ? DecimalMark::Point : DecimalMark::Comma;
}

Cell parse_number_cell(std::string_view text, DecimalMark mark) {
  const std::string_view trimmed = trim_white(text);
  if (trimmed.empty()) return EmptyCell{};
  std::string_view rest;
  if (mark == DecimalMark::Point) {
    if (trimmed.find(',') == std::string_view::npos) return number_or_text(plain_number(trimmed), trimmed);
    // Commas count only as thousands groups: 1,234 and 1,234.5, never 1,50.
    const bool grouped = grouped_digits(trimmed, ',', rest) &&
                         (rest.empty() || (rest.front() == '.' && std::all_of(rest.begin() + 1, rest.end(), is_ascii_digit)));
    return number_or_text(grouped ? plain_number(without(trimmed, ',')) : std::nullopt, trimmed);
  }
  const size_t comma = trimmed.find(',');
  if (comma == std::string_view::npos) {
    // 1.234 would be a thousand and some here, and one and a bit elsewhere.
    const bool dot_groups = grouped_digits(trimmed, '.', rest) && rest.empty() && trimmed.find('.') != std::string_view::npos;
    return number_or_text(dot_groups ? std::nullopt : plain_number(trimmed), trimmed);
  }
  // One decimal comma with digits after it, dots grouping the digits before.
  const std::string_view fraction = trimmed.substr(comma + 1);
  const bool digits_after = !fraction.empty() && std::all_of(fraction.begin(), fraction.end(), is_ascii_digit);
  if (!digits_after || !grouped_digits(trimmed.substr(0, comma), '.', rest) || !rest.empty())
    return text_cell(std::string(trimmed));
  std::string s = without(trimmed.substr(0, comma), '.');
  s += '.';
  s += fraction;
  return number_or_text(plain_number(s), trimmed);
}

namespace {

void append_plain_decimal(std::string& out, double v) {
  if (std::isnan(v)) return void(out += "NaN");
  if (std::isinf(v)) return void(out += v < 0 ? "-inf" : "inf");
  if (v == 0) return void(out += '0');
  // Room for the longest fixed form (a subnormal's 330 characters).
  std::array<char, 400> buf;
  const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed);
  out.append(buf.data(), r.ptr);
}

}  // namespace

std::string plain_decimal(double v) {
  std::string out;
  append_plain_decimal(out, v);
  return out;
}

void append_cell_text(std::string& out, const CellRef& cell) {
  switch (cell.index()) {
    case 1: out += std::get<1>(cell); break;
    case 2: {
      const double v = std::get<2>(cell);
      if (std::fabs(v) < 1e15 && std::trunc(v) == v) {
        std::array<char, 24> buf;
        const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), static_cast<long long>(v));
        out.append(buf.data(), r.ptr);
      } else {
        append_plain_decimal(out, v);
      }
      break;
    }
    case 3: out += std::get<3>(cell) ? "TRUE" : "FALSE"; break;
    case 4: append_iso_date(out, std::get<4>(cell)); break;
    default: break;
  }
}

std::string cell_to_text(const CellRef& cell) {
  std::string out;
  append_cell_text(out, cell);
  return out;
}

std::string cell_to_text(const Cell& cell) { return cell_to_text(cell_ref(cell)); }

}  // namespace velk
