#pragma once
// The parts of a PDF/A document, each written by its own Typst run, joined
// into one file that is still what Typst writes: the first part's catalog is
// kept (its PDF/A identification and metadata, output intent and language),
// the later parts' pages are appended with their tagged structure (their
// elements under the first part's document element, their structure keys
// moved past the ones before), and the metadata's page count is the whole
// document's. libqpdf does it, in a helper process.
#include <filesystem>
#include <functional>
#include <vector>

#include "core/result.h"

namespace velk {

// Joins `parts` (at least one) into `output`, in-process.
Status pdfa_join_files(const std::vector<std::filesystem::path>& parts, const std::filesystem::path& output);

// The same in a helper for the parts `folder`/part-0001.pdf ... (`count` of
// them, named by pdfa_part_name), killed as soon as `cancelled` answers true.
Status pdfa_join_task(const std::filesystem::path& folder, size_t count, const std::filesystem::path& output,
                      const std::function<bool()>& cancelled);

}  // namespace velk
