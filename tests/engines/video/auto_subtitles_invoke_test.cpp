// Automatic subtitles through the command surface, with a stand-in whisper
// (whisper_standin.sh) first in VELK_BIN_DIR and a speech model file of the
// store's exact size: what is extracted, published, drawn and refused.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/json.h"
#include "engines/video/video_fixtures.h"

namespace velk {
namespace {
namespace fs = std::filesystem;
using json = velk::Json;

constexpr uintmax_t kSpeechStandardBytes = 147'951'465;

class AutoSubtitlesInvoke : public test::InvokeJobs {
 protected:
  void SetUp() override {
    fs::create_directories(bin_);
    fs::copy_file(test::source_dir() / "tests/engines/video/whisper_standin.sh", bin_ / "whisper");
    fs::create_directories(standin_);
    test::allow_stand_in_writes(standin_);
    fs::create_directories(tmp_);
    fs::create_directories(dir_ / "models");
    // Only the size is checked before whisper runs: a sparse file will do.
    test::write_file(dir_ / "models/ggml-base.bin", "");
    fs::resize_file(dir_ / "models/ggml-base.bin", kSpeechStandardBytes);
  }
  std::string env() const override {
    return test::private_env(dir_.path()) + "VELK_BIN_DIR=" + test::shell_quote(bin_.string()) +
           " STANDIN_DIR=" + test::shell_quote(standin_.string()) + " TMPDIR=" + test::shell_quote(tmp_.string()) +
           " ";
  }
  void standin(const std::string& mode, const std::string& cues = "") {
    test::write_file(standin_ / "mode", mode);
    test::write_file(standin_ / "cues.srt", cues);
  }
  static json subtitles(const char* mode, json trim = nullptr) {
    json o = {{"format", "mp4"},
              {"autoSubtitles", {{"model", "standard"}, {"mode", mode}, {"language", "en"}, {"translate", false}}}};
    if (!trim.is_null()) o["trim"] = trim;
    return o;
  }
  // Nothing of the job stays behind: no work folder, no temporary output.
  void expect_no_leftovers() { EXPECT_TRUE(test::list_dir(tmp_).empty()) << test::list_dir(tmp_).front(); }

  fs::path bin_ = dir_ / "bin", standin_ = dir_ / "standin", tmp_ = dir_ / "tmp";
};

TEST_F(AutoSubtitlesInvoke, ModeFileTranscribesOnlyTheKeptPart) {
  const fs::path clip = dir_ / "talk.mkv";
  test::make_clip(clip, {.seconds = 22, .width = 64, .height = 48, .fps = 10});
  const std::string cues = "1\n00:00:00,500 --> 00:00:02,000\nhello there\n";
  standin("speech", cues);
  const auto outs = outputs_of(convert({clip}, subtitles("file", {{"start", 10}, {"end", 20}})));
  ASSERT_EQ(outs.size(), 1u);
  EXPECT_EQ(outs[0], out_ / "talk.srt");
  EXPECT_EQ(test::read_file(outs[0]), cues);
  EXPECT_EQ(test::list_dir(out_), std::vector<std::string>{"talk.srt"});
  // whisper was given ten seconds of 16 kHz mono 16-bit PCM.
  const fs::path wav = standin_ / "speech.wav";
  EXPECT_NEAR(duration(wav), 10.0, 0.05);
  EXPECT_EQ(test::probe_value(wav, "a:0", "stream=codec_name"), "pcm_s16le");
  EXPECT_EQ(test::probe_value(wav, "a:0", "stream=sample_rate"), "16000");
  EXPECT_EQ(test::probe_value(wav, "a:0", "stream=channels"), "1");
  const std::string args = test::read_file(standin_ / "args");
  EXPECT_NE(args.find("-m\n" + (dir_ / "models/ggml-base.bin").string() + "\n"), std::string::npos) << args;
  EXPECT_NE(args.find("-osrt\n-of\n"), std::string::npos) << args;
  EXPECT_NE(args.find("-pp\n-ml\n60\n-sow\n"), std::string::npos) << args;
  expect_no_leftovers();
}

TEST_F(AutoSubtitlesInvoke, LanguageAndTranslationMayBeLeftOut) {
  const fs::path clip = dir_ / "talk.mp4";
  test::make_clip(clip, {.seconds = 3, .width = 64, .height = 48, .fps = 10});
  standin("speech", "1\n00:00:00,500 --> 00:00:02,000\nhello\n");
  const json smallest = {{"format", "mp4"}, {"autoSubtitles", {{"model", "standard"}, {"mode", "file"}}}};
  EXPECT_EQ(outputs_of(convert({clip}, smallest)), std::vector<fs::path>{out_ / "talk.srt"});
  // Detected language, no translation.
  const std::string args = test::read_file(standin_ / "args");
  EXPECT_NE(args.find("-l\nauto\n"), std::string::npos) << args;
  EXPECT_EQ(args.find("-tr"), std::string::npos) << args;
}

TEST_F(AutoSubtitlesInvoke, ModeBurnDrawsTheCueOverTheRightPictures) {
  // A black picture with sound: any bright pixel is the subtitle.
  const fs::path clip = dir_ / "dark.mp4";
  test::make_clip(clip, {.seconds = 14, .sound = true, .picture = false},
                  "-f lavfi -i color=c=black:s=320x240:r=10:d=14 -map 1:v -map 0:a -c:v libx264 -pix_fmt yuv420p "
                  "-shortest");
  // Times of the kept part: from 1 s to 2 s after the trim start.
  const std::string cues = "1\n00:00:01,000 --> 00:00:02,000\nHELLO WORLD\n";
  standin("speech", cues);
  const json trim = {{"start", 10}};
  const auto outs = outputs_of(convert({clip}, subtitles("burn", trim)));
  ASSERT_EQ(outs.size(), 2u);
  EXPECT_EQ(outs[0], out_ / "dark.mp4");
  EXPECT_EQ(outs[1], out_ / "dark.srt");
  EXPECT_EQ(test::read_file(outs[1]), cues);
  EXPECT_NEAR(duration(outs[0]), 4.0, 0.2);

  // The same trim without subtitles: only the cue's pictures differ.
  const fs::path plain = output_of(run_job("video", {clip}, {{"format", "mkv"}, {"trim", trim}}, dir_ / "plain"));
  EXPECT_GT(test::brightest_at(outs[0], 1.5), 180);
  EXPECT_LT(test::brightest_at(plain, 1.5), 60);
  EXPECT_LT(test::brightest_at(outs[0], 0.5), 60);
  EXPECT_LT(test::brightest_at(outs[0], 3.0), 60);
  expect_no_leftovers();
}

TEST_F(AutoSubtitlesInvoke, FailuresPublishNothing) {
  const fs::path clip = dir_ / "clip.mp4";
  test::make_clip(clip, {.seconds = 2, .width = 64, .height = 48, .fps = 10});
  const fs::path silent = dir_ / "silent.mp4";
  test::make_clip(silent, {.seconds = 2, .width = 64, .height = 48, .fps = 10, .sound = false});
  struct Case {
    const char* mode;
    fs::path input;
    json options;
    std::string error;
  };
  const Case cases[] = {
      {"fail", clip, subtitles("file"),
       "whisper failed: failure line 47 | failure line 48 | failure line 49 | failure line 50"},
      {"blank", clip, subtitles("burn"), "no speech was found in this file"},
      {"speech", silent, subtitles("file"),
       "Unsupported or damaged file: this file has no audio, so there is no speech to turn into subtitles"},
      // A trim past the end would leave whisper an empty sound file.
      {"speech", clip, subtitles("file", {{"start", 5}}), "Invalid options: trim start is past the end of this file"},
  };
  for (const auto& c : cases) {
    standin(c.mode, "1\n00:00:00,000 --> 00:00:01,000\nhi\n");
    fs::remove(standin_ / "args");
    EXPECT_EQ(error_of(convert({c.input}, c.options)), c.error) << c.mode;
    EXPECT_EQ(fs::exists(standin_ / "args"), std::string(c.mode) != "speech") << c.mode;
    EXPECT_TRUE(test::list_dir(out_).empty()) << c.mode;
    expect_no_leftovers();
  }

  // Without the model the job is refused before it exists.
  fs::remove(dir_ / "models/ggml-base.bin");
  std::string refusal;
  run_job("video", {clip}, subtitles("file"), out_, &refusal);
  EXPECT_EQ(refusal, "Invalid options: download the speech model first (it is needed once)");
}

}  // namespace
}  // namespace velk
