#pragma once
// The files the page may show through file-asset addresses. Empty at start;
// views that must show a picture or recording add it while the program runs.
// Membership is decided on resolved paths, so ".." and links cannot reach
// another file.
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "core/result.h"

namespace velk {

class AssetScope {
 public:
  void allow_file(const std::filesystem::path& file);
  // A file still being written: it is in scope, but served only once
  // `written` is ready (a failed write leaves it unserved).
  void allow_file(const std::filesystem::path& file, std::shared_future<Status> written);

  // The resolved path when `requested` (absolute) names an existing file in
  // scope whose write is complete; empty otherwise.
  std::filesystem::path resolve(const std::filesystem::path& requested) const;

  // The write a request for `requested` waits for before it is served; none
  // when that file is not being written.
  std::optional<std::shared_future<Status>> pending(const std::filesystem::path& requested) const;

 private:
  mutable std::mutex mu_;
  std::vector<std::filesystem::path> files_;  // resolved when added
  std::vector<std::pair<std::filesystem::path, std::shared_future<Status>>> writing_;
};

}  // namespace velk
