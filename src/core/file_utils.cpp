#include "core/file_utils.h"

#include <cctype>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include "core/disk_space.h"
#include "core/output_checks.h"

namespace velk {
namespace fs = std::filesystem;

Status check_input_file(const fs::path& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return AppError::file_not_found(path);
  if (!S_ISREG(st.st_mode)) return AppError::not_a_file(path);
  return {};
}

fs::path absolute_path(const fs::path& path) {
  if (path.empty()) return path;
  std::error_code ec;
  const fs::path abs = fs::absolute(path, ec);
  if (ec) return path;
  // Engines run in other folders, in views of their own where the folders a
  // ".." passes through may not exist: "." and ".." are resolved here. ".."
  // leaves the folder where the one before it really is, through links, as
  // the system reads it: the part up to the last ".." is resolved so; the
  // rest only loses its "." and doubled or trailing slashes.
  const std::vector<fs::path> parts(abs.begin(), abs.end());
  const auto last_up = std::find(parts.rbegin(), parts.rend(), fs::path(".."));
  fs::path out = abs;
  if (last_up != parts.rend()) {
    const auto rest = last_up.base();
    fs::path up_to;
    for (auto it = parts.begin(); it != rest; ++it) up_to /= *it;
    const fs::path resolved = fs::weakly_canonical(up_to, ec);
    out = ec ? up_to : resolved;
    for (auto it = rest; it != parts.end(); ++it) out /= *it;
  }
  out = out.lexically_normal();
  if (!out.has_filename() && out.has_relative_path()) out = out.parent_path();
  return out;
}

namespace {
// A write refused in or under the output folder, named in a sentence.
AppError refused(const fs::path& path, int err) {
  if (err == EROFS || err == EACCES || err == EPERM) return output_folder_refused_error(path, err == EROFS);
  return AppError::io(err);
}

// A folder that takes no new file (read-only, not ours) would fail every job
// late, in each engine's own words: it is refused now.
Status folder_takes_files(const fs::path& path) {
  if (::access(path.c_str(), W_OK | X_OK) != 0) return refused(path, errno);
  return {};
}
}  // namespace

Status ensure_output_dir(const fs::path& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return folder_takes_files(path);
    return AppError::not_a_folder(path);
  }
  std::error_code ec;
  fs::create_directories(path, ec);
  if (!ec) return folder_takes_files(path);
  // A link that points nowhere, the folder's or a parent's, cannot be made.
  for (fs::path p = path; !p.empty(); p = p.parent_path()) {
    struct stat lst{};
    if (::lstat(p.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode) && ::stat(p.c_str(), &st) != 0) {
      std::error_code rec;
      const fs::path target = fs::read_symlink(p, rec);
      const std::string where = p == path ? "The output folder " : "The output folder's parent ";
      const std::string why = rec ? "its target is missing" : path_display(target) + " does not exist";
      return AppError::message(where + path_display(p) + " is a link that points nowhere (" + why +
                               "). Choose another folder.");
    }
    if (p == p.parent_path()) break;
  }
  if (ec.category() == std::generic_category() || ec.category() == std::system_category()) return refused(path, ec.value());
  return AppError::io(ec);
}

std::string lower_extension(const fs::path& path) {
  const std::string name = path.filename().string();
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  std::string ext = name.substr(dot + 1);
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

std::string file_stem_text(const fs::path& path) {
  const auto name = path.filename();
  if (name.empty() || name == "." || name == "..") return "output";
  return lossy_utf8(name.stem().native());
}

void retry_remove_file(const fs::path& path) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    std::error_code ec;
    if (fs::remove(path, ec) && !ec) return;
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0) return;
  }
}

void remove_file_eventually(const fs::path& path) {
  std::error_code ec;
  if (fs::remove(path, ec) || !ec) {
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0) return;
  }
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) return;
  std::thread([p = path] { retry_remove_file(p); }).detach();
}

AppError write_error(int err, const std::filesystem::path& file) {
  if (err == ENOSPC || err == EDQUOT) return no_space_error(file.parent_path());
  return AppError::io(err);
}

Status write_whole_file(const std::filesystem::path& path, std::string_view bytes, unsigned mode, bool sync) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode_t(mode));
  if (fd < 0) return write_error(errno, path);
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int err = n < 0 ? errno : EIO;
      ::close(fd);
      return write_error(err, path);
    }
    bytes.remove_prefix(size_t(n));
  }
  if (sync && ::fsync(fd) != 0) {
    const int err = errno;
    ::close(fd);
    return write_error(err, path);
  }
  if (::close(fd) != 0) return write_error(errno, path);
  return {};
}

Result<std::string> read_whole_file(const std::filesystem::path& path) {
  return read_file_head(path, std::string::npos);
}

Result<std::string> read_file_head(const std::filesystem::path& path, size_t limit) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? AppError::file_not_found(path) : AppError::io(errno);
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return AppError::not_a_file(path);
  }
  auto bytes = read_open_file(fd, uint64_t(st.st_size), limit);
  ::close(fd);
  return bytes;
}

Result<std::string> read_open_file(int fd, uint64_t size, size_t limit) {
  // Read straight into the string; a file that grows meanwhile is read on,
  // up to the limit.
  std::string bytes(size_t(std::min<uint64_t>(size, limit - 1)) + 1, '\0');
  size_t have = 0;
  while (have < limit) {
    if (have == bytes.size()) bytes.resize(std::min(bytes.size() * 2 + 4096, limit));
    ssize_t n = ::pread(fd, bytes.data() + have, bytes.size() - have, off_t(have));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return AppError::io(errno);
    if (n == 0) break;
    have += size_t(n);
  }
  bytes.resize(have);
  return bytes;
}

}  // namespace velk
