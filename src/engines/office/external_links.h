#pragma once
// A document from elsewhere must not pull the user's files into its output:
// LibreOffice follows a picture or object linked by path or address as
// readily as an embedded one. Before it sees an Office Open XML or
// OpenDocument package, links that leave the package are dropped (hyperlinks
// stay: they are only written into the output, never followed).
#include <filesystem>
#include <string_view>

#include "core/result.h"

namespace velk {

// True when an OpenDocument reference leaves the package: an address or
// absolute path, or a path that climbs out of it (also when %-encoded).
bool leaves_package(std::string_view href);

// `input` itself when it links to nothing outside itself (or is no such
// package), else a copy in `work_dir` with those links dropped.
Result<std::filesystem::path> without_external_links(const std::filesystem::path& input,
                                                     const std::filesystem::path& work_dir);

}  // namespace velk
