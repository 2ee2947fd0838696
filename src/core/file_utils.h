#pragma once
// Small checks shared by the job submission, the commands and the engines.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"

namespace velk {

// FileNotFound when the path cannot be reached; NotAFile when it is not a
// regular file after following links.
Status check_input_file(const std::filesystem::path& path);

// The path joined to the current folder when relative, so that programs run
// from another folder find it and never read a name like "-o.pdf" as an
// option; as given when empty or when the current folder cannot be had.
std::filesystem::path absolute_path(const std::filesystem::path& path);

// Creates the folder with its parents; NotAFolder when the path is something
// else, Io when this user cannot create files in it.
Status ensure_output_dir(const std::filesystem::path& path);

// The file name without its last extension ("name.tar.gz" -> "name.tar",
// ".profile" -> ".profile"); "output" when the path has no file name.
std::string file_stem_text(const std::filesystem::path& path);

// The text after the file name's last dot, in lower case; empty when the
// name has no dot or its only dot comes first (".png" has no extension).
std::string lower_extension(const std::filesystem::path& path);

// The error of a failed write to `file`: the full-disk sentence naming its
// folder for ENOSPC and EDQUOT, else the system's own.
AppError write_error(int err, const std::filesystem::path& file);

// Creates (or replaces) `path` holding `bytes`; Io on any failure, the file
// then possibly incomplete for the caller to remove. A new file gets `mode`
// (0600 for files that hold a user's private text). With `sync` the bytes
// reach the disk before it returns.
Status write_whole_file(const std::filesystem::path& path, std::string_view bytes, unsigned mode = 0644,
                        bool sync = false);

// The whole content of a regular file; FileNotFound, NotAFile or Io.
Result<std::string> read_whole_file(const std::filesystem::path& path);
// At most the first `limit` bytes of a regular file; the same errors.
Result<std::string> read_file_head(const std::filesystem::path& path, size_t limit);
// At most `limit` bytes of an open file from its start, `size` long when last looked at.
Result<std::string> read_open_file(int fd, uint64_t size, size_t limit);

// Removes a file, retrying on a detached thread (20 tries, 250 ms apart) while
// it is still there; used when another process holds the file open.
void remove_file_eventually(const std::filesystem::path& path);
// The retry loop itself: blocks for up to 20 * 250 ms.
void retry_remove_file(const std::filesystem::path& path);

}  // namespace velk
