// Pictures made much smaller are read at a reduced size by their decoder
// (JPEG's DCT scaling, WebP's rescaler) and must look like the full decode
// resampled: same size, a small mean difference, the right way up.
#include <gtest/gtest.h>

#include <cmath>

#include "engines/image/image_fixtures.h"
#include "engines/image/image_geometry.h"
#include "engines/image/image_job.h"
#include "engines/picture/image_decode.h"
#include "sandbox/memory_budget.h"

namespace velk::test {
namespace fs = std::filesystem;

namespace {
// A photo-like picture: smooth shading with fine grain, and a red square in
// the top-left corner as stored.
Picture photo(uint32_t w, uint32_t h) {
  Picture p{w, h, 3, std::vector<uint8_t>(size_t(w) * h * 3)};
  uint32_t seed = 7;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      seed = seed * 1664525u + 1013904223u;
      const int grain = int(seed >> 28) - 8;
      uint8_t* px = &p.pixels[(size_t(y) * w + x) * 3];
      const bool mark = x < w / 8 && y < h / 8;
      px[0] = uint8_t(std::clamp(mark ? 230 : int(128 + 90 * std::sin(x / 97.0) + grain), 0, 255));
      px[1] = uint8_t(std::clamp(mark ? 20 : int(128 + 90 * std::cos(y / 61.0) + grain), 0, 255));
      px[2] = uint8_t(std::clamp(mark ? 20 : int((x + y) * 255 / (w + h) + grain), 0, 255));
    }
  return p;
}

// What the image tool gave before reading at reduced sizes: the full
// picture, upright, resampled by the plan.
Picture full_then_resized(const fs::path& file, const ImageOptions& o) {
  auto d = decode_picture_full(read_file(file), file, o.auto_orient);
  EXPECT_TRUE(d);
  const ResizePlan plan = plan_resize(o.resize, d->picture.width, d->picture.height, o.format);
  return apply_resize(std::move(d->picture), plan);
}

double mean_difference(const Picture& a, const Picture& b) {
  double sum = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) sum += std::abs(int(a.pixels[i]) - int(b.pixels[i]));
  return sum / double(a.pixels.size());
}
}  // namespace

TEST(ImageShrinkOnLoad, MatchesTheFullDecodeAtEveryReduction) {
  TempDir dir;
  const Picture source = photo(1600, 1200);
  write_file(dir / "p.jpg", *encode_jpeg(source, 92));
  write_file(dir / "p.webp", *encode_webp(source, 92));
  struct Case {
    uint32_t max_width;
    uint32_t want_w, want_h;
    uint64_t decoded_at_most;  // bytes of the decoded picture, charged to the job
  };
  const std::vector<Case> cases = {
      {800, 800, 600, 800 * 600 * 4},   // exactly half: read at 1/2, nothing left to resample
      {799, 799, 599, 800 * 600 * 4},   // just under half
      {200, 200, 150, 200 * 150 * 4},   // an eighth
      {16, 16, 12, 200 * 150 * 4},      // far below an eighth: 1/8, then the resampler
      {801, 801, 601, 1600 * 1200 * 4}, // just over half: read whole
  };
  for (const char* name : {"p.jpg", "p.webp"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << name << " to " << c.max_width);
      ImageOptions o;
      o.resize = resize::Max{c.max_width, std::nullopt};
      MemoryPool pool(uint64_t(4) << 30);
      JobMemory memory(pool, {});
      const JobMemoryScope scope(memory);
      auto loaded = load_image(dir / name, o);
      ASSERT_TRUE(loaded) << loaded.error().text();
      const uint64_t held = memory.held();
      const Picture reference = full_then_resized(dir / name, o);
      ASSERT_EQ(loaded->picture.width, c.want_w);
      ASSERT_EQ(loaded->picture.height, c.want_h);
      ASSERT_EQ(reference.width, c.want_w);
      ASSERT_EQ(reference.height, c.want_h);
      EXPECT_LT(mean_difference(loaded->picture, reference), 2.0);
      // The file, the decoded picture and the result: the decode was reduced.
      const uint64_t file = fs::file_size(dir / name);
      EXPECT_LE(held, file + c.decoded_at_most + uint64_t(c.want_w) * c.want_h * 3);
    }
  }
}

TEST(ImageShrinkOnLoad, TurnsAnExifRotatedPictureUpright) {
  TempDir dir;
  // Stored 1600 x 800 with the red mark top-left; orientation 6 (turn a
  // quarter clockwise) shows it 800 x 1600 with the mark top-right.
  write_file(dir / "r.jpg", *encode_jpeg(photo(1600, 800), 92, exif_with_orientation(6)));
  for (const uint32_t box : {400u, 100u}) {  // read at 1/4 and 1/8
    SCOPED_TRACE(box);
    ImageOptions o;
    o.resize = resize::Max{box, box};
    auto loaded = load_image(dir / "r.jpg", o);
    ASSERT_TRUE(loaded) << loaded.error().text();
    const Picture& p = loaded->picture;
    ASSERT_EQ(p.width, box / 2);
    ASSERT_EQ(p.height, box);
    const auto at = [&](uint32_t x, uint32_t y) { return &p.pixels[(size_t(y) * p.width + x) * 3]; };
    EXPECT_GT(at(p.width - 3, 3)[0], 180);  // the mark, top-right
    EXPECT_LT(at(p.width - 3, 3)[1], 80);
    EXPECT_FALSE(at(2, 3)[0] > 180 && at(2, 3)[1] < 80);  // not the mark, top-left
    EXPECT_LT(mean_difference(p, full_then_resized(dir / "r.jpg", o)), 2.0);
  }
}

}  // namespace velk::test
