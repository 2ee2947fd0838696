// The real whisper engine (build/whisper/whisper: our layer over whisper.cpp)
// with the tiny random-weight model that tools/whisper/tiny-model.mjs writes:
// a whole subtitle job, the failure of a model that is no model, and a
// cancelled job. Each real transcription takes seconds: keep them few.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "core/json.h"
#include "engines/video/video_fixtures.h"
#include "engines/video/video_job.h"

namespace velk {
namespace {
namespace fs = std::filesystem;
using json = velk::Json;

constexpr const char* kSpeechStandardBytes = "147951465";

// Pids of this process's children named `name`.
std::vector<pid_t> children_named(const std::string& name) {
  std::vector<pid_t> found;
  for (const auto& e : fs::directory_iterator("/proc")) {
    std::ifstream stat(e.path() / "stat");
    std::string pid, comm, state;
    pid_t ppid = 0;
    if (stat >> pid >> comm >> state >> ppid && ppid == ::getpid() && comm == "(" + name + ")")
      found.push_back(std::stoi(pid));
  }
  return found;
}

// Fixture over test::InvokeJobs, whose dir_ and out_ give each test its own folders; it adds a
// models folder and points jobs at it through env().
class WhisperLayer : public test::InvokeJobs {
 protected:
  // Writes the tiny model into `dir`; with the store's exact size, as jobs
  // need it, under the store's file name.
  static fs::path write_model(const fs::path& dir, bool store_size) {
    // Creates the folder first, so a fresh models_ or dir_/model works without a separate setup
    // step.
    fs::create_directories(dir);
    const fs::path model = dir / (store_size ? "ggml-base.bin" : "tiny.bin");
    const auto r = test::run_shell("node " +
                                   test::shell_quote((test::source_dir() / "tools/whisper/tiny-model.mjs").string()) +
                                   " " + test::shell_quote(model.string()) +
                                   (store_size ? std::string(" --bytes ") + kSpeechStandardBytes : ""));
    // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions returning
    // void; a failed write is still recorded and the path is returned anyway.
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return model;
  }
  // The private environment plus VELK_MODELS_DIR, with a trailing space, so that run_invoke can
  // put the command straight after it.
  std::string env() const override {
    return test::private_env(dir_.path()) + "VELK_MODELS_DIR=" + test::shell_quote(models_.string()) + " ";
  }
  // The engine binary itself, run without the job layer by FailuresEndWithOneErrorLine.
  static fs::path layer() { return test::build_dir() / "whisper/whisper"; }

  // Built from dir_, which is safe here because base classes are initialised before members, so
  // the base's dir_ already exists.
  fs::path models_ = dir_ / "models";
};

TEST_F(WhisperLayer, SubtitleJobRunsTheRealEngine) {
  // The store-sized model, so that the "standard" model choice below resolves in models_.
  write_model(models_, true);
  const fs::path clip = dir_ / "tone.mp4";
  // A small, short clip keeps the decode and the transcription down to seconds.
  test::make_clip(clip, {.seconds = 4, .width = 64, .height = 48, .fps = 10});
  const json args = {{"tool", "video"},
                     {"inputs", {clip.string()}},
                     {"outputDir", out_.string()},
                     {"options",
                      {{"format", "mp4"},
                       {"autoSubtitles", {{"model", "standard"}, {"mode", "file"}, {"language", "en"}, {"translate", false}}}}}};
  const auto r = test::run_invoke({"--wait", "--events", "enqueue_jobs", args.dump()}, env());
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  std::vector<double> progress;
  json status;
  // Both streams are scanned, so the checks hold whichever one carries the events.
  std::istringstream lines(r.out + "\n" + r.err);
  for (std::string line; std::getline(lines, line);) {
    // Parsing with no callback and exceptions off gives a discarded value for non-JSON lines; it
    // is not an object, so the line is skipped.
    const json e = json::parse(line, nullptr, false);
    if (!e.is_object() || !e.contains("event")) continue;
    if (e["event"] == "job://progress" && e["payload"]["progress"].is_number())
      progress.push_back(e["payload"]["progress"].get<double>());
    // Each later status overwrites the earlier one, so status ends as the last state reported.
    if (e["event"] == "job://status") status = e["payload"]["status"];
  }
  // The transcription's progress arrives while it runs: 0.05 and more.
  EXPECT_TRUE(std::any_of(progress.begin(), progress.end(), [](double p) { return p >= 0.05 && p <= 1; }));
  ASSERT_TRUE(status.is_object()) << r.out << r.err;
  if (status["state"] == "failed") {
    // Random weights may hear nothing at all.
    EXPECT_EQ(status["error"], "no speech was found in this file");
    EXPECT_TRUE(test::list_dir(out_).empty());
    return;
  }
  ASSERT_EQ(status["state"], "done") << status.dump();
  // In "file" mode the output is the input's stem with .srt, placed in out_.
  EXPECT_EQ(status["outputs"], json::array({(out_ / "tone.srt").string()}));
  const std::string srt = test::read_file(out_ / "tone.srt");
  // A well-formed SRT opens with cue number 1 on its own line.
  EXPECT_EQ(srt.substr(0, 2), "1\n") << srt;
  std::istringstream cues(srt);
  // Each line of the file is measured in bytes, so a cue wider than 60 bytes fails here.
  for (std::string line; std::getline(cues, line);) EXPECT_LE(line.size(), 60u) << line;
}

TEST_F(WhisperLayer, FailuresEndWithOneErrorLine) {
  const fs::path wav = dir_ / "speech.wav";
  // One second of 16 kHz mono 16-bit PCM audio with no picture.
  test::make_clip(wav, {.seconds = 1, .picture = false}, "-ar 16000 -ac 1 -c:a pcm_s16le");
  // 4096 zero bytes serve both as a model that will not load and as a sound file the model cannot
  // transcribe.
  test::write_file(dir_ / "zeros.bin", std::string(4096, '\0'));
  const fs::path model = write_model(dir_ / "model", false);
  struct Case {
    std::string args;
    int exit_code;
    std::string error;  // the start of the last line
  };
  // Flags shared by every case; -of names the output prefix, so a run that wrote anything would
  // leave subs.srt, which is checked after each case.
  const std::string base = " -osrt -of " + test::shell_quote((dir_ / "subs").string()) + " -l en -t 2 -pp -ml 60 -sow";
  const std::string sound = " -f " + test::shell_quote(wav.string());
  const Case cases[] = {
      {"-m " + test::shell_quote((dir_ / "zeros.bin").string()) + sound + base, 1, "error: cannot load the speech model"},
      {"-m " + test::shell_quote((dir_ / "none.bin").string()) + sound + base, 1, "error: cannot read the model"},
      {"-m " + test::shell_quote(model.string()) + " -f " +
           test::shell_quote((dir_ / "zeros.bin").string()) + base,
       1, "error: transcription failed"},
      {"-m x -f y" + base + " -bogus", 2, "error: unknown argument: -bogus"},
  };
  for (const auto& c : cases) {
    // Argument errors exit with 2 and runtime failures with 1, as the cases expect.
    const auto r = test::run_shell(test::shell_quote(layer().string()) + " " + c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.args << "\n" << r.err;
    std::string last = r.err;
    while (!last.empty() && last.back() == '\n') last.pop_back();
    // For a one-line output rfind returns npos, and npos + 1 wraps to 0, so the whole line is
    // kept.
    last = last.substr(last.rfind('\n') + 1);
    // Only the start of the last line is compared, so details after the fixed message may vary.
    EXPECT_EQ(last.substr(0, c.error.size()), c.error) << r.err;
    EXPECT_FALSE(fs::exists(dir_ / "subs.srt"));
  }
  // Exactly the three inputs remain: no output and no temporary file is left in dir_.
  EXPECT_EQ(test::list_dir(dir_.path()), (std::vector<std::string>{"model", "speech.wav", "zeros.bin"}));
}

TEST_F(WhisperLayer, CancelEndsTheEngineAndLeavesNothing) {
  const fs::path clip = dir_ / "tone.mp4", tmp = dir_ / "tmp";
  test::make_clip(clip, {.seconds = 4, .width = 64, .height = 48, .fps = 10});
  write_model(models_, true);
  fs::create_directories(tmp);
  // These variables change the whole test process, so they are unset once the job returns.
  fs::create_directories(out_);
  ::setenv("VELK_BIN_DIR", VELK_BUILD_DIR, 1);
  ::setenv("VELK_MODELS_DIR", models_.c_str(), 1);
  ::setenv("TMPDIR", tmp.c_str(), 1);
  const auto decoded = parse_video_options(
      {{"format", "mp4"},
       {"autoSubtitles", {{"model", "standard"}, {"mode", "burn"}, {"language", "auto"}, {"translate", false}}}});
  ASSERT_TRUE(decoded) << decoded.error().text();

  // The job observes this source's token through ctx; the watcher is what triggers it.
  std::stop_source stop;
  // Atomic because the watcher thread writes it while the main thread reads it afterwards.
  std::atomic<pid_t> engine = 0;
  std::jthread watcher([&](std::stop_token done) {
    // Stops the job as soon as the engine (the launcher execs node) runs: a
    // short clip may be read before any fixed wait ends on a fast machine.
    while (!done.stop_requested() && !engine) {
      // children_named only sees direct children, which works because the launcher execs node in
      // place.
      if (auto pids = children_named("node"); !pids.empty()) engine = pids.front();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    stop.request_stop();
  });
  JobContext ctx("id", {clip}, out_, JobSettings{false}, nullptr, stop.get_token());
  auto r = run_video_job(*decoded, ctx);
  // Stops the watcher if the job ended on its own; join must come before engine is read.
  watcher.request_stop();
  watcher.join();
  ::unsetenv("VELK_BIN_DIR");
  ::unsetenv("VELK_MODELS_DIR");
  ::unsetenv("TMPDIR");

  ASSERT_NE(engine.load(), 0) << "the engine never started";
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(AppError::Kind::Cancelled)) << r.error().text();
  // Its whole process group is gone.
  EXPECT_NE(::kill(-engine.load(), 0), 0);
  EXPECT_TRUE(children_named("node").empty());
  EXPECT_TRUE(test::list_dir(tmp).empty());
  EXPECT_TRUE(test::list_dir(out_).empty());
}

}  // namespace
}  // namespace velk
