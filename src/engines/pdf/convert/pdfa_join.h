#pragma once
// The parts of a PDF/A document, each written by its own Typst run, joined
// into one file that is still what Typst writes: the first part's catalog is
// kept (its PDF/A identification and metadata, output intent and language),
// the later parts' pages are appended with their tagged structure (their
// elements under the first part's document element, their structure keys
// moved past the ones before), and the metadata's page count is the whole
// document's; the source document's bookmarks come along. libqpdf does it,
// in a helper process.
#include <filesystem>
#include <functional>
#include <vector>

#include "core/result.h"

namespace velk {

// Joins `parts` (at least one) into `output`, in-process, with the
// bookmarks of `source`, the document the parts rebuild page by page,
// leading to the same places on the rebuilt pages. A single part and a
// source without bookmarks: `output` is a copy of the part.
Status pdfa_join_files(const std::vector<std::filesystem::path>& parts, const std::filesystem::path& source,
                       const std::filesystem::path& output);

// The same in a helper, killed as soon as `cancelled` answers true.
Status pdfa_join_task(const std::vector<std::filesystem::path>& parts, const std::filesystem::path& source,
                      const std::filesystem::path& output, const std::function<bool()>& cancelled);

}  // namespace velk
