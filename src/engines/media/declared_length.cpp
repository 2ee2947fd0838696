#include "engines/media/declared_length.h"

#include <cstdint>

#include "core/file_utils.h"

namespace velk {

namespace {

// The headers sit in the first chunks; a "LIST" of tags or a "JUNK" pad
// before "data" stays well inside this.
constexpr size_t kHeadBytes = 64 * 1024;

uint64_t le(std::string_view b, size_t at, int n) {
  uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + size_t(i)]);
  return v;
}

// WAVE: the "fmt " chunk's bytes a second and the "data" chunk's size.
std::optional<double> wave_seconds(std::string_view b) {
  uint64_t byte_rate = 0;
  for (size_t at = 12; at + 8 <= b.size();) {
    const std::string_view id = b.substr(at, 4);
    const uint64_t size = le(b, at + 4, 4);
    if (id == "fmt " && at + 16 <= b.size()) byte_rate = le(b, at + 16, 4);
    if (id == "data") {
      // 0 and all bits set: written to a pipe, the size never filled in.
      if (byte_rate == 0 || size == 0 || size == 0xFFFFFFFF) return std::nullopt;
      return double(size) / double(byte_rate);
    }
    at += 8 + size + (size & 1);
  }
  return std::nullopt;
}

// AVI: "hdrl" opens with "avih", whose first field is the time of one frame
// in microseconds and whose fifth the number of frames.
std::optional<double> avi_seconds(std::string_view b) {
  const size_t at = b.find("avih");
  if (at == std::string_view::npos || at + 8 + 20 > b.size()) return std::nullopt;
  const uint64_t frame_us = le(b, at + 8, 4), frames = le(b, at + 8 + 16, 4);
  if (frame_us == 0 || frames == 0) return std::nullopt;
  return double(frame_us) * double(frames) / 1e6;
}

// ASF: the file properties object in the header records the play time in
// units of 100 ns, the preroll before it in milliseconds; a broadcast
// (bit 0 of its flags) records neither.
std::optional<double> asf_seconds(std::string_view b) {
  static constexpr std::string_view kFileProperties(
      "\xA1\xDC\xAB\x8C\x47\xA9\xCF\x11\x8E\xE4\x00\xC0\x0C\x20\x53\x65", 16);
  const size_t at = b.find(kFileProperties);
  if (at == std::string_view::npos || at + 92 > b.size()) return std::nullopt;
  if (le(b, at + 88, 4) & 1) return std::nullopt;
  const double seconds = double(le(b, at + 64, 8)) / 1e7 - double(le(b, at + 80, 8)) / 1000;
  if (!(seconds > 0)) return std::nullopt;
  return seconds;
}

}  // namespace

std::optional<double> asf_declared_seconds(std::string_view head) {
  static constexpr std::string_view kHeader("\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C", 16);
  if (!head.starts_with(kHeader)) return std::nullopt;
  return asf_seconds(head);
}

std::optional<double> riff_declared_seconds(std::string_view head) {
  if (head.size() < 12 || head.substr(0, 4) != "RIFF") return std::nullopt;
  const std::string_view form = head.substr(8, 4);
  if (form == "WAVE") return wave_seconds(head);
  if (form == "AVI ") return avi_seconds(head.substr(0, std::min<size_t>(head.size(), 4096)));
  return std::nullopt;
}

std::optional<double> header_declared_seconds(const std::filesystem::path& file) {
  const auto head = read_file_head(file, kHeadBytes);
  if (!head) return std::nullopt;
  if (auto asf = asf_declared_seconds(*head)) return asf;
  return riff_declared_seconds(*head);
}

}  // namespace velk
