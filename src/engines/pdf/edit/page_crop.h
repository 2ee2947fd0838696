#pragma once
// Trimming the same margins from every page of a PDF.
#include <array>
#include <filesystem>
#include <functional>

#include "core/result.h"

namespace velk {

// Margins in percent of the page as shown (its visible box, turned by its
// rotation): top, right, bottom, left as the reader sees them. Crop and
// media box of every page become the trimmed visible box; the document is
// saved to `output`.
Status crop_pages_task(const std::filesystem::path& input, const std::filesystem::path& output,
                       const std::array<float, 4>& margins, const std::function<bool()>& cancelled = {});

}  // namespace velk
