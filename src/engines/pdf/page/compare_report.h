#pragma once
// The text comparison of two PDFs as one self-contained HTML page: pages
// compared pair by pair, lines by their longest common subsequence.
#include <string>
#include <string_view>
#include <vector>

namespace velk {

enum class DiffKind { Same, Removed, Added };

struct DiffLine {
  DiffKind kind = DiffKind::Same;
  std::string text;
  bool operator==(const DiffLine&) const = default;
};

// Lines compared per page and file; later lines are neither compared nor shown.
inline constexpr size_t kMaxCompareLines = 3000;

// Lines cut at each line feed (a carriage return before it belongs to the
// line end), trimmed of Unicode white space, empty ones left out.
std::vector<std::string_view> split_lines(std::string_view text);

// "&", "<", ">" and the double quote as entities, the ampersand first.
std::string html_escape(std::string_view text);

// The entries of one page pair: the first `kMaxCompareLines` lines of each
// side walked along their longest common subsequence, ties going to Removed.
std::vector<DiffLine> diff_lines(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b);

// The whole report; a page beyond the end of the shorter list counts as empty.
std::string build_compare_report(const std::string& first_name, const std::string& second_name,
                                 const std::vector<std::string>& first_pages,
                                 const std::vector<std::string>& second_pages);

}  // namespace velk
