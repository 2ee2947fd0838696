#pragma once
// A file as it was when a job began to read it. An engine reads its input
// for a while; a file written meanwhile (saved again, cut by a copy still
// running) may have been read half old and half new, so what was made of it
// is not the file the person has now.
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>

#include "core/app_error.h"

namespace velk {

struct FileStamp {
  off_t size = 0;
  timespec mtime{};
};

// The stamp of the file the path names now (links followed); nothing when
// it cannot be reached.
std::optional<FileStamp> file_stamp(const std::filesystem::path& path);
FileStamp file_stamp_of(const struct ::stat& st);

// True when the file is gone or its size or modification time differ.
bool changed_since(const std::filesystem::path& path, const FileStamp& stamp);

// "{name} changed while it was being read; try again once it is saved in full".
AppError changed_while_read_error(const std::filesystem::path& file);

}  // namespace velk
