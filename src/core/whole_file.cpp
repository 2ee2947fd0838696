#include "core/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velk {
namespace fs = std::filesystem;

namespace {

uint32_t le32(std::string_view b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + size_t(i)]);
  return v;
}
uint16_t le16(std::string_view b, size_t at) {
  return uint16_t(static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8));
}

FileEnd png_end_state(const FileBytes& f) {
  static constexpr char kIend[] = "\0\0\0\0IEND\xAE\x42\x60\x82";
  if (f.read(0, 8) != "\x89PNG\r\n\x1a\n") return FileEnd::Cut;
  return f.tail(12) == std::string_view(kIend, 12) ? FileEnd::Whole : FileEnd::Cut;
}

FileEnd jpeg_end_state(const FileBytes& f) {
  if (f.read(0, 2) != "\xFF\xD8") return FileEnd::Cut;
  return f.tail(2) == "\xFF\xD9" ? FileEnd::Whole : FileEnd::Cut;
}

FileEnd gif_end_state(const FileBytes& f) {
  if (f.read(0, 4) != "GIF8") return FileEnd::Cut;
  return f.tail(1) == "\x3B" ? FileEnd::Whole : FileEnd::Cut;
}

// A group of braces closed at its end, after any line breaks.
FileEnd rtf_end_state(const FileBytes& f) {
  if (f.read(0, 5) != "{\\rtf") return FileEnd::Cut;
  const std::string end = f.tail(64);
  const size_t last = end.find_last_not_of(std::string_view(" \t\r\n\0", 5));
  return last != std::string::npos && end[last] == '}' ? FileEnd::Whole : FileEnd::Cut;
}

}  // namespace

std::string FileBytes::read(uint64_t offset, size_t n) const {
  if (offset >= size_) return {};
  n = size_t(std::min<uint64_t>(n, size_ - offset));
  std::string out(n, '\0');
  size_t have = 0;
  while (have < n) {
    const ssize_t r = ::pread(fd_, out.data() + have, n - have, off_t(offset + have));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    have += size_t(r);
  }
  out.resize(have);
  return out;
}

// The end of central directory record, with a comment of up to 64 KiB after
// it, must close the file, and the central directory must end where it starts.
FileEnd zip_end_state(const FileBytes& f) {
  constexpr size_t kEocd = 22;
  if (f.size() < kEocd || f.read(0, 2) != "PK") return FileEnd::Cut;
  const std::string end = f.tail(kEocd + 0xFFFF);
  for (size_t at = end.size() - kEocd + 1; at-- > 0;) {
    if (end.compare(at, 4, "PK\x05\x06") != 0) continue;
    if (at + kEocd + le16(end, at + 20) != end.size()) continue;
    const uint64_t eocd = f.size() - (end.size() - at);
    const uint32_t cd_size = le32(end, at + 12), cd_offset = le32(end, at + 16);
    // ZIP64: the sizes are in the records before this one.
    if (cd_size == 0xFFFFFFFF || cd_offset == 0xFFFFFFFF)
      return at >= 20 && end.compare(at - 20, 4, "PK\x06\x07") == 0 ? FileEnd::Whole : FileEnd::Cut;
    if (uint64_t(cd_offset) + cd_size != eocd) return FileEnd::Cut;
    return f.read(cd_offset, 4) == "PK\x01\x02" || cd_size == 0 ? FileEnd::Whole : FileEnd::Cut;
  }
  return FileEnd::Cut;
}

FileEnd file_end_state(const fs::path& file, std::string_view ext) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return FileEnd::Cut;
  struct stat st{};
  FileEnd state = FileEnd::Cut;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    const FileBytes f(fd, uint64_t(st.st_size));
    if (ext == "pdf") state = pdf_end_state(f);
    else if (ext == "mp4" || ext == "mov" || ext == "m4a" || ext == "avif") state = iso_media_end_state(f);
    else if (ext == "mkv" || ext == "webm") state = matroska_end_state(f);
    else if (ext == "avi" || ext == "wav" || ext == "webp") state = riff_end_state(f);
    else if (ext == "ogg" || ext == "opus") state = ogg_end_state(f);
    else if (ext == "docx" || ext == "xlsx" || ext == "pptx" || ext == "odt" || ext == "ods" || ext == "epub")
      state = zip_end_state(f);
    else if (ext == "png") state = png_end_state(f);
    else if (ext == "jpg" || ext == "jpeg") state = jpeg_end_state(f);
    else if (ext == "gif") state = gif_end_state(f);
    else if (ext == "rtf") state = rtf_end_state(f);
    else state = FileEnd::Unknown;
  }
  ::close(fd);
  return state;
}

}  // namespace velk
