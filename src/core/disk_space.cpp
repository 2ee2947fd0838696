#include "core/disk_space.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <mutex>

namespace velk {
namespace fs = std::filesystem;

namespace {

// What a writer stopped by a full disk leaves: the part of a block it could
// not fill, and a little more on file systems that keep some room for their
// own records (ext4 stops writes a few blocks early).
constexpr uint64_t kFullMarginBytes = 64 * 1024;
constexpr uint64_t kFullMarginBlocks = 16;

struct Sighting {
  uint64_t seq = 0;
  dev_t dev = 0;
};

// The last few sightings; a run asks only about its own few folders.
struct Sightings {
  std::mutex mu;
  uint64_t seq = 0;
  std::array<Sighting, 16> ring;
};

Sightings& sightings() {
  // Never destroyed: an engine's thread may still note one while the process ends.
  static Sightings& s = *new Sightings;
  return s;
}

std::optional<dev_t> device_of(const fs::path& dir) {
  struct stat st{};
  if (::stat(dir.c_str(), &st) != 0) return std::nullopt;
  return st.st_dev;
}

}  // namespace

std::optional<uint64_t> free_space(const fs::path& dir) {
  struct statvfs s{};
  if (::statvfs(dir.empty() ? "." : dir.c_str(), &s) != 0) return std::nullopt;
  const uint64_t blocks = ::geteuid() == 0 ? s.f_bfree : s.f_bavail;
  return blocks * uint64_t(s.f_frsize);
}

bool nearly_full(const fs::path& dir) {
  struct statvfs s{};
  if (::statvfs(dir.empty() ? "." : dir.c_str(), &s) != 0) return false;
  // Pseudo file systems report no blocks at all: nothing to judge.
  if (s.f_blocks == 0) return false;
  const uint64_t blocks = ::geteuid() == 0 ? s.f_bfree : s.f_bavail;
  const uint64_t margin = std::max(kFullMarginBytes, kFullMarginBlocks * uint64_t(s.f_frsize));
  return blocks * uint64_t(s.f_frsize) <= margin;
}

AppError no_space_error(const fs::path& dir) {
  return AppError::message("There is not enough free space in " + path_display(dir));
}

uint64_t full_disk_mark() {
  auto& s = sightings();
  std::lock_guard lock(s.mu);
  return s.seq;
}

void note_if_full(const fs::path& dir) {
  if (!nearly_full(dir)) return;
  const auto dev = device_of(dir);
  if (!dev) return;
  auto& s = sightings();
  std::lock_guard lock(s.mu);
  ++s.seq;
  s.ring[s.seq % s.ring.size()] = Sighting{s.seq, *dev};
}

std::optional<fs::path> seen_full_since(uint64_t mark, const std::vector<fs::path>& dirs) {
  std::vector<std::pair<dev_t, const fs::path*>> devices;
  for (const auto& d : dirs)
    if (auto dev = device_of(d)) devices.emplace_back(*dev, &d);
  auto& s = sightings();
  std::lock_guard lock(s.mu);
  for (const auto& [dev, dir] : devices)
    for (const auto& seen : s.ring)
      if (seen.seq > mark && seen.dev == dev) return *dir;
  return std::nullopt;
}

}  // namespace velk
