// Pictures that declare more pixels than their few bytes can hold, or more
// than a job's memory allows, fail in plain words before the memory is
// taken, and leave no output.
#include <gtest/gtest.h>

#include "engines/image/image_fixtures.h"
#include "engines/image/image_invoke.h"

namespace velk::test {

namespace {
// An RGBA (or "rgb") PNG declaring w x h whose data holds `rows` rows of
// zeros.
void png_of_zeros(const std::filesystem::path &out, uint64_t w, uint64_t h,
                  uint64_t rows, const std::string &layout = "") {
  const auto r =
      run_shell("python3 " +
                shell_quote(VELK_SOURCE_DIR "/tests/support/png_of_zeros.py") +
                " " + std::to_string(w) + " " + std::to_string(h) + " " +
                std::to_string(rows) + " " + shell_quote(out.string()) + " " +
                layout);
  ASSERT_EQ(r.exit_code, 0) << r.err;
}
} // namespace

class ImageMemoryInvoke : public ImageInvoke {};

TEST_F(ImageMemoryInvoke, RefusesPicturesTooLargeForTheirDataOrTheJobsMemory) {
  // A program budget of 256 MB makes it each job's limit too.
  write_file(
      dir_ / "cfg" / "com.zurozovad.pdf" / "app.json",
      R"({"parallelJobs": null, "hardwareEncoding": false, "memoryLimitMb": 256})");
  png_of_zeros(dir_ / "tall.png", 1, 30'000'000,
               1); // 120 MB declared in a few bytes, within the limit
  png_of_zeros(dir_ / "big.png", 8200, 8200,
               8200); // 269 MB of pixels: past the limit
  png_of_zeros(dir_ / "wide.png", 6000, 6000,
               6000); // 144 MB: read, but not with a copy to encode
  struct Case {
    const char *input;
    const char *format;
    const char *error;
  };
  for (const Case &c : std::vector<Case>{
           {"tall.png", "png", "its data is too short for its declared size"},
           {"big.png", "png", "needs more memory than one job may use"},
           {"wide.png", "jpg", "needs more memory than one job may use"},
           {"wide.png", "webp", "needs more memory than one job may use"},
       }) {
    SCOPED_TRACE(std::string(c.input) + " to " + c.format);
    const Run run = run_job("image", {dir_ / c.input}, {{"format", c.format}});
    EXPECT_NE(error_of(run.job).find(c.error), std::string::npos)
        << run.job.dump();
    EXPECT_TRUE(leftovers().empty());
  }
  // The same limit leaves ordinary pictures alone.
  png_of_zeros(dir_ / "small.png", 640, 480, 480);
  const Run ok = run_job(
      "image", {dir_ / "small.png"},
      {{"format", "jpg"}, {"resize", {{"mode", "max"}, {"width", 320}}}});
  const auto outs = outputs_of(ok.job);
  ASSERT_EQ(outs.size(), 1u);
  EXPECT_EQ(decoded(outs[0]).width, 320u);
}

TEST_F(ImageMemoryInvoke, RefusesFromTheHeaderWhatTheJobCannotHold) {
  // 16000 x 16000 pictures the job's default limit cannot hold: 136 bytes of
  // TIFF, and 0.75 MB of PNG that decodes to 768 MB and would need as much
  // again to encode. Under a 256 MB data limit on the whole program, reading
  // either would fail on memory: refused with the job's own sentence, the
  // header is all that was read.
  write_file(dir_ / "declared.tif", tiff_declaring(16000, 16000));
  ASSERT_EQ(read_file(dir_ / "declared.tif").size(), 136u);
  png_of_zeros(dir_ / "zeros.png", 16000, 16000, 16000, "rgb");
  png_of_zeros(dir_ / "small.png", 64, 48, 48);
  const std::string limit = "prlimit --data=" + std::to_string(256 << 20) + " ";
  for (const char *input : {"declared.tif", "zeros.png"}) {
    SCOPED_TRACE(input);
    const Run run =
        run_job("image", {dir_ / input}, {{"format", "jpg"}}, limit);
    EXPECT_NE(error_of(run.job).find(
                  "the file needs more memory than one job may use"),
              std::string::npos)
        << run.job.dump();
    EXPECT_TRUE(leftovers().empty());
  }
  // The same limit leaves a small picture alone.
  EXPECT_EQ(
      outputs_of(run_job("image", {dir_ / "small.png"}, {{"format", "jpg"}},
                         limit)
                     .job)
          .size(),
      1u);
}

} // namespace velk::test
