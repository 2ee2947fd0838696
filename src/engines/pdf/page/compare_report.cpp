#include "engines/pdf/page/compare_report.h"

#include <algorithm>
#include <cstdint>
#include <fmt/format.h>

#include "core/text_rules.h"

namespace velk {

// These views point into `text`, so the string behind it must outlive the returned vector.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  // `<=` lets the last stretch after the final line feed, or a text with no line feed, be visited.
  // An empty text gives one empty slice, which is dropped. Example: "a\nb\n" gives the slices "a",
  // "b" and "", so the result is ["a", "b"].
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    // trim_white also takes the carriage return before the line feed.
    const std::string_view line = trim_white(text.substr(start, end - start));
    // Blank and white-space-only lines never enter the diff, so added or removed empty lines are
    // never reported.
    if (!line.empty()) lines.push_back(line);
    // Past the last line feed, `end` is `text.size()`, so `start` becomes `size() + 1` and the
    // loop ends.
    start = end + 1;
  }
  return lines;
}

std::string html_escape(std::string_view text) {
  std::string out;
  // Reserves at least the input size; each entity only makes the output longer.
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::vector<DiffLine> diff_lines(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b) {
  // Each side is capped at `kMaxCompareLines` before the table is sized, so lines past the cap
  // take no part.
  const size_t n = std::min(a.size(), kMaxCompareLines), m = std::min(b.size(), kMaxCompareLines);
  // Common-subsequence lengths of the suffixes; 16 bits hold up to 3000.
  std::vector<uint16_t> table((n + 1) * (m + 1), 0);
  auto at = [&](size_t i, size_t j) -> uint16_t& { return table[i * (m + 1) + j]; };
  // Filled from the bottom-right so each cell's right, lower and diagonal neighbours are already
  // set. `i-- > 0` counts down to 0 without unsigned wrap-around.
  for (size_t i = n; i-- > 0;)
    for (size_t j = m; j-- > 0;)
      at(i, j) = a[i] == b[j] ? uint16_t(at(i + 1, j + 1) + 1) : std::max(at(i + 1, j), at(i, j + 1));
  std::vector<DiffLine> out;
  size_t i = 0, j = 0;
  while (i < n && j < m) {
    if (a[i] == b[j]) {
      out.push_back({DiffKind::Same, std::string(a[i])});
      ++i, ++j;
    } else if (at(i + 1, j) >= at(i, j + 1)) {
      out.push_back({DiffKind::Removed, std::string(a[i++])});
    } else {
      out.push_back({DiffKind::Added, std::string(b[j++])});
    }
  }
  // Once one side is used up, whatever is left of the other is all removed or all added.
  for (; i < n; ++i) out.push_back({DiffKind::Removed, std::string(a[i])});
  for (; j < m; ++j) out.push_back({DiffKind::Added, std::string(b[j])});
  return out;
}

namespace {

constexpr std::string_view kStyle =
    "body{font:15px/1.5 system-ui,sans-serif;max-width:900px;margin:32px auto;padding:0 16px;color:#141210}"
    "h1{font-size:24px}h2{font-size:17px;margin:28px 0 8px}small{color:#666;font-weight:400}"
    ".diff{border:1px solid #ddd;border-radius:8px;padding:8px 12px}"
    ".diff p{margin:2px 0;white-space:pre-wrap;word-break:break-word}"
    ".add{background:#e6f6ea;color:#14532d}.del{background:#fdeaea;color:#7f1d1d;text-decoration:line-through}"
    ".fold{color:#999}.legend span{padding:2px 8px;border-radius:4px;margin-right:8px}";

// A Same line is shown when a change stands at most two entries away.
bool near_change(const std::vector<DiffLine>& entries, size_t k) {
  // The window k-2..k+2 is clamped to the list. It is called only from the loop over `entries`, so
  // the list is never empty here. Example: a change at entry 5 keeps Same entries 3 to 7 shown.
  const size_t lo = k >= 2 ? k - 2 : 0, hi = std::min(entries.size() - 1, k + 2);
  for (size_t q = lo; q <= hi; ++q)
    if (entries[q].kind != DiffKind::Same) return true;
  return false;
}

void append_section(std::string& body, size_t page, std::string_view note, size_t added, size_t removed,
                    const std::vector<DiffLine>& entries) {
  body += fmt::format("<section><h2>Page {}{} <small>+{} \u2212{}</small></h2><div class=\"diff\">", page + 1, note,
                      added, removed);
  bool last_folded = false;
  for (size_t k = 0; k < entries.size(); ++k) {
    const auto& e = entries[k];
    const bool folded = e.kind == DiffKind::Same && !near_change(entries, k);
    if (folded) {
      // Only the first folded line of a run writes an ellipsis, since `last_folded` is still true
      // for the rest of the run.
      if (!last_folded) body += "<p class=\"fold\">\u2026</p>";
    } else if (e.kind == DiffKind::Removed) {
      body += "<p class=\"del\">\u2212 " + html_escape(e.text) + "</p>";
    } else if (e.kind == DiffKind::Added) {
      body += "<p class=\"add\">+ " + html_escape(e.text) + "</p>";
    } else {
      body += "<p>" + html_escape(e.text) + "</p>";
    }
    last_folded = folded;
  }
  body += "</div></section>";
}

}  // namespace

std::string build_compare_report(const std::string& first_name, const std::string& second_name,
                                 const std::vector<std::string>& first_pages,
                                 const std::vector<std::string>& second_pages) {
  std::string body;
  uint32_t differing = 0;
  uint64_t total_added = 0, total_removed = 0;
  // Pages past the end of the shorter list compare as empty text, so all their lines count as
  // added or removed.
  const size_t pages = std::max(first_pages.size(), second_pages.size());
  for (size_t p = 0; p < pages; ++p) {
    const std::string_view a = p < first_pages.size() ? std::string_view(first_pages[p]) : std::string_view();
    const std::string_view b = p < second_pages.size() ? std::string_view(second_pages[p]) : std::string_view();
    const auto entries = diff_lines(split_lines(a), split_lines(b));
    size_t added = 0, removed = 0;
    for (const auto& e : entries) {
      added += e.kind == DiffKind::Added;
      removed += e.kind == DiffKind::Removed;
    }
    // A page with only Same entries gets no section and does not count as differing.
    if (added == 0 && removed == 0) continue;
    ++differing;
    total_added += added;
    total_removed += removed;
    // Only one of the two conditions can hold, because `p` is below the longer size.
    const std::string_view note = p >= first_pages.size()    ? " (only in the second file)"
                                  : p >= second_pages.size() ? " (only in the first file)"
                                                             : "";
    append_section(body, p, note, added, removed, entries);
  }
  const std::string summary =
      differing > 0 ? fmt::format("{} page(s) differ: {} line(s) added, {} line(s) removed.", differing, total_added,
                                  total_removed)
                    : std::string("The text of the two files is the same.");
  // Both names are escaped once here and then reused in the title, the heading and the legend.
  const std::string a = html_escape(first_name), b = html_escape(second_name);
  std::string doc;
  // The fixed head, style and footer add roughly 2 KB on top of `body`.
  doc.reserve(body.size() + 2048);
  doc += "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
         "content=\"width=device-width\"><title>Comparison: " +
         a + " vs " + b + "</title><style>";
  doc += kStyle;
  doc += "</style></head>";
  doc += "<body><h1>" + a + " \u2192 " + b + "</h1><p>" + summary + "</p><p class=\"legend\"><span class=\"del\">\u2212 only in " +
         a + "</span><span class=\"add\">+ only in " + b + "</span></p>";
  doc += body;
  doc += "<p style=\"color:#666;margin-top:32px\">Compares the text only (not pictures or layout). Made with Velk PDF "
         "Toolkit, on your computer.</p></body></html>";
  return doc;
}

}  // namespace velk
