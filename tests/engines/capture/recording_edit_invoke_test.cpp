// The recording editor's back end through the command surface: the timeline
// of generated recordings and the "recorder" export job.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "core/json.h"
#include "engines/video/video_fixtures.h"

namespace velk {
namespace {
namespace fs = std::filesystem;
using json = velk::Json;

class RecordingEdit : public test::InvokeJobs {
 protected:
  // A private temporary folder, to see that no work folder stays behind.
  void SetUp() override { fs::create_directories(tmp_); }
  std::string env() const override { return test::private_env(dir_.path()) + "TMPDIR=" + test::shell_quote(tmp_) + " "; }
  fs::path tmp_ = dir_ / "tmp";

  // The answer of recorder_timeline, or its error text in `error`.
  json timeline(const fs::path& video, std::string* error = nullptr) {
    auto r = test::run_invoke({"recorder_timeline", json{{"path", video.string()}}.dump()}, env());
    std::string line = r.out.substr(0, r.out.find('\n'));
    if (r.exit_code != 0) {
      if (error) *error = json::parse(line).get<std::string>();
      else ADD_FAILURE() << r.out << r.err;
      return json::object();
    }
    return json::parse(line);
  }
};

TEST_F(RecordingEdit, TimelineOfARecordingWithAndWithoutSound) {
  const fs::path clip = dir_ / "Recording.mp4";
  test::make_clip(clip, {.seconds = 3, .width = 320, .height = 240}, "-shortest");
  const json t = timeline(clip);
  EXPECT_NEAR(t["duration"].get<double>(), 3.0, 0.1);
  EXPECT_EQ(t["width"], 320);
  EXPECT_EQ(t["height"], 240);
  EXPECT_EQ(t["hasAudio"], true);
  ASSERT_EQ(t["thumbnails"].size(), 24u);
  for (const auto& u : t["thumbnails"]) EXPECT_EQ(u.get<std::string>().rfind("data:image/jpeg;base64,/9j/", 0), 0u);
  ASSERT_EQ(t["peaks"].size(), 600u);
  const auto peaks = t["peaks"].get<std::vector<double>>();
  EXPECT_GT(*std::max_element(peaks.begin(), peaks.end()), 0.05);
  EXPECT_LE(*std::max_element(peaks.begin(), peaks.end()), 1.0);
  // The keys in the order the editor reads them.
  std::vector<std::string> keys;
  for (auto it = t.begin(); it != t.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"duration", "width", "height", "hasAudio", "thumbnails", "peaks"}));

  const fs::path silent = dir_ / "silent.mp4";
  test::make_clip(silent, {.seconds = 1, .sound = false});
  const json s = timeline(silent);
  EXPECT_EQ(s["hasAudio"], false);
  EXPECT_EQ(s["peaks"], json::array());
  EXPECT_FALSE(s["thumbnails"].empty());
}

TEST_F(RecordingEdit, TimelineRefusesWhatItCannotShow) {
  const fs::path song = dir_ / "song.m4a";
  test::make_clip(song, {.seconds = 1, .picture = false});
  test::write_file(dir_ / "junk.mp4", "not a video");
  struct Case {
    fs::path path;
    std::string error;
  };
  const Case cases[] = {
      {song, "Unsupported or damaged file: this file has no video"},
      {dir_ / "gone.mp4", "File not found: " + (dir_ / "gone.mp4").string()},
      {dir_.path(), "Not a file: " + dir_.path().string()},
  };
  for (const auto& c : cases) {
    std::string error;
    timeline(c.path, &error);
    EXPECT_EQ(error, c.error) << c.path;
  }
  std::string error;
  timeline(dir_ / "junk.mp4", &error);
  EXPECT_EQ(error.rfind("Unsupported or damaged file", 0), 0u) << error;
  EXPECT_TRUE(test::list_dir(tmp_).empty());
}

TEST_F(RecordingEdit, ExportsPartsAndCardsUnderAFreeName) {
  const fs::path rec = dir_ / "Recording 1.mkv";
  test::make_clip(rec, {.seconds = 14, .width = 320, .height = 240}, "-shortest");
  const json options = {
      {"segments",
       {{{"start", 0}, {"end", 5}, {"speed", 1}, {"muted", false}},
        {{"start", 8}, {"end", 12}, {"speed", 2}, {"muted", true}}}},
      {"quality", "low"},
      {"intro", {{"text", "Save 100%\nnow"}, {"seconds", 2}}},
  };
  const fs::path first = output_of(run_job("recorder", {rec}, options, out_));
  EXPECT_EQ(first, out_ / "Recording 1 (edited).mp4");
  EXPECT_NEAR(duration(first), 2 + 5 + 2, 0.3);
  EXPECT_EQ(test::probe_value(first, "v:0", "stream=codec_name"), "h264");
  EXPECT_EQ(test::probe_value(first, "a:0", "stream=codec_name"), "aac");
  EXPECT_EQ(test::probe_value(first, "v:0", "stream=width"), "320");
  // The card's text is drawn in white on the dark card; "%" stays text.
  EXPECT_GT(test::brightest_at(first, 1.0), 200);
  EXPECT_LT(test::brightest_at(first, 1.0), 256);

  const fs::path second = output_of(run_job("recorder", {rec}, options, out_));
  EXPECT_EQ(second, out_ / "Recording 1 (edited) (1).mp4");
  EXPECT_EQ(test::list_dir(out_),
            (std::vector<std::string>{"Recording 1 (edited) (1).mp4", "Recording 1 (edited).mp4"}));
  EXPECT_TRUE(test::list_dir(tmp_).empty());
}

TEST_F(RecordingEdit, VariableRateRecordingWithACardHasOneFixedRate) {
  // Frames 30..36 dropped with their times kept: an average of 28.25 fps,
  // like a screen recording that skipped frames.
  const fs::path rec = dir_ / "vfr.mp4";
  test::make_clip(rec, {.seconds = 4, .width = 320, .height = 240},
                  "-vf \"select='not(between(n\\,30\\,36))'\" -fps_mode passthrough -c:v libx264 -pix_fmt yuv420p "
                  "-c:a aac -shortest");
  ASSERT_NE(test::probe_value(rec, "v:0", "stream=avg_frame_rate"), "30/1");
  const json options = {{"segments", {{{"start", 0}, {"end", 3}}}}, {"intro", {{"text", "Hi"}, {"seconds", 1}}}};
  const fs::path out = output_of(run_job("recorder", {rec}, options, out_));
  EXPECT_NEAR(duration(out), 1 + 3, 0.3);
  EXPECT_EQ(test::probe_value(out, "v:0", "stream=r_frame_rate"), "30/1");
  // One frame per 1/30 s, not thousands of duplicates.
  EXPECT_NEAR(std::stoi("0" + test::probe_value(out, "v:0", "stream=nb_frames")), 4 * 30, 3);
}

// Distinct pictures among the frames shown from `from` for one second.
size_t distinct_frames(const fs::path& video, double from) {
  const auto r = test::run_shell(test::shell_quote((test::build_dir() / "ffmpeg").string()) + " -v error -ss " +
                                 std::to_string(from) + " -t 1 -i " + test::shell_quote(video.string()) +
                                 " -map 0:v -f framemd5 -");
  std::istringstream lines(r.out);
  std::vector<std::string> hashes;
  for (std::string line; std::getline(lines, line);)
    if (!line.empty() && line[0] != '#') hashes.push_back(line.substr(line.rfind(',') + 1));
  std::sort(hashes.begin(), hashes.end());
  return size_t(std::unique(hashes.begin(), hashes.end()) - hashes.begin());
}

// A 5 s recording of 160 x 120 with sound: moving pictures above, below a
// grey whose level tells the second of the recording (40 + 30 a second).
// `frames`, when given, selects the frames kept, their times unchanged.
void make_timed_recording(const fs::path& out, const std::string& frames = "") {
  std::string graph = "[1:v]format=yuv420p,geq=lum='40+30*T':cb=128:cr=128[ramp];[0:v][ramp]vstack,format=yuv420p";
  if (!frames.empty()) graph += ",select='" + frames + "'";
  const std::string cmd = test::shell_quote((test::build_dir() / "ffmpeg").string()) +
                          " -hide_banner -v error -y -f lavfi -i testsrc2=size=160x60:rate=30:duration=5"
                          " -f lavfi -i nullsrc=size=160x60:rate=30:duration=5"
                          " -f lavfi -i sine=frequency=440:sample_rate=44100:duration=5 -filter_complex " +
                          test::shell_quote(graph + "[v]") +
                          " -map [v] -map 2:a -fps_mode passthrough -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest " +
                          test::shell_quote(out.string());
  const auto r = test::run_shell(cmd);
  ASSERT_EQ(r.exit_code, 0) << cmd << "\n" << r.err;
}

// The second of the recording that `video` (an export of one) shows at `seconds`.
double recording_second_at(const fs::path& video, double seconds) {
  const auto r = test::run_shell(test::shell_quote((test::build_dir() / "ffmpeg").string()) + " -v error -ss " +
                                 std::to_string(seconds) + " -i " + test::shell_quote(video.string()) +
                                 " -frames:v 1 -vf crop=160:60:0:60 -pix_fmt yuv420p -f rawvideo -");
  if (r.out.size() < 160 * 60) return -1;
  double sum = 0;
  for (size_t i = 0; i < 160 * 60; ++i) sum += uint8_t(r.out[i]);  // the grey plane comes first
  return (sum / (160 * 60) - 40) / 30;
}

TEST_F(RecordingEdit, PictureAndSoundLastTheTimeline) {
  // One recording at a steady 30 fps, and one with frames missing (a screen
  // recording that skipped some, half a second from 2 s on) and times kept.
  const fs::path steady = dir_ / "steady.mp4";
  make_timed_recording(steady);
  const fs::path skipping = dir_ / "skipping.mp4";
  make_timed_recording(skipping, "not(eq(mod(n\\,4)\\,1))*not(between(n\\,60\\,75))");
  ASSERT_NE(test::probe_value(skipping, "v:0", "stream=avg_frame_rate"), "30/1");
  struct Part {
    double start, end, speed = 1;
    bool muted = false;
  };
  const Part sped_muted{2, 3.5, 2, true}, slow{3, 4, 0.5};
  struct Case {
    fs::path recording;
    std::vector<Part> parts;
    bool intro, outro;
  };
  const Case cases[] = {
      // A part from earlier in the recording after a later one.
      {steady, {sped_muted, {0, 1.5}}, true, false},
      {skipping, {sped_muted, {0, 1.5}}, true, false},
      {skipping, {slow, {0.5, 2, 2}}, false, false},
      {steady, {{0, 1}, {2.5, 3.5, 0.5, true}}, false, true},
      {skipping, {slow, sped_muted}, true, true},
      // Past the recording's end: as long as what it holds.
      {steady, {{4, 9}, {0, 1}}, false, false},
  };
  constexpr double frame = 1.0 / 30;
  const json card = {{"text", "Save 100%\nnow"}, {"seconds", 2}};
  for (const auto& c : cases) {
    json options = {{"segments", json::array()}, {"quality", "low"}};
    for (const Part& p : c.parts)
      options["segments"].push_back({{"start", p.start}, {"end", p.end}, {"speed", p.speed}, {"muted", p.muted}});
    if (c.intro) options["intro"] = card;
    if (c.outro) options["outro"] = card;
    const fs::path out = output_of(run_job("recorder", {c.recording}, options, out_));
    const auto what = options.dump() + " " + c.recording.filename().string();
    // Each part shows the recording from its start at its speed, with the
    // sound beside it: sampled 0.6 s of the recording in, past the skipped
    // frames.
    const double intro = c.intro ? 2 : 0;
    double at = intro;
    for (const Part& p : c.parts) {
      const double end = std::min(p.end, 5.0);
      EXPECT_NEAR(recording_second_at(out, at + 0.6 / p.speed), p.start + 0.6, 0.1)
          << what << " part from " << p.start;
      at += (end - p.start) / p.speed;
    }
    const double length = at + (c.outro ? 2 : 0);
    const int frames = std::stoi("0" + test::probe_value(out, "v:0", "stream=nb_frames"));
    EXPECT_NEAR(frames * frame, length, frame) << what;
    EXPECT_NEAR(std::stod("0" + test::probe_value(out, "a:0", "stream=duration")), length, frame) << what;
    // The picture moves up to the end of the parts.
    EXPECT_GT(distinct_frames(out, frames * frame - (c.outro ? 2 : 0) - 1), 10u) << what;
    fs::remove(out);
  }
}

TEST_F(RecordingEdit, ExportFailuresLeaveNothing) {
  const fs::path rec = dir_ / "short.mp4";
  test::make_clip(rec, {.seconds = 2, .sound = false});
  const fs::path song = dir_ / "song.m4a";
  test::make_clip(song, {.seconds = 1, .picture = false});
  // Written to a pipe: the file records no length, so only the export's own
  // output can tell that a part starts past what it holds.
  const fs::path piped = dir_ / "piped.mkv";
  const auto made = test::run_shell((test::build_dir() / "ffmpeg").string() +
                                    " -v error -f lavfi -i testsrc=s=160x120:r=10:d=2 -pix_fmt yuv420p -f matroska - > " +
                                    test::shell_quote(piped.string()));
  ASSERT_EQ(made.exit_code, 0) << made.out << made.err;
  // A silent recording exports without any sound chain.
  const fs::path silent = output_of(run_job("recorder", {rec}, {{"segments", {{{"start", 0.5}, {"end", 1.5}}}}}, out_));
  EXPECT_NEAR(duration(silent), 1.0, 0.2);
  EXPECT_EQ(test::probe_value(silent, "a:0", "stream=codec_name"), "");
  fs::remove(silent);

  struct Case {
    fs::path input;
    json options;
    std::string error;
  };
  const Case cases[] = {
      // Past the end: a part would hold no frame.
      {rec, {{"segments", {{{"start", 0}, {"end", 1}}, {{"start", 2}, {"end", 3}}}}},
       "Invalid options: a timeline part is invalid"},
      {song, {{"segments", {{{"start", 0}, {"end", 1}}}}}, "Unsupported or damaged file: this file has no video"},
      {piped, {{"segments", {{{"start", 5}, {"end", 6}}}}},
       "Unsupported or damaged file: nothing could be read from piped.mkv"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(run_job("recorder", {c.input}, c.options, out_)), c.error);
  std::string refusal;
  run_job("recorder", {rec}, {{"segments", json::array()}}, out_, &refusal);
  EXPECT_EQ(refusal, "Invalid options: keep at least one part of the recording");
  EXPECT_TRUE(test::list_dir(out_).empty());
  EXPECT_TRUE(test::list_dir(tmp_).empty());
}

}  // namespace
}  // namespace velk
