// Row fingerprints, the overlap search and the stitching loop, driven by a
// scripted "screen" that scrolls a tall picture under a fixed region.
#include "engines/capture/scroll_stitch.h"

#include <gtest/gtest.h>

#include <cstring>

namespace velk {
namespace {

Picture solid(uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b) {
  Picture p{w, h, 4, std::vector<uint8_t>(size_t(w) * h * 4)};
  for (size_t i = 0; i < size_t(w) * h; ++i) {
    p.pixels[i * 4] = r, p.pixels[i * 4 + 1] = g, p.pixels[i * 4 + 2] = b, p.pixels[i * 4 + 3] = 255;
  }
  return p;
}

// A tall page whose every row differs from its neighbours.
Picture striped_page(uint32_t w, uint32_t h) {
  Picture p = solid(w, h, 0, 0, 0);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* px = &p.pixels[(size_t(y) * w + x) * 4];
      px[0] = uint8_t((y * 37 + x) * 8), px[1] = uint8_t((y * 11) * 8), px[2] = uint8_t((y / 32) * 8 + x);
    }
  return p;
}

Picture rows_of(const Picture& page, uint32_t top, uint32_t h) {
  Picture out{page.width, h, 4, std::vector<uint8_t>(size_t(page.width) * h * 4)};
  std::memcpy(out.pixels.data(), page.pixels.data() + size_t(top) * page.row_bytes(), out.pixels.size());
  return out;
}

TEST(ScrollStitch, HashRowsSeedForEmptyWidthAndIgnoresLowBitsAndAlpha) {
  EXPECT_EQ(hash_rows(Picture{0, 3, 4, {}}, 1), kRowSeed);
  Picture a = solid(100, 1, 0xF8, 0x10, 0x20), b = solid(100, 1, 0xFF, 0x17, 0x27);
  b.pixels[3] = 0;  // alpha never counts
  EXPECT_EQ(hash_rows(a, 0), hash_rows(b, 0));
  Picture c = solid(100, 1, 0xF0, 0x10, 0x20);
  EXPECT_NE(hash_rows(a, 0), hash_rows(c, 0));
  // Known value for one pixel: three FNV steps over (5-bit r, g, b).
  uint64_t h = kRowSeed;
  for (uint64_t v : {0xF8u >> 3, 0x10u >> 3, 0x20u >> 3}) h = (h ^ v) * 0x100000001b3ull;
  EXPECT_EQ(hash_rows(solid(1, 1, 0xF8, 0x10, 0x20), 0), h);
}

TEST(ScrollStitch, WindowAndStartOfThePattern) {
  struct Case {
    uint32_t rows, window, start;
  } cases[] = {{600, 80, 460}, {60, 12, 42}, {240, 40, 176}, {12, 12, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(search_window(c.rows), c.window) << c.rows;
    EXPECT_EQ(pattern_start(c.rows), c.start) << c.rows;
  }
}

TEST(ScrollStitch, FindShiftTable) {
  std::vector<uint64_t> page(2000);
  for (size_t i = 0; i < page.size(); ++i) page[i] = i * 7919 + 1;
  const auto view = [&](size_t top, size_t rows) {
    return std::vector<uint64_t>(page.begin() + long(top), page.begin() + long(top + rows));
  };
  // 600 rows moved by 120: the pattern at 460 is found at m = 340.
  EXPECT_EQ(find_shift(view(0, 600), view(120, 600)), std::optional<uint32_t>(120));
  EXPECT_EQ(find_shift(view(0, 60), view(30, 60)), std::optional<uint32_t>(30));
  EXPECT_EQ(find_shift(view(5, 600), view(5, 600)), std::optional<uint32_t>(0));
  // Moved further than the pattern can reach: no match.
  EXPECT_EQ(find_shift(view(0, 600), view(500, 600)), std::nullopt);
  // A uniform strip cannot be located.
  std::vector<uint64_t> flat(600, 9);
  auto moved = flat;
  moved[0] = 1;
  EXPECT_EQ(find_shift(flat, moved), std::nullopt);
}

struct ScriptedScreen {
  Picture page;
  uint32_t top = 0, rows = 0, step = 0;
  int scrolls = 0;
  ScrollDriver driver() {
    return ScrollDriver{[this]() -> Result<Picture> { return rows_of(page, top, rows); },
                        [this] {
                          ++scrolls;
                          top = std::min(top + step, page.height - rows);
                        },
                        [] {}};
  }
};

TEST(ScrollStitch, StitchesUntilTheContentStopsAndMatchesThePage) {
  ScriptedScreen s{striped_page(64, 900), 0, 200, 90};
  auto r = stitch_scrolling(s.driver());
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->height, 900u);
  EXPECT_EQ(r->pixels, s.page.pixels);
  // The end is confirmed by two unmoving steps.
  EXPECT_EQ(s.scrolls, int((900 - 200 + 89) / 90) + 2);
}

TEST(ScrollStitch, StopsEarlyWithoutFailing) {
  // Too short a region: one wheel input, the first frame alone.
  ScriptedScreen tiny{striped_page(64, 500), 0, 39, 10};
  auto r = stitch_scrolling(tiny.driver());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->height, 39u);
  EXPECT_EQ(tiny.scrolls, 1);
  // A flat lower part: the first frame alone after one step.
  ScriptedScreen flat{solid(64, 500, 9, 9, 9), 0, 100, 10};
  flat.page.pixels[0] = 200;
  auto f = stitch_scrolling(flat.driver());
  ASSERT_TRUE(f);
  EXPECT_EQ(f->height, 100u);
  // Long content: at most 60 steps.
  ScriptedScreen tall{striped_page(64, 30000), 0, 100, 40};
  auto t = stitch_scrolling(tall.driver());
  ASSERT_TRUE(t);
  EXPECT_EQ(tall.scrolls, 60);
  EXPECT_EQ(t->height, 100u + 60 * 40);
}

TEST(ScrollStitch, AFailedGrabFailsTheWhole) {
  int grabs = 0;
  ScrollDriver d{[&]() -> Result<Picture> {
                   if (++grabs == 2) return AppError::message("screen capture failed: gone");
                   return solid(10, 100, 1, 2, 3);
                 },
                 [] {}, [] {}};
  auto r = stitch_scrolling(d);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "screen capture failed: gone");
}

}  // namespace
}  // namespace velk
