// Cancelling a running conversion or compression: the job's ffmpeg ends, its
// temporary output and work folder go.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "core/json.h"
#include "engines/video/compress_job.h"
#include "engines/video/video_fixtures.h"
#include "engines/video/video_job.h"

namespace velk {
namespace {
namespace fs = std::filesystem;
using json = velk::Json;

// Children of this process, by their command name.
int children_named(const std::string& name) {
  // Reads each /proc/<pid>/stat as pid, command name in parentheses, state and parent pid; entries
  // that are not processes fail to parse and are skipped.
  int n = 0;
  for (const auto& e : fs::directory_iterator("/proc")) {
    std::ifstream stat(e.path() / "stat");
    std::string pid, comm, state;
    pid_t ppid = 0;
    // Exited children that have not been waited for still have a stat entry, so they count too.
    if (stat >> pid >> comm >> state >> ppid && ppid == ::getpid() && comm == "(" + name + ")") ++n;
  }
  return n;
}

class CancelJob : public ::testing::Test {
 protected:
  // The job looks up its tools through VELK_BIN_DIR and makes its work folder under TMPDIR;
  // pointing TMPDIR at tmp_ lets expect_nothing_left see what remains.
  void SetUp() override {
    ::setenv("VELK_BIN_DIR", VELK_BUILD_DIR, 1);
    fs::create_directories(tmp_);
    ::setenv("TMPDIR", tmp_.c_str(), 1);
    fs::create_directories(out_);
    test::make_clip(clip_, {.seconds = 8, .width = 640, .height = 480});
    test::write_file(subs_, "1\n00:00:00,000 --> 00:00:08,000\nhello\n");
  }
  // setenv changes the whole process, so both variables are removed after each test.
  void TearDown() override {
    ::unsetenv("VELK_BIN_DIR");
    ::unsetenv("TMPDIR");
  }
  // Runs the job, cancelling it at its first progress report above 0.
  Result<JobOutputs> run_and_cancel(const JobRunner& runner) {
    // The token goes into the context and the callback stops it on the first report above 0, so
    // cancellation arrives while ffmpeg is already running.
    std::stop_source stop;
    JobContext ctx("id", {clip_}, out_, JobSettings{false},
                   [&](double f) {
                     if (f > 0) stop.request_stop();
                   },
                   stop.get_token());
    // A cancelled job returns an error, not outputs.
    return runner(ctx);
  }
  void expect_nothing_left() {
    // Zero means the job's ffmpeg was ended and also waited for.
    EXPECT_EQ(children_named("ffmpeg"), 0);
    // The temporary output may be removed by a short retry.
    EXPECT_TRUE(test::eventually([&] { return test::list_dir(out_).empty(); }));
    EXPECT_TRUE(test::list_dir(tmp_).empty());
  }

  test::TempDir dir_;
  fs::path tmp_ = dir_ / "tmp", out_ = dir_ / "out", clip_ = dir_ / "clip.mp4", subs_ = dir_ / "talk.srt";
};

TEST_F(CancelJob, Conversion) {
  auto options = parse_video_options({{"format", "mp4"}, {"subtitles", subs_.string()}});
  ASSERT_TRUE(options) << options.error().text();
  auto r = run_and_cancel([&](JobContext& c) { return run_video_job(*options, c); });
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(AppError::Kind::Cancelled)) << r.error().text();
  expect_nothing_left();
}

TEST_F(CancelJob, Compression) {
  // A 1 MB target compression, run on the 640x480 clip made in SetUp.
  auto options = parse_compress_options({{"mode", {{"kind", "target"}, {"mb", 1}}}});
  ASSERT_TRUE(options) << options.error().text();
  auto r = run_and_cancel([&](JobContext& c) { return run_compress_job(*options, c); });
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(AppError::Kind::Cancelled)) << r.error().text();
  expect_nothing_left();
}

}  // namespace
}  // namespace velk
