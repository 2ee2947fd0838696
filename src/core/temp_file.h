#pragma once
// Outputs are written to a hidden ".{stem}.{uuid}.part" file in the output
// folder and then published under the first free name; nothing is ever
// overwritten.
#include <filesystem>
#include <string>
#include <string_view>

#include "core/output_name.h"
#include "core/result.h"

namespace velk {

class TempFile {
 public:
  // A temporary file in `dir` for an output that will be named after `name`.
  TempFile(const std::filesystem::path& dir, const OutputStem& name);
  TempFile(TempFile&& o) noexcept : path_(std::move(o.path_)), keep_(o.keep_) { o.keep_ = true; }
  TempFile& operator=(TempFile&&) = delete;
  TempFile(const TempFile&) = delete;
  ~TempFile();

  const std::filesystem::path& path() const { return path_; }
  bool keep() const { return keep_; }
  void set_keep() { keep_ = true; }

 private:
  std::filesystem::path path_;
  bool keep_ = false;
};

// Replaces `file` whole (a settings file): the bytes go to a temporary file
// beside it, reach the disk, and are renamed over it. The folder must exist.
Status replace_file(const std::filesystem::path& file, std::string_view bytes);

// Moves the temporary file to "<stem><suffix>.<ext>" in `dir`, or
// "<stem><suffix> (N).<ext>" with the first free counter, cut to fit as
// output_file_name does. An empty extension gives names without a dot.
Result<std::filesystem::path> move_to_unique_output(TempFile temp, const std::filesystem::path& dir,
                                                    const OutputStem& name, const std::string& ext);

}  // namespace velk
