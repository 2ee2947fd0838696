// "video" and "compress" jobs through the command surface, on generated clips.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "core/json.h"
#include "engines/media/media_probe.h"
#include "engines/video/compress_options.h"
#include "engines/video/video_fixtures.h"

namespace velk {
namespace {
namespace fs = std::filesystem;
using json = velk::Json;

class VideoInvoke : public test::InvokeJobs {};

TEST_F(VideoInvoke, ConvertsToEachContainerWithItsCodecs) {
  const fs::path clip = dir_ / "clip.mov";
  test::make_clip(clip, {.seconds = 3}, "-c:v mpeg4 -c:a aac -shortest");
  struct Case {
    json options;
    const char* name;
    const char* video;  // nullptr: no picture stream
    const char* audio;  // nullptr: no sound
  };
  const Case cases[] = {
      {{{"format", "mp4"}}, "clip.mp4", "h264", "aac"},
      {{{"format", "webm"}, {"trim", {{"start", 1}, {"end", 3}}}}, "clip.webm", "vp9", "opus"},
      {{{"format", "mkv"}, {"codec", "av1"}, {"removeAudio", true}}, "clip.mkv", "av1", nullptr},
      {{{"format", "gif"}, {"resolution", "480"}}, "clip.gif", "gif", nullptr},
  };
  for (const auto& c : cases) {
    const fs::path out = output_of(convert({clip}, c.options));
    EXPECT_EQ(out, out_ / c.name) << c.options.dump();
    EXPECT_EQ(test::probe_value(out, "v:0", "stream=codec_name"), c.video) << c.name;
    EXPECT_EQ(test::probe_value(out, "a:0", "stream=codec_name"), c.audio ? c.audio : "") << c.name;
  }
  EXPECT_NEAR(duration(out_ / "clip.webm"), 2.0, 0.1);
  EXPECT_EQ(test::read_file(out_ / "clip.gif").substr(0, 6), "GIF89a");
  // Nothing but the outputs is left in the folder.
  EXPECT_EQ(test::list_dir(out_), (std::vector<std::string>{"clip.gif", "clip.mkv", "clip.mp4", "clip.webm"}));
}

// The encoders start threads by the core (the AV1 one hundreds, over a
// thousand at a bit rate on 8 cores, each with a stack reserved), all on the
// machine's every core, and still finish under a memory limit lower than
// ffmpeg's own on any machine, and within ffmpeg's bound on tasks: the limit
// counts the memory they use, not what they reserve.
class VideoUnderMemoryLimit : public VideoInvoke {
 protected:
  std::string env() const override { return VideoInvoke::env() + "VELK_ENGINE_MEMORY_MB=1024 "; }
};

TEST_F(VideoUnderMemoryLimit, Av1AndH264FinishOnEveryCore) {
  const fs::path clip = dir_ / "clip.mp4";
  test::make_clip(clip, {.seconds = 1, .width = 640, .height = 360}, "-c:v libx264 -pix_fmt yuv420p -c:a aac");
  for (const auto& [options, video] : std::vector<std::pair<json, std::string>>{
           {{{"format", "mkv"}, {"codec", "av1"}}, "av1"},
           // At a bit rate the AV1 encoder starts three times the threads.
           {{{"format", "mkv"}, {"codec", "av1"}, {"quality", {{"mode", "bitrate"}, {"kbps", 300}}}}, "av1"},
           {{{"format", "mp4"}, {"codec", "h264"}}, "h264"}}) {
    const fs::path out = output_of(convert({clip}, options));
    EXPECT_EQ(test::probe_value(out, "v:0", "stream=codec_name"), video);
    EXPECT_NEAR(duration(out), 1.0, 0.1) << video;
  }
}

// A picture one pixel wide or high cannot be cut down to an even size; both
// encoders get it raised to 2 instead.
TEST_F(VideoInvoke, OnePixelClipIsEncoded) {
  const fs::path clip = dir_ / "dot.mkv";
  test::make_clip(clip, {.sound = false, .picture = false}, "-f lavfi -i testsrc=s=1x1:r=10:d=1 -c:v ffv1");
  const fs::path converted = output_of(convert({clip}, {{"format", "mp4"}}));
  const fs::path compressed =
      output_of(run_job("compress", {clip}, {{"mode", {{"kind", "quality"}, {"level", "medium"}}}}, out_));
  for (const auto& out : {converted, compressed}) {
    EXPECT_EQ(test::probe_value(out, "v:0", "stream=codec_name"), "h264") << out;
    EXPECT_EQ(test::probe_value(out, "v:0", "stream=width,height"), "2\n2") << out;
  }
}

// A phone's portrait clip: landscape frames with a display rotation, which
// ffmpeg turns upright before the filters run. The plan sizes what is shown.
TEST_F(VideoInvoke, RotatedClipKeepsItsUprightShape) {
  const fs::path stored = dir_ / "stored.mp4", clip = dir_ / "phone.mp4";
  test::make_clip(stored, {.seconds = 1, .width = 320, .height = 240, .sound = false}, "-c:v libx264 -pix_fmt yuv420p");
  test::make_clip(clip, {.sound = false, .picture = false},
                  "-i " + test::shell_quote(stored.string()) + " -c copy -metadata:s:v:0 rotate=90");
  const auto probed = test::run_invoke({"probe_media", json{{"path", clip.string()}}.dump()}, env());
  const json video = json::parse(probed.out)["video"];
  EXPECT_EQ(video["width"], 240);
  EXPECT_EQ(video["height"], 320);
  const fs::path out =
      output_of(run_job("compress", {clip}, {{"mode", {{"kind", "quality"}, {"level", "medium"}}}}, out_));
  EXPECT_EQ(test::probe_value(out, "v:0", "stream=width,height"), "240\n320");
}

TEST_F(VideoInvoke, AudioBesideAnExistingFileGetsAFreeName) {
  const fs::path clip = dir_ / "clip.mp4";
  test::make_clip(clip, {.seconds = 1});
  test::write_file(dir_ / "clip.mp3", "taken");
  const fs::path out = output_of(run_job("video", {clip}, {{"format", "mp3"}}, dir_.path()));
  EXPECT_EQ(out, dir_ / "clip (1).mp3");
  EXPECT_EQ(test::probe_value(out, "a:0", "stream=codec_name"), "mp3");
  EXPECT_EQ(test::read_file(dir_ / "clip.mp3"), "taken");
}

// Normalized sound keeps its rate: loudnorm's own 192 kHz would make a WAV
// or FLAC four times the size of the sound it holds.
TEST_F(VideoInvoke, NormalizedSoundKeepsItsSampleRate) {
  const fs::path clip = dir_ / "tone.wav";
  test::make_clip(clip, {.seconds = 1, .picture = false});
  const fs::path a = dir_ / "a.mp4", b = dir_ / "b.mp4";
  test::make_clip(a, {.seconds = 1});
  test::make_clip(b, {.seconds = 1});
  const std::pair<std::vector<fs::path>, json> cases[] = {
      {{clip}, {{"format", "wav"}, {"normalize", true}}},
      {{clip}, {{"format", "flac"}, {"normalize", true}}},
      {{a, b}, {{"format", "wav"}, {"merge", true}, {"normalize", true}}},
  };
  for (const auto& [inputs, options] : cases) {
    const fs::path out = output_of(convert(inputs, options));
    // A lone file keeps its 44.1 kHz; a join is at 48 kHz, as its parts are made.
    EXPECT_EQ(test::probe_value(out, "a:0", "stream=sample_rate"), inputs.size() == 1 ? "44100" : "48000")
        << options.dump();
    EXPECT_NEAR(duration(out), inputs.size(), 0.1) << options.dump();
  }
}

TEST_F(VideoInvoke, RefusalsLeaveNothingBehind) {
  const fs::path song = dir_ / "song.m4a";
  test::make_clip(song, {.seconds = 1, .picture = false});
  const fs::path clip = dir_ / "clip.mp4";
  test::make_clip(clip, {.seconds = 1});
  // Subtitle files that would run ffmpeg's renderer out of memory or fail in it.
  const fs::path garbage = dir_ / "garbage.srt", crowded = dir_ / "crowded.srt", endless = dir_ / "endless.srt";
  test::write_file(garbage, std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + "not subtitles at all\n");
  std::string cues;
  for (int i = 1; i <= 20'001; ++i) cues += std::to_string(i) + "\n00:00:01,000 --> 00:00:02,000\nx\n\n";
  test::write_file(crowded, cues);
  test::write_file(endless, "1\n00:00:00,000 --> 00:00:01,000\n" + std::string(100'000, 'a') + "\n");
  const auto subtitles = [&](const fs::path& file) { return json{{"format", "mp4"}, {"subtitles", file.string()}}; };
  struct Case {
    std::vector<fs::path> inputs;
    json options;
    std::string error;
  };
  const Case cases[] = {
      {{clip}, subtitles(garbage), "Unsupported or damaged file: this is not a readable SRT subtitle file"},
      {{clip}, subtitles(crowded), "Unsupported or damaged file: the subtitle file has more than 20000 subtitles"},
      {{clip}, subtitles(endless), "Unsupported or damaged file: the subtitle file has a line longer than 8192 bytes"},
      {{song}, {{"format", "mp4"}},
       "Unsupported or damaged file: this file has no video track; choose an audio format"},
      {{clip}, {{"format", "mp4"}, {"trim", {{"start", 5}}}}, "Invalid options: trim start is past the end of this file"},
      {{clip, song}, {{"format", "mp4"}, {"merge", true}},
       "Unsupported or damaged file: " + song.string() + " has no video; join it as audio instead"},
      {{clip}, {{"format", "mp4"}, {"subtitles", (dir_ / "gone.srt").string()}},
       "File not found: " + (dir_ / "gone.srt").string()},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(convert(c.inputs, c.options)), c.error) << c.options.dump();
  EXPECT_TRUE(test::list_dir(out_).empty());
}

// Lists that make ffmpeg open other files in their place, under video
// names: every tool refuses them before any engine follows them.
TEST_F(VideoInvoke, PlaylistsUnderVideoNamesAreRefused) {
  const fs::path secret = dir_ / "private" / "private.ts";
  fs::create_directories(secret.parent_path());
  test::make_clip(secret, {.seconds = 1}, "-f mpegts");
  const std::string hls_head = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXTINF:1.0,\n";
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"clip.mp4", hls_head + "file://" + secret.string() + "\n#EXT-X-ENDLIST\n"},
      {"private/beside.mkv", hls_head + "private.ts\n#EXT-X-ENDLIST\n"},
      // Naming a file that is not there: ffprobe never gets to say it is missing.
      {"gone.mp4", hls_head + "file://" + (dir_ / "gone.ts").string() + "\n#EXT-X-ENDLIST\n"},
      {"private/list.mkv", "ffconcat version 1.0\nfile private.ts\n"},
      {"manifest.webm",
       "<?xml version=\"1.0\"?>\n<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" type=\"static\"><Period><AdaptationSet>"
       "<Representation id=\"1\" bandwidth=\"1\"><BaseURL>file://" +
           secret.string() + "</BaseURL></Representation></AdaptationSet></Period></MPD>\n"},
  };
  const json compress = {{"mode", {{"kind", "quality"}, {"level", "medium"}}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path list = dir_ / c.name;
    test::write_file(list, c.text);
    const std::string want =
        "Unsupported or damaged file: " + list.filename().string() + " is not a video: it is a playlist of other files";
    EXPECT_EQ(error_of(convert({list}, {{"format", "mp4"}})), want);
    EXPECT_EQ(error_of(convert({list}, {{"format", "mp3"}})), want);
    EXPECT_EQ(error_of(run_job("compress", {list}, compress, out_)), want);
    const auto probed = test::run_invoke({"probe_media", json{{"path", list.string()}}.dump()}, env());
    EXPECT_EQ(probed.out, json(want).dump() + "\n");
  }
  EXPECT_TRUE(!fs::exists(out_) || test::list_dir(out_).empty());
}

TEST_F(VideoInvoke, SubtitleFileIsDrawnOntoThePicture) {
  // A black clip: any bright pixel comes from the subtitle.
  const fs::path clip = dir_ / "dark.mp4";
  test::make_clip(clip, {.seconds = 2, .sound = false, .picture = false},
                  "-f lavfi -i color=c=black:s=320x240:r=10:d=2 -c:v libx264 -pix_fmt yuv420p");
  const auto brightest = [](const fs::path& video) { return test::brightest_at(video, 1); };
  const fs::path plain = output_of(convert({clip}, {{"format", "mkv"}}));
  EXPECT_LT(brightest(plain), 60);
  // UTF-8, and UTF-16 with line feeds whose cue opens with a letter past
  // ASCII (as some editors save them).
  const std::string cue = "1\n00:00:00,000 --> 00:00:05,000\n";
  const auto utf16le = [](const std::u16string& text) {
    std::string out = "\xFF\xFE";
    for (char16_t u : text) out += char(u & 0xFF), out += char(u >> 8);
    return out;
  };
  const std::pair<const char*, std::string> files[] = {
      {"My Talk.SRT", cue + "HELLO WORLD\n"},
      {"wide.srt", utf16le(u"1\n00:00:00,000 --> 00:00:05,000\n¿QUÉ TAL?\n")},
  };
  for (const auto& [name, bytes] : files) {
    const fs::path subs = dir_ / name;
    test::write_file(subs, bytes);
    const json job = convert({clip}, {{"format", "mp4"}, {"subtitles", subs.string()}});
    ASSERT_EQ(job["status"]["state"], "done") << name << ": " << job.dump();
    EXPECT_GT(brightest(output_of(job)), 180) << name;
  }
}

// When the picture flashes and the sound beeps in a file whose sound starts
// a second after its picture, both happen together in every output: the
// times are read as a player reads them, each on the file's own timeline.
struct FlashAndBeep {
  double flash = -1, beep = -1;
};

FlashAndBeep flash_and_beep(const fs::path& file) {
  const auto r = test::run_shell(test::shell_quote((test::build_dir() / "ffmpeg").string()) +
                                 " -hide_banner -nostats -i " + test::shell_quote(file.string()) +
                                 " -vf blackdetect=d=0.02:pix_th=0.5 -af silencedetect=n=-30dB:d=0.05 -f null -");
  FlashAndBeep found;
  std::istringstream lines(r.err);
  for (std::string line; std::getline(lines, line);) {
    if (size_t at = line.find("black_end:"); at != std::string::npos && found.flash < 0)
      found.flash = std::stod(line.substr(at + 10));
    if (size_t at = line.find("silence_end: "); at != std::string::npos && found.beep < 0)
      found.beep = std::stod(line.substr(at + 13));
  }
  return found;
}

TEST_F(VideoInvoke, SoundThatStartsLateStaysInStepWithThePicture) {
  // Black with a white flash at 2 s; the sound starts at 1 s and beeps 1 s
  // later, at 2 s too.
  const fs::path clip = dir_ / "late.mkv";
  const auto made = test::run_shell(
      test::shell_quote((test::build_dir() / "ffmpeg").string()) +
      " -hide_banner -v error -y -f lavfi -i \"color=black:s=160x120:r=25:d=4,"
      "drawbox=c=white:t=fill:enable='between(t,2,2.1)'\" -itsoffset 1 -f lavfi -i "
      "\"aevalsrc='if(between(t,1,1.1),sin(2*PI*1000*t),0)':d=3:s=48000\" -map 0:v -map 1:a -c:v mpeg4 -c:a pcm_s16le " +
      test::shell_quote(clip.string()));
  ASSERT_EQ(made.exit_code, 0) << made.err;
  const FlashAndBeep source = flash_and_beep(clip);
  ASSERT_NEAR(source.flash, 2.0, 0.05);
  ASSERT_NEAR(source.beep, 2.0, 0.05);
  struct Case {
    std::vector<fs::path> inputs;
    json options;
  };
  // Joined, the clip comes first, where the joined sound's gap starts it.
  const Case cases[] = {{{clip}, {{"format", "avi"}}},
                        {{clip}, {{"format", "mp4"}}},
                        {{clip, clip}, {{"format", "avi"}, {"merge", true}}}};
  for (const auto& c : cases) {
    const fs::path out = output_of(convert(c.inputs, c.options));
    const FlashAndBeep seen = flash_and_beep(out);
    ASSERT_GT(seen.flash, 0) << c.options.dump();
    ASSERT_GT(seen.beep, 0) << c.options.dump();
    EXPECT_NEAR(seen.beep - seen.flash, source.beep - source.flash, 0.1) << c.options.dump();
  }
  // Sound taken out alone keeps the silence before it: the beep stays at 2 s.
  for (const char* format : {"wav", "m4a"}) {
    const fs::path out = output_of(convert({clip}, {{"format", format}}));
    EXPECT_NEAR(flash_and_beep(out).beep, source.beep, 0.1) << format;
  }
}

TEST_F(VideoInvoke, JoinsASilentClipAfterOneWithSound) {
  const fs::path a = dir_ / "clip.mp4", b = dir_ / "quiet.mp4";
  test::make_clip(a, {.seconds = 2});
  test::make_clip(b, {.seconds = 1, .width = 320, .height = 240, .sound = false});
  const fs::path out = output_of(convert({a, b}, {{"format", "mp4"}, {"merge", true}}));
  EXPECT_EQ(out, out_ / "clip (joined).mp4");
  EXPECT_EQ(test::probe_value(out, "a:0", "stream=codec_name"), "aac");
  EXPECT_EQ(test::probe_value(out, "v:0", "stream=width"), "160");
  EXPECT_NEAR(duration(out), 3.0, 0.2);
}

TEST_F(VideoInvoke, EstimateIsThePlan) {
  const fs::path clip = dir_ / "clip.mp4";
  test::make_clip(clip, {.seconds = 2, .width = 640, .height = 480});
  const json options = {{"mode", {{"kind", "quality"}, {"level", "low"}}}, {"maxHeight", 240}, {"maxFps", 24}};
  auto r = test::run_invoke({"estimate_compress", json{{"path", clip.string()}, {"options", options}}.dump()}, env());
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  ::setenv("VELK_BIN_DIR", VELK_BUILD_DIR, 1);
  auto info = ffprobe_media(clip);
  ::unsetenv("VELK_BIN_DIR");
  ASSERT_TRUE(info) << info.error().text();
  auto plan = plan_compress(*info, *parse_compress_options(options));
  ASSERT_TRUE(plan);
  EXPECT_EQ(json::parse(r.out), compress_plan_json(*plan));
  EXPECT_EQ(json::parse(r.out)["height"], 240);

  const fs::path out = output_of(run_job("compress", {clip}, options, out_));
  EXPECT_EQ(out, out_ / "clip (compressed).mp4");
  EXPECT_EQ(test::probe_value(out, "v:0", "stream=height"), "240");
  EXPECT_EQ(test::probe_value(out, "v:0", "stream=r_frame_rate"), "24/1");
}

TEST_F(VideoInvoke, TargetAboveTheSourceKeepsTheFileSmall) {
  // A 6 s clip of under 100 kB and the page's default target of 50 MB.
  const fs::path clip = dir_ / "clip.mp4";
  test::make_clip(clip, {.seconds = 6, .picture = false},
                  "-f lavfi -i testsrc=size=640x360:rate=25:duration=6 -c:v libx264 -pix_fmt yuv420p -c:a aac "
                  "-shortest");
  const double source = double(fs::file_size(clip));
  const json options = {{"mode", {{"kind", "target"}, {"mb", 50}}}, {"audioKbps", 128}};
  auto r = test::run_invoke({"estimate_compress", json{{"path", clip.string()}, {"options", options}}.dump()}, env());
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_LE(json::parse(r.out)["estBytes"].get<double>(), 1.1 * source) << r.out;
  const fs::path out = output_of(run_job("compress", {clip}, options, out_));
  EXPECT_EQ(out, out_ / "clip (compressed).mp4");
  EXPECT_LE(double(fs::file_size(out)), 1.1 * source);
  EXPECT_EQ(test::probe_value(out, "a:0", "stream=codec_name"), "aac");
}

// A still 720p clip is far smaller than a 50 MB target: its picture and
// its sound stay as they are, not made smaller to aim at the source's size.
TEST_F(VideoInvoke, TargetAboveTheSourceKeepsResolutionAndSound) {
  const fs::path clip = dir_ / "still.mp4";
  test::make_clip(clip, {.seconds = 6, .picture = false},
                  "-f lavfi -i color=c=gray:size=1280x720:rate=25:duration=6 -c:v libx264 -pix_fmt yuv420p "
                  "-c:a aac -b:a 128k -shortest");
  const json options = {{"mode", {{"kind", "target"}, {"mb", 50}}}};
  auto r = test::run_invoke({"estimate_compress", json{{"path", clip.string()}, {"options", options}}.dump()}, env());
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(json::parse(r.out)["height"], 720) << r.out;
  EXPECT_EQ(json::parse(r.out)["downscaled"], false) << r.out;
  const fs::path out = output_of(run_job("compress", {clip}, options, out_));
  EXPECT_EQ(test::probe_value(out, "v:0", "stream=width") + "x" + test::probe_value(out, "v:0", "stream=height"),
            "1280x720");
  const double kept = std::stod("0" + test::probe_value(out, "a:0", "stream=bit_rate"));
  EXPECT_GE(kept, 0.9 * std::stod("0" + test::probe_value(clip, "a:0", "stream=bit_rate")));
  EXPECT_LE(fs::file_size(out), 50'000'000u);
}

// A target below what the plan takes: the size the job names is measured
// (the container's share at 120 frames a second is more than the plan's
// whole-megabyte rounding leaves), and a run at that size succeeds.
TEST_F(VideoInvoke, TargetThePlanRefusesNamesASizeThatWorks) {
  const fs::path clip = dir_ / "fast.mp4";
  // 59 s: the plan's least, 59 x 128 kbit/s, rounds up to 1 MB with under 2 % to spare.
  test::make_clip(clip, {.seconds = 59, .fps = 120}, "-c:v libx264 -preset ultrafast -qp 10 -c:a aac -shortest");
  const std::string error = error_of(run_job("compress", {clip}, {{"mode", {{"kind", "target"}, {"mb", 0.5}}}}, out_));
  static const std::regex sentence(R"(Invalid options: 0\.5 MB is too small for a video this long; try at least ([0-9.]+) MB)");
  std::smatch least;
  ASSERT_TRUE(std::regex_match(error, least, sentence)) << error;
  EXPECT_TRUE(!fs::exists(out_) || test::list_dir(out_).empty());
  const double mb = std::stod(least[1]);
  const fs::path out = output_of(run_job("compress", {clip}, {{"mode", {{"kind", "target"}, {"mb", mb}}}}, out_));
  EXPECT_LE(double(fs::file_size(out)), mb * 1'000'000);
}

// A target just above what the plan calls workable, for a clip whose
// container and encoder cannot get that low: the job never gives a file
// over the target as done, and the size it names can be reached.
TEST_F(VideoInvoke, TargetNoRunCanMeetFailsNamingTheLeastSize) {
  const fs::path clip = dir_ / "fast.mp4";
  // 30 s at 120 frames a second: the plan gives 80 kbit/s of video and 48
  // of sound for 0.5 MB, and each frame costs the container its share.
  test::make_clip(clip, {.seconds = 30, .fps = 120}, "-c:v libx264 -preset ultrafast -qp 10 -c:a aac -shortest");
  const json options = {{"mode", {{"kind", "target"}, {"mb", 0.5}}}};
  const std::string error = error_of(run_job("compress", {clip}, options, out_));
  static const std::regex sentence(R"(Invalid options: 0\.5 MB is too small for a video this long; try at least ([0-9.]+) MB)");
  std::smatch least;
  ASSERT_TRUE(std::regex_match(error, least, sentence)) << error;
  EXPECT_TRUE(!fs::exists(out_) || test::list_dir(out_).empty());
  const double mb = std::stod(least[1]);
  EXPECT_GT(mb, 0.5);
  const fs::path out = output_of(run_job("compress", {clip}, {{"mode", {{"kind", "target"}, {"mb", mb}}}}, out_));
  EXPECT_LE(double(fs::file_size(out)), mb * 1'000'000);
}

TEST_F(VideoInvoke, TargetSizeLandsJustUnderTheTarget) {
  const fs::path clip = dir_ / "talk.mp4";
  // Well above the target, so the target is the aim.
  test::make_clip(clip, {.seconds = 12, .width = 1280, .height = 720},
                  "-c:v libx264 -preset ultrafast -b:v 3000k -c:a aac");
  const json options = {{"mode", {{"kind", "target"}, {"mb", 2}}}};
  for (const char* name : {"talk (compressed).mp4", "talk (compressed) (1).mp4"}) {
    const fs::path out = output_of(run_job("compress", {clip}, options, out_));
    EXPECT_EQ(out, out_ / name);
    const double ratio = double(fs::file_size(out)) / 2'000'000;
    EXPECT_GE(ratio, 0.9);
    EXPECT_LE(ratio, 1.0);
  }
  EXPECT_EQ(test::list_dir(out_).size(), 2u);
}

}  // namespace
}  // namespace velk
