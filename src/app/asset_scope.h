#pragma once
// The files the page may show through file-asset addresses. Empty at start;
// views that must show a picture or recording add it while the program runs.
// Membership is decided on resolved paths, so ".." and links cannot reach
// another file.
#include <filesystem>
#include <mutex>
#include <vector>

namespace velk {

class AssetScope {
 public:
  void allow_file(const std::filesystem::path& file);

  // The resolved path when `requested` (absolute) names an existing file in
  // scope; empty otherwise.
  std::filesystem::path resolve(const std::filesystem::path& requested) const;

 private:
  mutable std::mutex mu_;
  std::vector<std::filesystem::path> files_;  // resolved when added
};

}  // namespace velk
