#pragma once
// Filling in a PDF's form fields and adding text boxes, pictures and shapes
// to its pages, as the page editor asks.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "engines/pdf/options/pdf_options.h"

namespace velk {

// The fill request as the job options carry it (their "spec" key).
velk::Json fill_spec_json(const FillSpec& spec);

// The lines of a text box: cut at each line feed, a carriage return before
// it dropped; blank lines stay in their place.
std::vector<std::string_view> text_box_lines(std::string_view text);

// Writes the edited copy of `input` to `output`.
Status fill_pages_task(const std::filesystem::path& input, const std::filesystem::path& output, const FillSpec& spec,
                       const std::function<bool()>& cancelled = {});

}  // namespace velk
