#pragma once
// Reading entries of a ZIP package (the XML and binary workbook formats).
// Errors are `AppError::message` with libzip's own text or ours.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace velk {

class ZipReader {
 public:
  static Result<ZipReader> open(const std::filesystem::path& path);
  // A package held in memory (an attached file); `bytes` must outlive the reader.
  static Result<ZipReader> open_bytes(std::string_view bytes);
  ZipReader(ZipReader&&) noexcept;
  ZipReader& operator=(ZipReader&&) noexcept;
  ~ZipReader();

  bool has(const std::string& name) const;
  // The number of entries its central directory lists.
  size_t entry_count() const;
  // The names of those entries, in the directory's order.
  std::vector<std::string> names() const;
  // A whole entry, refused beyond `limit` bytes once inflated.
  Result<std::string> read(const std::string& name, size_t limit) const;
  // An entry in pieces as it inflates; `sink` returns an error to stop.
  // Read to its end, an entry whose bytes do not inflate to the size and
  // checksum its directory records fails.
  Status stream(const std::string& name, const std::function<Status(std::string_view)>& sink) const;

 private:
  struct State;
  explicit ZipReader(std::unique_ptr<State> s);
  std::unique_ptr<State> s_;
};

// The part a package-relative target names: "/xl/a.xml" from the root,
// "worksheets/s.xml" beside `base_part` ("xl/workbook.xml"), "." and ".."
// resolved.
std::string resolve_part(const std::string& base_part, std::string_view target);

}  // namespace velk
