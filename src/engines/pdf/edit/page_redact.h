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

struct Redaction {
  uint64_t hits = 0;  // matches, at least 1
  // What the person is told with the result: the terms found nowhere, and
  // the attached files left out (the output carries none of the document's).
  std::vector<std::string> notes;
};

// Writes the redacted copy of `input` to `output`; UnsupportedFile when
// nothing was found (nothing is written then).
Result<Redaction> redact_pages_task(const std::filesystem::path& input, const std::filesystem::path& output,
                                   const std::vector<std::string>& terms,
                                   const std::function<bool()>& cancelled = {});

}  // namespace velk
