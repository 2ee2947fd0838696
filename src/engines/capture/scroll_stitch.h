#pragma once
// Stitching a scrolling screenshot: per-row fingerprints, the search for how
// far the content moved between two views, and the scroll-grab-append loop.
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/result.h"
#include "engines/picture/picture.h"

namespace velk {

inline constexpr uint32_t kScrollMinRows = 40;
inline constexpr uint32_t kScrollHeightLimit = 19999;
inline constexpr uint32_t kScrollStepLimit = 60;
inline constexpr uint64_t kRowSeed = 0x14650fb0739d0383ull;

// The fingerprint of one row of an RGBA frame: about 64 sampled pixels, the
// top five bits of red, green and blue.
uint64_t hash_rows(const Picture& frame, uint32_t row);

// The overlap pattern's length and first row for views of `rows` rows.
uint32_t search_window(uint32_t rows);
uint32_t pattern_start(uint32_t rows);

// How many rows the content moved up from `prev` to `cur` (fingerprints of
// equally many rows): 0 when they are equal, nothing when the pattern is
// uniform or not found (the loop stops).
std::optional<uint32_t> find_shift(const std::vector<uint64_t>& prev, const std::vector<uint64_t>& cur);

// What the loop drives: a grab of the region now, one scroll step (pointer
// to the region, wheel down), and the wait for the content to settle.
struct ScrollDriver {
  std::function<Result<Picture>()> grab;
  std::function<void()> scroll;
  std::function<void()> settle;
};

// Grabs, scrolls and appends until the content stops moving, no overlap is
// found, or the picture or step limit is reached. A failed grab fails all.
Result<Picture> stitch_scrolling(const ScrollDriver& d);

}  // namespace velk
