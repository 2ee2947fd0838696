/*
 * Sums the bytes that regular files take on disk under the given places, reading each file with
 * lstat so links are never followed. A place that is not a directory counts as one file. A
 * directory is walked down, skipping folders it may not read and stopping at its first error.
 */
#include "sandbox/space_held.h"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>

namespace velk {
namespace fs = std::filesystem;

namespace {

uint64_t blocks_of(const fs::path& file) {
  struct stat st{};
  if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  // A 10-byte file in one 4096-byte block counts 4096; a sparse 1 MiB file holding 8 blocks counts
  // its full 1048576.
  return std::max(uint64_t(st.st_blocks) * 512, uint64_t(st.st_size));
}

}  // namespace

uint64_t space_held(const std::vector<fs::path>& places) {
  uint64_t held = 0;
  for (const fs::path& place : places) {
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(place, ec))) {
      held += blocks_of(place);
      continue;
    }
    for (fs::recursive_directory_iterator it(place, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec))
      held += blocks_of(it->path());
  }
  return held;
}

}  // namespace velk
