// The ends of animated pictures: their frames are parts laid one after the
// other, each with its own length, up to a mark that ends the file. A
// decoder shows as many frames as are there, so a file cut short must be
// told by its parts.
#include <optional>

#include "core/whole_file.h"

namespace velk {

namespace {

uint32_t be32(std::string_view b, size_t at) {
  return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 | uint32_t(uint8_t(b[at + 2])) << 8 |
         uint8_t(b[at + 3]);
}

uint64_t colour_table_bytes(uint8_t packed) { return (packed & 0x80) ? uint64_t(3) << ((packed & 0x07) + 1) : 0; }

// Past a run of data sub-blocks (a length byte, then that many bytes; a zero
// length ends them); none when they run past the end of the file.
std::optional<uint64_t> past_sub_blocks(FileWindow& w, uint64_t size, uint64_t at) {
  while (at < size) {
    const std::string_view n = w.bytes(at, 1);
    if (n.empty()) return std::nullopt;
    ++at;
    if (n[0] == 0) return at;
    at += uint8_t(n[0]);
  }
  return std::nullopt;
}

}  // namespace

// Blocks from the header to the trailer. A writer's file ends with the
// trailer; a given one may carry bytes after it, and old writers left the
// trailer out after a last whole frame, which every reader shows in full:
// only a block that runs past the end is a cut there.
FileEnd gif_end_state(const FileBytes& f, EndRule rule) {
  FileWindow w(f);
  const std::string head(w.bytes(0, 13));
  if (head.size() < 13 || (head.compare(0, 6, "GIF87a") != 0 && head.compare(0, 6, "GIF89a") != 0))
    return FileEnd::Cut;
  uint64_t at = 13 + colour_table_bytes(uint8_t(head[10]));
  bool frame = false;
  while (true) {
    const std::string_view kind = w.bytes(at, 1);
    if (kind.empty()) return rule == EndRule::Given && frame && at == f.size() ? FileEnd::Whole : FileEnd::Cut;
    if (kind[0] == 0x3B) return rule == EndRule::Given || at + 1 == f.size() ? FileEnd::Whole : FileEnd::Cut;
    std::optional<uint64_t> next;
    if (kind[0] == 0x21) {
      next = past_sub_blocks(w, f.size(), at + 2);
    } else if (kind[0] == 0x2C) {
      const std::string_view desc = w.bytes(at, 10);
      if (desc.size() < 10) return FileEnd::Cut;
      // The descriptor, its colour table, the code size, then the data.
      next = past_sub_blocks(w, f.size(), at + 10 + colour_table_bytes(uint8_t(desc[9])) + 1);
      frame = true;
    } else {
      // Not a block: bytes a reader stops at, after what it has shown.
      return rule == EndRule::Given && frame ? FileEnd::Whole : FileEnd::Cut;
    }
    if (!next) return FileEnd::Cut;
    at = *next;
  }
}

// Chunks, each its length, type, data and check, up to "IEND". Only the
// chunks' heads are read: a large picture is many chunks of data.
FileEnd png_end_state(const FileBytes& f, EndRule rule) {
  if (f.read(0, 8) != "\x89PNG\r\n\x1a\n") return FileEnd::Cut;
  uint64_t at = 8;
  while (at + 12 <= f.size()) {
    const std::string head = f.read(at, 8);
    if (head.size() < 8) return FileEnd::Cut;
    const uint64_t length = be32(head, 0);
    if (length > 0x7FFFFFFF || length + 12 > f.size() - at) return FileEnd::Cut;
    at += length + 12;
    if (head.compare(4, 4, "IEND") == 0)
      return rule == EndRule::Given || at == f.size() ? FileEnd::Whole : FileEnd::Cut;
  }
  return FileEnd::Cut;
}

}  // namespace velk
