#pragma once
// A file as it was when a job began to read it. An engine reads its input
// for a while; a file written meanwhile (saved again, cut by a copy still
// running) may have been read half old and half new, so what was made of it
// is not the file the person has now.
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "core/app_error.h"
#include "core/result.h"

namespace velk {

// The file's identity (device and inode: a file saved by renaming a new
// one over it is another file), size and modification time: what changes
// when its content does. The change time is left out: it moves as well on
// a change of mode, owner or link count, which leaves every byte as read.
struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec mtime{};
};

// The stamp of the file the path names now (links followed); nothing when
// it cannot be reached.
std::optional<FileStamp> file_stamp(const std::filesystem::path& path);
FileStamp file_stamp_of(const struct ::stat& st);

// True when the file is gone or any part of its stamp differs.
bool changed_since(const std::filesystem::path& path, const FileStamp& stamp);

// A file a job reads, stamped before the reading begins and checked before
// what was made of it is published: the one rule every tool follows for an
// input saved or cut by another program while the job runs.
class ReadStamp {
 public:
  // The file's stamp now. One that cannot be reached is left for the
  // reader to explain; should the job read it after all, it changed.
  static ReadStamp take(const std::filesystem::path& path) { return ReadStamp(path, file_stamp(path)); }
  // Every input of a job, in order.
  static std::vector<ReadStamp> take_all(std::span<const std::filesystem::path> paths);
  // The changed_while_read_error when the file is no longer as stamped.
  Status unchanged() const;
  // The cause to report for a failed reading: a file saved again while it
  // was read (a half-written file looks damaged or cut to any reader) is
  // named as changed. A cancel, refused options and a file gone since (its
  // reader names it) stay as they are.
  AppError explain(AppError failure) const;

 private:
  ReadStamp(std::filesystem::path path, std::optional<FileStamp> stamp) : path_(std::move(path)), stamp_(stamp) {}
  std::filesystem::path path_;
  std::optional<FileStamp> stamp_;
};

// "{name} changed while it was being read; try again once it is saved in full".
AppError changed_while_read_error(const std::filesystem::path& file);

}  // namespace velk
