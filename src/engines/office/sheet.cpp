#include "engines/office/sheet.h"

#include <array>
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

Cell parse_number_cell(std::string_view text) {
  const std::string_view trimmed = trim_white(text);
  if (trimmed.empty()) return EmptyCell{};
  std::string s;
  s.reserve(trimmed.size());
  for (char c : trimmed)
    if (c != ',') s += c;
  bool digit = false, allowed = true;
  for (char c : s) {
    digit = digit || is_ascii_digit(c);
    allowed = allowed && (is_ascii_digit(c) || c == '+' || c == '-' || c == '.');
  }
  bool candidate = allowed && digit;
  if (candidate && s.size() >= 2 && s[0] == '0') candidate = s.compare(0, 2, "0.") == 0;
  if (candidate && decimal_grammar(s)) {
    std::string_view digits = s;
    if (digits.front() == '+') digits.remove_prefix(1);
    double v = 0;
    const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v, std::chars_format::fixed);
    if (r.ec == std::errc() && r.ptr == digits.data() + digits.size() && std::isfinite(v)) return number_cell(v);
  }
  return text_cell(std::string(trimmed));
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

void append_cell_text(std::string& out, const Cell& cell) {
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

std::string cell_to_text(const Cell& cell) {
  std::string out;
  append_cell_text(out, cell);
  return out;
}

}  // namespace velk
