#pragma once
// Stamping: a header, a footer, page numbers, a diagonal watermark and a
// signature picture drawn over every page (the signature on one).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"
#include "engines/pdf/options/pdf_options.h"

namespace velk {

// "signed" with a signature; else "numbered" with page numbers or without a
// watermark; else "watermarked".
std::string_view stamp_output_word(const StampSpec& spec);

// The text of a numbered page: every "{n}" and then every "{total}" of the
// format replaced.
std::string page_number_text(std::string_view format, uint64_t number, uint64_t total);

// Number and total of page `index` (from 0) of `pages`; nothing for the first
// page when it is skipped.
struct PageNumber {
  uint64_t number = 0;
  uint64_t total = 0;
};
std::optional<PageNumber> page_number_of(const PageNumbers& numbers, int index, int pages);

// Size and margin of header, footer and page numbers on a page of the shown
// width and height.
float stamp_text_size(float width, float height);
float stamp_margin(float width, float height);

// The stamp request as the job options carry it (their "spec" key).
velk::Json stamp_spec_json(const StampSpec& spec);

// Writes the stamped copy of `input` to `output`.
Status stamp_pages_task(const std::filesystem::path& input, const std::filesystem::path& output,
                        const StampSpec& spec, const std::function<bool()>& cancelled = {});

}  // namespace velk
