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
// of $VELK_TEST_THUMBNAIL_MB.
constexpr const char* kSparseThumbnails = R"sh(#!/bin/sh
for last; do :; done
for n in $(seq 1 24); do
  truncate -s "${VELK_TEST_THUMBNAIL_MB}M" "$(printf "$last" "$n")"
done
)sh";

TEST(RecordingTimeline, AThumbnailPastAnyPicturesSizeFailsTheTimeline) {
  test::TempDir dir;
  const fs::path video = dir / "clip.mp4", bin = dir / "bin";
  const auto made = test::run_shell((test::build_dir() / "ffmpeg").string() + " -v error -y -f lavfi -i " +
                                    shell_quote("testsrc=s=160x120:r=10:d=1") + " -pix_fmt yuv420p " +
                                    shell_quote(video.string()) + " 2>&1");
  ASSERT_EQ(made.exit_code, 0) << made.out;
  fs::create_directories(bin);
  test::write_file(bin / "ffmpeg", kSparseThumbnails);
  fs::permissions(bin / "ffmpeg", fs::perms::owner_all);
  fs::create_symlink(test::build_dir() / "ffprobe", bin / "ffprobe");
  test::EnvScope env({{"VELK_BIN_DIR", bin.string()}, {"VELK_TEST_THUMBNAIL_MB", std::string("100")}});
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

}  // namespace
}  // namespace velk
