// The ffmpeg runner's progress and failure text, and the once-only encoder probe.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <utility>
#include <vector>

#include "core/temp_file.h"
#include "engines/media/encode_run.h"
#include "engines/media/ffmpeg_runner.h"
#include "engines/media/h264_encoder.h"
#include "support/test_support.h"

namespace velk {
namespace {
namespace fs = std::filesystem;

// Each case pairs an ffmpeg progress line with a clip duration in seconds and the fraction
// expected back. Both the out_time_ms and out_time_us keys are read in microseconds: 5000000 over
// 10 s gives 0.5. Leading spaces, a '+' sign and a trailing CR are accepted, so +2500000 gives
// 0.25. A value past the duration clamps to 1.0, and a zero duration gives 0.0. Values that are
// N/A, negative, a bare sign or in clock form give nothing, and so do other keys.
TEST(FfmpegRunner, ProgressLines) {
  struct Case {
    const char* line;
    double duration;
    std::optional<double> expected;
  };
  const Case cases[] = {
      {"out_time_ms=5000000", 10, 0.5},  {"out_time_us=5000000", 10, 0.5}, {"  out_time_us=+2500000 \r", 10, 0.25},
      {"out_time_us=N/A", 10, std::nullopt}, {"out_time=00:00:05.000000", 10, std::nullopt},
      {"out_time_us=-5", 10, std::nullopt},  {"out_time_us=+", 10, std::nullopt},
      {"frame=12", 10, std::nullopt},        {"progress", 10, std::nullopt},
      {"out_time_us=99000000", 10, 1.0},     {"out_time_us=5000000", 0, 0.0},
  };
  // The line is streamed into the failure message so a broken case names itself.
  for (const auto& c : cases) EXPECT_EQ(ffmpeg_progress_fraction(c.line, c.duration), c.expected) << c.line;
}

// A stand-in program run through the runner's own path, to control its output.
ProcessCommand shell(const std::string& script) { return ProcessCommand(Engine::Ffmpeg, "/bin/sh", {"-c", script}); }

TEST(FfmpegRunner, FailureQuotesTheLastFourNonBlankOfTheLastThirtyLines) {
  // This turns the result into "(ok)" or its error text, so success and failure both compare as
  // one string.
  const auto fails = [](const std::string& script) {
    auto r = run_ffmpeg_command(shell(script), std::nullopt, {});
    return r ? std::string("(ok)") : r.error().text();
  };
  EXPECT_EQ(fails("i=1; while [ $i -le 200 ]; do echo \"line $i\" >&2; i=$((i+1)); done; echo >&2; exit 1"),
            "ffmpeg failed: line 197 | line 198 | line 199 | line 200");
  // The last 30 lines are all blank: nothing to quote.
  EXPECT_EQ(fails("echo early >&2; i=0; while [ $i -lt 30 ]; do echo '  ' >&2; i=$((i+1)); done; exit 3"),
            "ffmpeg failed");
  // A run with no output at all fails with the bare message.
  EXPECT_EQ(fails("exit 1"), "ffmpeg failed");
  // Exit status 0 counts as success even when stderr has text.
  EXPECT_EQ(fails("echo out_time_us=1 >&2; exit 0"), "(ok)");
}

// These lines reach the callback in the order printed. frame=1, N/A and progress=end give nothing,
// 5000000 µs over 10 s gives 0.5, and 20000000 µs clamps to 1.0.
TEST(FfmpegRunner, ReportsProgressAsLinesArrive) {
  std::vector<double> seen;
  // The 10 is the duration the fractions are taken against, as the 0.5 for 5 s below shows.
  FfmpegProgress p{10, [&](double f) { seen.push_back(f); }};
  auto r = run_ffmpeg_command(
      shell("printf 'frame=1\\nout_time_us=N/A\\nout_time_ms=5000000\\nout_time_us=20000000\\nprogress=end\\n'"), p,
      {});
  ASSERT_TRUE(r);
  EXPECT_THAT(seen, ::testing::ElementsAre(0.5, 1.0));
}

// A second thread requests a stop after 200 ms while the child sleeps for an hour. The run must
// end as Cancelled, well before the hang limit.
TEST(FfmpegRunner, StopKillsTheRun) {
  std::stop_source stop;
  const auto started = std::chrono::steady_clock::now();
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop.request_stop();
  });
  // No progress is given here; the third argument carries the stop token.
  auto r = run_ffmpeg_command(shell("sleep 3600"), std::nullopt, stop.get_token());
  canceller.join();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(AppError::Kind::Cancelled));
  EXPECT_LT(std::chrono::steady_clock::now() - started, test::kHangLimit);  // killed, not waited for
}

// The build lambda records each encoder asked for. It builds a 0.5 s black 64x64 clip with that
// encoder's name and pixel format.
TEST(EncodeRun, AHardwareEncoderThatFailsIsRunOnceMoreInSoftware) {
  ::setenv("VELK_BIN_DIR", VELK_BUILD_DIR, 1);
  test::TempDir dir;
  std::vector<H264Encoder> tried;
  const EncodeArgsFn build = [&](H264Encoder e) {
    tried.push_back(e);
    return std::vector<std::string>{"-hide_banner", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                    "color=c=black:s=64x64:r=10:d=0.5", "-c:v", h264_encoder_name(e), "-pix_fmt",
                                    h264_pixel_format(e), "-f", "mp4", (dir / "out.mp4").string()};
  };
  // Debian's ffmpeg cannot open the hardware encoders on this machine.
  const Confinement files = Confinement{}.write(dir.path());
  // With the retry flag true, Mf fails and Openh264 is tried next, which writes a non-empty file.
  EXPECT_TRUE(run_encode(build, H264Encoder::Mf, true, {}, files, std::nullopt, {}));
  EXPECT_EQ(tried, (std::vector<H264Encoder>{H264Encoder::Mf, H264Encoder::Openh264}));
  EXPECT_GT(fs::file_size(dir / "out.mp4"), 0u);

  tried.clear();
  // With the retry flag false, the first failure is returned after a single try.
  auto once = run_encode(build, H264Encoder::Mf, false, {}, files, std::nullopt, {});
  ASSERT_FALSE(once);
  // rfind at position 0 returning 0 is a prefix test on the error text.
  EXPECT_EQ(once.error().text().rfind("ffmpeg failed: ", 0), 0u) << once.error().text();
  EXPECT_EQ(tried.size(), 1u);
  ::unsetenv("VELK_BIN_DIR");
}

// Each trial waits until release is set or its stop is requested. A trial answers Stopped, Works
// for Qsv, or Fails for anything else.
TEST(EncoderProbe, OneProbeServesEveryCallerAndStopsStoreNothing) {
  std::atomic<int> trials{0};
  std::atomic<bool> release{false};
  H264EncoderProbe probe([&](H264Encoder e, std::stop_token stop) {
    ++trials;
    while (!release && !stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (stop.stop_requested()) return EncoderTrial::Stopped;
    return e == H264Encoder::Qsv ? EncoderTrial::Works : EncoderTrial::Fails;
  });

  // The first caller gives up half-way: nothing is stored.
  std::stop_source first;
  std::thread quitter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    first.request_stop();
  });
  // The stop arrives after 50 ms, so get gives nothing after one trial. The fresh trials in the
  // next part show that this stopped result was not kept.
  EXPECT_FALSE(probe.get(first.get_token()));
  quitter.join();
  EXPECT_EQ(trials, 1);

  // Two callers at once: one probe (nvenc fails, qsv works), both get qsv.
  trials = 0;
  std::optional<H264Encoder> a, b;
  std::thread ta([&] { a = probe.get(); });
  std::thread tb([&] { b = probe.get(); });
  // The pause lets both threads enter get before the trial is released, so their calls overlap.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  release = true;
  ta.join();
  tb.join();
  EXPECT_EQ(a, H264Encoder::Qsv);
  EXPECT_EQ(b, H264Encoder::Qsv);
  // Two trials for two callers means one shared probe ran: a failing candidate and then Qsv.
  EXPECT_EQ(trials, 2);
  EXPECT_EQ(probe.get(), H264Encoder::Qsv);
  // A later get returns the stored answer without another trial.
  EXPECT_EQ(trials, 2);
}

TEST(EncoderProbe, NoCandidateWorksGivesTheSoftwareEncoder) {
  int trials = 0;
  H264EncoderProbe probe([&](H264Encoder, std::stop_token) {
    ++trials;
    return EncoderTrial::Fails;
  });
  EXPECT_EQ(probe.get(), H264Encoder::Openh264);
  // When every candidate fails, four trials run and the answer falls back to Openh264.
  EXPECT_EQ(trials, 4);
  EXPECT_STREQ(h264_encoder_name(H264Encoder::Openh264), "libx264");
}

// Each root folder stands in for a machine's file tree. The files under dev and sys decide which
// hardware encoders count as present. A render node whose vendor file is missing enables both the
// qsv and amf paths. A card node alone is not looked at.
TEST(EncoderProbe, OnlyEncodersWhoseDeviceIsPresentAreTried) {
  // Computers as their device and driver folders show them.
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, const char*>> files;  // path, content
    bool nvenc, qsv, amf;
  };
  const Case cases[] = {
      {"no graphics", {}, false, false, false},
      {"NVIDIA driver", {{"dev/nvidiactl", ""}}, true, false, false},
      {"Intel render node", {{"dev/dri/renderD128", ""}, {"sys/class/drm/renderD128/device/vendor", "0x8086\n"}},
       false, true, false},
      {"AMD render node beside an Intel card node",
       {{"dev/dri/card0", ""}, {"dev/dri/renderD129", ""}, {"sys/class/drm/renderD129/device/vendor", "0x1002\n"}},
       false, false, true},
      {"render node of unknown maker", {{"dev/dri/renderD128", ""}}, false, true, true},
  };
  for (const auto& c : cases) {
    test::TempDir root;
    for (const auto& [path, content] : c.files) {
      // Parent folders are made first so nested paths such as sys/class/drm/... can be written.
      fs::create_directories((root / path).parent_path());
      test::write_file(root / path, content);
    }
    EXPECT_EQ(h264_device_present(H264Encoder::Nvenc, root.path()), c.nvenc) << c.what;
    EXPECT_EQ(h264_device_present(H264Encoder::Qsv, root.path()), c.qsv) << c.what;
    EXPECT_EQ(h264_device_present(H264Encoder::Amf, root.path()), c.amf) << c.what;
    // In every case Mf is never present and Openh264 always is.
    EXPECT_FALSE(h264_device_present(H264Encoder::Mf, root.path())) << c.what;
    EXPECT_TRUE(h264_device_present(H264Encoder::Openh264, root.path())) << c.what;
  }
}

TEST(EncoderProbe, RealTestEncodeOfTheSoftwareEncoderWorks) {
  ::setenv("VELK_BIN_DIR", VELK_BUILD_DIR, 1);
  // This trial uses the build's real ffmpeg through VELK_BIN_DIR.
  EXPECT_EQ(try_h264_encoder(H264Encoder::Openh264, {}), EncoderTrial::Works);
  // Debian's ffmpeg has no such encoder: the trial fails, it does not throw.
  EXPECT_EQ(try_h264_encoder(H264Encoder::Mf, {}), EncoderTrial::Fails);
  ::unsetenv("VELK_BIN_DIR");
}

}  // namespace
}  // namespace velk
