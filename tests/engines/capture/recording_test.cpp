// The recorder's pure parts: option checks, segment and join command lines,
// the WAV file, the sound clock and the rescue of a failed recording's parts.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "engines/capture/record_options.h"
#include "engines/capture/recording_join.h"
#include "engines/capture/recording_timer.h"
#include "engines/capture/segment_args.h"
#include "engines/capture/sound_writer.h"
#include "engines/capture/wav_writer.h"
#include "support/test_support.h"

namespace velk {
namespace {
namespace fs = std::filesystem;
using json = velk::Json;
using namespace std::chrono_literals;

// Each row is a name, options, and the expected sentence. A bad rate is reported before a blank
// window title. A region needs at least 16x16. A screen may start at a negative x. A camera name
// may take 200 bytes but no more, and a quote, a line feed or a blank name is refused.
TEST(RecordOptions, ChecksRunInOrder) {
  const std::string cam200(200, 'c'), cam201(201, 'c');
  struct Case {
    const char* name;
    json options;
    std::string error;  // empty: passes
  } cases[] = {
      {"fps first", {{"source", {{"kind", "window"}, {"title", "   "}}}, {"fps", 25}},
       "Invalid options: frame rate must be 30 or 60"},
      {"blank title", {{"source", {{"kind", "window"}, {"title", "   "}}}}, "Invalid options: choose a window"},
      {"16 x 15", {{"source", {{"kind", "region"}, {"x", 0}, {"y", 0}, {"width", 16}, {"height", 15}}}},
       "Invalid options: the recording area is too small"},
      {"16 x 16", {{"source", {{"kind", "region"}, {"x", 0}, {"y", 0}, {"width", 16}, {"height", 16}}}}, ""},
      {"60 fps screen", {{"source", {{"kind", "screen"}, {"x", -1920}, {"y", 0}, {"width", 1920}, {"height", 1080}}},
                         {"fps", 60}}, ""},
      {"camera of 200 bytes", {{"source", {{"kind", "window"}, {"title", "a"}}}, {"camera", cam200}}, ""},
      {"camera of 201 bytes", {{"source", {{"kind", "window"}, {"title", "a"}}}, {"camera", cam201}},
       "Invalid options: choose a camera from the list"},
      {"camera with a quote", {{"source", {{"kind", "window"}, {"title", "a"}}}, {"camera", "Cam \"HD\""}},
       "Invalid options: choose a camera from the list"},
      {"camera with a line feed", {{"source", {{"kind", "window"}, {"title", "a"}}}, {"camera", "Cam\nHD"}},
       "Invalid options: choose a camera from the list"},
      {"blank camera", {{"source", {{"kind", "window"}, {"title", "a"}}}, {"camera", "  "}},
       "Invalid options: choose a camera from the list"},
  };
  for (const auto& c : cases) {
    auto r = parse_record_options(c.options);
    if (c.error.empty()) {
      EXPECT_TRUE(r) << c.name << ": " << (r ? "" : r.error().text());
    } else {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error().text(), c.error) << c.name;
    }
  }
  // Decoding: defaults, the array form, and what does not decode.
  auto d = parse_record_options(json{{"source", {{"kind", "screen"}, {"x", 0}, {"y", 0}, {"width", 640}, {"height", 480}}}});
  ASSERT_TRUE(d);
  EXPECT_EQ(d->fps, 30u);
  EXPECT_TRUE(d->cursor);
  EXPECT_FALSE(d->cursor_ring || d->system_audio || d->mic || d->camera);
  // The array form sets fields by position: "Mic" lands in mic and the true after it in
  // system_audio.
  auto arr = parse_record_options(json::parse(R"([{"kind":"window","title":"T"},60,false,false,"Mic",true,null])"));
  ASSERT_TRUE(arr);
  EXPECT_EQ(std::get<WindowSource>(arr->source).title, "T");
  EXPECT_EQ(arr->mic, "Mic");
  EXPECT_TRUE(arr->system_audio);
  // A missing source, an unknown kind, and a region without its sizes all fail with an error under
  // the common prefix.
  for (const char* bad : {R"({"fps":30})", R"({"source":{"kind":"monitor"}})", R"({"source":{"kind":"region","x":0}})"}) {
    auto r = parse_record_options(json::parse(bad));
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().text().rfind("Invalid options: ", 0), 0u) << r.error().text();
  }
}

// A region grab with the default 30 fps and cursor. The 1365x767 area is grabbed as 1364x766, the
// even size below, and -0 is written as 0. The scale filter evens the size again. The default
// encoder is libx264 veryfast at 10000k.
TEST(SegmentArgs, CommandLines) {
  SegmentSpec s;
  s.grab = {":7", ScreenArea{10, -0, 1365, 767}, 0};
  s.output = "/w/seg001.mkv";
  EXPECT_EQ(segment_args(s),
            (std::vector<std::string>{"-hide_banner", "-y", "-f", "x11grab", "-framerate", "30", "-draw_mouse", "1",
                                      "-grab_x", "10", "-grab_y", "0", "-video_size", "1364x766", "-i", ":7", "-vf",
                                      "scale=trunc(iw/2)*2:trunc(ih/2)*2", "-c:v", "libx264", "-pix_fmt", "yuv420p",
                                      "-preset", "veryfast", "-b:v", "10000k", "-f", "matroska", "-progress", "pipe:1",
                                      "-nostats", "/w/seg001.mkv"}));
  // A window at 60 fps with a camera and a hardware encoder.
  s.grab = {":0", std::nullopt, 0x2a00007};
  // The camera is a second v4l2 input, scaled to 240 high and overlaid 24 pixels from the
  // bottom-right corner. The overlay ends with the shorter input. QSV takes nv12, and 60 fps gets
  // 16000k.
  s.fps = 60, s.cursor = false, s.camera = fs::path("/dev/video2"), s.encoder = H264Encoder::Qsv;
  EXPECT_EQ(segment_args(s),
            (std::vector<std::string>{"-hide_banner", "-y", "-f", "x11grab", "-framerate", "60", "-draw_mouse", "0",
                                      "-window_id", "44040199", "-i", ":0", "-f", "v4l2", "-i", "/dev/video2",
                                      "-filter_complex",
                                      "[0:v]scale=trunc(iw/2)*2:trunc(ih/2)*2[scr];[1:v]scale=-2:240,format=yuv420p[cam];"
                                      "[scr][cam]overlay=W-w-24:H-h-24:shortest=1[v]",
                                      "-map", "[v]", "-c:v", "h264_qsv", "-pix_fmt", "nv12", "-b:v", "16000k", "-f",
                                      "matroska", "-progress", "pipe:1", "-nostats", "/w/seg001.mkv"}));
  // The overlay height follows the grabbed area: 96 for 400x300, 270 for 1920x1080, and 240 when
  // there is no area.
  EXPECT_EQ(camera_height(ScreenArea{0, 0, 400, 300}), 96u);
  EXPECT_EQ(camera_height(ScreenArea{0, 0, 1920, 1080}), 270u);
  EXPECT_EQ(camera_height(std::nullopt), 240u);

  // Numbers are padded to three digits, and wider numbers are kept whole.
  EXPECT_EQ(segment_file_name(1), "seg001.mkv");
  EXPECT_EQ(segment_file_name(1000), "seg1000.mkv");
  // Only a frame= line with a number gives a frame, and a space before the number is allowed.
  EXPECT_EQ(progress_frame("frame=0"), 0u);
  EXPECT_EQ(progress_frame("frame= 1"), 1u);
  EXPECT_FALSE(progress_frame("fps=30.0"));
  EXPECT_FALSE(progress_frame("frame="));
  EXPECT_FALSE(progress_frame("frame=N/A"));
}

// fit_to_screen moves and caps an area so it lies on a 1920x1080 screen. A 16x16 area at 1910,1070
// would reach 1926,1086, so it moves to 1904,1064. A negative origin goes to 0, and an oversize
// area shrinks to the screen.
TEST(SegmentArgs, GrabAreasStayInsideTheScreen) {
  struct Case {
    ScreenArea in, out;
  } cases[] = {
      {{1910, 1070, 16, 16}, {1904, 1064, 16, 16}},  // the 16-pixel minimum at the corner
      {{0, 0, 1920, 1080}, {0, 0, 1920, 1080}},
      {{-10, 5, 4000, 2000}, {0, 0, 1920, 1080}},   // capped to the screen
      {{100, 200, 300, 100}, {100, 200, 300, 100}},
  };
  for (const auto& c : cases) {
    const ScreenArea f = fit_to_screen(c.in, 1920, 1080);
    EXPECT_EQ(std::tie(f.x, f.y, f.width, f.height), std::tie(c.out.x, c.out.y, c.out.width, c.out.height))
        << c.in.x << "," << c.in.y;
  }
}

// The segment list is read with the concat demuxer and -safe 0. With no sound file the video is
// copied and sound is dropped. One sound file is mapped and encoded as AAC 192k, with -shortest.
// Two are mixed with amix, duration=longest and normalize=0.
TEST(RecordingJoin, CommandsForZeroOneAndTwoSoundFiles) {
  const std::vector<std::string> head{"-hide_banner", "-nostdin", "-y", "-f", "concat", "-safe", "0", "-protocol_whitelist", "file", "-i", "/w/segments.txt"};
  const auto with = [&](std::vector<std::string> rest) {
    auto v = head;
    v.insert(v.end(), rest.begin(), rest.end());
    return v;
  };
  EXPECT_EQ(join_segments_command("/w/segments.txt", {}, "/o/t.part"),
            with({"-map", "0:v:0", "-an", "-c:v", "copy", "-movflags", "+faststart", "-f", "mp4", "/o/t.part"}));
  EXPECT_EQ(join_segments_command("/w/segments.txt", {"/w/mic.wav"}, "/o/t.part"),
            with({"-protocol_whitelist", "file", "-i", "/w/mic.wav", "-map", "0:v:0", "-map", "1:a:0", "-c:v", "copy", "-c:a", "aac", "-b:a", "192k",
                  "-shortest", "-movflags", "+faststart", "-f", "mp4", "/o/t.part"}));
  EXPECT_EQ(join_segments_command("/w/segments.txt", {"/w/mic.wav", "/w/system.wav"}, "/o/t.part"),
            with({"-protocol_whitelist", "file", "-i", "/w/mic.wav", "-protocol_whitelist", "file", "-i", "/w/system.wav", "-map", "0:v:0", "-filter_complex",
                  "[1:a][2:a]amix=inputs=2:duration=longest:normalize=0[a]", "-map", "[a]", "-c:v", "copy", "-c:a",
                  "aac", "-b:a", "192k", "-shortest", "-movflags", "+faststart", "-f", "mp4", "/o/t.part"}));

  // A single quote inside the quoted path is written as '\'' and backslashes become slashes. Each
  // entry ends its line.
  EXPECT_EQ(concat_list_path("/tmp/it's/seg001.mkv"), "file '/tmp/it'\\''s/seg001.mkv'\n");
  EXPECT_EQ(concat_list_path("C:\\Temp\\w\\seg001.mkv"), "file 'C:/Temp/w/seg001.mkv'\n");
}

// Reads a whole file as bytes.
std::string bytes_of(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}
// These readers copy a field from a byte offset in the host's byte order.
uint32_t u32(const std::string& b, size_t at) {
  uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
uint16_t u16(const std::string& b, size_t at) {
  uint16_t v;
  std::memcpy(&v, b.data() + at, 2);
  return v;
}
uint64_t u64(const std::string& b, size_t at) {
  uint64_t v;
  std::memcpy(&v, b.data() + at, 8);
  return v;
}

// Ten seconds of 48 kHz stereo is 960000 float samples, or 3840000 bytes. The 104-byte header
// holds the RIFF head, a 28-byte JUNK chunk, a 40-byte extensible fmt chunk and the data head. The
// JUNK chunk is the room a ds64 chunk needs if the file must become RF64. The byte rate is 48000 ×
// 2 × 4 and the block is 2 × 4 bytes.
TEST(WavWriter, HeaderOfStereo48kAndRf64PastTheLimit) {
  test::TempDir dir;
  {
    auto w = WavWriter::create(dir / "a.wav", 2, 48000);
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->write_silence(480000 * 2));  // 10 s
    ASSERT_TRUE(w->finish());
  }
  const std::string b = bytes_of(dir / "a.wav");
  ASSERT_EQ(b.size(), 104u + 3840000u);
  EXPECT_EQ(b.substr(0, 4), "RIFF");
  EXPECT_EQ(u32(b, 4), b.size() - 8);
  EXPECT_EQ(b.substr(8, 8), "WAVEJUNK");
  EXPECT_EQ(u32(b, 16), 28u);
  EXPECT_EQ(b.substr(48, 4), "fmt ");
  EXPECT_EQ(u32(b, 52), 40u);
  EXPECT_EQ(u16(b, 56), 0xFFFE);
  EXPECT_EQ(u16(b, 58), 2);
  EXPECT_EQ(u32(b, 60), 48000u);
  EXPECT_EQ(u32(b, 64), 384000u);  // byte rate
  EXPECT_EQ(u16(b, 68), 8);        // block align
  EXPECT_EQ(u16(b, 70), 32);
  EXPECT_EQ(u16(b, 72), 22);
  EXPECT_EQ(u32(b, 76), 3u);       // channel mask
  EXPECT_EQ(b.substr(80, 2), std::string("\x03\x00", 2));  // IEEE float
  EXPECT_EQ(b.substr(96, 4), "data");
  EXPECT_EQ(u32(b, 100), 3840000u);

  // The 32-bit limit lowered: the same file is finished as RF64.
  {
    // 100 writes of 4 samples make 1600 bytes, past the lowered limit of 1000, so finish turns the
    // file into RF64. Both 32-bit sizes become 0xFFFFFFFF, and JUNK becomes ds64 with the 64-bit
    // file size, data size and frame count (400 samples over 2 channels = 200).
    auto w = WavWriter::create(dir / "big.wav", 2, 48000, /*riff_limit=*/1000);
    ASSERT_TRUE(w);
    const float s[4] = {0.5f, -0.5f, 0.25f, -0.25f};
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(w->write(s, 4));
    ASSERT_TRUE(w->finish());
  }
  const std::string r = bytes_of(dir / "big.wav");
  ASSERT_EQ(r.size(), 104u + 1600u);
  EXPECT_EQ(r.substr(0, 4), "RF64");
  EXPECT_EQ(u32(r, 4), 0xFFFFFFFFu);
  EXPECT_EQ(r.substr(8, 8), "WAVEds64");
  EXPECT_EQ(u32(r, 16), 28u);
  EXPECT_EQ(u64(r, 20), r.size() - 8);
  EXPECT_EQ(u64(r, 28), 1600u);
  EXPECT_EQ(u64(r, 36), 200u);  // frames
  EXPECT_EQ(u32(r, 100), 0xFFFFFFFFu);
  // The samples start right after the 104-byte header.
  float first;
  std::memcpy(&first, r.data() + 104, 4);
  EXPECT_EQ(first, 0.5f);
}

// Only running time counts. Before any start it is 0, and after a stop it stands still. A start
// while running is ignored, so 3 s plus 20 s to 22 s gives 5.
TEST(RecordingTimer, PausedTimeDoesNotCount) {
  RecordingTimer t;
  const auto t0 = RecordingTimer::Clock::now();
  EXPECT_EQ(t.seconds(t0), 0.0);
  t.start(t0);
  t.stop(t0 + 3s);
  EXPECT_DOUBLE_EQ(t.seconds(t0 + 10s), 3.0);  // paused: stands at 3 s
  t.start(t0 + 20s);
  t.start(t0 + 21s);  // already running: unchanged
  EXPECT_DOUBLE_EQ(t.seconds(t0 + 22s), 5.0);
}

TEST(SoundWriter, FollowsTheClock) {
  test::TempDir dir;
  // Makes a mono 48 kHz WAV and its source writer under that name.
  const auto open = [&](const char* name) {
    auto w = WavWriter::create(dir / name, 1, 48000);
    return std::make_shared<SoundSourceWriter>(dir / name, std::move(*w));
  };
  const auto t0 = RecordingTimer::Clock::now();
  // One second on the clock: 48000 frames expected. A piece that leaves a lag
  // of exactly a tenth of a second is written as it is; one frame less and the
  // gap is filled up to the clock first.
  for (auto [frames, total] : {std::pair<size_t, uint64_t>{43200, 43200}, {43199, 48000}}) {
    RecordingTimer timer;
    timer.start(t0);
    auto w = open("lag.wav");
    const std::vector<float> piece(frames, 0.25f);
    write_sound_samples(timer, *w, piece.data(), piece.size(), t0 + 1s);
    EXPECT_EQ(w->frames, total) << frames;
    w->wav->finish();
    EXPECT_EQ(fs::file_size(dir / "lag.wav"), 104 + total * 4) << frames;
  }

  // Samples while the clock stands are dropped; the stop pads to the clock.
  RecordingTimer timer;
  auto heard = open("mic.wav");
  auto silent = open("system.wav");
  const std::vector<float> piece(960, 0.5f);
  // Before the start and while stopped, samples are dropped. Only the 960 written at 10 ms count.
  write_sound_samples(timer, *heard, piece.data(), piece.size(), t0);  // not started yet
  EXPECT_EQ(heard->frames, 0u);
  timer.start(t0);
  write_sound_samples(timer, *heard, piece.data(), piece.size(), t0 + 10ms);
  timer.stop(t0 + 2s);
  write_sound_samples(timer, *heard, piece.data(), piece.size(), t0 + 3s);  // paused
  EXPECT_EQ(heard->frames, 960u);
  // Finishing pads the heard source to the clock's 2 s, which is 96000 frames. The source with no
  // frames is left out of the list.
  const auto files = finish_sound_files({heard, silent}, timer);
  EXPECT_EQ(files, std::vector<fs::path>{dir / "mic.wav"});  // a source never heard gives no file
  EXPECT_EQ(fs::file_size(dir / "mic.wav"), 104u + 96000u * 4);
}

TEST(RecordingJoin, FailedFinishKeepsTheParts) {
  test::TempDir out;
  // Two rounds against the same output folder: the second name gets " (1)" because the first is
  // taken. The parts keep their file names.
  for (int round = 0; round < 2; ++round) {
    auto work = make_work_dir();
    ASSERT_TRUE(work);
    const fs::path where = work->path();
    test::write_file(*work / "seg001.mkv", "video");
    test::write_file(*work / "mic.wav", "sound");
    const fs::path kept = keep_recorded_parts(*work, out.path(), "Recording 2026-01-02 03-04-05");
    const std::string name = round == 0 ? "Recording 2026-01-02 03-04-05 (recorded parts)"
                                        : "Recording 2026-01-02 03-04-05 (recorded parts) (1)";
    EXPECT_EQ(kept, out / name);
    EXPECT_EQ(test::list_dir(kept), (std::vector<std::string>{"mic.wav", "seg001.mkv"}));
    *work = WorkDir(fs::path());
    EXPECT_FALSE(fs::exists(where));
  }
  // An output folder that cannot take them: the work folder stays as it is.
  auto work = make_work_dir();
  ASSERT_TRUE(work);
  test::write_file(*work / "seg001.mkv", "video");
  const fs::path where = work->path();
  const fs::path kept = keep_recorded_parts(*work, out / "missing" / "deeper", "R");
  EXPECT_EQ(kept, where);
  EXPECT_TRUE(work->path().empty());
  EXPECT_EQ(test::list_dir(where), std::vector<std::string>{"seg001.mkv"});
  fs::remove_all(where);
}

}  // namespace
}  // namespace velk
