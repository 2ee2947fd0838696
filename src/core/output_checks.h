#pragma once
// What the one publish step checks before a finished part file becomes an
// output: that it is still there, that its format's ends say it is whole,
// and, for formats without such ends, that the disk did not fill up while it
// was written.
#include <filesystem>
#include <string_view>

#include "core/result.h"

namespace velk {

// Ok, or why `part` must not be published as a ".{ext}" output in `dir`.
Status check_finished_output(const std::filesystem::path& part, const std::filesystem::path& dir,
                             std::string_view ext);

// "The output folder {dir} was moved or deleted during the job".
AppError output_folder_gone_error(const std::filesystem::path& dir);
// The output folder cannot be written to (`read_only`: its drive is mounted
// so); keeps the phrase "Permission denied".
AppError output_folder_refused_error(const std::filesystem::path& dir, bool read_only);
// A part file whose format's ends are missing on a disk with room left.
AppError incomplete_output_error();

}  // namespace velk
