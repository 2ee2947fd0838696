// Media inputs that are not what they declare: a file cut short converts
// "done" at the length ffmpeg can read, and one written while a job reads it
// gives a mix of both. Either fails, naming the file, and leaves nothing.
#include <gtest/gtest.h>

#include <regex>

#include "core/json.h"
#include "engines/media/media_source.h"
#include "engines/video/compress_job.h"
#include "engines/video/video_fixtures.h"
#include "engines/video/video_job.h"

namespace velk {
namespace {
namespace fs = std::filesystem;
using json = velk::Json;

class MediaInputs : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("VELK_BIN_DIR", VELK_BUILD_DIR, 1);
    fs::create_directories(out_);
  }
  void TearDown() override { ::unsetenv("VELK_BIN_DIR"); }

  // `clip` cut to the first half of its bytes, as a copy stopped halfway.
  fs::path cut_copy(const fs::path& clip) {
    const fs::path cut = dir_ / ("cut" + clip.extension().string());
    const std::string bytes = test::read_file(clip);
    test::write_file(cut, bytes.substr(0, bytes.size() / 2));
    return cut;
  }
  // Runs a conversion ("video" options) or, with `compress`, a compression
  // of `input`; `during` hears its progress.
  Result<JobOutputs> run(const fs::path& input, const json& options, bool compress,
                         std::function<void(double)> during = {}) {
    return run(std::vector<fs::path>{input}, options, compress, std::move(during));
  }
  Result<JobOutputs> run(std::vector<fs::path> inputs, const json& options, bool compress,
                         std::function<void(double)> during = {}) {
    std::stop_source stop;
    JobContext ctx("id", std::move(inputs), out_, JobSettings{false}, std::move(during), stop.get_token());
    if (compress) {
      auto o = parse_compress_options(options);
      if (!o) return o.error();
      return run_compress_job(*o, ctx);
    }
    auto o = parse_video_options(options);
    if (!o) return o.error();
    return run_video_job(*o, ctx);
  }

  test::TempDir dir_;
  fs::path out_ = dir_ / "out";
};

TEST_F(MediaInputs, ACutFileFailsSayingHowMuchOfItCouldBeRead) {
  // Six seconds, the MP4 with its index first: cut in half, each still
  // declares six seconds and holds about three.
  const fs::path mp4 = dir_ / "clip.mp4", mkv = dir_ / "clip.mkv", mp3 = dir_ / "clip.mp3";
  test::make_clip(mp4, {.seconds = 6}, "-movflags +faststart");
  test::make_clip(mkv, {.seconds = 6});
  test::make_clip(mp3, {.seconds = 6, .picture = false});
  struct Case {
    fs::path input;
    json options;
    bool compress;
  };
  const json quality = {{"mode", {{"kind", "quality"}, {"level", "medium"}}}};
  const Case cases[] = {
      {cut_copy(mp4), {{"format", "mp4"}}, false},
      {cut_copy(mp4), quality, true},
      {cut_copy(mp4), {{"format", "mkv"}, {"trim", {{"start", 1}, {"end", 5}}}}, false},
      {cut_copy(mp4), {{"format", "mp3"}}, false},
      {cut_copy(mkv), {{"format", "mp4"}}, false},
      {cut_copy(mkv), {{"format", "mp3"}}, false},
      {cut_copy(mp3), {{"format", "wav"}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input.filename().string() + " " + c.options.dump());
    auto r = run(c.input, c.options, c.compress);
    ASSERT_FALSE(r) << "done: " << (r ? r->front().string() : "");
    const std::string name = c.input.filename().string();
    EXPECT_TRUE(std::regex_match(r.error().text(),
                                 std::regex("Unsupported or damaged file: " + std::regex_replace(name, std::regex("\\."), "\\.") +
                                            " ends after 0:0[1-4] of its 0:06")))
        << r.error().text();
    EXPECT_TRUE(test::list_dir(out_).empty());
  }
  // Joined after a whole clip, the cut one is named.
  const fs::path cut = cut_copy(mp3);
  auto joined = run(std::vector<fs::path>{mp3, cut}, {{"format", "wav"}, {"merge", true}}, false);
  ASSERT_FALSE(joined) << "done: " << (joined ? joined->front().string() : "");
  EXPECT_TRUE(std::regex_match(joined.error().text(),
                               std::regex("Unsupported or damaged file: cut\\.mp3 ends after 0:0[1-4] of its 0:06")))
      << joined.error().text();
  EXPECT_TRUE(test::list_dir(out_).empty());
}

TEST_F(MediaInputs, AFileWrittenWhileItIsReadFailsTheJob) {
  const fs::path clip = dir_ / "clip.mp4";
  test::make_clip(clip, {.seconds = 4}, "-movflags +faststart");
  const std::string whole = test::read_file(clip);
  struct Case {
    json options;
    bool compress;
  };
  const Case cases[] = {
      {{{"format", "mp4"}}, false},
      {{{"format", "mkv"}, {"trim", {{"start", 1}, {"end", 3}}}}, false},
      {{{"mode", {{"kind", "quality"}, {"level", "medium"}}}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options.dump());
    test::write_file(clip, whole);
    // Overwritten by a shorter copy while ffmpeg runs: the first report of
    // progress comes from a running ffmpeg.
    bool overwritten = false;
    auto r = run(clip, c.options, c.compress, [&](double) {
      if (overwritten) return;
      overwritten = true;
      test::write_file(clip, whole.substr(0, whole.size() / 2));
    });
    ASSERT_TRUE(overwritten);
    ASSERT_FALSE(r) << "done: " << (r ? r->front().string() : "");
    EXPECT_EQ(r.error().text(), "clip.mp4 changed while it was being read; try again once it is saved in full");
    EXPECT_TRUE(test::list_dir(out_).empty());
  }
}

TEST(MediaSource, CutFileSentenceAndExpectedLength) {
  EXPECT_EQ(cut_media_error("/x/clip.mp4", 10.7, 20.02).text(),
            "Unsupported or damaged file: clip.mp4 ends after 0:10 of its 0:20");
  EXPECT_EQ(cut_media_error("a.mkv", 3725, 7199.6).text(), "Unsupported or damaged file: a.mkv ends after 1:02:05 of its 2:00:00");
  MediaInfo info;
  info.video = VideoInfo{};
  info.audio = AudioInfo{};
  info.video_duration = 20;
  info.audio_duration = 25;
  EXPECT_EQ(expected_output(info, 0, std::nullopt, true, true), 25);
  EXPECT_EQ(expected_output(info, 0, std::nullopt, true, false), 20);  // a GIF of the picture alone
  EXPECT_EQ(expected_output(info, 5, 55, true, true), 20);
  EXPECT_EQ(expected_output(info, 30, std::nullopt, true, true), std::nullopt);
  info.audio_duration.reset();  // Matroska records no stream's length
  EXPECT_EQ(expected_output(info, 0, std::nullopt, true, true), std::nullopt);
  EXPECT_EQ(expected_output(info, 0, std::nullopt, true, false), 20);
}

}  // namespace
}  // namespace velk
