// The ends of media containers: each records the sizes of its parts, which a
// file cut short no longer matches.
#include <optional>

#include "core/whole_file.h"

namespace velk {

namespace {

uint64_t be(std::string_view b, size_t at, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | static_cast<unsigned char>(b[at + size_t(i)]);
  return v;
}
uint64_t le(std::string_view b, size_t at, int n) {
  uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + size_t(i)]);
  return v;
}

// A variable-length integer of EBML: its first byte's leading zeros give its
// length. `keep_marker` keeps the length bit (element IDs are written so).
struct Vint {
  uint64_t value = 0;
  int length = 0;
  bool unknown = false;  // every value bit set: "size not known"
};
std::optional<Vint> read_vint(std::string_view b, size_t at, bool keep_marker) {
  if (at >= b.size()) return std::nullopt;
  const auto first = static_cast<unsigned char>(b[at]);
  int len = 1;
  while (len <= 8 && !(first & (0x80 >> (len - 1)))) ++len;
  if (len > 8 || at + size_t(len) > b.size()) return std::nullopt;
  uint64_t v = keep_marker ? first : first & (0xFF >> len);
  for (int i = 1; i < len; ++i) v = (v << 8) | static_cast<unsigned char>(b[at + size_t(i)]);
  Vint out{v, len, false};
  if (!keep_marker) out.unknown = v == (uint64_t(1) << (7 * len)) - 1;
  return out;
}

}  // namespace

// Top-level boxes follow each other to the end of the file exactly, and the
// movie box, written last unless moved to the front, is among them.
FileEnd iso_media_end_state(const FileBytes& f) {
  uint64_t at = 0;
  bool movie = false;
  while (at < f.size()) {
    const std::string head = f.read(at, 16);
    if (head.size() < 8) return FileEnd::Cut;
    uint64_t size = be(head, 0, 4);
    const std::string_view type(head.data() + 4, 4);
    if (type == "moov" || type == "meta") movie = true;
    if (size == 1) {
      if (head.size() < 16) return FileEnd::Cut;
      size = be(head, 8, 8);
      if (size < 16) return FileEnd::Cut;
    } else if (size == 0) {
      size = f.size() - at;  // "to the end of the file"
    } else if (size < 8) {
      return FileEnd::Cut;
    }
    if (size > f.size() - at) return FileEnd::Cut;
    at += size;
  }
  return movie ? FileEnd::Whole : FileEnd::Cut;
}

// The EBML header, then one segment whose size, filled in when the writer
// finished, reaches the end of the file.
FileEnd matroska_end_state(const FileBytes& f) {
  const std::string head = f.read(0, 64);
  auto id = read_vint(head, 0, true);
  if (!id || id->value != 0x1A45DFA3) return FileEnd::Cut;
  auto size = read_vint(head, size_t(id->length), false);
  if (!size || size->unknown) return FileEnd::Cut;
  const uint64_t segment_at = uint64_t(id->length + size->length) + size->value;
  const std::string seg = f.read(segment_at, 12);
  auto seg_id = read_vint(seg, 0, true);
  if (!seg_id || seg_id->value != 0x18538067) return FileEnd::Cut;
  auto seg_size = read_vint(seg, size_t(seg_id->length), false);
  if (!seg_size || seg_size->unknown) return FileEnd::Cut;
  const uint64_t end = segment_at + uint64_t(seg_id->length + seg_size->length) + seg_size->value;
  return end == f.size() ? FileEnd::Whole : FileEnd::Cut;
}

// RIFF chunks ("AVIX" follow "AVI " past 1 GB) fill the file exactly; an
// RF64 file keeps its size in its "ds64" chunk.
FileEnd riff_end_state(const FileBytes& f) {
  if (f.size() == 0) return FileEnd::Cut;
  uint64_t at = 0;
  while (at < f.size()) {
    const std::string head = f.read(at, 28);
    if (head.size() < 12) return FileEnd::Cut;
    const std::string_view tag(head.data(), 4);
    uint64_t size = le(head, 4, 4);
    if (tag == "RF64" && at == 0) {
      if (head.size() < 28 || head.compare(12, 4, "ds64") != 0) return FileEnd::Cut;
      size = le(head, 20, 8);
    } else if (tag != "RIFF") {
      return FileEnd::Cut;
    }
    const uint64_t chunk = 8 + size + (size & 1);
    // A writer may leave out the pad byte of an odd last chunk.
    if (chunk > f.size() - at) return 8 + size == f.size() - at ? FileEnd::Whole : FileEnd::Cut;
    at += chunk;
  }
  return FileEnd::Whole;
}

// The last page ends the file and carries the end-of-stream flag.
FileEnd ogg_end_state(const FileBytes& f) {
  if (f.read(0, 4) != "OggS") return FileEnd::Cut;
  constexpr size_t kLargestPage = 27 + 255 + 255 * 255;
  const std::string end = f.tail(kLargestPage);
  for (size_t at = end.rfind("OggS"); at != std::string::npos; at = at ? end.rfind("OggS", at - 1) : std::string::npos) {
    if (at + 27 > end.size()) continue;
    const size_t segments = static_cast<unsigned char>(end[at + 26]);
    if (at + 27 + segments > end.size()) continue;
    size_t body = 0;
    for (size_t i = 0; i < segments; ++i) body += static_cast<unsigned char>(end[at + 27 + i]);
    if (at + 27 + segments + body != end.size()) continue;
    return (static_cast<unsigned char>(end[at + 5]) & 0x04) ? FileEnd::Whole : FileEnd::Cut;
  }
  return FileEnd::Cut;
}

}  // namespace velk
