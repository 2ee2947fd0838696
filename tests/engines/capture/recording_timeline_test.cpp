// The timeline takes what ffmpeg leaves of its thumbnails only up to the size
// a thumbnail may be: a stand-in ffmpeg that leaves huge (sparse) files
// fails the timeline plainly, with nothing read into memory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "engines/capture/recording_timeline.h"
#include "support/test_support.h"

namespace velk {
namespace {
namespace fs = std::filesystem;
using test::shell_quote;

// Leaves each of the 24 thumbnails its last argument names as a sparse file
// of $VELK_TEST_THUMBNAIL_MB. The run's written limit counts their apparent
// size, so 20 MB each is past a thumbnail's 16 MB and, all 24, within what
// the run may write.
constexpr const char* kSparseThumbnails = R"sh(#!/bin/sh
for last; do :; done
for n in $(seq 1 24); do
  truncate -s "${VELK_TEST_THUMBNAIL_MB}M" "$(printf "$last" "$n")"
done
)sh";

// A second's clip made by the real ffmpeg (with a sound when `sound`), and
// `stand_in` as the ffmpeg the program finds beside the real ffprobe in
// `dir`/bin. Empty when the clip could not be made.
fs::path clip_for_stand_in(const test::TempDir& dir, const char* stand_in, bool sound) {
  const fs::path video = dir / "clip.mp4", bin = dir / "bin";
  const auto made = test::run_shell((test::build_dir() / "ffmpeg").string() + " -v error -y -f lavfi -i " +
                                    shell_quote("testsrc=s=160x120:r=10:d=1") +
                                    (sound ? " -f lavfi -i " + shell_quote("sine=d=1") + " -shortest" : "") +
                                    " -pix_fmt yuv420p " + shell_quote(video.string()) + " 2>&1");
  EXPECT_EQ(made.exit_code, 0) << made.out;
  if (made.exit_code != 0) return {};
  fs::create_directories(bin);
  test::write_file(bin / "ffmpeg", stand_in);
  fs::permissions(bin / "ffmpeg", fs::perms::owner_all);
  fs::create_symlink(test::build_dir() / "ffprobe", bin / "ffprobe");
  return video;
}

TEST(RecordingTimeline, AThumbnailPastAnyPicturesSizeFailsTheTimeline) {
  test::TempDir dir;
  const fs::path video = clip_for_stand_in(dir, kSparseThumbnails, false);
  ASSERT_FALSE(video.empty());
  test::EnvScope env({{"VELK_BIN_DIR", (dir / "bin").string()}, {"VELK_TEST_THUMBNAIL_MB", std::string("20")}});
  auto timeline = recording_timeline(video);
  ASSERT_FALSE(timeline) << timeline->thumbnails.size() << " thumbnails taken";
  EXPECT_EQ(timeline.error().text(),
            "the engine's result is larger than 16 MB, more than one of its kind may be, so it was not taken");
  // Small ones are thumbnails.
  test::EnvScope small({{"VELK_TEST_THUMBNAIL_MB", std::string("1")}});
  auto fine = recording_timeline(video);
  ASSERT_TRUE(fine) << fine.error().text();
  EXPECT_EQ(fine->thumbnails.size(), 24u);
}

// The sound of the waveform comes through ffmpeg's stdout, kept only up to
// what the video's length holds: a stand-in that answers with far more fails
// the timeline plainly instead of filling the program's memory.
constexpr const char* kLongSound = R"sh(#!/bin/sh
for last; do :; done
if [ "$last" = "-" ]; then head -c "$VELK_TEST_SOUND_BYTES" /dev/zero | tr '\0' '\177'; exit; fi
for n in $(seq 1 24); do printf x > "$(printf "$last" "$n")"; done
)sh";

TEST(RecordingTimeline, ASoundLongerThanTheVideoFailsTheTimeline) {
  test::TempDir dir;
  const fs::path video = clip_for_stand_in(dir, kLongSound, true);
  ASSERT_FALSE(video.empty());
  // A second's samples and a minute's room: 244 kB. An hour's is 14.4 MB.
  test::EnvScope env({{"VELK_BIN_DIR", (dir / "bin").string()}, {"VELK_TEST_SOUND_BYTES", std::to_string(64 << 20)}});
  auto timeline = recording_timeline(video);
  ASSERT_FALSE(timeline) << timeline->peaks.size() << " peaks taken";
  EXPECT_EQ(timeline.error().text(),
            "ffmpeg answered with more than 1 MB, more than an answer of its kind may be, so it was stopped");
  // What the length holds is the waveform.
  test::EnvScope within({{"VELK_TEST_SOUND_BYTES", std::to_string(200'000)}});
  auto fine = recording_timeline(video);
  ASSERT_TRUE(fine) << fine.error().text();
  ASSERT_TRUE(fine->has_audio);
  EXPECT_GT(fine->peaks.at(0), 0.0f);
}

}  // namespace
}  // namespace velk
