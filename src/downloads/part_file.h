#pragma once
// A download's file while it is written: through an 8 KiB buffer, locked
// (flock) until finished, and deleted when dropped unless kept.
#include <cstddef>
#include <filesystem>

#include "core/result.h"

namespace velk {

class PartFile {
 public:
  explicit PartFile(std::filesystem::path p) : path_(std::move(p)) {}
  ~PartFile();
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;

  bool created() const { return created_; }
  // Replaces any earlier file there (a link there is replaced, not followed).
  Status create();
  Status write(const char* data, size_t n);
  Status flush();
  // Flushes, makes the bytes durable and closes the file.
  Status finish();
  void keep() { keep_ = true; }

 private:
  Status write_all(const char* p, size_t n);

  std::filesystem::path path_;
  int fd_ = -1;
  bool created_ = false;
  bool keep_ = false;
  char buf_[8192];
  size_t used_ = 0;
};

}  // namespace velk
