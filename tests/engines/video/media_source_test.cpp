// Media inputs that are not what they declare: a file cut short converts
// "done" at the length ffmpeg can read, and one written while a job reads it
// gives a mix of both. Either fails, naming the file, and leaves nothing.
#include <gtest/gtest.h>

#include <regex>

#include "core/json.h"
#include "engines/media/declared_length.h"
#include "engines/media/gif_frames.h"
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
  // FLV keeps its length in its metadata alone, AVI in its main header and
  // WAV in its data chunk's size: ffprobe reports the cut AVI and WAV at
  // the length that is there.
  const fs::path mp4 = dir_ / "clip.mp4", mkv = dir_ / "clip.mkv", mp3 = dir_ / "clip.mp3", flv = dir_ / "clip.flv",
                 avi = dir_ / "clip.avi", wav = dir_ / "clip.wav";
  test::make_clip(mp4, {.seconds = 6}, "-movflags +faststart");
  test::make_clip(mkv, {.seconds = 6});
  test::make_clip(mp3, {.seconds = 6, .picture = false});
  test::make_clip(flv, {.seconds = 6, .fps = 10}, "-shortest");
  test::make_clip(avi, {.seconds = 6, .fps = 10}, "-shortest");
  test::make_clip(wav, {.seconds = 6, .picture = false});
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
      {cut_copy(flv), {{"format", "mp4"}}, false},
      {cut_copy(flv), {{"format", "mp3"}}, false},
      {cut_copy(flv), quality, true},
      {cut_copy(flv), {{"format", "mkv"}, {"trim", {{"start", 1}, {"end", 5}}}}, false},
      {cut_copy(avi), {{"format", "mp4"}}, false},
      {cut_copy(wav), {{"format", "mp3"}}, false},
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

// A start past what a file holds makes ffmpeg write a file of no streams
// and exit 0: the file declares none (Matroska written to a pipe), or a
// longer one (a download stopped half way), which its own marks tell first.
TEST_F(MediaInputs, ATrimPastWhatTheFileHoldsIsRefused) {
  const fs::path flv = dir_ / "clip.flv", piped = dir_ / "piped.mkv";
  test::make_clip(flv, {.seconds = 20, .fps = 10}, "-shortest");
  const auto made = test::run_shell(test::shell_quote((test::build_dir() / "ffmpeg").string()) +
                                    " -v error -f lavfi -i testsrc2=size=160x120:rate=10:duration=10 -f matroska - > " +
                                    test::shell_quote(piped.string()));
  ASSERT_EQ(made.exit_code, 0) << made.err;
  ASSERT_EQ(test::probe_value(piped, "", "format=duration"), "N/A");
  struct Case {
    fs::path input;
    json options;
    const char* said;
  };
  // The FLV cut in half ends inside a tag: it is refused as cut, whatever
  // the trim, and says how much of it there is.
  const char* past = "Invalid options: trim start is past the end of this file";
  const char* cut = "Unsupported or damaged file: cut.flv ends after 0:[01][0-9] of its 0:20";
  const Case cases[] = {
      {cut_copy(flv), {{"format", "mp4"}, {"trim", {{"start", 12}}}}, cut},
      {cut_copy(flv), {{"format", "mp3"}, {"trim", {{"start", 12}, {"end", 18}}}}, cut},
      {piped, {{"format", "mp4"}, {"trim", {{"start", 15}}}}, past},
      {piped, {{"format", "gif"}, {"trim", {{"start", 15}}}}, past},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input.filename().string() + " " + c.options.dump());
    auto r = run(c.input, c.options, false);
    ASSERT_FALSE(r) << "done: " << (r ? r->front().string() : "");
    EXPECT_TRUE(std::regex_match(r.error().text(), std::regex(c.said))) << r.error().text();
    EXPECT_TRUE(test::list_dir(out_).empty());
  }
}

// A GIF's last frame is shown for its own delay: ffmpeg's pass through the
// file ends where that frame starts, seconds before the GIF's end.
TEST_F(MediaInputs, AWholeGifHeldAtItsEndIsReadInFull) {
  const fs::path gif = dir_ / "hold_end.gif";
  test::write_gif(gif, {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 200});
  ASSERT_EQ(test::probe_value(gif, "", "format=duration"), "3.000000");
  struct Case {
    json options;
    bool compress;
  };
  const Case cases[] = {
      {{{"format", "mp4"}}, false},
      {{{"format", "webm"}}, false},
      {{{"mode", {{"kind", "quality"}, {"level", "medium"}}}}, true},
      {{{"mode", {{"kind", "target"}, {"mb", 1}}}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options.dump());
    auto r = run(gif, c.options, c.compress);
    ASSERT_TRUE(r) << r.error().text();
    fs::remove(r->front());
  }
}

// A GIF made from a GIF shows what the source shows: every frame, each for
// its own delay, as often as the source plays (identical frames here never
// neighbour, so none may merge).
TEST_F(MediaInputs, AGifFromAGifKeepsItsFramesDelaysAndLoop) {
  struct Case {
    std::vector<int> delays;
    std::optional<int> loops;
    int loop;  // as read back
  };
  std::vector<int> moving(20, 5);
  moving.push_back(30);
  const Case cases[] = {
      {{10, 20, 30, 40}, 2, 2},
      {moving, 0, 0},
      {{50, 7, 200}, std::nullopt, -1},  // no loop extension: played once
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.delays));
    const fs::path gif = dir_ / "anim.gif";
    test::write_gif(gif, c.delays, c.loops);
    auto r = run(gif, {{"format", "gif"}}, false);
    ASSERT_TRUE(r) << r.error().text();
    const auto frames = read_gif_frames(test::read_file(r->front()));
    ASSERT_TRUE(frames);
    EXPECT_EQ(std::vector<int>(frames->delays.begin(), frames->delays.end()), c.delays);
    EXPECT_EQ(frames->loop, c.loop);
    fs::remove(r->front());
  }
}

// An animation lasts to the end of its last frame's hold: a GIF whose last
// frame is shown 5 s of its 6, an APNG of 3 s and one of a single 1 s
// frame. Every output keeps that length, a trim inside the hold included.
TEST_F(MediaInputs, AnAnimationKeepsItsLengthInEveryOutput) {
  const fs::path gif = dir_ / "hold.gif", apng = dir_ / "steps.png", still = dir_ / "still.png";
  test::write_gif(gif, {25, 25, 25, 25, 500});
  test::write_apng(apng, {{1, 2}, {1, 1}, {1, 2}, {1, 1}}, 0);
  test::write_apng(still, {{1, 1}}, 1);
  const json quality = {{"mode", {{"kind", "quality"}, {"level", "medium"}}}};
  struct Case {
    fs::path input;
    json options;
    bool compress;
    double seconds;
  };
  const Case cases[] = {
      {gif, {{"format", "mp4"}}, false, 6},
      {gif, {{"format", "webm"}}, false, 6},
      {gif, {{"format", "mov"}, {"resolution", "720"}}, false, 6},
      {gif, quality, true, 6},
      {gif, {{"format", "mp4"}, {"trim", {{"start", 0.5}, {"end", 4}}}}, false, 3.5},
      {gif, {{"format", "mkv"}, {"trim", {{"start", 2}}}}, false, 4},
      {gif, {{"format", "gif"}, {"trim", {{"start", 0.5}, {"end", 4}}}}, false, 3.5},
      {apng, {{"format", "mp4"}}, false, 3},
      {apng, {{"format", "avi"}}, false, 3},
      {still, {{"format", "mp4"}}, false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input.filename().string() + " " + c.options.dump());
    auto r = run(c.input, c.options, c.compress);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_NEAR(std::stod(test::probe_value(r->front(), "", "format=duration")), c.seconds, 0.15);
    fs::remove(r->front());
  }
  // Joined after a GIF, a video keeps its own rate, and both their lengths.
  const fs::path clip = dir_ / "clip.mp4";
  test::make_clip(clip, {.seconds = 2, .width = 320, .height = 240, .fps = 30, .sound = false});
  auto joined = run(std::vector<fs::path>{gif, clip}, {{"format", "mp4"}, {"merge", true}}, false);
  ASSERT_TRUE(joined) << joined.error().text();
  EXPECT_EQ(test::probe_value(joined->front(), "v:0", "stream=avg_frame_rate"), "30/1");
  EXPECT_NEAR(std::stod(test::probe_value(joined->front(), "", "format=duration")), 8, 0.15);
}

// A GIF made from an APNG or an AVIF sequence shows its frames as they are
// stored, each for its own delay, as often as the source plays.
// Box `type` directly within [from, to) of `b`: where its header starts.
size_t box_at(const std::string& b, size_t from, size_t to, std::string_view type) {
  const auto be32 = [&](size_t at) { return size_t(uint8_t(b[at])) << 24 | size_t(uint8_t(b[at + 1])) << 16 |
                                            size_t(uint8_t(b[at + 2])) << 8 | uint8_t(b[at + 3]); };
  for (size_t at = from; at + 8 <= to; at += be32(at))
    if (std::string_view(b).substr(at + 4, 4) == type) return at;
  ADD_FAILURE() << "no " << type;
  return to;
}
void put_be32(std::string& b, size_t at, uint64_t v) {
  for (size_t i = 0; i < 4; ++i) b[at + i] = char(uint8_t(v >> (24 - 8 * i)));
}
uint32_t get_be32(const std::string& b, size_t at) {
  return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 | uint32_t(uint8_t(b[at + 2])) << 8 |
         uint8_t(b[at + 3]);
}

// ffmpeg's AVIF sequence, which records no edit list, given one that plays
// its picture track `plays` times (0: for ever), as other writers record
// it. The edit list takes the place of the track's data reference box,
// which its reader does without and which is as long: nothing after moves.
std::string avif_playing(std::string b, int plays) {
  const size_t moov = box_at(b, 0, b.size(), "moov"), moov_end = moov + get_be32(b, moov);
  const size_t mvhd = box_at(b, moov + 8, moov_end, "mvhd");
  const size_t trak = box_at(b, moov + 8, moov_end, "trak"), trak_end = trak + get_be32(b, trak);
  const size_t tkhd = box_at(b, trak + 8, trak_end, "tkhd");
  const size_t mdia = box_at(b, trak + 8, trak_end, "mdia"), mdia_end = mdia + get_be32(b, mdia);
  const size_t mdhd = box_at(b, mdia + 8, mdia_end, "mdhd");
  const size_t minf = box_at(b, mdia + 8, mdia_end, "minf");
  const size_t dinf = box_at(b, minf + 8, minf + get_be32(b, minf), "dinf");
  EXPECT_EQ(get_be32(b, dinf), 36u);
  EXPECT_EQ(b[mvhd + 8], 0);  // version 0 boxes: 32-bit times
  EXPECT_EQ(b[tkhd + 8], 0);
  EXPECT_EQ(b[mdhd + 8], 0);
  // One play in the movie's time scale.
  const uint64_t play = uint64_t(get_be32(b, mdhd + 24)) * get_be32(b, mvhd + 20) / get_be32(b, mdhd + 20);
  put_be32(b, tkhd + 28, plays == 0 ? 0xFFFFFFFF : play * uint64_t(plays));
  std::string edts(36, '\0');
  put_be32(edts, 0, 36);
  edts.replace(4, 4, "edts");
  put_be32(edts, 8, 28);
  edts.replace(12, 4, "elst");
  edts[19] = plays == 1 ? 0 : 1;  // repeated
  put_be32(edts, 20, 1);          // one edit
  put_be32(edts, 24, play);
  put_be32(edts, 32, 0x00010000);  // at the normal rate
  put_be32(b, mdia, get_be32(b, mdia) - 36);
  put_be32(b, minf, get_be32(b, minf) - 36);
  b.erase(dinf, 36);
  b.insert(tkhd + get_be32(b, tkhd), edts);
  return b;
}

TEST_F(MediaInputs, AGifFromAnAnimationKeepsItsFramesDelaysAndPlays) {
  struct Case {
    std::vector<std::pair<int, int>> delays;
    int plays;
    std::vector<int> hundredths;
    int loop;
  };
  const Case cases[] = {
      {{{1, 2}, {1, 1}, {1, 2}, {1, 1}}, 1, {50, 100, 50, 100}, -1},  // plays once: no loop extension
      {{{50, 100}, {100, 100}, {7, 100}}, 0, {50, 100, 7}, 0},
      {{{1, 10}, {3, 10}}, 3, {10, 30}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plays);
    const fs::path apng = dir_ / "anim.png";
    test::write_apng(apng, c.delays, c.plays);
    auto r = run(apng, {{"format", "gif"}}, false);
    ASSERT_TRUE(r) << r.error().text();
    const auto frames = read_gif_frames(test::read_file(r->front()));
    ASSERT_TRUE(frames);
    EXPECT_EQ(std::vector<int>(frames->delays.begin(), frames->delays.end()), c.hundredths);
    EXPECT_EQ(frames->loop, c.loop);
    fs::remove(r->front());
  }
  // An AVIF sequence of five frames, made from a GIF: its samples' lengths
  // as the file stores them (ffmpeg's muxer chooses the last one's).
  const fs::path gif = dir_ / "five.gif", avifs = dir_ / "five.avif";
  test::write_gif(gif, {20, 40, 20, 40, 100});
  const std::string ffmpeg = test::shell_quote((test::build_dir() / "ffmpeg").string());
  const auto made = test::run_shell(ffmpeg + " -v error -y -i " + test::shell_quote(gif.string()) +
                                    " -c:v libaom-av1 -cpu-used 8 -fps_mode passthrough -f avif " +
                                    test::shell_quote(avifs.string()));
  ASSERT_EQ(made.exit_code, 0) << made.err;
  std::vector<int> stored;
  std::istringstream samples(test::run_shell(test::shell_quote((test::build_dir() / "ffprobe").string()) +
                                             " -v error -show_entries packet=duration_time -of csv=p=0 " +
                                             test::shell_quote(avifs.string()))
                                 .out);
  for (std::string line; std::getline(samples, line);) stored.push_back(int(std::lround(std::stod(line) * 100)));
  ASSERT_EQ(stored.size(), 5u);
  auto r = run(avifs, {{"format", "gif"}}, false);
  ASSERT_TRUE(r) << r.error().text();
  const auto frames = read_gif_frames(test::read_file(r->front()));
  ASSERT_TRUE(frames);
  EXPECT_EQ(std::vector<int>(frames->delays.begin(), frames->delays.end()), stored);
  EXPECT_EQ(frames->loop, 0);  // it records no plays: for ever
  fs::remove(r->front());

  // Its edit list says how often it plays.
  const std::pair<int, int> plays[] = {{1, -1}, {3, 2}, {0, 0}};
  for (const auto& [times, loop] : plays) {
    SCOPED_TRACE(times);
    const fs::path edited = dir_ / "plays.avif";
    test::write_file(edited, avif_playing(test::read_file(avifs), times));
    auto g = run(edited, {{"format", "gif"}}, false);
    ASSERT_TRUE(g) << g.error().text();
    const auto kept = read_gif_frames(test::read_file(g->front()));
    ASSERT_TRUE(kept);
    EXPECT_EQ(std::vector<int>(kept->delays.begin(), kept->delays.end()), stored);
    EXPECT_EQ(kept->loop, loop);
    fs::remove(g->front());
  }
}

// Formats whose end says whether they are whole, cut part way: Ogg without
// its end-of-stream page, ASF short of the size and length its header
// declares, a GIF without its trailer, an APNG without IEND, an MXF without
// the footer its header points to, packets and frames cut part way.
TEST_F(MediaInputs, AnInputCutShortByItsOwnMarksIsRefused) {
  const std::string av = " -f lavfi -i testsrc2=size=96x64:rate=10:duration=6 -f lavfi -i sine=frequency=440:duration=6 ";
  const std::string a = " -f lavfi -i sine=frequency=440:duration=6 ";
  struct Case {
    const char* name;
    std::string args;
    const char* format;
  };
  const Case cases[] = {
      {"clip.ogg", a + "-c:a libvorbis", "mp3"},
      {"clip.opus", a + "-c:a libopus", "mp3"},
      {"clip.ogv", av + "-c:v libtheora -c:a libvorbis", "mp4"},
      {"clip.wmv", av + "-c:v wmv2 -c:a wmav2", "mp4"},
      {"clip.wma", a + "-c:a wmav2", "mp3"},
      {"clip.mxf",
       " -f lavfi -i testsrc2=size=96x64:rate=25:duration=6 -f lavfi -i sine=frequency=440:duration=6 -c:v mpeg2video "
       "-c:a pcm_s16le -ar 48000",
       "mp4"},
      {"clip.ts", av + "-c:v libx264 -c:a aac", "mp4"},
      {"clip.aac", a + "-c:a aac", "wav"},
      {"clip.mp3", a + "-c:a libmp3lame -write_xing 0", "wav"},
      {"clip.wav", a, "mp3"},
      {"clip.aiff", a, "mp3"},
      {"clip.flac", a + "-c:a flac", "mp3"},
      {"clip.avi", av + "-c:v mpeg4 -c:a libmp3lame", "mp4"},
      {"clip.flv", av + "-c:v flv -c:a libmp3lame -ar 44100", "mp4"},
  };
  std::vector<fs::path> inputs;
  for (const auto& c : cases) {
    const fs::path whole = dir_ / c.name;
    const auto made = test::run_shell(test::shell_quote((test::build_dir() / "ffmpeg").string()) + " -v error -y" +
                                      c.args + " " + test::shell_quote(whole.string()));
    ASSERT_EQ(made.exit_code, 0) << made.err;
    inputs.push_back(whole);
  }
  const fs::path gif = dir_ / "anim.gif", apng = dir_ / "anim.png";
  test::write_gif(gif, std::vector<int>(42, 10));
  test::write_apng(apng, std::vector<std::pair<int, int>>(30, {1, 5}), 0);
  inputs.push_back(gif);
  inputs.push_back(apng);
  // The length its header still declares, where it does; else what is left.
  const std::string said = "(ends after 0:0[0-5] of its 0:0[46]|is cut off after 0:0[0-5])";
  for (size_t i = 0; i < inputs.size(); ++i) {
    const fs::path& whole = inputs[i];
    const std::string format = i < std::size(cases) ? cases[i].format : "mp4";
    const std::string bytes = test::read_file(whole);
    for (size_t tenths : {5, 9}) {
      SCOPED_TRACE(whole.filename().string() + " cut at " + std::to_string(tenths * 10) + "%");
      const fs::path cut = dir_ / ("cut" + whole.extension().string());
      test::write_file(cut, bytes.substr(0, bytes.size() * tenths / 10 + 5));
      auto r = run(cut, {{"format", format}}, false);
      ASSERT_FALSE(r) << "done: " << (r ? r->front().string() : "");
      EXPECT_TRUE(std::regex_match(r.error().text(), std::regex("Unsupported or damaged file: cut\\" +
                                                               whole.extension().string() + " " + said)))
          << r.error().text();
      EXPECT_TRUE(test::list_dir(out_).empty());
    }
    // Whole, the same file converts.
    auto r = run(whole, {{"format", format}}, false);
    ASSERT_TRUE(r) << whole.filename() << ": " << r.error().text();
    fs::remove(r->front());
  }
}

// Sound decoded to WAV or FLAC takes the room its length fills, which for
// silence or a steady tone is a thousand times its FLAC or more: the run may
// write that much, beyond what its input's bytes allow, and no more. (The
// least output limit is set low so that an hour at 8 kHz reaches past it.)
TEST_F(MediaInputs, ASoundDecodedWholeMayFillWhatItsLengthTakesAndNoMore) {
  test::EnvScope limit({{"VELK_ENGINE_OUTPUT_MB", std::string("8")}});
  const fs::path hour = dir_ / "hour.flac";
  const auto made = test::run_shell(test::shell_quote((test::build_dir() / "ffmpeg").string()) +
                                    " -v error -f lavfi -i anullsrc=r=8000:cl=mono -t 3600 -c:a flac " +
                                    test::shell_quote(hour.string()));
  ASSERT_EQ(made.exit_code, 0) << made.err;
  ASSERT_LT(fs::file_size(hour), uint64_t(1) << 20);
  {
    auto r = run(hour, {{"format", "wav"}}, false);
    ASSERT_TRUE(r) << r.error().text();
    const auto info = ffprobe_media(r->front());
    ASSERT_TRUE(info && info->duration) << (info ? "no length" : info.error().text());
    EXPECT_NEAR(*info->duration, 3600, 0.05);
    EXPECT_GE(fs::file_size(r->front()), uint64_t(3600) * 8000 * 2);
    fs::remove(r->front());
  }

  // STREAMINFO's count of samples, and with it the length ffmpeg reports,
  // made half an hour: the hour it holds is stopped at what half an hour fills.
  std::string bytes = test::read_file(hour);
  ASSERT_EQ(bytes.substr(0, 4), "fLaC");
  const uint64_t half = 1800 * 8000;
  for (size_t i = 0; i < 4; ++i) bytes[25 - i] = char(uint8_t(half >> (8 * i)));
  bytes[21] = char((uint8_t(bytes[21]) & 0xF0) | uint8_t(half >> 32));
  const fs::path declared = dir_ / "declared.flac";
  test::write_file(declared, bytes);
  const auto said = ffprobe_media(declared);
  ASSERT_TRUE(said && said->duration);
  ASSERT_NEAR(*said->duration, 1800, 1);
  auto r = run(declared, {{"format", "wav"}}, false);
  ASSERT_FALSE(r) << "done: " << r->front();
  EXPECT_TRUE(std::regex_search(r.error().text(), std::regex("grew past 3[0-9] MB and was stopped")))
      << r.error().text();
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
  info.duration = 30;  // its segment does: the stream lasts that long
  EXPECT_EQ(expected_output(info, 0, std::nullopt, true, true), 30);
  EXPECT_EQ(expected_output(info, 2, 15, false, true), 13);
}

TEST(MediaSource, RiffHeadersDeclareTheirLength) {
  const auto le32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
  // 16-bit stereo at 44.1 kHz: 176400 bytes a second, 20 s of data declared.
  const std::string fmt = "fmt " + le32(16) + std::string("\1\0\2\0", 4) + le32(44100) + le32(176400) +
                          std::string("\4\0\x10\0", 4);
  const std::string wav = "RIFF" + le32(0) + "WAVE" + fmt + "LIST" + le32(3) + "abc" + std::string(1, '\0') + "data" +
                          le32(176400 * 20);
  EXPECT_EQ(riff_declared_seconds(wav), 20.0);
  EXPECT_EQ(riff_declared_seconds("RIFF" + le32(0) + "WAVE" + fmt + "data" + le32(0xFFFFFFFF)), std::nullopt);
  const std::string avih = "avih" + le32(56) + le32(40000) + le32(0) + le32(0) + le32(0) + le32(250);
  EXPECT_EQ(riff_declared_seconds("RIFF" + le32(0) + "AVI LIST" + le32(200) + "hdrl" + avih), 10.0);
  EXPECT_EQ(riff_declared_seconds("RIFF" + le32(0) + "WEBPVP8 "), std::nullopt);
}

}  // namespace
}  // namespace velk
