// The ends of media containers: each records the sizes of its parts, which a
// file cut short no longer matches.
#include <algorithm>
#include <array>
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
// movie box, written last unless moved to the front, is among them. A given
// file is cut where a box runs past its end; bytes after the last box that
// are no box (padding) are not read, and a file without a movie box is for
// its reader to refuse.
FileEnd iso_media_end_state(const FileBytes& f, EndRule rule) {
  const bool given = rule == EndRule::Given;
  uint64_t at = 0;
  bool movie = false;
  while (at < f.size()) {
    const std::string head = f.read(at, 16);
    const auto stray = [&] { return given && at > 0 ? FileEnd::Whole : FileEnd::Cut; };
    if (head.size() < 8) return stray();
    uint64_t size = be(head, 0, 4);
    const std::string_view type(head.data() + 4, 4);
    if (type == "moov" || type == "meta") movie = true;
    if (size == 1) {
      if (head.size() < 16) return FileEnd::Cut;
      size = be(head, 8, 8);
      if (size < 16) return stray();
    } else if (size == 0) {
      size = f.size() - at;  // "to the end of the file"
    } else if (size < 8) {
      return stray();
    }
    if (size > f.size() - at) return FileEnd::Cut;
    at += size;
  }
  if (given) return FileEnd::Whole;
  return movie ? FileEnd::Whole : FileEnd::Cut;
}

// The EBML header, then one segment whose size, filled in when the writer
// finished, reaches the end of the file. A given segment written to a pipe
// keeps its size unknown; only one that reaches past the end is cut.
FileEnd matroska_end_state(const FileBytes& f, EndRule rule) {
  const bool given = rule == EndRule::Given;
  const std::string head = f.read(0, 64);
  auto id = read_vint(head, 0, true);
  if (!id || id->value != 0x1A45DFA3) return FileEnd::Cut;
  auto size = read_vint(head, size_t(id->length), false);
  if (!size || size->unknown) return given ? FileEnd::Unknown : FileEnd::Cut;
  const uint64_t segment_at = uint64_t(id->length + size->length) + size->value;
  const std::string seg = f.read(segment_at, 12);
  auto seg_id = read_vint(seg, 0, true);
  if (!seg_id || seg_id->value != 0x18538067) return FileEnd::Cut;
  auto seg_size = read_vint(seg, size_t(seg_id->length), false);
  if (!seg_size || seg_size->unknown) return given ? FileEnd::Unknown : FileEnd::Cut;
  const uint64_t end = segment_at + uint64_t(seg_id->length + seg_size->length) + seg_size->value;
  if (given) return end <= f.size() ? FileEnd::Whole : FileEnd::Cut;
  return end == f.size() ? FileEnd::Whole : FileEnd::Cut;
}

namespace {

bool printable_id(std::string_view id) {
  return std::all_of(id.begin(), id.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

// A form of chunks someone else wrote (RIFF's sizes little-endian, AIFF's
// big-endian): cut where a chunk runs past the end of the file, or the form
// by more than a header (a writer may count its own header in its size, or
// leave out the pad byte of an odd last chunk). A writer to a pipe leaves
// the form's size and its sound chunk's open (0 or all bits set) to reach to
// the end, which tells nothing; RF64 keeps the real sizes in "ds64". Bytes
// after the form (padding, a tag) are not read, but further RIFF forms
// (AVI past 1 GB: "AVIX") are walked too.
FileEnd given_form_end_state(const FileBytes& f, bool big_endian) {
  const auto size_at = [big_endian](std::string_view b, size_t at) { return big_endian ? be(b, at, 4) : le(b, at, 4); };
  const std::string_view sound = big_endian ? "SSND" : "data";
  FileWindow w(f);
  std::optional<uint64_t> ds64_data;
  uint64_t at = 0;
  while (at < f.size()) {
    const std::string head(w.bytes(at, 12));
    if (at > 0 && !head.starts_with("RIFF")) return FileEnd::Whole;
    if (head.size() < 12) return FileEnd::Cut;
    const uint64_t size = size_at(head, 4);
    const bool open = size == 0 || size == 0xFFFFFFFF;
    const uint64_t form_end = open ? f.size() : at + 8 + size;
    const uint64_t end = std::min(form_end, f.size());
    for (uint64_t c = at + 12; c < end;) {
      const std::string chunk(w.bytes(c, 8));
      if (chunk.size() < 8) return form_end > f.size() ? FileEnd::Cut : FileEnd::Whole;
      const std::string_view id(chunk.data(), 4);
      if (!printable_id(id)) break;  // padding within the form
      uint64_t length = size_at(chunk, 4);
      if (at == 0 && c == 12 && id == "ds64")
        if (const std::string real(w.bytes(c + 16, 8)); real.size() == 8) ds64_data = le(real, 0, 8);
      if (id == sound && (length == 0xFFFFFFFF || (length == 0 && open))) {
        if (length != 0xFFFFFFFF || !ds64_data) return FileEnd::Unknown;
        length = *ds64_data;
      }
      if (length > f.size() - c - 8) return FileEnd::Cut;
      c += 8 + length + (length & 1);
    }
    if (form_end > f.size() + 9) return FileEnd::Cut;
    at = form_end + (form_end & 1);
  }
  return FileEnd::Whole;
}

}  // namespace

// RIFF chunks ("AVIX" follow "AVI " past 1 GB) fill the file exactly; an
// RF64 file keeps its size in its "ds64" chunk.
FileEnd riff_end_state(const FileBytes& f, EndRule rule) {
  if (rule == EndRule::Given) return given_form_end_state(f, false);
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

// ASF (WMV, WMA): the header object holds the file's properties, its size
// among them unless it was written as a broadcast, and the data object
// that follows records its own size.
FileEnd asf_end_state(const FileBytes& f) {
  static constexpr std::string_view kFileProperties("\xA1\xDC\xAB\x8C\x47\xA9\xCF\x11\x8E\xE4\x00\xC0\x0C\x20\x53\x65", 16);
  static constexpr std::string_view kData("\x36\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C", 16);
  const std::string top = f.read(0, 30);
  if (top.size() < 30) return FileEnd::Cut;
  const uint64_t header_size = le(top, 16, 8);
  if (header_size < 30 || header_size > f.size()) return FileEnd::Cut;
  // Objects of the header are small; a header of megabytes is not read.
  const std::string header = f.read(0, size_t(std::min<uint64_t>(header_size, 1 << 20)));
  for (size_t at = 30; at + 24 <= header.size();) {
    const uint64_t size = le(header, at + 16, 8);
    if (size < 24) break;
    if (std::string_view(header).substr(at, 16) == kFileProperties && at + 24 + 80 <= header.size()) {
      const uint64_t declared = le(header, at + 40, 8);
      const bool broadcast = le(header, at + 88, 4) & 1;
      if (!broadcast && declared > f.size()) return FileEnd::Cut;
    }
    at += size_t(std::min<uint64_t>(size, header.size()));
  }
  const std::string data = f.read(header_size, 24);
  if (data.size() < 24) return FileEnd::Cut;
  if (std::string_view(data).substr(0, 16) != kData) return FileEnd::Unknown;
  const uint64_t data_size = le(data, 16, 8);
  // 0: a broadcast stream of unknown length.
  if (data_size != 0 && data_size > f.size() - header_size) return FileEnd::Cut;
  return FileEnd::Whole;
}

// MXF: the header partition, once the writer has finished, records where
// the footer partition starts; a file that ends before it is cut. A header
// that records none (written as it was recorded, never closed) says nothing.
FileEnd mxf_end_state(const FileBytes& f) {
  static constexpr std::string_view kPartition("\x06\x0E\x2B\x34\x02\x05\x01\x01\x0D\x01\x02\x01\x01", 13);
  // A run-in of up to 64 KiB may come before the header partition.
  const std::string start = f.read(0, 65536 + 16);
  const size_t at = start.find(kPartition);
  if (at == std::string::npos || at + 16 > start.size() || uint8_t(start[at + 13]) != 0x02) return FileEnd::Unknown;
  // The pack's BER length, then its fields; the footer's offset is the
  // sixth, counted from the header partition's start.
  const std::string pack = f.read(at + 16, 64);
  if (pack.empty()) return FileEnd::Cut;
  size_t value = 1;
  if (uint8_t(pack[0]) & 0x80) value += uint8_t(pack[0]) & 0x7F;
  if (pack.size() < value + 32) return FileEnd::Cut;
  const uint64_t footer = be(pack, value + 24, 8);
  if (footer == 0) return FileEnd::Unknown;
  const std::string key = f.read(at + footer, 16);
  if (key.size() < 16) return FileEnd::Cut;
  return key.compare(0, 13, kPartition) == 0 && uint8_t(key[13]) == 0x04 ? FileEnd::Whole : FileEnd::Cut;
}

// A transport stream is packets of one size and records no length: it may
// end after any packet, and a last packet cut part way is the only sign of
// a cut.
FileEnd transport_stream_end_state(const FileBytes& f) {
  const std::string head = f.read(0, 4 + 2 * 204 + 1);
  for (uint64_t step : {188, 192, 204}) {
    const size_t first = step == 192 ? 4 : 0;
    if (head.size() <= first + step || head[first] != 0x47 || head[first + step] != 0x47) continue;
    return f.size() % step == 0 ? FileEnd::Whole : FileEnd::Cut;
  }
  return FileEnd::Unknown;
}

// An MPEG program stream (MPG, VOB) is packs, each a header and packets
// that record their lengths, and may end after any pack. The last pack,
// found in the file's last 64 KiB, is walked: a packet that runs past the
// end is the sign of a cut.
FileEnd program_stream_end_state(const FileBytes& f) {
  static constexpr std::string_view kPack("\0\0\1\xBA", 4);
  if (f.read(0, 4) != kPack) return FileEnd::Unknown;
  const uint64_t from = f.size() > 65536 ? f.size() - 65536 : 0;
  const std::string tail = f.read(from, 65536);
  size_t at = tail.rfind(kPack);
  if (at == std::string::npos) return FileEnd::Unknown;
  while (at < tail.size()) {
    if (tail.size() - at < 4) return FileEnd::Cut;
    if (tail.compare(at, 3, std::string_view("\0\0\1", 3)) != 0) return FileEnd::Unknown;
    const uint8_t code = uint8_t(tail[at + 3]);
    size_t length = 0;
    if (code == 0xB9) {
      length = 4;  // the end code
    } else if (code == 0xBA) {
      if (tail.size() - at < 14) return FileEnd::Cut;
      // MPEG-2: 14 bytes and stuffing; MPEG-1: 12 bytes.
      length = (uint8_t(tail[at + 4]) & 0xC0) == 0x40 ? 14 + (uint8_t(tail[at + 13]) & 0x07) : 12;
    } else if (code >= 0xBB) {
      if (tail.size() - at < 6) return FileEnd::Cut;
      length = 6 + size_t(uint8_t(tail[at + 4]) << 8 | uint8_t(tail[at + 5]));
    } else {
      return FileEnd::Unknown;
    }
    if (length > tail.size() - at) return FileEnd::Cut;
    at += length;
  }
  return FileEnd::Whole;
}

// Raw DV is frames of one size (120,000 bytes at 525 lines, 144,000 at 625,
// as the first block's header says) and may end after any of them.
FileEnd dv_end_state(const FileBytes& f) {
  const std::string head = f.read(0, 4);
  if (head.size() < 4 || head.compare(0, 3, std::string_view("\x1F\x07\x00", 3)) != 0) return FileEnd::Unknown;
  const uint64_t frame = (uint8_t(head[3]) & 0x80) ? 144000 : 120000;
  return f.size() % frame == 0 ? FileEnd::Whole : FileEnd::Cut;
}

namespace {

// Past an ID3v2 tag at `at`, when one starts there.
uint64_t past_id3(const FileBytes& f, uint64_t at) {
  const std::string h = f.read(at, 10);
  if (h.size() < 10 || h.compare(0, 3, "ID3") != 0) return at;
  uint64_t size = 0;
  for (int i = 6; i < 10; ++i) size = (size << 7) | (uint8_t(h[i]) & 0x7F);
  return at + 10 + size + ((uint8_t(h[5]) & 0x10) ? 10 : 0);
}

// Frames walked from the first: each header gives its frame's length. The
// walk stops at the first bytes that are no frame (a tag at the end); only a
// frame, or a frame's header, that runs past the end of the file is a cut.
template <class LengthOf>
FileEnd walk_frames(const FileBytes& f, size_t header_bytes, uint8_t sync_byte, LengthOf length_of) {
  FileWindow w(f);
  uint64_t at = past_id3(f, 0);
  bool first = true;
  while (at < f.size()) {
    const std::string_view h = w.bytes(at, header_bytes);
    const bool sync = !h.empty() && uint8_t(h[0]) == sync_byte;
    if (first) {
      if (h.size() < header_bytes) return FileEnd::Unknown;
    } else if (h.size() < header_bytes) {
      return sync ? FileEnd::Cut : FileEnd::Whole;
    }
    const uint64_t length = length_of(h);
    if (length == 0) return first ? FileEnd::Unknown : FileEnd::Whole;
    if (length > f.size() - at) return FileEnd::Cut;
    at += length;
    first = false;
  }
  return first ? FileEnd::Unknown : FileEnd::Whole;
}

}  // namespace

// ADTS (raw AAC): frames of 7 or 9 header bytes whose length each records.
// Like a transport stream it may end after any frame.
FileEnd adts_end_state(const FileBytes& f) {
  return walk_frames(f, 7, 0xFF, [](std::string_view h) -> uint64_t {
    if (uint8_t(h[0]) != 0xFF || (uint8_t(h[1]) & 0xF6) != 0xF0) return 0;
    const uint64_t length = uint64_t(uint8_t(h[3]) & 0x03) << 11 | uint64_t(uint8_t(h[4])) << 3 | uint8_t(h[5]) >> 5;
    return length >= 7 ? length : 0;
  });
}

// MPEG audio (MP3, MP2): each frame's length follows from its header's rate,
// sample rate and padding. Without a Xing or VBRI frame that counts them,
// nothing records how many there are: it may end after any frame.
FileEnd mpeg_audio_end_state(const FileBytes& f) {
  return walk_frames(f, 4, 0xFF, [](std::string_view h) -> uint64_t {
    static constexpr uint16_t kRates[2][3][16] = {
        // MPEG-1: layers I, II, III
        {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
         {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
         {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
        // MPEG-2 and 2.5
        {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}}};
    static constexpr uint32_t kSampleRates[3] = {44100, 48000, 32000};
    if (uint8_t(h[0]) != 0xFF || (uint8_t(h[1]) & 0xE0) != 0xE0) return 0;
    const int version = (uint8_t(h[1]) >> 3) & 3;  // 0: 2.5, 2: 2, 3: 1
    const int layer = (uint8_t(h[1]) >> 1) & 3;    // 1: III, 2: II, 3: I
    const int rate_index = uint8_t(h[2]) >> 4, sample_index = (uint8_t(h[2]) >> 2) & 3;
    if (version == 1 || layer == 0 || rate_index == 0 || rate_index == 15 || sample_index == 3) return 0;
    const bool mpeg1 = version == 3;
    const uint64_t kbps = kRates[mpeg1 ? 0 : 1][3 - layer][rate_index];
    const uint64_t sample_rate = kSampleRates[sample_index] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
    const uint64_t padding = (uint8_t(h[2]) >> 1) & 1;
    if (layer == 3) return (12 * kbps * 1000 / sample_rate + padding) * 4;
    const uint64_t per = layer == 1 && !mpeg1 ? 72 : 144;
    return per * kbps * 1000 / sample_rate + padding;
  });
}

// AC-3 and E-AC-3: frames whose headers give their length in 16-bit words,
// by a table of rate and sample rate (AC-3) or directly (E-AC-3).
FileEnd ac3_end_state(const FileBytes& f) {
  return walk_frames(f, 6, 0x0B, [](std::string_view h) -> uint64_t {
    static constexpr uint16_t kWords[3][19] = {
        {64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 448, 512, 640, 768, 896, 1024, 1152, 1280},
        {69, 87, 104, 121, 139, 174, 208, 243, 278, 348, 417, 487, 557, 696, 835, 975, 1114, 1253, 1393},
        {96, 120, 144, 168, 192, 240, 288, 336, 384, 480, 576, 672, 768, 960, 1152, 1344, 1536, 1728, 1920}};
    if (uint8_t(h[0]) != 0x0B || uint8_t(h[1]) != 0x77) return 0;
    const int bsid = uint8_t(h[5]) >> 3;
    if (bsid > 10) return 2 * (uint64_t(uint8_t(h[2]) & 0x07) << 8 | uint8_t(h[3])) + 2;
    const int fscod = uint8_t(h[4]) >> 6, code = uint8_t(h[4]) & 0x3F;
    if (fscod == 3 || code >= 38) return 0;
    // At 44.1 kHz the odd codes are one word longer.
    return 2 * (uint64_t(kWords[fscod][code / 2]) + (fscod == 1 ? uint64_t(code & 1) : 0));
  });
}

// AIFF and AIFF-C: a form of big-endian chunks, read as a RIFF one is.
FileEnd aiff_end_state(const FileBytes& f) { return given_form_end_state(f, true); }

namespace {

bool flv_tag_type(uint8_t type) {
  const uint8_t kind = type & 0x1F;  // the bit above: filtered (encrypted)
  return (type & 0xC0) == 0 && (kind == 8 || kind == 9 || kind == 18);
}

}  // namespace

// FLV: tags, each an 11-byte header that records the size of its data,
// and after the data the tag's whole size again. It may end after any tag
// (a recording of a live stream stops so); a tag that runs past the end is
// the sign of a cut. Most files are whole and told so by their last tag,
// found from the size after it; the rest are walked from the first tag.
FileEnd flv_end_state(const FileBytes& f) {
  const std::string head = f.read(0, 9);
  if (head.size() < 9 || !head.starts_with("FLV")) return FileEnd::Unknown;
  const uint64_t first = be(head, 5, 4) + 4;
  if (first > f.size()) return FileEnd::Cut;
  if (const std::string after = f.tail(4); f.size() - first >= 15) {
    const uint64_t last = be(after, 0, 4);
    if (last >= 11 && last <= f.size() - first - 4) {
      const std::string tag = f.read(f.size() - 4 - last, 4);
      if (flv_tag_type(uint8_t(tag[0])) && be(tag, 1, 3) + 11 == last) return FileEnd::Whole;
    }
  }
  FileWindow w(f);
  for (uint64_t at = first; at < f.size();) {
    const std::string_view tag = w.bytes(at, 11);
    if (!flv_tag_type(uint8_t(tag[0]))) return FileEnd::Whole;  // bytes after the last tag
    if (tag.size() < 11) return FileEnd::Cut;
    const uint64_t data = be(tag, 1, 3);
    if (data > f.size() - at - 11) return FileEnd::Cut;
    // A last tag without the size after it is whole.
    at += std::min(11 + data + 4, f.size() - at);
  }
  return FileEnd::Whole;
}

namespace {

uint8_t crc8(std::string_view b) {
  uint8_t crc = 0;
  for (char c : b) {
    crc ^= uint8_t(c);
    for (int i = 0; i < 8; ++i) crc = uint8_t((crc & 0x80) ? (crc << 1) ^ 0x07 : crc << 1);
  }
  return crc;
}

constexpr std::array<uint16_t, 256> kCrc16 = [] {
  std::array<uint16_t, 256> t{};
  for (unsigned n = 0; n < 256; ++n) {
    unsigned crc = n << 8;
    for (int i = 0; i < 8; ++i) crc = (crc & 0x8000) ? (crc << 1) ^ 0x8005 : crc << 1;
    t[n] = uint16_t(crc);
  }
  return t;
}();

// FLAC's CRC-16 of a frame followed by its stored CRC: 0 when they agree.
uint16_t crc16(std::string_view b) {
  uint16_t crc = 0;
  for (char c : b) crc = uint16_t((crc << 8) ^ kCrc16[(crc >> 8) ^ uint8_t(c)]);
  return crc;
}

// A FLAC frame header at `at`, checked by its CRC-8: the first sample after
// the frame, with `fixed_block` (STREAMINFO's) the size of the blocks of a
// stream of fixed blocks.
std::optional<uint64_t> flac_frame_end(std::string_view b, size_t at, uint64_t fixed_block) {
  if (b.size() - at < 6) return std::nullopt;
  const auto byte = [&](size_t i) { return uint8_t(b[at + i]); };
  if (byte(0) != 0xFF || (byte(1) & 0xFE) != 0xF8) return std::nullopt;
  const bool variable = byte(1) & 1;
  const int block_code = byte(2) >> 4, rate_code = byte(2) & 0x0F;
  const int channels = byte(3) >> 4, sample_size = (byte(3) >> 1) & 7;
  if (block_code == 0 || rate_code == 15 || channels >= 11 || sample_size == 3 || (byte(3) & 1)) return std::nullopt;
  // The frame's or first sample's number, coded as UTF-8 is (up to 36 bits).
  size_t n = 4;
  const uint8_t lead = byte(n);
  int more = 0;
  uint64_t number = lead;
  if (lead >= 0x80) {
    while (more < 7 && (lead & (0x40 >> more))) ++more;
    if (more == 0 || more == 7) return std::nullopt;
    number = lead & (0x3F >> more);
  }
  if (b.size() - at < n + 1 + size_t(more) + 3) return std::nullopt;
  for (int i = 0; i < more; ++i) {
    const uint8_t c = byte(++n);
    if ((c & 0xC0) != 0x80) return std::nullopt;
    number = number << 6 | (c & 0x3F);
  }
  ++n;
  uint64_t block = 0;
  if (block_code == 1) block = 192;
  else if (block_code <= 5) block = uint64_t(576) << (block_code - 2);
  else if (block_code >= 8) block = uint64_t(256) << (block_code - 8);
  const size_t extra = (block_code == 6 ? 1 : block_code == 7 ? 2 : 0) + (rate_code == 12 ? 1 : rate_code >= 13 ? 2 : 0);
  if (b.size() - at < n + extra + 1) return std::nullopt;
  if (block_code == 6) block = uint64_t(byte(n)) + 1;
  if (block_code == 7) block = (uint64_t(byte(n)) << 8 | byte(n + 1)) + 1;
  n += extra;
  if (crc8(b.substr(at, n)) != byte(n)) return std::nullopt;
  return (variable ? number : number * fixed_block) + block;
}

}  // namespace

// FLAC: metadata blocks that record their sizes, then frames that record
// none, each closed by a checksum of its bytes. The last frame, found from
// the end, must check out and close the stream where STREAMINFO's count of
// samples says (0 where it was written to a pipe): a file that ends inside
// a frame, or after whole frames short of that count, is cut. An ID3 tag
// may come before it, ID3v1 and APE tags after it.
FileEnd flac_end_state(const FileBytes& f) {
  uint64_t at = past_id3(f, 0);
  if (f.read(at, 4) != "fLaC") return FileEnd::Unknown;
  at += 4;
  uint64_t total = 0, fixed_block = 0, largest_frame = 0;
  for (bool last = false; !last;) {
    const std::string block = f.read(at, 4 + 18);
    if (block.size() < 4) return FileEnd::Cut;
    last = uint8_t(block[0]) & 0x80;
    const uint64_t length = be(block, 1, 3);
    if ((uint8_t(block[0]) & 0x7F) == 0 && block.size() >= 22) {  // STREAMINFO
      fixed_block = be(block, 6, 2);
      largest_frame = be(block, 11, 3);
      total = be(block, 14, 8) & ((uint64_t(1) << 36) - 1);
    }
    if (length > f.size() - at - 4) return FileEnd::Cut;
    at += 4 + length;
  }
  const uint64_t frames = at;
  uint64_t end = f.size();
  if (end - frames >= 128 && f.read(end - 128, 3) == "TAG") end -= 128;
  if (end - frames >= 32 && f.read(end - 32, 8) == "APETAGEX") {
    const std::string footer = f.read(end - 32, 32);
    const uint64_t tag = le(footer, 12, 4) + ((le(footer, 20, 4) & 0x80000000u) ? 32 : 0);
    if (tag <= end - frames) end -= tag;
  }
  if (end == frames) return total == 0 ? FileEnd::Whole : FileEnd::Cut;
  // No frame is larger than STREAMINFO says, nor than 65,535 samples of
  // eight channels of 32 bits could fill.
  constexpr uint64_t kLargestFrame = 2 * 1024 * 1024 + 64 * 1024;
  const uint64_t reach = std::min(end - frames, largest_frame ? largest_frame + 16 : kLargestFrame);
  const std::string tail = f.read(end - reach, size_t(reach));
  for (size_t i = tail.size(); i-- > 0;) {
    const auto after = flac_frame_end(tail, i, fixed_block);
    if (!after || crc16(std::string_view(tail).substr(i)) != 0) continue;
    return total == 0 || *after >= total ? FileEnd::Whole : FileEnd::Cut;
  }
  return FileEnd::Cut;
}

}  // namespace velk
