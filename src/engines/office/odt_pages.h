#pragma once
// LibreOffice reads a PDF into a text document whose every line and picture
// is a shape anchored to its page. Its Word and RTF exports before 7.5 hang
// all such shapes on the first paragraph, so every page lands on page one.
// Hung instead on one paragraph per page, each starting its page with a page
// style of the PDF page's size, the shapes stay on their pages in every
// export, and the exported structure itself (a section per page) says where
// each page starts.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace velk {

// A page's shown size in points.
struct PageSize {
  double width = 0, height = 0;
};

// content.xml with the body's page-anchored shapes moved, in drawing order,
// into one paragraph per page (`pages` paragraphs; a shape on a later page
// goes to the last), anchored to that paragraph and placed on the page as
// before. Message when the body holds anything else than shapes anchored to
// pages, empty paragraphs and declarations: such a document is not the
// import's and is left alone.
Result<std::string> odt_content_by_page(std::string_view content, size_t pages);

// styles.xml with one page style per page, of that page's size and
// orientation, without margins.
Result<std::string> odt_styles_with_pages(std::string_view styles, const std::vector<PageSize>& pages);

// Both, on the ODT file in place.
Status anchor_odt_pages(const std::filesystem::path& odt, const std::vector<PageSize>& pages);

// The refusal of a document odt_content_by_page cannot lay out.
AppError odt_pages_unknown_error();

}  // namespace velk
