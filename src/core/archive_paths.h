#pragma once
// Checks of an archive member before anything is unpacked.
#include <filesystem>
#include <optional>
#include <string>

struct archive_entry;  // libarchive's

namespace velk {

// A relative name that stays inside the folder: no "..", not absolute.
bool archive_name_stays_inside(const std::filesystem::path& name);

// True when a symbolic link at `entry` pointing to `target` lands inside the folder.
bool archive_link_stays_inside(const std::filesystem::path& entry, const std::filesystem::path& target);

// Why the member would reach outside the folder it is unpacked into ("the
// name X leaves the folder", "the link X leaves the folder"); none when it stays.
std::optional<std::string> archive_entry_escape(archive_entry* e);

}  // namespace velk
