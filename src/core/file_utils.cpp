#include "core/file_utils.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace velk {
namespace fs = std::filesystem;

Status check_input_file(const fs::path& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return AppError::file_not_found(path);
  if (!S_ISREG(st.st_mode)) return AppError::not_a_file(path);
  return {};
}

Status ensure_output_dir(const fs::path& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return AppError::not_a_folder(path);
  }
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) return AppError::io(ec);
  return {};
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

}  // namespace velk
