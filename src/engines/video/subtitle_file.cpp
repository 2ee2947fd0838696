#include "engines/video/subtitle_file.h"

#include <system_error>

#include "core/file_utils.h"
#include "engines/video/video_options.h"

namespace velk {
namespace fs = std::filesystem;

Result<WorkDir> prepare_subtitle_file(const fs::path& subtitles) {
  VELK_TRY(check_input_file(subtitles));
  VELK_TRY_ASSIGN(work, make_work_dir());
  VELK_TRY_ASSIGN(ext, require_subtitle_file(subtitles));
  std::error_code ec;
  fs::copy_file(subtitles, work / ("subs." + ext), ec);
  if (ec) return AppError::io(ec);
  return work;
}

}  // namespace velk
