/*
 * Records a file's device, inode, size and modification time, then compares them later to tell
 * whether the file was replaced or rewritten while a job read it. file_stamp follows links through
 * stat, and changed_since counts a file that can no longer be reached as changed. ReadStamp holds
 * a path with the stamp taken before reading. unchanged and explain take a fresh stamp and compare
 * it before output is published or a failure is reported.
 */
#include "core/file_stamp.h"

#include <sys/stat.h>

namespace velk {

FileStamp file_stamp_of(const struct ::stat& st) {
  return FileStamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim};
}

std::optional<FileStamp> file_stamp(const std::filesystem::path& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return file_stamp_of(st);
}

bool changed_since(const std::filesystem::path& path, const FileStamp& stamp) {
  const auto now = file_stamp(path);
  // Both seconds and nanoseconds must match, so a save within the same second still counts as a
  // change.
  const auto same_time = [](const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
  };
  return !now || now->device != stamp.device || now->inode != stamp.inode || now->size != stamp.size ||
         !same_time(now->mtime, stamp.mtime);
}

std::vector<ReadStamp> ReadStamp::take_all(std::span<const std::filesystem::path> paths) {
  std::vector<ReadStamp> stamps;
  stamps.reserve(paths.size());
  for (const auto& p : paths) stamps.push_back(take(p));
  return stamps;
}

Status ReadStamp::unchanged() const {
  if (!stamp_ || changed_since(path_, *stamp_)) return changed_while_read_error(path_);
  return {};
}

AppError ReadStamp::explain(AppError failure) const {
  if (failure.is(AppError::Kind::Cancelled) || failure.is(AppError::Kind::InvalidOptions) || !stamp_)
    return failure;
  // The failure is renamed only when the file is still reachable and differs from its stamp.
  if (!file_stamp(path_) || !changed_since(path_, *stamp_)) return failure;
  return changed_while_read_error(path_);
}

AppError changed_while_read_error(const std::filesystem::path& file) {
  return AppError::message(path_display(file.filename()) +
                           " changed while it was being read; try again once it is saved in full");
}

}  // namespace velk
