/*
 * Decides whether a file ends where its format says it should. `file_end_state` picks a family
 * check by output extension with `Written` rules, and `input_end_state` picks one by the first 64
 * bytes with `Given` rules. Both open the file, confirm it is a regular file, and wrap the
 * descriptor in a `FileBytes` that does not own it. `FileBytes` reads with `pread` or from memory.
 * `FileWindow` keeps a 64 KiB buffer, so the walks through a file's parts do not make a read call
 * for each part.
 */
#include "core/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace velk {
namespace fs = std::filesystem;
using namespace std::string_view_literals;

namespace {

// Little-endian; the caller must ensure that at+4 is within `b`. Bytes 01 02 03 04 give
// 0x04030201.
uint32_t le32(std::string_view b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + size_t(i)]);
  return v;
}
uint16_t le16(std::string_view b, size_t at) {
  return uint16_t(static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8));
}

FileEnd jpeg_end_state(const FileBytes& f) {
  if (f.read(0, 2) != "\xFF\xD8") return FileEnd::Cut;
  // Any bytes after the closing FF D9 make the file Cut.
  return f.tail(2) == "\xFF\xD9" ? FileEnd::Whole : FileEnd::Cut;
}

// A group of braces closed at its end, after any line breaks.
FileEnd rtf_end_state(const FileBytes& f) {
  if (f.read(0, 5) != "{\\rtf") return FileEnd::Cut;
  const std::string end = f.tail(64);
  // The explicit length 5 keeps the NUL in the set; without it the view would end before the NUL.
  const size_t last = end.find_last_not_of(std::string_view(" \t\r\n\0", 5));
  return last != std::string::npos && end[last] == '}' ? FileEnd::Whole : FileEnd::Cut;
}

}  // namespace

std::string FileBytes::read(uint64_t offset, size_t n) const {
  // An offset at or past the end gives an empty string, and `n` is clamped to the bytes that
  // remain.
  if (offset >= size_) return {};
  n = size_t(std::min<uint64_t>(n, size_ - offset));
  if (fd_ < 0) return std::string(bytes_.substr(size_t(offset), n));
  std::string out(n, '\0');
  size_t have = 0;
  while (have < n) {
    // `pread` reads at an absolute offset, so the descriptor's position does not matter. A read
    // that returns zero or fails ends the loop, and the result is shrunk to the bytes actually
    // read.
    const ssize_t r = ::pread(fd_, out.data() + have, n - have, off_t(offset + have));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    have += size_t(r);
  }
  out.resize(have);
  return out;
}

std::string_view FileWindow::bytes(uint64_t at, size_t n) {
  // Parts are small beside the window: most are read from the last one.
  constexpr size_t kWindow = 64 * 1024;
  // Refills when the range is not inside the buffer. The new buffer starts at `at` and holds
  // max(n, 64 KiB) bytes, and a refill invalidates every view returned earlier.
  if (at < base_ || at - base_ + n > buf_.size()) {
    base_ = at;
    buf_ = f_.read(at, std::max(n, kWindow));
  }
  const size_t from = size_t(at - base_);
  // Clamping lets a short buffer at the end of the file yield a short or empty view instead of
  // going out of range.
  return std::string_view(buf_).substr(std::min(from, buf_.size()), n);
}

// The end of central directory record, with a comment of up to 64 KiB after
// it, must close the file, and the central directory must end where it starts.
FileEnd zip_end_state(const FileBytes& f) {
  constexpr size_t kEocd = 22;
  if (f.size() < kEocd || f.read(0, 2) != "PK") return FileEnd::Cut;
  // The comment length is 16 bits, so the record starts no more than 22+65535 bytes from the end.
  const std::string end = f.tail(kEocd + 0xFFFF);
  // The scan runs backward from end.size()-22, so the last candidate is tried first; `f.size() >=
  // 22` keeps the start from wrapping.
  for (size_t at = end.size() - kEocd + 1; at-- > 0;) {
    if (end.compare(at, 4, "PK\x05\x06") != 0) continue;
    // A candidate counts only if its comment length at +20 brings it exactly to the end of the
    // file, which rejects stray signatures inside a comment.
    if (at + kEocd + le16(end, at + 20) != end.size()) continue;
    const uint64_t eocd = f.size() - (end.size() - at);
    const uint32_t cd_size = le32(end, at + 12), cd_offset = le32(end, at + 16);
    // ZIP64: the sizes are in the records before this one.
    if (cd_size == 0xFFFFFFFF || cd_offset == 0xFFFFFFFF)
      return at >= 20 && end.compare(at - 20, 4, "PK\x06\x07") == 0 ? FileEnd::Whole : FileEnd::Cut;
    // For a 1000-byte file with EOCD at 978, a directory at 900 with size 78 fits; any other sum
    // is Cut.
    if (uint64_t(cd_offset) + cd_size != eocd) return FileEnd::Cut;
    // An empty archive has a zero-size directory and no entry signature to check.
    return f.read(cd_offset, 4) == "PK\x01\x02" || cd_size == 0 ? FileEnd::Whole : FileEnd::Cut;
  }
  return FileEnd::Cut;
}

FileEnd file_end_state(const fs::path& file, std::string_view ext) {
  // With O_NOFOLLOW, a symbolic link fails to open and gives Cut.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return FileEnd::Cut;
  struct stat st{};
  FileEnd state = FileEnd::Cut;
  // A file that is not regular stays Cut; an extension with no family gives Unknown.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    const FileBytes f(fd, uint64_t(st.st_size));
    if (ext == "pdf") state = pdf_end_state(f);
    else if (ext == "mp4" || ext == "mov" || ext == "m4a" || ext == "avif") state = iso_media_end_state(f);
    else if (ext == "mkv" || ext == "webm") state = matroska_end_state(f);
    else if (ext == "avi" || ext == "wav" || ext == "webp") state = riff_end_state(f);
    else if (ext == "ogg" || ext == "opus") state = ogg_end_state(f);
    else if (ext == "docx" || ext == "xlsx" || ext == "pptx" || ext == "odt" || ext == "ods" || ext == "epub")
      state = zip_end_state(f);
    else if (ext == "png") state = png_end_state(f, EndRule::Written);
    else if (ext == "jpg" || ext == "jpeg") state = jpeg_end_state(f);
    else if (ext == "gif") state = gif_end_state(f, EndRule::Written);
    else if (ext == "rtf") state = rtf_end_state(f);
    else state = FileEnd::Unknown;
  }
  ::close(fd);
  return state;
}

namespace {

bool has_at(const FileBytes& f, std::string_view head, uint64_t at, std::string_view magic) {
  // A magic inside the 64-byte head is compared there; one further in, such as a sync byte at 376,
  // is read from the file.
  if (at + magic.size() <= head.size()) return head.substr(size_t(at), magic.size()) == magic;
  return f.read(at, magic.size()) == magic;
}

// The family an input belongs to by its first bytes; each family's rule
// read as for a file someone else wrote.
FileEnd given_end_state(const FileBytes& f) {
  // The order matters: the exact magics come before the looser sync-byte tests for transport
  // streams and MPEG audio.
  const std::string head = f.read(0, 64);
  const std::string_view h = head;
  if (h.starts_with("GIF87a") || h.starts_with("GIF89a")) return gif_end_state(f, EndRule::Given);
  if (h.starts_with("\x89PNG\r\n\x1a\n")) return png_end_state(f, EndRule::Given);
  if (h.starts_with("OggS")) return ogg_end_state(f);
  if (h.starts_with("RIFF") || h.starts_with("RF64")) return riff_end_state(f, EndRule::Given);
  if (h.starts_with("FORM") && h.size() >= 12 && (h.substr(8, 4) == "AIFF" || h.substr(8, 4) == "AIFC"))
    return aiff_end_state(f);
  if (h.starts_with("FLV\x01")) return flv_end_state(f);
  // FLAC, with an ID3 tag before it at times (Unknown when none follows the tag).
  if (h.starts_with("fLaC") || h.starts_with("ID3"))
    if (const FileEnd flac = flac_end_state(f); flac != FileEnd::Unknown || h.starts_with("fLaC")) return flac;
  if (h.starts_with("\x1A\x45\xDF\xA3")) return matroska_end_state(f, EndRule::Given);
  if (h.starts_with("\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C"sv))
    return asf_end_state(f);
  if (h.size() >= 8 && (h.substr(4, 4) == "ftyp" || h.substr(4, 4) == "moov" || h.substr(4, 4) == "mdat"))
    return iso_media_end_state(f, EndRule::Given);
  if (h.find("\x06\x0E\x2B\x34\x02\x05\x01\x01\x0D\x01\x02\x01\x01"sv) != std::string_view::npos ||
      h.starts_with("\x06\x0E\x2B\x34"))
    return mxf_end_state(f);
  // MPEG transport streams: a sync byte every 188 bytes (192 with a time
  // code before each packet, 204 with error correction after it).
  for (uint64_t step : {188, 192, 204}) {
    // Packets of 192 bytes carry four bytes before each sync byte. For 188, the sync bytes are
    // looked for at 0, 188 and 376.
    const uint64_t first = step == 192 ? 4 : 0;
    if (has_at(f, h, first, "\x47") && has_at(f, h, first + step, "\x47") && has_at(f, h, first + 2 * step, "\x47"))
      return transport_stream_end_state(f);
  }
  if (h.starts_with("\0\0\1\xBA"sv)) return program_stream_end_state(f);
  if (h.starts_with("\x1F\x07\x00"sv)) return dv_end_state(f);
  if (h.starts_with("\x0B\x77")) return ac3_end_state(f);
  // ADTS is tried first; MPEG audio is tried when ADTS gives Unknown.
  if (h.starts_with("ID3") || (h.size() >= 2 && uint8_t(h[0]) == 0xFF && (uint8_t(h[1]) & 0xE0) == 0xE0)) {
    const FileEnd adts = adts_end_state(f);
    return adts != FileEnd::Unknown ? adts : mpeg_audio_end_state(f);
  }
  return FileEnd::Unknown;
}

}  // namespace

FileEnd input_end_state(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  // A failed open gives Unknown rather than Cut, and a file that is not regular also stays
  // Unknown.
  if (fd < 0) return FileEnd::Unknown;  // its reader explains
  struct stat st{};
  FileEnd state = FileEnd::Unknown;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) state = given_end_state(FileBytes(fd, uint64_t(st.st_size)));
  ::close(fd);
  return state;
}

// `FileBytes` keeps a view, so `bytes` must outlive this call.
FileEnd input_end_state(std::string_view bytes) { return given_end_state(FileBytes(bytes)); }

}  // namespace velk
