#pragma once
// Room on the file systems that outputs and work files go to. An engine that
// meets a full disk says so in words of its own, or not at all (some exit 0
// with a cut file); the room that is left is what the program sees for itself.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "core/app_error.h"

namespace velk {

// Bytes this process may still write on the file system holding `dir` (root
// may use the blocks kept for it); nothing when the file system cannot be asked.
std::optional<uint64_t> free_space(const std::filesystem::path& dir);

// True when that room is no more than a writer stopped by a full disk leaves
// behind: a few blocks.
bool nearly_full(const std::filesystem::path& dir);

// "There is not enough free space in {dir}".
AppError no_space_error(const std::filesystem::path& dir);

// Sightings of full file systems. The part files and work folders a failed
// run drops free the very room whose lack stopped it, so each drop first
// looks at its file system and notes a full one; the failure is told from
// the notes afterwards.
uint64_t full_disk_mark();
// Notes the file system holding `dir` when it is nearly full.
void note_if_full(const std::filesystem::path& dir);
// The first of `dirs` whose file system was seen full after `mark`.
std::optional<std::filesystem::path> seen_full_since(uint64_t mark, const std::vector<std::filesystem::path>& dirs);

}  // namespace velk
