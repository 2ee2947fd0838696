#pragma once
// Whether a finished file is whole: a look at the ends of its format that
// tells a file cut short (a full disk, a writer that stopped) from a
// finished one without reading it through. Engines may exit 0 with a cut
// file, so their outputs are looked at before they are published.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace velk {

enum class FileEnd {
  Whole,    // its format's own end and the sizes it records all agree
  Cut,      // something its format must have is missing or points past the end
  Unknown,  // a format without such marks (plain text, mp3, ...)
};

// `ext` names the format, as an output's extension does ("pdf", "mp4").
FileEnd file_end_state(const std::filesystem::path& file, std::string_view ext);

// Reads parts of an open file; a short or failed read gives fewer bytes.
class FileBytes {
 public:
  FileBytes(int fd, uint64_t size) : fd_(fd), size_(size) {}
  uint64_t size() const { return size_; }
  std::string read(uint64_t offset, size_t n) const;
  // The last `n` bytes (all of a shorter file).
  std::string tail(size_t n) const { return read(n < size_ ? size_ - n : 0, n); }

 private:
  int fd_;
  uint64_t size_;
};

// One family of formats each, for file_end_state and the tests.
FileEnd pdf_end_state(const FileBytes& f);
FileEnd iso_media_end_state(const FileBytes& f);   // mp4, mov, m4a, avif
FileEnd matroska_end_state(const FileBytes& f);    // mkv, webm
FileEnd riff_end_state(const FileBytes& f);        // avi, wav, webp
FileEnd ogg_end_state(const FileBytes& f);         // ogg, opus
FileEnd zip_end_state(const FileBytes& f);         // docx, xlsx, odt, ods, pptx, epub

}  // namespace velk
