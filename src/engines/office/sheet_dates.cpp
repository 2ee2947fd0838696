/*
 * Converts between workbook date values and one DateCell, a day count from 1970-01-01 plus
 * milliseconds within the day. Serial numbers of the 1900 and 1904 systems map to days through
 * fixed calendar anchors, with the 1900 system's extra 29 February handled by switching anchor at
 * day 61; serial_1900 goes the other way. ISO text is written by append_iso_date and iso_duration
 * and read by parse_iso_date and parse_iso_duration. Both parsers share the helpers digits, take
 * and seconds, which advance one cursor `at` and return false on a mismatch.
 */
#include "engines/office/sheet_dates.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

namespace velk {

namespace {

constexpr int64_t kMsPerDay = 86'400'000;

// Days since 1970-01-01 of a day of the proleptic Gregorian calendar.
constexpr int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March so the leap day falls last; January and February belong to the
  // year before.
  y -= m <= 2;
  // Floor division, so years before 0 fall into the right 400-year era.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  // Days before the month counted from March plus the day; e.g. 1 January gives (1530+2)/5 = 306.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // Example: 1970-01-01 gives era 4, yoe 369, doy 306, doe 135080, and 584388 + 135080 - 719468 =
  // 0.
  return era * 146097 + int64_t(doe) - 719468;
}

struct Civil {
  int64_t year;
  unsigned month, day;
};

// Splits the day count into era, year of era and March-based day of year, then moves January and
// February back into the next year.
constexpr Civil civil_from_days(int64_t z) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = unsigned(z - era * 146097);
  // Removing the leap days lets one division by 365 give the year; the era's last day, 146096,
  // stays in year 399.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {int64_t(yoe) + era * 400 + (m <= 2), m, d};
}

constexpr unsigned days_in_month(int64_t y, unsigned m) {
  constexpr unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  // The month must be 1 to 12, as parse_iso_date checks before calling.
  return m == 2 && leap ? 29 : days[m - 1];
}

// Day 1 of the 1900 system is 1 January 1900; day 60 is the 29 February
// 1900 that Excel counts, so from day 61 on the days are counted from
// 30 December 1899.
constexpr int64_t k1899_12_30 = days_from_civil(1899, 12, 30);
constexpr int64_t k1899_12_31 = days_from_civil(1899, 12, 31);
constexpr int64_t k1900_01_01 = days_from_civil(1900, 1, 1);
constexpr int64_t k1900_03_01 = days_from_civil(1900, 3, 1);
constexpr int64_t k1904_01_01 = days_from_civil(1904, 1, 1);
// The first day past year 9999, the upper bound date_from_serial keeps.
constexpr int64_t k10000_01_01 = days_from_civil(10000, 1, 1);

// Digits at `at`: exactly `n` of them, or at least one when n is 0.
bool digits(std::string_view s, size_t& at, size_t n, unsigned& value) {
  // With n set, end may pass s.size(), which the next check refuses; with n 0 the run ends at a
  // non-digit or the text's end.
  const size_t end = n ? at + n : s.find_first_not_of("0123456789", at);
  const size_t stop = end == std::string_view::npos ? s.size() : end;
  // An empty run fails, and nine digits at most keep the value under a billion.
  if (stop > s.size() || stop == at || stop - at > 9) return false;
  const auto r = std::from_chars(s.data() + at, s.data() + stop, value);
  // With n set, a non-digit inside the n characters stops from_chars early and fails here, e.g.
  // "2a" for two digits.
  if (r.ec != std::errc() || r.ptr != s.data() + stop) return false;
  at = stop;
  return true;
}

bool take(std::string_view s, size_t& at, char c) {
  if (at >= s.size() || s[at] != c) return false;
  ++at;
  return true;
}

// Whole seconds and an optional fraction, as milliseconds.
bool seconds(std::string_view s, size_t& at, size_t n, uint64_t& ms) {
  unsigned whole = 0;
  if (!digits(s, at, n, whole)) return false;
  double fraction = 0;
  // A comma is taken as the decimal mark as well as a point.
  if (at < s.size() && (s[at] == '.' || s[at] == ',')) {
    const size_t start = ++at;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9') ++at;
    if (at == start) return false;
    // The digits are read as a decimal after "0.", so there may be any number; ".25" gives 250 ms.
    const std::string text = "0." + std::string(s.substr(start, at - start));
    fraction = std::strtod(text.c_str(), nullptr);
  }
  // Rounded to the nearest millisecond, so .9996 adds a whole second.
  ms = uint64_t(whole) * 1000 + uint64_t(std::llround(fraction * 1000));
  return true;
}

void append_time(std::string& out, uint32_t ms) {
  // Hours come straight from ms, without wrapping at 24.
  out += fmt::format("{:02}:{:02}:{:02}", ms / 3'600'000, ms / 60'000 % 60, ms / 1000 % 60);
  if (ms % 1000) out += fmt::format(".{:03}", ms % 1000);
}

}  // namespace

std::optional<DateCell> date_from_serial(double serial, DateStyle style, bool date1904) {
  if (style != DateStyle::Date && style != DateStyle::Time) return std::nullopt;
  // Negative, non-finite and too large serials are refused before the multiplication below.
  if (!std::isfinite(serial) || serial < 0 || serial >= double(k10000_01_01 - k1899_12_30)) return std::nullopt;
  // Rounding the whole value to milliseconds lets a serial just under a whole day carry into the
  // next day.
  const int64_t total = std::llround(serial * double(kMsPerDay));
  const int64_t whole = total / kMsPerDay;
  const auto ms = uint32_t(total % kMsPerDay);
  if (style == DateStyle::Time && whole == 0) return DateCell{DateCell::Kind::Time, 0, ms};
  // In the 1900 system serial 1 is 1 January 1900; 60, Excel's 29 February 1900, lands on 1 March,
  // as 61 does from 30 December 1899. In the 1904 system serial 0 is 1 January 1904.
  const int64_t day = date1904 ? k1904_01_01 + whole : whole < 61 ? k1899_12_31 + whole : k1899_12_30 + whole;
  // The 1904 anchor reaches year 10000 at a smaller serial than the bound above.
  if (day >= k10000_01_01) return std::nullopt;
  return DateCell{ms ? DateCell::Kind::DateTime : DateCell::Kind::Date, day, ms};
}

std::optional<double> serial_1900(const DateCell& date) {
  const double time = double(date.ms) / double(kMsPerDay);
  if (date.kind == DateCell::Kind::Time) return time;
  if (date.day < k1900_01_01) return std::nullopt;
  // So 28 February 1900 is 59 and 1 March is 61; 60 never comes out.
  const int64_t days = date.day - (date.day >= k1900_03_01 ? k1899_12_30 : k1899_12_31);
  // A Date drops any milliseconds it holds.
  return double(days) + (date.kind == DateCell::Kind::DateTime ? time : 0);
}

void append_iso_date(std::string& out, const DateCell& date) {
  if (date.kind != DateCell::Kind::Time) {
    const Civil c = civil_from_days(date.day);
    out += fmt::format("{:04}-{:02}-{:02}", c.year, c.month, c.day);
  }
  if (date.kind == DateCell::Kind::DateTime) out += 'T';
  if (date.kind != DateCell::Kind::Date) append_time(out, date.ms);
}

std::string iso_date(const DateCell& date) {
  std::string out;
  append_iso_date(out, date);
  return out;
}

std::optional<DateCell> parse_iso_date(std::string_view s) {
  size_t at = 0;
  unsigned y = 0, m = 0, d = 0;
  // Exactly four, two and two digits, so a sign or a short field fails.
  if (!digits(s, at, 4, y) || !take(s, at, '-') || !digits(s, at, 2, m) || !take(s, at, '-') || !digits(s, at, 2, d))
    return std::nullopt;
  if (m < 1 || m > 12 || d < 1 || d > days_in_month(y, m)) return std::nullopt;
  int64_t day = days_from_civil(y, m, d);
  uint64_t ms = 0;
  if (at < s.size()) {
    unsigned h = 0, min = 0;
    uint64_t sec = 0;
    // Requiring the end refuses a trailing time zone such as "Z".
    if (!take(s, at, 'T') || !digits(s, at, 2, h) || !take(s, at, ':') || !digits(s, at, 2, min) ||
        !take(s, at, ':') || !seconds(s, at, 2, sec) || at != s.size())
      return std::nullopt;
    if (h > 23 || min > 59 || sec >= 60'000) return std::nullopt;
    // Example: 12:30:05.5 gives 750 * 60000 + 5500 = 45005500.
    ms = (uint64_t(h) * 60 + min) * 60'000 + sec;
  }
  if (ms >= uint64_t(kMsPerDay)) ++day, ms -= uint64_t(kMsPerDay);  // 23:59:59.9996 rounds up
  return DateCell{ms ? DateCell::Kind::DateTime : DateCell::Kind::Date, day, uint32_t(ms)};
}

std::optional<DateCell> parse_iso_duration(std::string_view s) {
  size_t at = 0;
  if (!take(s, at, 'P')) return std::nullopt;
  uint64_t ms = 0;
  // "P0DT..." may name a day count; only none of them keeps it a time of day.
  if (at < s.size() && s[at] != 'T') {
    unsigned days = 0;
    // Any run of zeros passes; a nonzero day count fails.
    if (!digits(s, at, 0, days) || !take(s, at, 'D') || days != 0) return std::nullopt;
  }
  if (!take(s, at, 'T') || at == s.size()) return std::nullopt;
  // Each unit is taken at most once, in this order; a number whose letter is another unit is read
  // again for the next one, so "PT5S" skips H and M.
  for (const char unit : {'H', 'M', 'S'}) {
    if (at == s.size()) break;
    size_t probe = at;
    uint64_t part = 0;
    if (unit == 'S') {
      if (!seconds(s, probe, 0, part)) return std::nullopt;
    } else {
      unsigned n = 0;
      if (!digits(s, probe, 0, n)) return std::nullopt;
      part = uint64_t(n) * (unit == 'H' ? 3'600'000 : 60'000);
    }
    if (probe >= s.size() || s[probe] != unit) continue;  // the next unit, if any, is read next
    ms += part;
    at = probe + 1;
  }
  // Leftover text, such as "PT5M1H", fails, as does a day or more, e.g. "PT24H".
  if (at != s.size() || ms >= uint64_t(kMsPerDay)) return std::nullopt;
  return DateCell{DateCell::Kind::Time, 0, uint32_t(ms)};
}

std::string iso_duration(const DateCell& time) {
  const uint32_t ms = time.ms;
  // Example: 45005500 ms gives "PT12H30M05.500S".
  std::string out = fmt::format("PT{:02}H{:02}M{:02}", ms / 3'600'000, ms / 60'000 % 60, ms / 1000 % 60);
  if (ms % 1000) out += fmt::format(".{:03}", ms % 1000);
  return out + "S";
}

}  // namespace velk
