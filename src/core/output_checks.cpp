#include "core/output_checks.h"

#include <sys/stat.h>

#include <cerrno>

#include "core/disk_space.h"
#include "core/engine_output.h"
#include "core/whole_file.h"

namespace velk {
namespace fs = std::filesystem;

AppError output_folder_gone_error(const fs::path& dir) {
  return AppError::message("The output folder " + path_display(dir) + " was moved or deleted during the job");
}

AppError output_folder_refused_error(const fs::path& dir, bool read_only) {
  return AppError::message("Permission denied: nothing can be saved in " + path_display(dir) +
                           (read_only ? ", which is on a read-only drive" : "") + "; choose another output folder");
}

AppError incomplete_output_error() {
  return AppError::message("The new file came out incomplete, so it was not saved");
}

Status check_finished_output(const fs::path& part, const fs::path& dir, std::string_view ext) {
  struct stat st{};
  if (::lstat(part.c_str(), &st) != 0) {
    const int err = errno;
    struct stat d{};
    if (::stat(dir.c_str(), &d) != 0 || !S_ISDIR(d.st_mode)) return output_folder_gone_error(dir);
    if (err == ENOENT) return AppError::message("The new file was removed from " + path_display(dir) + " before it was finished");
    return AppError::io(err);
  }
  // What an engine left in place of its part file (a link, a folder, a
  // second name of another file) is never published.
  if (!S_ISREG(st.st_mode) || st.st_nlink != 1) return foreign_output_error();
  switch (file_end_state(part, ext)) {
    case FileEnd::Whole: return {};
    case FileEnd::Cut: return nearly_full(dir) ? no_space_error(dir) : incomplete_output_error();
    // Nothing in the file tells: a writer that met a full disk leaves it full.
    case FileEnd::Unknown: break;
  }
  if (nearly_full(dir)) return no_space_error(dir);
  return {};
}

}  // namespace velk
