#pragma once
// A file as libqpdf reads it, through positioned reads of whole blocks.
// libqpdf's own file source goes through stdio, which asks the system to
// seek on nearly every object it parses (130 seeks for a two-page file):
// here seeking is arithmetic and a small file costs one read in all.
#include <qpdf/InputSource.hh>

#include <filesystem>
#include <string>
#include <vector>

#include "core/file_stamp.h"

namespace velk {

class QpdfInputFile final : public InputSource {
 public:
  // Opens `path` (throwing as libqpdf does when it cannot). Unless
  // `keep_open`, the file is open only while a block is read, so a merge of
  // thousands of files does not run out of file handles.
  QpdfInputFile(const std::filesystem::path& path, bool keep_open);
  ~QpdfInputFile() override;
  QpdfInputFile(const QpdfInputFile&) = delete;
  QpdfInputFile& operator=(const QpdfInputFile&) = delete;

  // Whether the file's size or modification time now differ from when it
  // was opened: what was read of it may be of two versions.
  bool changed() const;
  const std::filesystem::path& path() const { return path_; }

  qpdf_offset_t findAndSkipNextEOL() override;
  std::string const& getName() const override { return name_; }
  qpdf_offset_t tell() override { return pos_; }
  void seek(qpdf_offset_t offset, int whence) override;
  void rewind() override { pos_ = 0; }
  size_t read(char* buffer, size_t length) override;
  void unreadCh(char ch) override;

 private:
  int open_fd();
  void close_fd();
  // Reads up to `length` bytes at `at`; 0 at the end of the file.
  size_t read_at(char* buffer, size_t length, qpdf_offset_t at);
  // Makes the block holding `pos_` current; false at the end of the file.
  bool load_block();

  std::filesystem::path path_;
  std::string name_;
  bool keep_open_;
  FileStamp stamp_;
  int fd_ = -1;
  qpdf_offset_t size_ = 0;  // when opened: where SEEK_END counts from
  qpdf_offset_t pos_ = 0;
  std::vector<char> block_;
  qpdf_offset_t block_start_ = 0;
  size_t block_len_ = 0;
};

}  // namespace velk
