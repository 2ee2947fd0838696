/*
 * Reads one named stream out of a compound file held in memory. The header gives the sector size,
 * the allocation table's sector list and where the directory and mini table start. The table is
 * gathered from the header and the extension sectors, and the directory chain is then split into
 * 128-byte entries. The first wanted name that matches a stream entry is read, either along the
 * main table or, below the cutoff size, from the root entry's mini stream. Every chain is bounded
 * by the file's sectors and checked for loops.
 */
#include "engines/office/compound_file.h"

#include <algorithm>

#include "engines/office/binary_reader.h"
#include "engines/office/workbook.h"

namespace velk {

namespace {

constexpr uint32_t kEndOfChain = 0xFFFFFFFEu;
constexpr uint32_t kFreeSector = 0xFFFFFFFFu;
constexpr std::string_view kSignature = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";

AppError damaged(const std::string& what) { return reader_error("the compound file is damaged: " + what); }

struct Container {
  std::string_view file;
  size_t sector_size = 512;
  size_t sectors = 0;  // whole sectors after the header
  std::vector<uint32_t> fat;

  // The header takes one sector's room, so with 512-byte sectors sector 0 starts at byte 512.
  // Callers keep n below `sectors`, so the start is always inside the file.
  std::string_view sector(uint32_t n) const { return file.substr((size_t(n) + 1) * sector_size, sector_size); }

  // The sectors of a chain, in order, each visited once; `limit` sectors at
  // most when the length is known.
  Result<std::vector<uint32_t>> chain(uint32_t start, const std::vector<uint32_t>& table, size_t count,
                                      size_t limit) const {
    std::vector<uint32_t> out;
    // Marks the sectors already taken, so a chain that points back into itself fails instead of
    // running forever.
    std::vector<bool> seen(count, false);
    uint32_t cur = start;
    // Any value other than the end marker that is not a real sector number fails the range check
    // below.
    while (cur != kEndOfChain && out.size() < limit) {
      if (cur >= count || cur >= table.size()) return damaged("a sector number is out of range");
      if (seen[cur]) return damaged("a sector chain loops");
      seen[cur] = true;
      out.push_back(cur);
      cur = table[cur];
    }
    return out;
  }
};

// "Workbook" as the directory holds it: UTF-16 with its length in bytes.
std::string entry_name(std::string_view raw, uint16_t bytes) {
  std::string out;
  // The name field is 64 bytes, which is 32 UTF-16 units, and the loop stops early at a zero unit.
  const size_t n = std::min<size_t>(bytes, 64);
  for (size_t i = 0; i + 1 < n; i += 2) {
    const char16_t u = char16_t(uint8_t(raw[i]) | (uint8_t(raw[i + 1]) << 8));
    if (u == 0) break;
    // Only ASCII is kept, and any other unit becomes '?'.
    out += (u < 0x80) ? char(u) : '?';
  }
  return out;
}

bool same_name(std::string a, std::string b) {
  auto lower = [](std::string s) {
    // Folds ASCII letters only.
    for (char& c : s) c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    return s;
  };
  return lower(std::move(a)) == lower(std::move(b));
}

}  // namespace

Result<std::string> read_compound_stream(std::string_view file, const std::vector<std::string>& names) {
  // Besides the signature, a whole 512-byte header must be present.
  if (!file.starts_with(kSignature) || file.size() < 512) return reader_error("the file is not an Excel 97-2003 workbook");
  ByteReader h(file);
  uint16_t shift = 0, mini_shift = 0;
  uint32_t fat_count = 0, dir_start = 0, mini_cutoff = 0, minifat_start = 0, minifat_count = 0, difat_start = 0,
           difat_count = 0;
  // The fixed layout puts the sector shift at byte 30 and the FAT sector count at 44. The
  // directory start is at 48 and the mini cutoff at 56. The mini table's start and count are at 60
  // and 64, and the extension chain's at 68 and 72. The first 109 FAT sector numbers then fill
  // bytes 76 to 512.
  h.skip(30);
  h.read(shift);
  h.read(mini_shift);
  h.skip(10);
  h.read(fat_count);
  h.read(dir_start);
  h.skip(4);
  h.read(mini_cutoff);
  h.read(minifat_start);
  h.read(minifat_count);
  h.read(difat_start);
  h.read(difat_count);
  // Only 512- or 4096-byte sectors with 64-byte mini sectors are accepted.
  if ((shift != 9 && shift != 12) || mini_shift != 6) return damaged("the sector size is not valid");

  Container c;
  c.file = file;
  c.sector_size = size_t(1) << shift;
  // A last sector cut short by the writer still counts; its missing bytes
  // read as nothing.
  c.sectors = file.size() <= c.sector_size ? 0 : (file.size() - 1) / c.sector_size;
  const size_t per_sector = c.sector_size / 4;
  // Each FAT sector is a distinct sector, so this bounds the gathering below by the file's size.
  if (fat_count > c.sectors) return damaged("the allocation table is larger than the file");

  // The allocation table's own sectors: 109 in the header, the rest in a
  // chain of extension sectors.
  std::vector<uint32_t> fat_sectors;
  for (size_t i = 0; i < 109 && fat_sectors.size() < fat_count; ++i) {
    uint32_t s = 0;
    h.read(s);
    fat_sectors.push_back(s);
  }
  std::vector<bool> seen_difat(c.sectors, false);
  // Follows extension sectors until enough FAT sector numbers are gathered. It is bounded by the
  // file's sectors and the declared extension count, and a revisited sector fails as a loop.
  for (uint32_t d = difat_start, n = 0; fat_sectors.size() < fat_count; ++n) {
    if (d >= c.sectors || n >= difat_count) return damaged("the allocation table is incomplete");
    if (seen_difat[d]) return damaged("a sector chain loops");
    seen_difat[d] = true;
    ByteReader r(c.sector(d));
    // An extension sector holds per_sector - 1 FAT sector numbers, which is 127 with 512-byte
    // sectors. Its last four bytes name the next extension sector.
    for (size_t i = 0; i + 1 < per_sector && fat_sectors.size() < fat_count; ++i) {
      uint32_t s = 0;
      r.read(s);
      fat_sectors.push_back(s);
    }
    // Moves to that last slot even when fewer numbers were needed.
    r.skip((per_sector - 1) * 4 - r.pos());
    r.read(d);
  }
  c.fat.reserve(fat_sectors.size() * per_sector);
  for (uint32_t s : fat_sectors) {
    // These numbers come from the file, so each is checked before its sector is read.
    if (s >= c.sectors) return damaged("a sector number is out of range");
    ByteReader r(c.sector(s));
    for (size_t i = 0; i < per_sector; ++i) {
      uint32_t v = 0;
      r.read(v);
      c.fat.push_back(v);
    }
  }
  // A chain may only use sectors that the file holds and the table describes.
  const size_t count = std::min(c.sectors, c.fat.size());

  auto read_chain_bytes = [&](uint32_t start, uint64_t size) -> Result<std::string> {
    // Rounds up to whole sectors, so 1,000 bytes in 512-byte sectors needs 2.
    const size_t needed = size_t((size + c.sector_size - 1) / c.sector_size);
    // Checked before the walk, so the reserve below is bounded by the file's sectors.
    if (needed > count) return damaged("a stream is larger than the file");
    VELK_TRY_ASSIGN(list, c.chain(start, c.fat, count, needed));
    if (list.size() < needed) return damaged("a stream is shorter than its size");
    std::string out;
    out.reserve(size_t(size));
    for (uint32_t s : list) out.append(c.sector(s));
    // Trims the last sector's padding. A cut-short last sector is filled out with zero bytes.
    out.resize(size_t(size));
    return out;
  };

  // The directory: 128-byte entries along its chain.
  VELK_TRY_ASSIGN(dir_sectors, c.chain(dir_start, c.fat, count, count));
  std::string dir;
  for (uint32_t s : dir_sectors) dir.append(c.sector(s));
  struct Entry {
    std::string name;
    uint8_t type = 0;
    uint32_t start = 0;
    uint64_t size = 0;
  };
  std::vector<Entry> entries;
  // A trailing partial entry is ignored.
  for (size_t off = 0; off + 128 <= dir.size(); off += 128) {
    ByteReader r(std::string_view(dir).substr(off, 128));
    std::string_view raw;
    uint16_t name_bytes = 0;
    Entry e;
    // The entry layout is a 64-byte name, its byte length at 64, the type at 66, the start sector
    // at 116 and the size at 120.
    r.bytes(64, raw);
    r.read(name_bytes);
    r.read(e.type);
    r.skip(116 - 67);
    r.read(e.start);
    uint32_t low = 0, high = 0;
    r.read(low);
    r.read(high);
    // Version 3 files may leave garbage in the high half.
    e.size = shift == 9 ? low : (uint64_t(high) << 32 | low);
    e.name = entry_name(raw, name_bytes);
    entries.push_back(std::move(e));
  }
  // Entry 0 must be the root storage (type 5), whose chain holds the mini stream.
  if (entries.empty() || entries[0].type != 5) return damaged("the root entry is missing");

  // Names are tried in the caller's order, and the first one that matches a stream entry is
  // returned.
  for (const auto& wanted : names) {
    const auto it = std::find_if(entries.begin(), entries.end(),
                                 [&](const Entry& e) { return e.type == 2 && same_name(e.name, wanted); });
    if (it == entries.end()) continue;
    if (it->size > file.size()) return damaged("a stream is larger than the file");
    // Streams of at least the header's cutoff size live in regular sectors along the main table.
    if (it->size >= mini_cutoff) return read_chain_bytes(it->start, it->size);
    // A small stream lives in the mini stream, in 64-byte pieces.
    const Entry& root = entries[0];
    // The mini stream is the root entry's chain, read whole after its size is capped at the file's
    // length.
    VELK_TRY_ASSIGN(mini, read_chain_bytes(root.start, std::min<uint64_t>(root.size, file.size())));
    if (minifat_count > count) return damaged("the mini allocation table is larger than the file");
    VELK_TRY_ASSIGN(minifat_bytes, read_chain_bytes(minifat_start, uint64_t(minifat_count) * c.sector_size));
    // Mini table entries are 4-byte sector numbers within the mini stream, copied in the file's
    // little-endian order.
    std::vector<uint32_t> minifat(minifat_bytes.size() / 4);
    std::memcpy(minifat.data(), minifat_bytes.data(), minifat.size() * 4);
    // A mini sector counts only when the table describes it and the mini stream holds all 64 of
    // its bytes.
    const size_t mini_count = std::min(minifat.size(), mini.size() / 64);
    // A 100-byte stream needs 2 mini sectors, and the result is trimmed back to 100 bytes below.
    const size_t needed = size_t((it->size + 63) / 64);
    VELK_TRY_ASSIGN(list, c.chain(it->start, minifat, mini_count, needed));
    if (list.size() < needed) return damaged("a stream is shorter than its size");
    std::string out;
    // Mini sector s starts at byte s*64. The chain keeps s below mini_count, so each slice is
    // whole.
    for (uint32_t s : list) out.append(std::string_view(mini).substr(size_t(s) * 64, 64));
    out.resize(size_t(it->size));
    return out;
  }
  // None of the wanted names matched a stream entry.
  return reader_error("the file holds no workbook stream");
}

}  // namespace velk
