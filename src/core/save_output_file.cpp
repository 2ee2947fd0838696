/*
 * Saves bytes through a TempFile: it writes them, checks for cancellation, then lets
 * move_to_unique_output choose the visible name.
 */
#include "core/save_output_file.h"

#include "core/file_utils.h"
#include "core/temp_file.h"

namespace velk {

Result<std::filesystem::path> save_output_file(const std::filesystem::path& dir, const OutputStem& stem,
                                               const std::string& ext, std::string_view bytes,
                                               const std::function<bool()>& cancelled) {
  TempFile temp(dir, stem);  // removes the hidden file on every early return
  VELK_TRY(write_whole_file(temp.path(), bytes));
  // Checked only after the write; returning here lets TempFile remove the partial output.
  if (cancelled && cancelled()) return AppError::cancelled();
  return move_to_unique_output(std::move(temp), dir, stem, ext);
}

}  // namespace velk
