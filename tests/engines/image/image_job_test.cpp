// The image engine called directly: progress of a many-picture job, and
// cancelling in the middle of one.
#include <gtest/gtest.h>

#include "engines/image/image_fixtures.h"
#include "engines/image/image_job.h"

namespace velk::test {
namespace fs = std::filesystem;

namespace {
std::vector<fs::path> pictures(const TempDir& dir, int n) {
  std::vector<fs::path> inputs;
  for (int i = 0; i < n; ++i) {
    inputs.push_back(dir / ("p" + std::to_string(n - 1 - i) + ".png"));
    write_file(inputs.back(), *encode_png(flat(4, 3, {uint8_t(i * 20), 50, 60})));
  }
  return inputs;
}
}  // namespace

TEST(ImageJob, TenPicturesReportHalfStepsAndKeepInputOrder) {
  TempDir dir;
  const auto inputs = pictures(dir, 10);
  std::vector<float> progress;
  const ImageOptions options{.format = ImageFormat::Png};
  fs::create_directories(dir / "out");
  auto outs = run_image_job(
      inputs, dir / "out", options, [&](float f) { progress.push_back(f); }, [] { return false; });
  ASSERT_TRUE(outs) << outs.error().text();
  ASSERT_EQ(outs->size(), 10u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ((*outs)[i], dir / "out" / ("p" + std::to_string(9 - i) + ".png"));
  std::vector<float> expected;
  for (int i = 1; i <= 20; ++i) expected.push_back(float(i) / 20.f);
  EXPECT_EQ(progress, expected);
}

TEST(ImageJob, CancellingDuringTheThirdOfFiveKeepsTwoOutputsAndNoPart) {
  TempDir dir;
  const auto inputs = pictures(dir, 5);
  fs::create_directories(dir / "out");
  float last = 0;
  const ImageOptions options{.format = ImageFormat::Jpg};
  auto r = run_image_job(
      inputs, dir / "out", options, [&](float f) { last = f; }, [&] { return last >= 2.5f / 5; });
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(AppError::Kind::Cancelled));
  EXPECT_EQ(list_dir(dir / "out"), (std::vector<std::string>{"p3.jpg", "p4.jpg"}));
}

}  // namespace velk::test
