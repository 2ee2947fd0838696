/*
 * Turns a split mode and a page count into inclusive 1-based page ranges, and reads single page
 * numbers and range labels for output names. Typed ranges are comma-separated pieces; each piece
 * is a page or a dash range and is checked against the count.
 */
#include "engines/pdf/options/page_ranges.h"

#include <fmt/format.h>

#include "core/text_rules.h"

namespace velk {

// Digits are summed in 64 bits, so a value past UINT32_MAX is refused before it can wrap. "+12"
// gives 12 and "4294967296" is refused; "0" is accepted here and left for the caller's range
// check.
Result<uint32_t> parse_page_number(std::string_view text, uint32_t default_page) {
  const std::string_view t = trim_white(text);
  if (t.empty()) return default_page;
  if (t == "z" || t == "Z") return default_page;
  auto refuse = [&] { return AppError::invalid_options(fmt::format("\"{}\" is not a page number", t)); };
  std::string_view digits = t;
  if (digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return refuse();
  uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return refuse();
    value = value * 10 + static_cast<uint64_t>(c - '0');
    if (value > UINT32_MAX) return refuse();
  }
  return static_cast<uint32_t>(value);
}

std::string range_label(const PageRange& r) {
  return r.first == r.last ? std::to_string(r.first) : fmt::format("{}-{}", r.first, r.last);
}

namespace {
Result<std::vector<PageRange>> typed_ranges(std::string_view text, uint32_t count) {
  std::vector<PageRange> out;
  size_t start = 0;
  // The loop runs while start <= size so that the piece after the last comma is read; empty pieces
  // are skipped, so "1,,3" and "3," both pass.
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    const std::string_view piece = trim_white(text.substr(start, comma - start));
    start = comma + 1;
    if (piece.empty()) continue;
    PageRange r;
    if (const size_t dash = piece.find('-'); dash != std::string_view::npos) {
      const std::string_view head = piece.substr(0, dash);
      // A blank head, as in "-5", starts at page 1; a blank tail, as in "3-", becomes the count
      // through parse_page_number.
      if (trim_white(head).empty()) {
        r.first = 1;
      } else {
        VELK_TRY_ASSIGN(first, parse_page_number(head, count));
        r.first = first;
      }
      VELK_TRY_ASSIGN(last, parse_page_number(piece.substr(dash + 1), count));
      r.last = last;
    } else {
      VELK_TRY_ASSIGN(page, parse_page_number(piece, count));
      r.first = r.last = page;
    }
    // A reversed range such as "5-3", a page 0, or a page past the count is refused.
    if (r.first == 0 || r.first > r.last || r.last > count)
      return AppError::invalid_options(fmt::format("\"{}\" is outside pages 1-{}", piece, count));
    out.push_back(r);
  }
  // Text holding only blanks and commas yields no ranges and is refused.
  if (out.empty()) return AppError::invalid_options("enter page ranges");
  return out;
}
}  // namespace

Result<std::vector<PageRange>> parse_page_ranges(const SplitMode& mode, uint32_t count) {
  std::vector<PageRange> out;
  if (std::holds_alternative<SplitEvery>(mode)) {
    // The counter is 64-bit so the loop still ends when count is UINT32_MAX.
    for (uint64_t p = 1; p <= count; ++p) out.push_back({static_cast<uint32_t>(p), static_cast<uint32_t>(p)});
  } else if (const auto* every_n = std::get_if<SplitEveryN>(&mode)) {
    // An n of 0 counts as 1. With count 7 and n 3, the ranges are 1-3, 4-6 and 7-7.
    const uint64_t n = std::max<uint32_t>(every_n->n, 1);
    for (uint64_t first = 1; first <= count; first += n)
      out.push_back({static_cast<uint32_t>(first), static_cast<uint32_t>(std::min<uint64_t>(first + n - 1, count))});
  } else {
    return typed_ranges(std::get<SplitRanges>(mode).ranges, count);
  }
  return out;
}

}  // namespace velk
