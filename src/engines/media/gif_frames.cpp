/*
 * Reads the timing of animated pictures from their raw bytes: GIF blocks, PNG chunks and nested
 * ISO media boxes for AVIF. `walk_gif` steps through a GIF from header to trailer and notes each
 * image's delay and where it sits. `read_gif_frames` copies those delays and the loop count out,
 * and `set_gif_delays` writes new delays back at the noted offsets. APNG and AVIF values are
 * converted to a GIF's units: hundredths of a second, and a loop count as ffmpeg's "-loop" takes
 * it.
 */
#include "engines/media/gif_frames.h"

#include <algorithm>
#include <utility>

namespace velk {

namespace {

// One image of the walk: the delay from the graphic control extension before it, or 0 with no
// offset when none came before it.
struct Frame {
  std::optional<size_t> delay_at;  // where its graphic control extension keeps the delay
  uint16_t delay = 0;
};

struct Walk {
  std::vector<Frame> frames;
  // Stays -1 (play once) unless a NETSCAPE2.0 application extension is met; a stored 0 means for
  // ever.
  int loop = -1;
};

// Little-endian; callers check that `at + 1` is inside `b` first.
uint16_t le16(std::string_view b, size_t at) {
  return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8);
}

// Past a run of data sub-blocks (each a length byte, then that many bytes,
// a zero length ending them); none when they run past the end.
std::optional<size_t> skip_sub_blocks(std::string_view b, size_t at) {
  while (at < b.size()) {
    const size_t n = uint8_t(b[at]);
    ++at;
    if (n == 0) return at;
    at += n;
  }
  return std::nullopt;
}

// Bit 7 says a colour table follows; the low three bits k give 2^(k+1) entries of 3 bytes. For
// example, 0x87 gives 3 << 8 = 768 bytes.
size_t colour_table_bytes(uint8_t packed) { return (packed & 0x80) ? 3u << ((packed & 0x07) + 1) : 0; }

// The blocks of the file from its header to its trailer.
std::optional<Walk> walk_gif(std::string_view b) {
  // Thirteen bytes are the 6-byte signature and the 7-byte logical screen descriptor, whose packed
  // field is b[10].
  if (b.size() < 13 || (b.substr(0, 6) != "GIF89a" && b.substr(0, 6) != "GIF87a")) return std::nullopt;
  Walk w;
  size_t at = 13 + colour_table_bytes(uint8_t(b[10]));
  // The last graphic control extension seen is held until the next image descriptor takes it; a
  // second one before an image replaces the first.
  std::optional<Frame> pending;
  while (at < b.size()) {
    const uint8_t kind = uint8_t(b[at]);
    // The trailer ends the walk with success; any bytes after it are ignored.
    if (kind == 0x3B) return w;
    if (kind == 0x21) {
      if (at + 2 > b.size()) return std::nullopt;
      const uint8_t label = uint8_t(b[at + 1]);
      // The block-size byte at at+2 must be 4; the delay follows the packed byte, at at+4..at+5.
      if (label == 0xF9 && at + 8 <= b.size() && uint8_t(b[at + 2]) == 4) pending = Frame{at + 4, le16(b, at + 4)};
      // The identifier is at at+3..at+13, then a sub-block of at least 3 bytes whose first byte is
      // 1, then the little-endian loop count.
      if (label == 0xFF && at + 19 <= b.size() && b.substr(at + 3, 11) == "NETSCAPE2.0" && uint8_t(b[at + 14]) >= 3 &&
          uint8_t(b[at + 15]) == 1)
        w.loop = le16(b, at + 16);
      // Starting at the block-size byte treats the fixed part as the first sub-block, so
      // extensions with any label are stepped over alike.
      const auto next = skip_sub_blocks(b, at + 2);
      if (!next) return std::nullopt;
      at = *next;
    } else if (kind == 0x2C) {
      if (at + 11 > b.size()) return std::nullopt;
      // The descriptor is the separator and 9 bytes with the packed field last, then the local
      // colour table and one code-size byte, then the image data sub-blocks.
      const auto next = skip_sub_blocks(b, at + 10 + colour_table_bytes(uint8_t(b[at + 9])) + 1);
      if (!next) return std::nullopt;
      // An image with no control extension before it gets delay 0 and no offset, which makes
      // `set_gif_delays` refuse the file.
      w.frames.push_back(pending.value_or(Frame{}));
      pending.reset();
      at = *next;
    } else {
      // Any other introducer byte fails the whole walk.
      return std::nullopt;
    }
  }
  return std::nullopt;  // no trailer: cut short
}

}  // namespace

std::optional<GifFrames> read_gif_frames(std::string_view bytes) {
  const auto w = walk_gif(bytes);
  if (!w) return std::nullopt;
  GifFrames out;
  out.loop = w->loop;
  for (const auto& f : w->frames) out.delays.push_back(f.delay);
  return out;
}

std::optional<GifFrames> read_apng_frames(std::string_view b) {
  if (b.size() < 8 || b.substr(0, 8) != "\x89PNG\r\n\x1A\n") return std::nullopt;
  const auto be32 = [&](size_t at) {
    return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 | uint32_t(uint8_t(b[at + 2])) << 8 |
           uint8_t(b[at + 3]);
  };
  const auto be16 = [&](size_t at) { return uint16_t(uint8_t(b[at]) << 8 | uint8_t(b[at + 1])); };
  GifFrames out;
  bool animated = false;
  // Each chunk costs 12 bytes besides its data: length, type and a CRC that is not checked.
  for (size_t at = 8; at + 12 <= b.size();) {
    const uint32_t length = be32(at);
    // Written as a subtraction so that `length + 12` cannot overflow.
    if (length > b.size() - at - 12) return std::nullopt;
    const std::string_view type = b.substr(at + 4, 4);
    const size_t data = at + 8;
    if (type == "acTL" && length >= 8) {
      animated = true;
      const uint32_t plays = be32(data + 4);
      // num_plays follows num_frames. 0 maps to 0, 1 to -1, and N to N - 1 repeats up to 65535.
      // For example, 3 plays gives 2.
      out.loop = plays == 0 ? 0 : plays == 1 ? -1 : int(std::min<uint32_t>(plays - 1, 0xFFFF));
    } else if (type == "fcTL" && length >= 26) {
      // delay_num and delay_den are at offsets 20 and 22 of fcTL; a denominator of 0 means 100.
      const uint32_t num = be16(data + 20), den = be16(data + 22) ? be16(data + 22) : 100;
      // (num·200 + den) / (2·den) rounds num·100/den to the nearest integer. For example, 1/30 s
      // gives 230/60 = 3. The clamp keeps a zero delay at 1.
      out.delays.push_back(uint16_t(std::clamp<uint64_t>((uint64_t(num) * 200 + den) / (2 * den), 1, 0xFFFF)));
    } else if (type == "IEND") {
      break;
    }
    at += 12 + size_t(length);
  }
  // Requires both an acTL chunk and at least one fcTL chunk.
  if (!animated || out.delays.empty()) return std::nullopt;
  return out;
}

namespace {

uint64_t big_endian(std::string_view b, size_t at, size_t n) {
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) v = v << 8 | uint8_t(b[at + i]);
  return v;
}

// The boxes directly within `b`, by type; nothing more once one runs past
// the end.
std::vector<std::pair<std::string_view, std::string_view>> iso_boxes(std::string_view b) {
  std::vector<std::pair<std::string_view, std::string_view>> out;
  // A size of 1 means a 64-bit size follows the type; a size of 0 means the box runs to the end of
  // `b`.
  for (size_t at = 0; b.size() - at >= 8;) {
    uint64_t size = big_endian(b, at, 4);
    size_t head = 8;
    if (size == 1) {
      if (b.size() - at < 16) break;
      size = big_endian(b, at + 8, 8);
      head = 16;
    } else if (size == 0) {
      size = b.size() - at;
    }
    // Also rejects sizes smaller than the header, so `at` always advances. Boxes read before a bad
    // one are kept.
    if (size < head || size > b.size() - at) break;
    out.emplace_back(b.substr(at + 4, 4), b.substr(at + head, size_t(size) - head));
    at += size_t(size);
  }
  return out;
}

std::optional<std::string_view> iso_box(std::string_view b, std::string_view type) {
  for (const auto& [t, body] : iso_boxes(b))
    if (t == type) return body;
  return std::nullopt;
}

}  // namespace

std::optional<int> read_avif_loop(std::string_view b) {
  const auto moov = iso_box(b, "moov");
  if (!moov) return std::nullopt;
  for (const auto& [type, trak] : iso_boxes(*moov)) {
    if (type != "trak") continue;
    // The picture track ("pict"), not the transparency beside it ("auxv").
    const auto mdia = iso_box(trak, "mdia");
    const auto hdlr = mdia ? iso_box(*mdia, "hdlr") : std::nullopt;
    // The hdlr body is 4 bytes of version and flags and 4 pre_defined bytes, then the handler
    // type.
    if (!hdlr || hdlr->size() < 12 || hdlr->substr(8, 4) != "pict") continue;
    const auto edts = iso_box(trak, "edts");
    const auto elst = edts ? iso_box(*edts, "elst") : std::nullopt;
    const auto tkhd = iso_box(trak, "tkhd");
    if (!elst || !tkhd || elst->size() < 8 || tkhd->empty()) return std::nullopt;
    // Bit 0 of the elst flags, held in the last flags byte, marks the edits as repeating.
    if (!(uint8_t((*elst)[3]) & 1)) return -1;  // played once
    // The track's duration, all bits set for ever, against one play: the
    // first edit's.
    const bool wide_track = (*tkhd)[0] == 1, wide_edit = (*elst)[0] == 1;
    // The tkhd duration follows the times, track ID and reserved field: at offset 28 with 8 bytes
    // in version 1, at 20 with 4 otherwise.
    const size_t track_at = wide_track ? 28 : 20, track_n = wide_track ? 8 : 4;
    const size_t edit_n = wide_edit ? 8 : 4;
    // The entry count at offset 4 must not be 0; the first entry's segment duration starts at 8.
    if (tkhd->size() < track_at + track_n || elst->size() < 8 + edit_n || big_endian(*elst, 4, 4) == 0)
      return std::nullopt;
    const uint64_t track = big_endian(*tkhd, track_at, track_n), edit = big_endian(*elst, 8, edit_n);
    if (track == (track_n == 8 ? UINT64_MAX : 0xFFFFFFFFu)) return 0;
    if (edit == 0) return std::nullopt;
    // Division rounded up. For example, a track of 1000 over an edit of 300 gives 4 plays, so the
    // loop is 3.
    const uint64_t plays = track / edit + (track % edit ? 1 : 0);
    return plays <= 1 ? -1 : int(std::min<uint64_t>(plays - 1, 0xFFFF));
  }
  return std::nullopt;
}

bool set_gif_delays(std::string& bytes, const std::vector<uint16_t>& delays) {
  const auto w = walk_gif(bytes);
  if (!w || w->frames.size() != delays.size()) return false;
  // Everything is checked before any byte is written, so a refusal leaves `bytes` unchanged.
  for (const auto& f : w->frames)
    if (!f.delay_at) return false;
  for (size_t i = 0; i < delays.size(); ++i) {
    // Written little-endian into the two bytes the walk noted.
    bytes[*w->frames[i].delay_at] = char(delays[i] & 0xFF);
    bytes[*w->frames[i].delay_at + 1] = char(delays[i] >> 8);
  }
  return true;
}

}  // namespace velk
