#pragma once
// Blacking out words and phrases so they cannot be read back: pages with a
// hit become pictures with the hits painted black, the others are copied
// with their links and form fields; bookmarks and links keep their pages.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/result.h"

namespace velk {

// The terms trimmed of white space, blank ones dropped, in their order.
std::vector<std::string> redaction_search_terms(const std::vector<std::string>& terms);

// Writes the redacted copy of `input` to `output` and gives the number of
// matches; UnsupportedFile when nothing was found (nothing is written then).
Result<uint64_t> redact_pages_task(const std::filesystem::path& input, const std::filesystem::path& output,
                                   const std::vector<std::string>& terms,
                                   const std::function<bool()>& cancelled = {});

}  // namespace velk
