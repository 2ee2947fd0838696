// The ffmpeg argument lists of conversions, joins and compression runs, and
// the compression plan, as tables.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "core/json.h"
#include "engines/video/compress_job.h"
#include "engines/video/compress_options.h"
#include "engines/video/encoding_args.h"
#include "engines/video/video_job.h"

namespace velk {
namespace {
using json = velk::Json;
using Args = std::vector<std::string>;
using ::testing::ElementsAreArray;

// Parses the JSON option text with parse_video_options and returns the result. gtest evaluates the
// streamed message only when the check fails, so error() is read only from a failed result. A
// failure is recorded without stopping the test, and a default VideoOptions is returned so the
// remaining cases in a table still run.
VideoOptions options(const char* text) {
  auto r = parse_video_options(json::parse(text));
  EXPECT_TRUE(r.ok()) << text << ": " << r.error().text();
  return r.ok() ? *r : VideoOptions{};
}

// Builds a probed source: an h264 picture of w × h, with an aac stereo 48 kHz sound unless audio
// is false, lasting duration seconds (60 by default). An empty fps or duration stands for a value
// the probe could not read; size is left at its default.
MediaInfo source(uint32_t w, uint32_t h, std::optional<double> fps, bool audio = true,
                 std::optional<double> duration = 60) {
  MediaInfo m;
  m.duration = duration;
  // The same fps fills both rate fields of VideoInfo.
  m.video = VideoInfo{"h264", w, h, fps, fps};
  if (audio) m.audio = AudioInfo{"aac", 2, 48000};
  return m;
}

// A GIF source, its loop read from its blocks (-1: played once).
MediaInfo gif_source(int loop) {
  // A 320×240, 10 fps picture with no sound; only the container and the loop count mark it as a
  // GIF.
  MediaInfo info = source(320, 240, 10, false);
  info.container = "gif";
  info.gif_loop = loop;
  return info;
}

// The value after `flag`, or "(absent)".
std::string value_after(const Args& a, const std::string& flag) {
  // Only the first occurrence of flag counts. A flag that is the last word also gives "(absent)",
  // so *(it + 1) is never read past the end.
  auto it = std::find(a.begin(), a.end(), flag);
  return it == a.end() || it + 1 == a.end() ? "(absent)" : *(it + 1);
}
// Matches a whole argument only, not a substring of one.
bool has(const Args& a, const std::string& word) { return std::find(a.begin(), a.end(), word) != a.end(); }

TEST(EncoderArgs, H264RateAndEncoderTable) {
  struct Case {
    const char* options;
    MediaInfo src;
    H264Encoder enc;
    Args expected;
  };
  // Rated cases follow fps × width × height × factor / 1000, rounded, with factor 0.1 for high,
  // 0.07 for medium (also used when no quality is given) and 0.045 for low. For example, 30 × 1920
  // × 1080 × 0.07 / 1000 = 4354.56 gives 4355k, high gives 6220.8 → 6221k, and low gives 2799.36 →
  // 2799k. The 320×240 low case would compute 103.68, so the expected 300k shows a lower bound. A
  // 720p target from 1080p is rated at 1280 × 720 (1935.36 → 1935k). Asking 1080 of a 720p source
  // keeps its size. VP9 uses crf with -b:v 0, AVI uses a fixed -q:v, and AV1 ignores the H.264
  // encoder choice.
  const Case cases[] = {
      {R"({"format":"mp4","quality":{"mode":"quality","level":"medium"}})", source(1920, 1080, 30),
       H264Encoder::Openh264,
       {"-vf", "scale=trunc(iw/2)*2:trunc(ih/2)*2", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-b:v", "4355k"}},
      {R"({"format":"mkv","quality":{"mode":"quality","level":"high"}})", source(1920, 1080, 30),
       H264Encoder::Nvenc,
       {"-vf", "scale=trunc(iw/2)*2:trunc(ih/2)*2", "-c:v", "h264_nvenc", "-pix_fmt", "yuv420p", "-preset", "p5",
        "-b:v", "6221k"}},
      {R"({"format":"mov","quality":{"mode":"quality","level":"low"}})", source(1920, 1080, 30), H264Encoder::Qsv,
       {"-vf", "scale=trunc(iw/2)*2:trunc(ih/2)*2", "-c:v", "h264_qsv", "-pix_fmt", "nv12", "-b:v", "2799k"}},
      {R"({"format":"mp4","quality":{"mode":"quality","level":"high"}})", source(3840, 2160, 60),
       H264Encoder::Openh264,
       {"-vf", "scale=trunc(iw/2)*2:trunc(ih/2)*2", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-b:v", "49766k"}},
      {R"({"format":"mp4","quality":{"mode":"quality","level":"low"}})", source(320, 240, 30), H264Encoder::Openh264,
       {"-vf", "scale=trunc(iw/2)*2:trunc(ih/2)*2", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-b:v", "300k"}},
      {R"({"format":"mp4","resolution":"720"})", source(1920, 1080, 30), H264Encoder::Openh264,
       {"-vf", "scale=-2:720", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-b:v", "1935k"}},
      // Portrait: the width for the rate is 2 × round(202.5) = 406.
      {R"({"format":"mp4","resolution":"720"})", source(1080, 1920, 30), H264Encoder::Openh264,
       {"-vf", "scale=-2:720", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-b:v",
        std::to_string(static_cast<long>(std::llround(30.0 * 406 * 720 * 0.07 / 1000))) + "k"}},
      {R"({"format":"mp4","resolution":"1080"})", source(1280, 720, 30), H264Encoder::Openh264,
       {"-vf", "scale=trunc(iw/2)*2:trunc(ih/2)*2", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-b:v", "1935k"}},
      // An odd size is rated at its even size.
      {R"({"format":"mp4"})", source(1921, 1081, 30), H264Encoder::Openh264,
       {"-vf", "scale=trunc(iw/2)*2:trunc(ih/2)*2", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-b:v", "4355k"}},
      {R"({"format":"mp4","fps":25,"quality":{"mode":"bitrate","kbps":2500}})", source(1920, 1080, 30),
       H264Encoder::Openh264,
       {"-vf", "fps=25,scale=trunc(iw/2)*2:trunc(ih/2)*2", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-b:v",
        "2500k"}},
      {R"({"format":"webm"})", source(640, 360, 30), H264Encoder::Openh264,
       {"-vf", "scale=trunc(iw/2)*2:trunc(ih/2)*2", "-c:v", "libvpx-vp9", "-pix_fmt", "yuv420p", "-row-mt", "1",
        "-deadline", "good", "-cpu-used", "4", "-crf", "33", "-b:v", "0"}},
      {R"({"format":"avi","quality":{"mode":"quality","level":"low"}})", source(640, 360, 30), H264Encoder::Openh264,
       {"-vf", "scale=trunc(iw/2)*2:trunc(ih/2)*2", "-c:v", "mpeg4", "-vtag", "xvid", "-q:v", "8"}},
      {R"({"format":"mkv","codec":"av1","quality":{"mode":"quality","level":"low"}})", source(640, 360, 30),
       H264Encoder::Nvenc,
       {"-vf", "scale=trunc(iw/2)*2:trunc(ih/2)*2", "-c:v", "libsvtav1", "-preset", "8", "-pix_fmt", "yuv420p",
        "-crf", "42"}},
      {R"({"format":"webm","codec":"av1","quality":{"mode":"bitrate","kbps":900}})", source(640, 360, 30),
       H264Encoder::Openh264,
       {"-vf", "scale=trunc(iw/2)*2:trunc(ih/2)*2", "-c:v", "libsvtav1", "-preset", "8", "-pix_fmt", "yuv420p",
        "-b:v", "900k"}},
      {R"({"format":"gif"})", source(640, 360, 30000.0 / 1001), H264Encoder::Openh264,
       {"-vf", "fps=15,split[s0][s1];[s0]palettegen[p];[s1][p]paletteuse", "-loop", "0"}},
      {R"({"format":"gif","resolution":"480"})", source(1280, 720, 10), H264Encoder::Openh264,
       {"-vf", "fps=10,scale=-2:480:flags=lanczos,split[s0][s1];[s0]palettegen[p];[s1][p]paletteuse", "-loop", "0"}},
      {R"({"format":"gif","fps":12.5})", source(640, 360, 30), H264Encoder::Openh264,
       {"-vf", "fps=12.5,split[s0][s1];[s0]palettegen[p];[s1][p]paletteuse", "-loop", "0"}},
      // A GIF from a GIF: its frames as stored, played as often as the source.
      {R"({"format":"gif"})", gif_source(2), H264Encoder::Openh264,
       {"-vf", "split[s0][s1];[s0]palettegen[p];[s1][p]paletteuse", "-loop", "2", "-fps_mode", "passthrough"}},
      {R"({"format":"gif","fps":10})", gif_source(-1), H264Encoder::Openh264,
       {"-vf", "fps=10,split[s0][s1];[s0]palettegen[p];[s1][p]paletteuse", "-loop", "-1"}},
      {R"({"format":"mp4","subtitles":"/talks/talk.ASS","trim":{"start":90}})", source(1920, 1080, 30),
       H264Encoder::Openh264,
       {"-vf", "setpts=PTS+90.000/TB,subtitles=subs.ass,setpts=PTS-STARTPTS,scale=trunc(iw/2)*2:trunc(ih/2)*2",
        "-c:v", "libx264", "-pix_fmt", "yuv420p", "-b:v", "4355k"}},
      {R"({"format":"mp4","subtitles":"/talks/talk.ASS","trim":{"start":0}})", source(1920, 1080, 30),
       H264Encoder::Openh264,
       {"-vf", "subtitles=subs.ass,scale=trunc(iw/2)*2:trunc(ih/2)*2", "-c:v", "libx264", "-pix_fmt", "yuv420p",
        "-b:v", "4355k"}},
  };
  // Each case prints its option text on failure, so a mismatch shows which row of the table
  // failed.
  for (const auto& c : cases)
    EXPECT_THAT(video_encoder_args(options(c.options), c.src, c.enc), ElementsAreArray(c.expected)) << c.options;

  // Without a probed picture the source counts as 1080p30.
  MediaInfo audio_only;
  // A source with only sound is rated as 1080p30, which gives the same 4355k as the first case.
  audio_only.audio = AudioInfo{};
  EXPECT_EQ(value_after(video_encoder_args(options(R"({"format":"mp4"})"), audio_only, H264Encoder::Openh264), "-b:v"),
            "4355k");
}

// Every format is given 192 kbps; wav and flac take no rate, so their lists carry no -b:a.
TEST(EncoderArgs, AudioCodecs) {
  const std::pair<const char*, Args> cases[] = {
      {"mp4", {"-c:a", "aac", "-b:a", "192k"}},      {"m4a", {"-c:a", "aac", "-b:a", "192k"}},
      {"opus", {"-c:a", "libopus", "-b:a", "192k"}}, {"webm", {"-c:a", "libopus", "-b:a", "192k"}},
      {"avi", {"-c:a", "libmp3lame", "-b:a", "192k"}}, {"ogg", {"-c:a", "libvorbis", "-b:a", "192k"}},
      {"wav", {"-c:a", "pcm_s16le"}},                {"flac", {"-c:a", "flac"}},
  };
  for (const auto& [format, expected] : cases) {
    // The doubled braces are fmt escapes for literal braces, so the text is {"format":"mp4"} and
    // so on.
    const auto o = options(fmt::format(R"({{"format":"{}"}})", format).c_str());
    EXPECT_THAT(audio_codec_args(o.format, 192), ElementsAreArray(expected)) << format;
  }
  // audio_codec_args takes a format directly, without parsing options, and writes the requested 96
  // as "96k".
  EXPECT_THAT(audio_codec_args(VideoFormat::Opus, 96), ElementsAreArray(Args{"-c:a", "libopus", "-b:a", "96k"}));
}

// Checks whole ffmpeg command lines. The first case rates 640 × 360 at 30 fps medium as 483.84 →
// 484k. The trim 5–20 puts -ss 5.000 before -i (input seeking) and -t 15.000, the length, after
// it.
TEST(ConversionArgs, WholeLines) {
  const std::string in = "/v/clip.mp4", out = "/o/.clip.x.part";
  const std::string tail_mp4 = "-sn -dn -f mp4 -progress pipe:1 -nostats " + out;
  struct Case {
    const char* options;
    MediaInfo src;
    std::string expected;
  };
  // Without a sound stream the GIF line maps only 0:v:0 and writes -an.
  const auto silent = source(640, 360, 30, false);
  const Case cases[] = {
      {R"({"format":"mp4","trim":{"start":5,"end":20}})", source(640, 360, 30),
       "-hide_banner -nostdin -y -ss 5.000 -protocol_whitelist file -i " + in +
           " -t 15.000 -map 0:v:0 -map 0:a:0 -vf scale=trunc(iw/2)*2:trunc(ih/2)*2 -c:v libx264 -pix_fmt yuv420p "
           "-b:v 484k -c:a aac -b:a 192k -movflags +faststart " + tail_mp4},
      // A start of 0 writes no "-ss" but still counts in "-t".
      {R"({"format":"mp3","trim":{"start":0,"end":8},"normalize":true})", source(640, 360, 30),
       "-hide_banner -nostdin -y -protocol_whitelist file -i " + in +
           " -t 8.000 -map 0:a:0 -vn -af aresample=async=1:first_pts=0,loudnorm=I=-16:TP=-1.5:LRA=11,aformat=sample_rates=48000 -c:a libmp3lame -b:a 192k -sn -dn -f mp3 "
           "-progress pipe:1 -nostats " + out},
      {R"({"format":"gif"})", silent,
       "-hide_banner -nostdin -y -protocol_whitelist file -i " + in +
           " -map 0:v:0 -vf fps=15,split[s0][s1];[s0]palettegen[p];[s1][p]paletteuse -loop 0 -an -sn -dn -f gif "
           "-progress pipe:1 -nostats " + out},
      {R"({"format":"mkv","removeAudio":true,"quality":{"mode":"bitrate","kbps":800}})", source(640, 360, 30),
       "-hide_banner -nostdin -y -protocol_whitelist file -i " + in +
           " -map 0:v:0 -vf scale=trunc(iw/2)*2:trunc(ih/2)*2 -c:v libx264 -pix_fmt yuv420p -b:v 800k -an -sn -dn "
           "-f matroska -progress pipe:1 -nostats " + out},
      // AVI keeps no stream's start: the sound's is filled with silence, before loudnorm.
      {R"({"format":"avi","normalize":true,"quality":{"mode":"bitrate","kbps":900}})", source(640, 360, 30),
       "-hide_banner -nostdin -y -protocol_whitelist file -i " + in +
           " -map 0:v:0 -map 0:a:0 -vf scale=trunc(iw/2)*2:trunc(ih/2)*2 -c:v mpeg4 -vtag xvid -b:v 900k "
           "-af aresample=async=1:first_pts=0,loudnorm=I=-16:TP=-1.5:LRA=11,aformat=sample_rates=48000 -c:a libmp3lame -b:a 192k -sn -dn -f avi "
           "-progress pipe:1 -nostats " + out},
      {R"({"format":"m4a","audioKbps":128})", source(640, 360, 30),
       "-hide_banner -nostdin -y -protocol_whitelist file -i " + in + " -map 0:a:0 -vn -af aresample=async=1:first_pts=0 -c:a aac -b:a 128k -sn -dn -f ipod -progress pipe:1 "
       "-nostats " + out},
  };
  // Joins the arguments with single spaces so a mismatch is shown as one readable line. The first
  // word gets no leading space.
  for (const auto& c : cases) {
    const auto a = conversion_args(options(c.options), c.src, H264Encoder::Openh264, in, out);
    std::string line;
    for (const auto& w : a) line += (line.empty() ? "" : " ") + w;
    EXPECT_EQ(line, c.expected) << c.options;
  }
}

// The value after "-filter_complex" holds the whole filter graph as one argument.
std::string graph_of(const Args& a) { return value_after(a, "-filter_complex"); }

// The second clip has no sound and lasts 4.5 s. A lavfi anullsrc input of that length is added
// after the three files, as input 3, and feeds the second clip's sound slot [a1], so concat gets
// one sound per clip.
TEST(JoinArgs, SilentClipGetsAFillerInputAfterTheFiles) {
  std::vector<JoinInput> in = {{"/v/a.mp4", source(1920, 1080, 30000.0 / 1001)},
                               {"/v/b.mp4", source(640, 480, 30, false, 4.5)},
                               {"/v/c.mp4", source(640, 480, 30)}};
  const auto a = join_args(options(R"({"format":"mp4","merge":true})"), in, H264Encoder::Openh264, "/o/t.part");
  // Inputs 0..2 are the files, input 3 the second clip's silence.
  const Args head(a.begin(), a.begin() + 22);
  EXPECT_THAT(head, ElementsAreArray(Args{"-hide_banner", "-nostdin", "-y", "-protocol_whitelist", "file", "-i", "/v/a.mp4", "-protocol_whitelist", "file", "-i", "/v/b.mp4",
                                          "-protocol_whitelist", "file", "-i", "/v/c.mp4", "-f", "lavfi", "-t", "4.500", "-i",
                                          "anullsrc=r=48000:cl=stereo", "-filter_complex"}));
  const std::string g = graph_of(a);
  // The silence is resampled to 48 kHz stereo fltp like the other sounds, since concat needs
  // matching sound streams.
  EXPECT_NE(g.find("[3:a:0]aresample=48000,aformat=sample_fmts=fltp:channel_layouts=stereo[a1];"), std::string::npos)
      << g;
  // The first clip sets the canvas: 1920×1080 at 30000/1001 fps, printed in full as
  // 29.97002997002997. The smaller clip is scaled down to fit, keeping its aspect, padded to the
  // centre and forced to that rate and pixel format.
  EXPECT_NE(g.find("[1:v:0]scale=1920:1080:force_original_aspect_ratio=decrease,pad=1920:1080:(ow-iw)/2:(oh-ih)/2,"
                   "setsar=1,fps=29.97002997002997,format=yuv420p[v1];"),
            std::string::npos)
      << g;
  // After concat the joined picture gets the even-size scale once, into [vout].
  EXPECT_NE(g.find("[v0][a0][v1][a1][v2][a2]concat=n=3:v=1:a=1[cv][ca];[cv]scale=trunc(iw/2)*2:trunc(ih/2)*2[vout]"),
            std::string::npos)
      << g;
  // value_after sees only the first -map, which is the picture. The sound label [ca] is checked
  // for presence anywhere.
  EXPECT_EQ(value_after(a, "-map"), "[vout]");
  EXPECT_TRUE(has(a, "[ca]"));
  EXPECT_EQ(value_after(a, "-c:a"), "aac");
  EXPECT_EQ(value_after(a, "-movflags"), "+faststart");
}

TEST(JoinArgs, GraphVariants) {
  // The first clip runs at 120 fps. The second case expects the canvas rate to be held at 60.
  std::vector<JoinInput> two = {{"/v/a.mp4", source(3840, 2160, 120)}, {"/v/b.mp4", source(640, 480, 30)}};
  struct Case {
    const char* options;
    std::string graph_part;
    std::string muxer;
  };
  // Each row gives a piece that must appear in the graph and the muxer expected after -f. With
  // normalize, loudnorm runs on the joined sound ([cr] → [ca]), not on each clip. m4a joins sound
  // only (v=0) into the ipod muxer, and removeAudio joins picture only (a=0).
  const Case cases[] = {
      {R"({"format":"mp4","merge":true,"normalize":true})",
       "concat=n=2:v=1:a=1[cv][cr];[cr]loudnorm=I=-16:TP=-1.5:LRA=11,aformat=sample_rates=48000[ca];[cv]", "mp4"},
      // The canvas rate is held at 60.
      {R"({"format":"mp4","merge":true})", "setsar=1,fps=60,format=yuv420p[v0]", "mp4"},
      {R"({"format":"m4a","merge":true})", "[a0][a1]concat=n=2:v=0:a=1[ca]", "ipod"},
      {R"({"format":"webm","merge":true,"removeAudio":true})", "[v0][v1]concat=n=2:v=1:a=0[cv];[cv]", "webm"},
      // AVI keeps no gap in the sound: silence fills the joined sound's gaps, before loudnorm.
      {R"({"format":"avi","merge":true,"normalize":true})",
       "concat=n=2:v=1:a=1[cv][cp];[cp]aresample=async=1:first_pts=0[cr];[cr]loudnorm=I=-16:TP=-1.5:LRA=11,aformat=sample_rates=48000[ca];[cv]",
       "avi"},
  };
  for (const auto& c : cases) {
    const auto a = join_args(options(c.options), two, H264Encoder::Openh264, "/o/t.part");
    EXPECT_NE(graph_of(a).find(c.graph_part), std::string::npos) << c.options << "\n" << graph_of(a);
    EXPECT_EQ(value_after(a, "-f"), c.muxer) << c.options;
  }
  // For a sound-only join the first -map is the sound label, and -vn drops any picture.
  const auto audio = join_args(options(R"({"format":"m4a","merge":true})"), two, H264Encoder::Openh264, "/o/t.part");
  EXPECT_EQ(value_after(audio, "-map"), "[ca]");
  EXPECT_TRUE(has(audio, "-vn"));
}

TEST(CompressPlan, TargetAndQualityPlans) {
  // Parses compress options and plans against the given source; a parse failure is recorded but
  // the plan is still built.
  const auto plan = [](const MediaInfo& m, const char* o) {
    auto opts = parse_compress_options(json::parse(o));
    EXPECT_TRUE(opts.ok()) << o;
    return plan_compress(m, *opts);
  };
  // 10 MB over 100 s is 10,000,000 × 8 / 100 = 800 kbps. 96% of that is 768, and less the 128 kbps
  // sound leaves 640 kbps. At that rate the 1080p picture is halved to 960×540. The expected
  // 9,696,000 bytes is 1% above the 9,600,000 that 768 kbps carries over 100 s.
  auto p = plan(source(1920, 1080, 30, true, 100), R"({"mode":{"kind":"target","mb":10}})");
  ASSERT_TRUE(p) << p.error().text();
  EXPECT_EQ(p->width, 960u);
  EXPECT_EQ(p->height, 540u);
  EXPECT_TRUE(p->downscaled);
  EXPECT_EQ(p->video_kbps, 640u);
  EXPECT_EQ(p->audio_kbps, 128u);
  EXPECT_EQ(p->est_bytes, 9'696'000u);

  // 1 MB over 100 s is 80 kbps in all, less than the 128 kbps sound alone, so the plan fails with
  // a suggested size.
  auto small = plan(source(1920, 1080, 30, true, 100), R"({"mode":{"kind":"target","mb":1}})");
  ASSERT_FALSE(small);
  EXPECT_EQ(small.error().text(), "Invalid options: 1 MB is too small for a video this long; try at least 2 MB");

  // A huge target over a tiny clip: rates are computed past 32 bits, then capped.
  auto huge = plan(source(1920, 1080, 30, true, 0.01), R"({"mode":{"kind":"target","mb":100000}})");
  ASSERT_TRUE(huge) << huge.error().text();
  EXPECT_EQ(huge->video_kbps, 6221u);
  EXPECT_FALSE(huge->downscaled);

  // A target above the source's own size copies the source: a 6 s
  // 95,625-byte 720p clip asked for 50 MB keeps its size, its picture and
  // its sound; the rates (the least video rate, the chosen sound) are only
  // for streams MP4 cannot hold as they are.
  auto shorter = source(1280, 720, 25, true, 6);
  shorter.size = 95'625;
  // 95,625 bytes over 6 s is 127.5 kbps, far under the 50 MB asked, so the plan copies the source.
  auto above = plan(shorter, R"({"mode":{"kind":"target","mb":50},"audioKbps":128})");
  ASSERT_TRUE(above) << above.error().text();
  EXPECT_TRUE(above->copy_source);
  EXPECT_EQ(above->target_bytes, 95'625u);
  EXPECT_EQ(above->audio_kbps, 128u);
  EXPECT_EQ(above->video_kbps, 80u);
  EXPECT_EQ(above->height, 720u);
  EXPECT_FALSE(above->downscaled);
  EXPECT_EQ(above->est_bytes, 95'625u);
  shorter = source(640, 360, 25, true, 6);
  // Below the source's size the target is the aim, and the runs may give the
  // video up to the "high" rate at this size.
  shorter.size = 50'000'000;
  // The source size equals the target here, so the plan aims at 50,000,000 bytes rather than
  // copying. The rate that size allows (about 66,667 kbps) is capped at 576.
  auto roomy = plan(shorter, R"({"mode":{"kind":"target","mb":50}})");
  ASSERT_TRUE(roomy) << roomy.error().text();
  EXPECT_EQ(roomy->target_bytes, 50'000'000u);
  EXPECT_EQ(roomy->video_kbps, 576u);  // 25 × 640 × 360 × 0.1 / 1000
  EXPECT_EQ(roomy->max_video_kbps, 576u);

  // With no sound the sound rate is 0. With no known duration no size can be estimated, so
  // est_bytes stays 0.
  auto q = plan(source(1280, 720, 30, false, std::nullopt), R"({"mode":{"kind":"quality","level":"medium"}})");
  ASSERT_TRUE(q);
  EXPECT_EQ(q->video_kbps, 1935u);
  EXPECT_EQ(q->audio_kbps, 0u);
  EXPECT_EQ(q->est_bytes, 0u);

  // 60 fps is cut to the 30 fps cap, and 1080 lines to 720, with the width kept in proportion at
  // 1280.
  auto capped = plan(source(1920, 1080, 60), R"({"mode":{"kind":"quality","level":"low"},"maxFps":30,"maxHeight":720})");
  ASSERT_TRUE(capped);
  EXPECT_EQ(capped->fps, 30.0);
  EXPECT_EQ(capped->width, 1280u);
  EXPECT_EQ(capped->height, 720u);
  // A 25 fps source under the 30 fps cap gets no fps at all, which shows as null in the JSON. The
  // odd 1921×1081 size is planned at its even 1920×1080.
  auto slow = plan(source(1921, 1081, 25), R"({"mode":{"kind":"quality","level":"low"},"maxFps":30})");
  ASSERT_TRUE(slow);
  EXPECT_FALSE(slow->fps);
  EXPECT_EQ(slow->width, 1920u);
  EXPECT_EQ(slow->height, 1080u);
  EXPECT_EQ(compress_plan_json(*slow)["fps"], nullptr);

  // A plan needs a picture, and a target size also needs a known duration; each missing piece
  // gives its own message.
  MediaInfo no_video;
  no_video.audio = AudioInfo{};
  no_video.duration = 10;
  auto none = plan(no_video, R"({"mode":{"kind":"target","mb":10}})");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text(), "Unsupported or damaged file: this file has no video track");
  auto unknown = plan(source(640, 360, 30, true, std::nullopt), R"({"mode":{"kind":"target","mb":10}})");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().text(),
            "Unsupported or damaged file: the length of this video is unknown, so a target size cannot be used");
}

// The plan carries 640 + 128 = 768 kbps in all, which the correction starts from.
TEST(CompressArgs, RunLinesAndRateCorrection) {
  CompressPlan plan;
  plan.width = 1280;
  plan.height = 720;
  plan.fps = 30;
  plan.video_kbps = 640;
  plan.max_video_kbps = 6221;
  plan.audio_kbps = 128;
  // 768 × 10,000,000 × 0.96 / 10,400,000 = 708.9 → 708 − 128.
  plan.video_kbps = corrected_video_kbps(plan, 10'000'000, 10'400'000);
  EXPECT_EQ(plan.video_kbps, 580u);
  // The corrected 580k sets -maxrate:v to 1.5 × 580 = 870k and -bufsize:v to 2 × 580 = 1160k.
  const auto a = compress_args("/v/clip.mov", "/o/.clip.x.part", plan, H264Encoder::Openh264, true);
  EXPECT_THAT(a, ElementsAreArray(Args{"-hide_banner", "-nostdin", "-y", "-protocol_whitelist", "file", "-i", "/v/clip.mov", "-map", "0:v:0", "-map",
                                       "0:a:0", "-vf", "fps=30,scale=1280:720", "-c:v", "libx264", "-pix_fmt",
                                       "yuv420p", "-b:v", "580k", "-maxrate:v", "870k", "-bufsize:v", "1160k", "-c:a",
                                       "aac", "-b:a", "128k", "-movflags", "+faststart", "-sn", "-dn", "-f", "mp4",
                                       "-progress", "pipe:1", "-nostats", "/o/.clip.x.part"}));
  // An overshoot by 50× leaves 768 × 0.02 × 0.96 ≈ 14.7 kbps, less than the sound, so the video
  // rate falls to its floor of 80.
  EXPECT_EQ(corrected_video_kbps(plan, 1'000'000, 50'000'000), 80u);
  // A run far under its target asks for more, but never past the plan's largest rate.
  EXPECT_EQ(corrected_video_kbps(plan, 50'000'000, 100'000), 6221u);
  // The codec's range holds even for a plan that was never capped.
  CompressPlan wide = plan;
  // 4,000,000,000 still fits in 32 bits. The arguments clamp it to 50000k, with the maxrate and
  // bufsize keeping their 1.5× and 2× ratios.
  wide.video_kbps = 4'000'000'000u;
  const auto held = compress_args("/v/a.mp4", "/o/p", wide, H264Encoder::Openh264, false);
  EXPECT_EQ(value_after(held, "-b:v"), "50000k");
  EXPECT_EQ(value_after(held, "-maxrate:v"), "75000k");
  EXPECT_EQ(value_after(held, "-bufsize:v"), "100000k");

  // With no sound the run writes -an and maps no sound stream, and with no fps it writes no fps
  // filter. AV1 uses libsvtav1 even when Nvenc is the H.264 encoder.
  plan.audio_kbps = 0;
  plan.fps.reset();
  plan.av1 = true;
  const auto av1 = compress_args("/v/clip.mov", "/o/p", plan, H264Encoder::Nvenc, false);
  EXPECT_FALSE(has(av1, "0:a:0"));
  EXPECT_TRUE(has(av1, "-an"));
  EXPECT_EQ(value_after(av1, "-vf"), "scale=1280:720");
  EXPECT_EQ(value_after(av1, "-c:v"), "libsvtav1");
  EXPECT_EQ(value_after(av1, "-b:v"), "580k");
}

TEST(Progress, FunctionsStayWithinZeroAndOne) {
  std::vector<double> seen;
  const ProgressFn record = [&](double f) { seen.push_back(f); };
  auto after = progress_after(record, 0.5);
  auto scaled = scaled_progress(0.6, 0.2, record);
  for (double x : {-1.0, 0.0, 0.5, 1.0, 7.0}) after(x);
  for (double x : {-1.0, 0.5, 2.0}) scaled(x);
  EXPECT_THAT(seen, ElementsAreArray({0.5, 0.5, 0.75, 1.0, 1.0, 0.6, 0.7, 0.8}));
}

}  // namespace
}  // namespace velk
