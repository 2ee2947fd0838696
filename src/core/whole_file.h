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

// Whether a file a person gave is whole, told by its content whatever its
// name says, by the same rules read for a file someone else wrote (`Given`
// below). Decoders read a file cut short as far as it goes, and it would
// convert "done" to a shorter output or fewer pages. Unknown for formats
// outside these families and for files whose format leaves the end open.
FileEnd input_end_state(const std::filesystem::path& file);
// The same of bytes already read whole (a picture for its decoder).
FileEnd input_end_state(std::string_view bytes);

// How a family's rule reads a file. `Written`: an engine's output, which
// must hold everything its format has and end where its format ends.
// `Given`: a file someone else wrote, which may carry tags or padding past
// its format's end, or leave open a size that a writer to a pipe could not
// fill in; it is cut only where a part runs past the end of the file or a
// mark its format always ends with is missing.
enum class EndRule { Written, Given };

// Reads parts of an open file, or of bytes in memory; a short or failed read
// gives fewer bytes.
class FileBytes {
 public:
  FileBytes(int fd, uint64_t size) : fd_(fd), size_(size) {}
  explicit FileBytes(std::string_view bytes) : size_(bytes.size()), bytes_(bytes) {}
  uint64_t size() const { return size_; }
  std::string read(uint64_t offset, size_t n) const;
  // The last `n` bytes (all of a shorter file).
  std::string tail(size_t n) const { return read(n < size_ ? size_ - n : 0, n); }

 private:
  int fd_ = -1;
  uint64_t size_;
  std::string_view bytes_;  // with no file
};

// Reads a file front to back in windows, for formats walked part by part.
class FileWindow {
 public:
  explicit FileWindow(const FileBytes& f) : f_(f) {}
  // Up to `n` bytes from `at` (fewer at the end of the file).
  std::string_view bytes(uint64_t at, size_t n);

 private:
  const FileBytes& f_;
  uint64_t base_ = 0;
  std::string buf_;
};

// One family of formats each, for file_end_state and the tests.
FileEnd pdf_end_state(const FileBytes& f);
FileEnd iso_media_end_state(const FileBytes& f, EndRule rule = EndRule::Written);  // mp4, mov, m4a, avif
FileEnd matroska_end_state(const FileBytes& f, EndRule rule = EndRule::Written);   // mkv, webm
FileEnd riff_end_state(const FileBytes& f, EndRule rule = EndRule::Written);  // avi, wav, webp
FileEnd ogg_end_state(const FileBytes& f);         // ogg, opus
FileEnd zip_end_state(const FileBytes& f);         // docx, xlsx, odt, ods, pptx, epub
FileEnd gif_end_state(const FileBytes& f, EndRule rule = EndRule::Written);
FileEnd png_end_state(const FileBytes& f, EndRule rule = EndRule::Written);       // png, apng
// Formats only read, never written by an engine: their rules are `Given`.
FileEnd asf_end_state(const FileBytes& f);               // wmv, wma, asf
FileEnd mxf_end_state(const FileBytes& f);
FileEnd transport_stream_end_state(const FileBytes& f);  // ts, m2ts
FileEnd program_stream_end_state(const FileBytes& f);    // mpg, vob
FileEnd dv_end_state(const FileBytes& f);
FileEnd adts_end_state(const FileBytes& f);              // aac
FileEnd mpeg_audio_end_state(const FileBytes& f);        // mp3, mp2
FileEnd ac3_end_state(const FileBytes& f);               // ac3, eac3
FileEnd aiff_end_state(const FileBytes& f);              // aiff, aifc
FileEnd flv_end_state(const FileBytes& f);
FileEnd flac_end_state(const FileBytes& f);

}  // namespace velk
