#include "core/file_failure.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "core/disk_space.h"
#include "core/output_checks.h"
#include "core/work_dir.h"

namespace velk {
namespace fs = std::filesystem;

namespace {

// Inputs this small are read through after any failure (a second or two
// from a slow drive at most); larger ones only when the failure's text
// speaks of a read error.
constexpr uint64_t kAlwaysReadBytes = 256ull << 20;

bool is_folder(const fs::path& p) {
  struct stat st{};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_gone(const fs::path& p) {
  struct stat st{};
  return ::stat(p.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

bool says(std::string_view text, std::initializer_list<std::string_view> words) {
  for (auto w : words)
    if (text.find(w) != std::string_view::npos) return true;
  return false;
}

// False when the drive fails a read of the file before its end.
bool reads_through(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno != EIO;
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  std::string buf(1 << 20, '\0');
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = errno != EIO;
    if (n <= 0) break;
  }
  ::close(fd);
  return ok;
}

uint64_t size_of(const fs::path& p) {
  struct stat st{};
  return ::stat(p.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
}

}  // namespace

AppError read_error(const fs::path& input) {
  return AppError::message("Could not read " + path_display(input) + " to its end: the drive reported an error");
}

AppError explain_file_failure(AppError error, const RunFiles& run) {
  if (error.is(AppError::Kind::Cancelled) || error.is(AppError::Kind::InvalidOptions)) return error;
  if (!run.output_dir.empty() && !is_folder(run.output_dir)) return output_folder_gone_error(run.output_dir);
  for (const auto& input : run.inputs)
    if (is_gone(input)) return AppError::file_not_found(input);
  // Whatever an engine made of a write it was refused, the folder is why.
  if (!run.output_dir.empty() && !error.is(AppError::Kind::UnsupportedFile) && ::access(run.output_dir.c_str(), W_OK) != 0 &&
      (errno == EROFS || errno == EACCES || errno == EPERM))
    return output_folder_refused_error(run.output_dir, errno == EROFS);

  const std::string text = error.text();
  std::vector<fs::path> written{temp_root()};
  if (!run.output_dir.empty()) written.insert(written.begin(), run.output_dir);
  if (auto full = seen_full_since(run.full_mark, written)) return no_space_error(*full);
  // A disk that is full now, though nothing was seen given up on it, is the
  // likely cause unless the engine refused the input itself.
  if (!error.is(AppError::Kind::UnsupportedFile))
    for (const auto& dir : written)
      if (nearly_full(dir)) return no_space_error(dir);
  if (!run.output_dir.empty() &&
      says(text, {"No space left on device", "Disk quota exceeded", "(os error 28)", "(os error 122)"}))
    return no_space_error(run.output_dir);

  uint64_t total = 0;
  for (const auto& input : run.inputs) total += size_of(input);
  if (total <= kAlwaysReadBytes || says(text, {"Input/output error", "(os error 5)", "I/O error", "read error", "EIO", "): read "}))
    for (const auto& input : run.inputs)
      if (!reads_through(input)) return read_error(input);
  return error;
}

}  // namespace velk
