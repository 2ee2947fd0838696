/*
 * Builds a tall picture from a scrolling region. Each grabbed view is reduced to one fingerprint
 * per row; find_shift looks for a band of the previous view's rows inside the new view to learn
 * how far the content moved, and stitch_scrolling appends only the newly revealed bottom rows. The
 * first grab seeds both the stitched picture and the frame compared next; after each step the
 * current frame takes that role.
 */
#include "engines/capture/scroll_stitch.h"

#include <algorithm>
#include <cstring>

namespace velk {

uint64_t hash_rows(const Picture& frame, uint32_t row) {
  const uint32_t w = frame.width;
  uint64_t h = kRowSeed;
  // A zero-width frame has no pixels to sample, so every row hashes to the seed alone.
  if (w == 0) return h;
  // Sampling every (w/64)-th pixel keeps a row near 64 samples: a 1920-wide row uses step 30,
  // giving samples at x 0, 30, … 1890, which is 64.
  const uint32_t step = std::max(1u, w / 64);
  const uint8_t* line = frame.pixels.data() + size_t(row) * frame.row_bytes();
  for (uint32_t x = 0; x < w; x += step) {
    const uint8_t* px = line + size_t(x) * 4;
    const uint32_t p = uint32_t(px[0]) | uint32_t(px[1]) << 8 | uint32_t(px[2]) << 16 | uint32_t(px[3]) << 24;
    // Shifts 3, 11 and 19 take the top five bits of bytes 0, 1 and 2; the fourth byte is packed
    // into p but never mixed in, and the low three bits of each colour are dropped, so small
    // colour differences hash equal.
    for (int shift : {3, 11, 19}) h = (h ^ ((p >> shift) & 31)) * 0x100000001b3ull;
  }
  return h;
}

// A sixth of the rows, kept between 12 and 80: 300 rows give 50, 60 rows give 12, 900 rows give
// 80.
uint32_t search_window(uint32_t rows) { return std::clamp<uint32_t>(rows / 6, 12, 80); }

// The band ends a tenth of the rows above the bottom: for 300 rows, start = 300 - 30 - 50 = 220,
// so the band is rows 220 to 269.
uint32_t pattern_start(uint32_t rows) {
  const int64_t s = int64_t(rows) - rows / 10 - search_window(rows);
  return s < 0 ? 0 : uint32_t(s);
}

std::optional<uint32_t> find_shift(const std::vector<uint64_t>& prev, const std::vector<uint64_t>& cur) {
  // Identical views mean nothing moved, which the loop treats as a stalled step.
  if (prev == cur) return 0;
  const uint32_t rows = uint32_t(std::min(prev.size(), cur.size()));
  const uint32_t window = search_window(rows), start = pattern_start(rows);
  // Only views shorter than the 12-row minimum window fail here.
  if (size_t(start) + window > prev.size()) return std::nullopt;
  const uint64_t* pattern = prev.data() + start;
  // A uniform band, such as a blank stretch, would match at many offsets, so no shift is reported
  // for it.
  if (std::all_of(pattern, pattern + window, [&](uint64_t v) { return v == pattern[0]; })) return std::nullopt;
  // Offsets are tried from the top, so the first match gives the largest shift, start - m. With
  // start 220 and the band found at row 170 of the new view, the content moved up 50 rows. Because
  // m never exceeds start, content that moved down is not found.
  for (uint32_t m = 0; m <= start && size_t(m) + window <= cur.size(); ++m)
    if (std::equal(pattern, pattern + window, cur.data() + m)) return start - m;
  return std::nullopt;
}

namespace {
std::vector<uint64_t> fingerprints(const Picture& f, uint32_t rows) {
  std::vector<uint64_t> out(rows);
  for (uint32_t r = 0; r < rows; ++r) out[r] = hash_rows(f, r);
  return out;
}
}  // namespace

Result<Picture> stitch_scrolling(const ScrollDriver& d) {
  VELK_TRY_ASSIGN(first, d.grab());
  Picture stitched = first;
  Picture previous = std::move(first);
  uint32_t steps = 0;
  bool stalled = false;
  for (;;) {
    d.scroll();
    d.settle();
    VELK_TRY_ASSIGN(current, d.grab());
    // The two frames are compared over their common height.
    const uint32_t rows = std::min(previous.height, current.height);
    // A view too short to compare, or a width change, ends the capture with what has been stitched
    // so far.
    if (rows < kScrollMinRows || previous.width != current.width) break;
    ++steps;
    auto shift = find_shift(fingerprints(previous, rows), fingerprints(current, rows));
    if (!shift) break;
    bool stop = false;
    // One step with no movement is allowed; a second in a row ends the loop.
    if (*shift == 0) {
      if (stalled) break;
      stalled = true;
    } else {
      // The new rows are the bottom `shift` rows of the current frame, copied below the stitched
      // rows. Using stitched's row length for both sides relies on the equal widths checked above.
      const uint32_t add = std::min(*shift, current.height);
      const size_t row = stitched.row_bytes();
      stitched.pixels.resize(stitched.pixels.size() + size_t(add) * row);
      std::memcpy(stitched.pixels.data() + size_t(stitched.height) * row,
                  current.pixels.data() + size_t(current.height - add) * row, size_t(add) * row);
      stitched.height += add;
      stalled = false;
      // The append that passes the height limit is kept, and the loop then ends.
      stop = stitched.height > kScrollHeightLimit;
    }
    previous = std::move(current);
    if (stop || steps >= kScrollStepLimit) break;
  }
  return stitched;
}

}  // namespace velk
