/*
 * Shifts every cue time of an SRT text by one offset. shift_srt rounds the offset to milliseconds
 * once, then hands each line to shift_srt_line, which splits at " --> ", reads both sides with
 * parse_srt_time (built on parse_srt_number) and writes them back through srt_time_text. Parsing
 * gives nothing on overflow; shifting saturates, then clamps at zero.
 */
#include "engines/video/srt_shift.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include "core/text_rules.h"

namespace velk {

namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();


int64_t saturating_add(int64_t a, int64_t b) {
  int64_t r = 0;
  // Overflow is possible only when both operands share a sign, so the sign of b tells which end to
  // stick at.
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? kMax : kMin;
  return r;
}

// a × k + b, or nothing when it does not fit.
std::optional<int64_t> mul_add(int64_t a, int64_t k, int64_t b) {
  int64_t r = 0;
  if (__builtin_mul_overflow(a, k, &r) || __builtin_add_overflow(r, b, &r)) return std::nullopt;
  return r;
}

int64_t offset_ms_of(double seconds) {
  const double ms = std::round(seconds * 1000.0);  // halves away from zero
  // A NaN offset shifts nothing; infinities fall into the checks below.
  if (std::isnan(ms)) return 0;
  // 2^63 is exactly representable; anything at or past it does not convert.
  if (ms >= 9223372036854775808.0) return kMax;
  if (ms <= -9223372036854775808.0) return kMin;
  return static_cast<int64_t>(ms);
}

std::string srt_time_text(int64_t t) {
  // Hours are not wrapped at 24 and may run past two digits; for example 3723004 gives
  // "01:02:03,004".
  return fmt::format("{:02}:{:02}:{:02},{:03}", t / 3600000, t / 60000 % 60, t / 1000 % 60, t % 1000);
}

}  // namespace

std::optional<int64_t> parse_srt_number(std::string_view text) {
  std::string_view digits = text;
  // A lone sign leaves no digits and is refused by the next check.
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  for (char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  // from_chars takes a "-" but no "+".
  const std::string_view number = text.front() == '+' ? digits : text;
  int64_t v = 0;
  // A value past the int64 range sets an error and gives nothing.
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), v);
  if (ec != std::errc() || end != number.data() + number.size()) return std::nullopt;
  return v;
}

std::optional<int64_t> parse_srt_time(std::string_view text) {
  text = trim_ascii_space(text);
  const size_t comma = text.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  std::vector<int64_t> hms;
  std::string_view clock = text.substr(0, comma);
  for (;;) {
    const size_t colon = clock.find(':');
    const auto n = parse_srt_number(clock.substr(0, colon));
    if (!n) return std::nullopt;
    hms.push_back(*n);
    if (colon == std::string_view::npos) break;
    clock.remove_prefix(colon + 1);
  }
  // Exactly three clock fields; "1:2,3" and "1:2:3:4,5" do not read.
  if (hms.size() != 3) return std::nullopt;
  const auto ms = parse_srt_number(text.substr(comma + 1));
  if (!ms) return std::nullopt;
  // Built from the seconds outward: "01:02:03,004" gives 3*1000+4=3004, then 2*60000+3004=123004,
  // then 1*3600000+123004=3723004.
  auto t = mul_add(hms[2], 1000, *ms);
  if (t) t = mul_add(hms[1], 60000, *t);
  if (t) t = mul_add(hms[0], 3600000, *t);
  return t;
}

std::string shift_srt_line(std::string_view line, int64_t offset_ms) {
  constexpr std::string_view kArrow = " --> ";
  const size_t at = line.find(kArrow);
  if (at == std::string_view::npos) return std::string(line);
  const auto from = parse_srt_time(line.substr(0, at));
  const auto to = parse_srt_time(line.substr(at + kArrow.size()));
  // A time followed by anything else, such as cue settings, does not read, so that line is kept
  // unchanged.
  if (!from || !to) return std::string(line);
  const auto moved = [offset_ms](int64_t t) { return std::max<int64_t>(0, saturating_add(t, offset_ms)); };
  return srt_time_text(moved(*from)) + " --> " + srt_time_text(moved(*to));
}

std::string shift_srt(std::string_view text, double offset_seconds) {
  const int64_t offset_ms = offset_ms_of(offset_seconds);
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (;;) {
    const size_t nl = text.find('\n');
    out += shift_srt_line(text.substr(0, nl), offset_ms);
    // The segment after the last newline is still passed on, so a trailing newline survives.
    if (nl == std::string_view::npos) break;
    out += '\n';
    text.remove_prefix(nl + 1);
  }
  return out;
}

}  // namespace velk
