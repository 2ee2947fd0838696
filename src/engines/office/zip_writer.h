#pragma once
// ZIP packages written by the program itself (OpenDocument spreadsheets,
// PowerPoint slides): entries go out in the order added, stored or deflated.
// Nothing of a failed package stays on disk but the file the caller created.
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "core/result.h"

namespace velk {

class ZipWriter {
 public:
  // Creates (or truncates) `path`: Io when it cannot be. `failure` formats
  // the Message of a ZIP failure, e.g. "could not write the ODS file: {}".
  static Result<ZipWriter> create(const std::filesystem::path& path, std::string failure);
  ZipWriter(ZipWriter&&) noexcept;
  ZipWriter& operator=(ZipWriter&&) = delete;
  ~ZipWriter();  // an unfinished archive is discarded

  // The bytes must stay alive until finish(); `store` writes them uncompressed.
  Status add(const std::string& name, std::string_view bytes, bool store);
  // The same, for bytes the writer keeps.
  Status add_owned(const std::string& name, std::string bytes, bool store);
  // The same, read from `file` as the archive is written: a large entry
  // never has to be held whole. The file must stay until finish().
  Status add_file(const std::string& name, const std::filesystem::path& file, bool store);
  // Writes the archive over the file. A write error is Io.
  Status finish();

 private:
  struct State;
  explicit ZipWriter(std::unique_ptr<State> s);
  Status add_source(const std::string& name, void* source, bool store);
  std::unique_ptr<State> s_;
};

// Replaces entries of the package at `path` in place; the others are copied
// as they are stored. UnsupportedFile when it is no package or cannot be
// rewritten, Io when it cannot be written.
Status replace_zip_entries(const std::filesystem::path& path, const std::map<std::string, std::string>& entries);

}  // namespace velk
