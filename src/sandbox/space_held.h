#pragma once
// The room files take on disk beneath the places a run may write: what its
// processes wrote there and left, whoever wrote it. The count of bytes each
// process wrote (/proc/PID/io) reaches a parent only when the parent waits
// for the writer, so a child nobody waits for writes past it; what lies on
// disk is counted whoever wrote it.
#include <cstdint>
#include <filesystem>
#include <vector>

namespace velk {

// The room the regular files in or below `places` take (files and folders;
// links are not followed), in bytes: each file's blocks, or its size where
// that is more (a sparse file, which a copy or the person's reader takes
// whole).
uint64_t space_held(const std::vector<std::filesystem::path>& places);

}  // namespace velk
