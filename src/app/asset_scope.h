#pragma once
// The files and folders the page may show through file-asset addresses.
// Empty at start; views that must show a picture or recording add it while
// the program runs. Membership is decided on resolved paths, component by
// component, so ".." and links cannot reach outside.
#include <filesystem>
#include <mutex>
#include <vector>

namespace velk {

class AssetScope {
 public:
  void allow_file(const std::filesystem::path& file);
  // With recursive false only the folder's direct entries are allowed.
  void allow_directory(const std::filesystem::path& dir, bool recursive);

  // The resolved path when `requested` (absolute) names an existing file in
  // scope; empty otherwise.
  std::filesystem::path resolve(const std::filesystem::path& requested) const;

 private:
  struct Entry {
    std::filesystem::path path;  // resolved when added
    bool directory;
    bool recursive;
  };
  mutable std::mutex mu_;
  std::vector<Entry> entries_;
};

}  // namespace velk
