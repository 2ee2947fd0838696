#pragma once
// Page ranges for splitting: every page, every N pages, or the ranges the user
// typed ("1-3, 5, 8-z").
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "engines/pdf/options/pdf_options.h"

namespace velk {

struct PageRange {
  uint32_t first = 0;
  uint32_t last = 0;
  bool operator==(const PageRange&) const = default;
};

// The ranges of a split mode for a document of `page_count` pages.
Result<std::vector<PageRange>> parse_page_ranges(const SplitMode& mode, uint32_t page_count);

// One page number: blank gives `default_page`, "z"/"Z" the last page (the
// callers pass the page count), else digits with an optional leading "+".
Result<uint32_t> parse_page_number(std::string_view text, uint32_t default_page);

// "3" for a single page, "5-7" for a range, as output names show it.
std::string range_label(const PageRange& r);

}  // namespace velk
