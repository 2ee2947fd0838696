#pragma once
// The file stem of an image output: the input's stem, or the job's rename
// pattern with "{name}" and "{n}" filled in and made safe as a file name.
#include <cstddef>
#include <filesystem>
#include <string>

#include "engines/image/image_options.h"

namespace velk {

// `count` inputs in the job, this one at position `index` (0-based).
std::string image_output_name(const ImageOptions& options, size_t count, size_t index,
                              const std::filesystem::path& input);

}  // namespace velk
