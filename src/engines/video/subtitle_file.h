#pragma once
// A user's subtitle file, copied into a work folder as "subs.{ext}" so the
// filter names it without a path (no colons or quotes inside filter text);
// the copy is the checked text in UTF-8, whatever the file was saved in.
#include <filesystem>

#include "core/result.h"
#include "core/work_dir.h"

namespace velk {

// FileNotFound / NotAFile, InvalidOptions "unsupported subtitle file",
// UnsupportedFile when its content fails `check_subtitle_text`, or Io.
Result<WorkDir> prepare_subtitle_file(const std::filesystem::path& subtitles);

}  // namespace velk
