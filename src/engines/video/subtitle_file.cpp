/*
 * Checks a user's subtitle file and copies its checked UTF-8 text into a fresh work folder as
 * "subs." plus its extension, returning that folder.
 */
#include "engines/video/subtitle_file.h"

#include <system_error>

#include "core/file_utils.h"
#include "engines/video/subtitle_check.h"
#include "engines/video/video_options.h"

namespace velk {
namespace fs = std::filesystem;

Result<WorkDir> prepare_subtitle_file(const fs::path& subtitles) {
  VELK_TRY(check_input_file(subtitles));
  VELK_TRY_ASSIGN(work, make_work_dir());
  VELK_TRY_ASSIGN(ext, require_subtitle_file(subtitles));
  // The size first, so a huge file is never read.
  const SubtitleLimits limits;
  std::error_code ec;
  const auto size = fs::file_size(subtitles, ec);
  if (ec) return AppError::io(ec);
  VELK_TRY(check_subtitle_size(size, limits));
  VELK_TRY_ASSIGN(text, read_whole_file(subtitles));
  VELK_TRY_ASSIGN(checked, check_subtitle_text(text, ext, limits));
  // The checked text is written, not the file's own bytes, so a wide or BOM-led file arrives as
  // plain UTF-8.
  VELK_TRY(write_whole_file(work / ("subs." + ext), checked));
  return work;
}

}  // namespace velk
