#include "core/file_stamp.h"

#include <sys/stat.h>

namespace velk {

FileStamp file_stamp_of(const struct ::stat& st) { return FileStamp{st.st_size, st.st_mtim}; }

std::optional<FileStamp> file_stamp(const std::filesystem::path& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return file_stamp_of(st);
}

bool changed_since(const std::filesystem::path& path, const FileStamp& stamp) {
  const auto now = file_stamp(path);
  return !now || now->size != stamp.size || now->mtime.tv_sec != stamp.mtime.tv_sec ||
         now->mtime.tv_nsec != stamp.mtime.tv_nsec;
}

AppError changed_while_read_error(const std::filesystem::path& file) {
  return AppError::message(path_display(file.filename()) +
                           " changed while it was being read; try again once it is saved in full");
}

}  // namespace velk
