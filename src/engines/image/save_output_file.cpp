/*
 * Writes an output's bytes into a TempFile in the output directory and only then moves it to a
 * unique final name with the extension, checking for cancellation between the two steps.
 */
#include "engines/image/save_output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/temp_file.h"

namespace velk {

namespace {
Status write_all(const std::filesystem::path& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return AppError::io(errno);
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    // A write interrupted by a signal is retried; a zero-byte write counts as EIO so the loop
    // cannot spin.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int err = n < 0 ? errno : EIO;
      ::close(fd);
      return AppError::io(err);
    }
    p += n;
    left -= size_t(n);
  }
  // Errors reported by close are returned too.
  if (::close(fd) != 0) return AppError::io(errno);
  return {};
}
}  // namespace

Result<std::filesystem::path> save_output_file(const std::filesystem::path& dir, const std::string& stem,
                                               const std::string& ext, std::string_view bytes,
                                               const std::function<bool()>& cancelled) {
  TempFile temp(dir, stem);  // removes the hidden file on every early return
  VELK_TRY(write_all(temp.path(), bytes));
  if (cancelled && cancelled()) return AppError::cancelled();
  return move_to_unique_output(std::move(temp), dir, stem, ext);
}

}  // namespace velk
