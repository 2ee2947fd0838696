// Reading ffprobe's report, and "probe_media" through the command surface.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/json.h"
#include "engines/media/media_input.h"
#include "engines/media/media_probe.h"
#include "engines/video/video_fixtures.h"

namespace velk {
namespace {
namespace fs = std::filesystem;
using json = velk::Json;

// Only "num/den" with a positive denominator parses: 30000/1001 is about 29.97, while a bare
// number, 0/0, a negative denominator or a non-numeric part gives nullopt.
TEST(MediaReport, Rationals) {
  EXPECT_NEAR(parse_rational("30000/1001").value_or(0), 29.97, 0.001);
  EXPECT_EQ(parse_rational("25"), std::nullopt);
  EXPECT_EQ(parse_rational("0/0"), std::nullopt);
  EXPECT_EQ(parse_rational("30/-1"), std::nullopt);
  EXPECT_EQ(parse_rational("x/1"), std::nullopt);
}

// The size arrives as text and is parsed to a number, while a duration of "N/A" leaves duration
// empty.
TEST(MediaReport, FieldsAndFallbacks) {
  const json report = json::parse(R"({
    "format": {"duration": "N/A", "size": "12345", "format_name": "mov,mp4"},
    "streams": [
      {"codec_type": "video", "codec_name": "mjpeg", "disposition": {"attached_pic": 1}, "width": 600},
      {"codec_type": "video", "width": 640, "height": -2, "avg_frame_rate": "0/0", "r_frame_rate": "25/1"},
      {"codec_type": "audio", "codec_name": "aac", "channels": 2, "sample_rate": 44100},
      {"codec_type": "audio", "codec_name": "mp3", "sample_rate": "48000"}
    ]})");
  auto info = read_media_report(report);
  ASSERT_TRUE(info) << info.error().text();
  EXPECT_FALSE(info->duration);
  EXPECT_EQ(info->size, 12345u);
  EXPECT_EQ(info->container, "mov,mp4");
  // The attached-picture stream is passed over, so the second stream is used: a missing codec_name
  // becomes "?", a negative height becomes 0, and avg_frame_rate 0/0 falls back to r_frame_rate
  // 25/1.
  ASSERT_TRUE(info->video);
  EXPECT_EQ(info->video->codec, "?");
  EXPECT_EQ(info->video->width, 640u);
  EXPECT_EQ(info->video->height, 0u);
  EXPECT_EQ(info->video->fps, 25.0);
  // Of the two audio streams, the first one is reported.
  ASSERT_TRUE(info->audio);
  EXPECT_EQ(info->audio->codec, "aac");
  EXPECT_EQ(info->audio->sample_rate, 0u);  // a number, not a text

  // A zero duration with only a cover picture leaves no audio or video, so the report is refused.
  auto none = read_media_report(json::parse(R"({"format": {"duration": "0.000000"}, "streams": [
      {"codec_type": "video", "disposition": {"attached_pic": 1}}]})"));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text(), "Unsupported or damaged file: no audio or video found in this file");
  // A streams value that is not an array also fails.
  EXPECT_FALSE(read_media_report(json::parse(R"({"streams": 3})")));
}

// Element 9 is the video filter; a second argument of 2 gives 12 frames a second and 0 gives 240.
// Frames are scaled to 160 wide with an even height that keeps the aspect ratio, and written as
// numbered JPEGs in the given folder.
TEST(MediaReport, ThumbnailArguments) {
  const auto a = extract_thumbnails("/r/rec.mp4", 2, "/w");
  EXPECT_EQ(a.at(9), "fps=12.000000,scale=160:-2");
  EXPECT_EQ(a.back(), "/w/t%03d.jpg");
  EXPECT_EQ(extract_thumbnails("/r/rec.mp4", 0, "/w").at(9), "fps=240.000000,scale=160:-2");
}

// ffprobe's format names: demuxers that read other files in place of the
// one given are told from containers, whichever name of a list they are.
TEST(MediaReport, ListDemuxersAmongFormatNames) {
  // Each comma-separated part is compared whole: "x,hls" matches on its second part, while "hlsx"
  // and the empty name do not.
  const std::pair<const char*, bool> cases[] = {
      {"mov,mp4,m4a,3gp,3g2,mj2", false}, {"matroska,webm", false}, {"mpegts", false}, {"image2", false},
      {"hls", true},  {"concat", true},  {"dash", true},  {"imf", true},  {"sdp", true},
      {"x,hls", true}, {"hlsx", false},  {"", false},
  };
  for (const auto& [name, list] : cases) EXPECT_EQ(lists_other_files(name), list) << name;
}

class ProbeMedia : public ::testing::Test {
 protected:
  // Runs the command surface with "probe_media" and a JSON object holding the path, in the
  // folder's private environment; the answer arrives on stdout.
  test::ShellResult probe(const fs::path& p) {
    return test::run_invoke({"probe_media", json{{"path", p.string()}}.dump()}, test::private_env(dir_.path()));
  }
  test::TempDir dir_;
};

TEST_F(ProbeMedia, AnswersTheClipsFacts) {
  const fs::path clip = dir_ / "clip.mp4";
  // The expected answer below follows from make_clip's picture and sound defaults: 160x120 at 30
  // fps and mono 44.1 kHz.
  test::make_clip(clip, {.seconds = 2}, "-c:v libx264 -pix_fmt yuv420p -c:a aac -shortest");
  auto r = probe(clip);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const json a = json::parse(r.out);
  EXPECT_NEAR(a["duration"].get<double>(), 2.0, 0.1);
  // The reported size is the file's size on disk.
  EXPECT_EQ(a["size"], fs::file_size(clip));
  EXPECT_EQ(a["video"], json::parse(R"({"codec":"h264","width":160,"height":120,"fps":30.0})"));
  EXPECT_EQ(a["audio"], json::parse(R"({"codec":"aac","channels":1,"sampleRate":44100})"));
}

TEST_F(ProbeMedia, CoverPictureIsNoVideo) {
  const fs::path song = dir_ / "song.mp3";
  const fs::path cover = dir_ / "cover.png";
  // One PNG frame is muxed into the MP3 with the attached_pic disposition, so the probe must
  // report no video.
  test::make_clip(cover, {.sound = false}, "-frames:v 1");
  test::make_clip(song, {.seconds = 1, .picture = false},
                  "-i " + test::shell_quote(cover.string()) +
                      " -map 0:a -map 1:v -c:a libmp3lame -c:v png -disposition:v attached_pic -id3v2_version 3");
  auto r = probe(song);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const json a = json::parse(r.out);
  EXPECT_EQ(a["video"], nullptr) << r.out;
  EXPECT_EQ(a["audio"]["codec"], "mp3");
}

TEST_F(ProbeMedia, TextFileIsRefused) {
  // A name starting with '-' must still be read as a file; the refusal exits 1, prints a JSON
  // string on stdout and names only the file.
  const fs::path fake = dir_ / "-fake.mp4";
  test::write_file(fake, "not a video\n");
  auto r = probe(fake);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, json("Unsupported or damaged file: not a media file ffmpeg can read: -fake.mp4").dump() + "\n");
  // A missing file is named by its full path.
  auto missing = probe(dir_ / "gone.mp4");
  EXPECT_EQ(missing.out, json("File not found: " + (dir_ / "gone.mp4").string()).dump() + "\n");
}

}  // namespace
}  // namespace velk
