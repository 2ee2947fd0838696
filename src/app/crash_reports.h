#pragma once
// Crash and error reports for the maker's report service: one small JSON
// object per report, POSTed to "<report service>/api/crash".
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/service_endpoints.h"
#include "core/result.h"

namespace velk {

// {"app","kind","message","os","version"} in that order.
std::string report_body(std::string_view kind, std::string_view message);

// Sends one report; `message` must already be scrubbed.
Status post_report(const ServiceEndpoints& to, std::string_view kind, std::string_view message);

// The "*.txt" files of the crashes folder (lower-case extension, a name of
// more than ".txt"), sorted by name; none when the folder cannot be listed.
std::vector<std::filesystem::path> crash_report_files(const std::filesystem::path& dir);

// Sends (or, when `send` is false, deletes) the 10 oldest reports. Answers the
// number sent; a failed send stops there and keeps that file and the rest.
int flush_crash_reports(const ServiceEndpoints& to, const std::filesystem::path& dir, bool send);

}  // namespace velk
