#pragma once
// A failed run told from what can be seen of its files afterwards, rather
// than by what an engine printed: the output folder gone, an input gone, a
// file system that filled up, an input the drive could not read.
#include <cstdint>
#include <filesystem>
#include <vector>

#include "core/app_error.h"

namespace velk {

struct RunFiles {
  std::vector<std::filesystem::path> inputs;
  std::filesystem::path output_dir;
  // full_disk_mark() when the run started.
  uint64_t full_mark = 0;
};

// The plain sentence for what the files show, or `error` itself when they
// show nothing (a cancel and a refusal of the options are kept as they are).
AppError explain_file_failure(AppError error, const RunFiles& run);

// "Could not read {input} to its end: the drive reported an error".
AppError read_error(const std::filesystem::path& input);

}  // namespace velk
