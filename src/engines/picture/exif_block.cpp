#include "engines/picture/exif_block.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace velk {

namespace {

struct Reader {
  std::string_view b;
  bool little = true;

  bool has(uint64_t at, uint64_t n) const { return at <= b.size() && n <= b.size() - at; }
  uint32_t u16(size_t at) const {
    const auto c0 = uint8_t(b[at]), c1 = uint8_t(b[at + 1]);
    return little ? (c0 | c1 << 8) : (c0 << 8 | c1);
  }
  uint32_t u32(size_t at) const {
    return little ? (u16(at) | u16(at + 2) << 16) : (u16(at) << 16 | u16(at + 2));
  }
};

// Bytes per value of the TIFF field types; 0 for types we do not know.
uint32_t type_size(uint32_t type) {
  switch (type) {
    case 1: case 2: case 6: case 7: return 1;
    case 3: case 8: return 2;
    case 4: case 9: case 11: case 13: return 4;
    case 5: case 10: case 12: return 8;
    default: return 0;
  }
}

// The reader and the first directory's offset; none when the header or the
// directory runs past the block.
std::optional<std::pair<Reader, size_t>> first_directory(std::string_view block) {
  if (block.size() < 8) return std::nullopt;
  Reader r{block, block[0] == 'I'};
  if (!((block[0] == 'I' && block[1] == 'I') || (block[0] == 'M' && block[1] == 'M')) || r.u16(2) != 42)
    return std::nullopt;
  const uint32_t ifd = r.u32(4);
  if (!r.has(ifd, 2)) return std::nullopt;
  const uint32_t count = r.u16(ifd);
  if (!r.has(uint64_t(ifd) + 2, uint64_t(count) * 12)) return std::nullopt;
  for (uint32_t i = 0; i < count; ++i) {
    const size_t e = ifd + 2 + size_t(i) * 12;
    const uint64_t bytes = uint64_t(type_size(r.u16(e + 2))) * r.u32(e + 4);
    if (bytes > 4 && !r.has(r.u32(e + 8), bytes)) return std::nullopt;
  }
  return std::make_pair(r, size_t(ifd));
}

// The offset of the orientation entry's value (type short, count 1).
std::optional<size_t> orientation_value(const Reader& r, size_t ifd) {
  const uint32_t count = r.u16(ifd);
  for (uint32_t i = 0; i < count; ++i) {
    const size_t e = ifd + 2 + size_t(i) * 12;
    if (r.u16(e) == 274 && r.u16(e + 2) == 3 && r.u32(e + 4) == 1) return e + 8;
  }
  return std::nullopt;
}

// Where the first directory's link to the next one is stored.
size_t next_link(const Reader& r, size_t ifd) { return ifd + 2 + size_t(r.u16(ifd)) * 12; }

// The second directory's offset, when the first links one that lies whole
// inside the block.
std::optional<size_t> second_directory(const Reader& r, size_t ifd) {
  const size_t link = next_link(r, ifd);
  if (!r.has(link, 4)) return std::nullopt;
  const uint32_t next = r.u32(link);
  if (next == 0 || !r.has(next, 2) || !r.has(uint64_t(next) + 2, uint64_t(r.u16(next)) * 12 + 4)) return std::nullopt;
  return next;
}

// The Exif directory (tag 34665 of the first one) when it and every value
// it points to lie inside the block.
std::optional<size_t> exif_directory(const Reader& r, size_t ifd) {
  for (uint32_t i = 0, count = r.u16(ifd); i < count; ++i) {
    const size_t e = ifd + 2 + size_t(i) * 12;
    if (r.u16(e) != 34665 || r.u32(e + 4) != 1) continue;
    const uint32_t at = r.u32(e + 8);
    if (!r.has(at, 2) || !r.has(uint64_t(at) + 2, uint64_t(r.u16(at)) * 12 + 4)) return std::nullopt;
    for (uint32_t k = 0, n = r.u16(at); k < n; ++k) {
      const size_t f = at + 2 + size_t(k) * 12;
      const uint64_t bytes = uint64_t(type_size(r.u16(f + 2))) * r.u32(f + 4);
      if (bytes > 4 && !r.has(r.u32(f + 8), bytes)) return std::nullopt;
    }
    return at;
  }
  return std::nullopt;
}

void put16(std::string& b, bool little, size_t at, uint32_t v) {
  b[at + (little ? 0 : 1)] = char(v & 0xFF);
  b[at + (little ? 1 : 0)] = char((v >> 8) & 0xFF);
}
void put32(std::string& b, bool little, size_t at, uint32_t v) {
  put16(b, little, at + (little ? 0 : 2), v & 0xFFFF);
  put16(b, little, at + (little ? 2 : 0), v >> 16);
}

// The Exif directory's size tags set to `width` x `height`, and with
// `drop_maker_note` its MakerNote taken out; none when the block is not sound.
std::optional<std::string> edit_exif_directory(std::string block, uint32_t width, uint32_t height,
                                               bool drop_maker_note) {
  auto dir = first_directory(block);
  if (!dir) return std::nullopt;
  Reader r = dir->first;
  const auto exif = exif_directory(r, dir->second);
  if (!exif) return block;
  uint32_t count = r.u16(*exif);
  for (uint32_t i = 0; i < count;) {
    const size_t e = *exif + 2 + size_t(i) * 12;
    const uint32_t tag = r.u16(e), type = r.u16(e + 2);
    if (tag == 37500 && drop_maker_note) {
      // The MakerNote's bytes wiped, its entry taken out: the later entries
      // and the link after them move up, the freed end is zeroed.
      const uint64_t bytes = uint64_t(type_size(type)) * r.u32(e + 4);
      if (bytes > 4) std::fill_n(block.begin() + std::ptrdiff_t(r.u32(e + 8)), std::ptrdiff_t(bytes), '\0');
      const size_t end = *exif + 2 + size_t(count) * 12 + 4;
      std::copy(block.begin() + std::ptrdiff_t(e + 12), block.begin() + std::ptrdiff_t(end),
                block.begin() + std::ptrdiff_t(e));
      std::fill_n(block.begin() + std::ptrdiff_t(end - 12), 12, '\0');
      put16(block, r.little, *exif, --count);
      continue;
    }
    if ((tag == 40962 || tag == 40963) && (type == 3 || type == 4) && r.u32(e + 4) == 1) {
      // A short cannot hold every size: the entry becomes a long.
      put16(block, r.little, e + 2, 4);
      put32(block, r.little, e + 8, tag == 40962 ? width : height);
    }
    ++i;
  }
  if (!exif_block_sound(block)) return std::nullopt;
  return block;
}

}  // namespace

bool exif_has_thumbnail(std::string_view block) {
  auto dir = first_directory(block);
  if (!dir) return false;
  const size_t link = next_link(dir->first, dir->second);
  return dir->first.has(link, 4) && dir->first.u32(link) != 0;
}

std::optional<std::string> exif_without_thumbnail(std::string block) {
  auto dir = first_directory(block);
  if (!dir) return std::nullopt;
  const Reader r = dir->first;
  const size_t link = next_link(r, dir->second);
  if (!r.has(link, 4) || r.u32(link) == 0) return block;
  // The byte ranges the thumbnail holds: its directory, the values it
  // points to, and the picture itself (a JPEG, or the strips of an
  // uncompressed one).
  std::vector<std::pair<uint64_t, uint64_t>> gone;
  if (const auto ifd1 = second_directory(r, dir->second)) {
    const uint32_t count = r.u16(*ifd1);
    gone.emplace_back(*ifd1, uint64_t(*ifd1) + 2 + uint64_t(count) * 12 + 4);
    // A single value (type long or short, count 1) as the entry stores it.
    const auto single = [&](size_t e) -> std::optional<uint64_t> {
      if (r.u32(e + 4) != 1) return std::nullopt;
      if (r.u16(e + 2) == 4) return r.u32(e + 8);
      if (r.u16(e + 2) == 3) return r.u16(e + 8);
      return std::nullopt;
    };
    std::optional<uint64_t> jpeg_at, jpeg_length, strip_at, strip_length;
    for (uint32_t i = 0; i < count; ++i) {
      const size_t e = *ifd1 + 2 + size_t(i) * 12;
      const uint64_t bytes = uint64_t(type_size(r.u16(e + 2))) * r.u32(e + 4);
      if (bytes > 4 && r.has(r.u32(e + 8), bytes)) gone.emplace_back(r.u32(e + 8), r.u32(e + 8) + bytes);
      switch (r.u16(e)) {
        case 0x0201: jpeg_at = single(e); break;
        case 0x0202: jpeg_length = single(e); break;
        case 0x0111: strip_at = single(e); break;
        case 0x0117: strip_length = single(e); break;
        default: break;
      }
    }
    for (const auto& [at, length] : {std::pair{jpeg_at, jpeg_length}, std::pair{strip_at, strip_length}})
      if (at && length) {
        const uint64_t end = std::min<uint64_t>(*at + *length, block.size());
        if (*at < end) gone.emplace_back(*at, end);
      }
  }
  for (const auto& [from, to] : gone) std::fill(block.begin() + std::ptrdiff_t(from), block.begin() + std::ptrdiff_t(to), '\0');
  std::fill_n(block.begin() + std::ptrdiff_t(link), 4, '\0');
  // What the thumbnail held at the block's end (a byte of padding between
  // its parts included) is cut off, so the block carries none of it.
  std::sort(gone.begin(), gone.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  uint64_t end = block.size();
  for (const auto& [from, to] : gone)
    if (to + 1 >= end && from < end) end = from;
  block.resize(size_t(std::max<uint64_t>(end, link + 4)));
  if (!exif_block_sound(block)) return std::nullopt;
  return block;
}

std::optional<std::string> exif_with_size(std::string block, uint32_t width, uint32_t height) {
  return edit_exif_directory(std::move(block), width, height, false);
}

std::optional<std::string> exif_for_redrawn(std::string block, uint32_t width, uint32_t height) {
  auto cleared = exif_without_thumbnail(std::move(block));
  if (!cleared) return std::nullopt;
  return edit_exif_directory(std::move(*cleared), width, height, true);
}

bool exif_block_sound(std::string_view block) { return first_directory(block).has_value(); }

std::optional<int> exif_orientation(std::string_view block) {
  auto dir = first_directory(block);
  if (!dir) return std::nullopt;
  auto at = orientation_value(dir->first, dir->second);
  if (!at) return std::nullopt;
  const uint32_t v = dir->first.u16(*at);
  if (v < 1 || v > 8) return std::nullopt;
  return int(v);
}

std::optional<PixelDensity> exif_density(std::string_view block) {
  auto dir = first_directory(block);
  if (!dir) return std::nullopt;
  const Reader& r = dir->first;
  const size_t ifd = dir->second;
  double x = 0, y = 0;
  uint32_t unit = 2;
  for (uint32_t i = 0, count = r.u16(ifd); i < count; ++i) {
    const size_t e = ifd + 2 + size_t(i) * 12;
    const uint32_t tag = r.u16(e), type = r.u16(e + 2);
    if ((tag == 282 || tag == 283) && type == 5 && r.u32(e + 4) == 1) {
      // An unsigned rational, stored where the entry points (checked sound above).
      const size_t at = r.u32(e + 8);
      const uint32_t den = r.u32(at + 4);
      (tag == 282 ? x : y) = den ? double(r.u32(at)) / den : 0;
    } else if (tag == 296 && type == 3 && r.u32(e + 4) == 1) {
      unit = r.u16(e + 8);
    }
  }
  if (x <= 0 || y <= 0 || (unit != 2 && unit != 3)) return std::nullopt;
  const double per_inch = unit == 3 ? kCmPerInch : 1;
  return PixelDensity{x * per_inch, y * per_inch};
}

std::optional<std::string> exif_upright(std::string block) {
  auto dir = first_directory(block);
  if (!dir) return std::nullopt;
  if (auto at = orientation_value(dir->first, dir->second)) {
    block[*at] = dir->first.little ? 1 : 0;
    block[*at + 1] = dir->first.little ? 0 : 1;
  }
  return block;
}

std::string_view exif_payload(std::string_view app1) {
  constexpr std::string_view header("Exif\0\0", 6);
  if (app1.substr(0, 6) == header) app1.remove_prefix(6);
  return app1;
}

}  // namespace velk
