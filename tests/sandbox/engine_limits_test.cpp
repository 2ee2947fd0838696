// Engine children run within a memory and a file size limit, a run that
// shows no sign of life is ended, and a run that ends on one of them is
// answered in plain words. Node stands for the engines written in it
// (pandoc, typst, llama, whisper) and Python for one that starts many
// threads: both run real allocations under a small limit.
#include "sandbox/engine_limits.h"
#include "sandbox/engine_table.h"
#include "sandbox/limit_failure.h"

#include <gtest/gtest.h>

#include <future>
#include <regex>

#include "sandbox/sidecar.h"
#include "support/test_support.h"

namespace velk {
namespace {
namespace fs = std::filesystem;

constexpr uint64_t kMiB = uint64_t(1) << 20;

struct LimitedRun {
  RunEnd end = RunEnd::Exited;
  ProcessOutput out;
};

Result<LimitedRun> run_limited(std::vector<std::string> args, ChildLimits limits, std::filesystem::path work) {
  const auto program =
      args.front().front() == '/' ? std::optional<std::filesystem::path>(args.front()) : find_on_path(args.front());
  if (!program) return AppError::message(args.front() + " is not on PATH");
  args.erase(args.begin());
  ProcessCommand cmd = test::NotAnEngine::command(*program, std::move(args), limits);
  // Confined as every engine is: its folder is its work folder.
  cmd.confine = Confinement{}.write(work);
  // Only so that a limit that fails to act ends the test.
  RunLimits bound;
  bound.timeout = test::kHangLimit;
  VELK_TRY_ASSIGN(ran, run_process(cmd, bound));
  return LimitedRun{ran.first, std::move(ran.second)};
}

TEST(EngineLimits, ARunEndedByALimitSaysWhichInPlainWords) {
  test::TempDir dir;
  const std::string big = (dir.path() / "big").string();
  const ChildLimits memory{256 * kMiB, 0};
  const ChildLimits file{0, kMiB};
  const std::string memory_text = "the file needs more memory than 256 MB allows";
  const std::string file_text = "the output of this file grew past 1 MB and was stopped";
  // Fills 512 MB and keeps it until killed, as an engine that never stops growing.
  const std::string fill = "const held = new Uint8Array(512 * 2 ** 20).fill(1); setInterval(() => held[0]++, 1000)";
  struct Case {
    std::vector<std::string> args;
    ChildLimits limits;
    std::optional<std::string> message;  // nothing: an ordinary end
    bool succeeds = !message;
  };
  const std::vector<Case> cases = {
      // Killed on writing past the file limit.
      {{"sh", "-c", "head -c 3000000 /dev/zero > \"$0\"", big}, file, file_text},
      // One write cut short at the limit, the file removed and the input
      // blamed: what LibreOffice does when its unpacked part meets the limit.
      {{"/usr/bin/python3", "-c",
        "import os, sys\n"
        "fd = os.open(sys.argv[1], os.O_WRONLY | os.O_CREAT); os.write(fd, bytes(3000000)); os.close(fd)\n"
        "os.remove(sys.argv[1]); sys.exit('Error: source file could not be loaded')",
        big + ".cut"},
       file, file_text},
      // V8's buffers and WebAssembly memory, filled past the limit.
      {{"node", "-e", fill}, memory, memory_text},
      {{"node", "-e",
        "const m = new WebAssembly.Memory({initial: 1, maximum: 65536}); m.grow(8191);"
        "new Uint8Array(m.buffer).fill(1); setInterval(() => {}, 1000)"},
       memory, memory_text},
      // A helper of the engine's that grows while the engine waits for it,
      // and one that has left its parent: the group is what counts.
      {{"sh", "-c", "node -e \"$0\"; echo done", fill}, memory, memory_text},
      {{"sh", "-c", "(node -e \"$0\" &); exec sleep 3600", fill}, memory, memory_text},
      // A helper started from a second thread (as LibreOffice's launcher
      // starts its office), that ends by itself after a while.
      {{"/usr/bin/python3", "-c",
        "import subprocess, sys, threading\n"
        "t = threading.Thread(target=subprocess.run, args=(['node', '-e', sys.argv[1]],)); t.start(); t.join()",
        "const held = new Uint8Array(512 * 2 ** 20).fill(1); setTimeout(() => held[0]++, 2000)"},
       memory, memory_text},
      // Within the limit the same engines work, and so does one that starts
      // 100 threads: their reserved stacks (800 MB) are not memory it uses.
      {{"node", "-e", "new Uint8Array(64 * 2 ** 20).fill(1)"}, memory, std::nullopt},
      {{"/usr/bin/python3", "-c",
        "import threading\n"
        "go = threading.Event()\n"
        "threads = [threading.Thread(target=go.wait) for _ in range(100)]\n"
        "try:\n"
        "    for t in threads: t.start()\n"
        "finally:\n"
        "    go.set()"},
       memory, std::nullopt},
      {{"sh", "-c", "head -c 500000 /dev/zero > \"$0.small\"", big}, file, std::nullopt},
      // Failures of other kinds keep their own text.
      {{"sh", "-c", "echo 'cannot open display' >&2; exit 3"}, ChildLimits{256 * kMiB, kMiB}, std::nullopt, false},
  };
  // Side by side: each waits on its own engine.
  std::vector<std::future<Result<LimitedRun>>> runs;
  for (const auto& c : cases) runs.push_back(std::async(std::launch::async, run_limited, c.args, c.limits, dir.path()));
  for (size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    auto run = runs[i].get();
    if (!run.ok() || run->end != RunEnd::Exited) {
      ADD_FAILURE() << "case " << i << ", " << c.args.back() << ": " << (run.ok() ? "not stopped" : run.error().text());
      continue;
    }
    const auto& out = run->out;
    const auto failure = limit_failure(c.limits, out);
    if (c.message) {
      EXPECT_TRUE(failure.has_value()) << c.args.back() << " ended " << out.exit_code << ": " << out.err;
      if (failure) {
        EXPECT_EQ(failure->text(), *c.message) << c.args.back();
      }
    } else {
      EXPECT_FALSE(failure.has_value()) << c.args.back() << ": " << failure->text();
    }
    EXPECT_EQ(out.exit_code == 0, c.succeeds) << c.args.back() << ": " << out.err;
    EXPECT_EQ(out.over_memory_limit, c.message == memory_text) << c.args.back();
  }
  // What was written stopped at the limit.
  EXPECT_LE(fs::file_size(big), kMiB);
}

TEST(EngineLimits, ARunWithoutSignOfLifeIsStoppedAndAWorkingOneIsNot) {
  test::TempDir dir;
  test::EnvScope stall({{"VELK_ENGINE_STALL_SECONDS", std::string("2")}});
  const std::string stopped = "Engine showed no progress for 2 seconds and was stopped";
  struct Case {
    std::string script;
    std::optional<std::string> error;  // nothing: it ends by itself
  };
  const std::vector<Case> cases = {
      {"exec sleep 3600", stopped},
      // Both outputs closed first: the run waits for its exit alone.
      {"exec >&- 2>&-; exec sleep 3600", stopped},
      // A helper that hangs while its parent waits for it.
      {"sleep 3600; echo never", stopped},
      // Working for 5 seconds without a word, in a helper the launcher waits
      // for and in short-lived programs that helper starts.
      {"(end=$(($(date +%s) + 5)); while [ $(date +%s) -lt $end ]; do :; done); echo worked", std::nullopt},
      // Idle but reporting progress four times a second.
      {"for i in $(seq 20); do echo step $i; sleep 0.25; done", std::nullopt},
  };
  std::vector<std::future<Result<std::string>>> runs;
  for (size_t i = 0; i < cases.size(); ++i) {
    const fs::path script = dir / ("engine" + std::to_string(i));
    test::write_file(script, "#!/bin/sh\n" + cases[i].script + "\n");
    fs::permissions(script, fs::perms::owner_all);
    runs.push_back(std::async(std::launch::async, [script] {
      return run_sidecar_with_timeout(ProcessCommand(Engine::Qpdf, script), "Engine",
                                      std::chrono::duration_cast<std::chrono::seconds>(test::kHangLimit));
    }));
  }
  for (size_t i = 0; i < cases.size(); ++i) {
    auto r = runs[i].get();
    if (cases[i].error) {
      EXPECT_FALSE(r.ok()) << cases[i].script;
      if (!r.ok()) {
        EXPECT_EQ(r.error().text(), *cases[i].error) << cases[i].script;
      }
    } else {
      EXPECT_TRUE(r.ok()) << cases[i].script << ": " << r.error().text();
    }
  }
  // The words follow the limit.
  test::EnvScope minutes({{"VELK_ENGINE_STALL_SECONDS", std::optional<std::string>()}});
  EXPECT_EQ(stall_error("ffmpeg").text(), "ffmpeg showed no progress for 5 minutes and was stopped");
}

// An engine whose output grows with the time it runs (a recording) may write
// past its least limit at the pace its kind can honestly write, and no
// faster.
TEST(EngineLimits, AWrittenLimitThatGrowsWithTimeStopsOnlyAFasterWriter) {
  test::TempDir dir;
  ChildLimits grows;
  grows.memory_bytes = 256 * kMiB;
  grows.file_bytes = kMiB;
  grows.file_bytes_per_second = 4 * kMiB;
  // 3 MB in one file at no more than 2.5 MB a second, however busy the
  // machine: always within what its time gives it.
  const std::string paced =
      "import sys, time\n"
      "f = open(sys.argv[1], 'wb', buffering=0)\n"
      "for _ in range(12):\n"
      "    f.write(bytes(256 * 1024)); time.sleep(0.1)\n"
      "sys.exit(int(sys.argv[2]))";
  struct Case {
    std::vector<std::string> args;
    bool stopped;
    int exit_code;
  };
  const std::vector<Case> cases = {
      {{"/usr/bin/python3", "-c", paced, "paced", "0"}, false, 0},
      // Past the least limit and failing for a reason of its own: its own
      // failure, not the limit's.
      {{"/usr/bin/python3", "-c", paced, "paced-failing", "3"}, false, 3},
      // Writes as fast as it can until it is stopped.
      {{"sh", "-c", "while :; do head -c 1048576 /dev/zero > \"$0\"; done", "endless"}, true, 0},
  };
  // Each in a folder of its own, side by side: what one writes is not another's.
  std::vector<std::future<Result<LimitedRun>>> runs;
  for (auto c : cases) {
    const fs::path work = dir / c.args[3];
    fs::create_directory(work);
    c.args[3] = (work / "out").string();
    runs.push_back(std::async(std::launch::async, run_limited, c.args, grows, work));
  }
  for (size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.args[3]);
    auto run = runs[i].get();
    ASSERT_TRUE(run.ok() && run->end == RunEnd::Exited) << (run.ok() ? "not stopped" : run.error().text());
    const auto failure = limit_failure(grows, run->out);
    EXPECT_EQ(run->out.over_written_limit, c.stopped);
    if (c.stopped) {
      ASSERT_TRUE(failure.has_value());
      // In words, what its time had given it when it was stopped.
      std::smatch m;
      const std::string text = failure->text();
      ASSERT_TRUE(std::regex_match(text, m, std::regex("the output of this file grew past (\\d+) MB and was stopped")))
          << text;
      EXPECT_GE(std::stoull(m[1]), 1u);
      EXPECT_GE(run->out.written_limit, kMiB);
    } else {
      EXPECT_FALSE(failure.has_value()) << failure->text();
      EXPECT_EQ(run->out.exit_code, c.exit_code) << run->out.err;
      // One file past the least limit: it has none of its own.
      EXPECT_EQ(fs::file_size(dir / c.args[3] / "out"), 3 * kMiB);
    }
  }
}

TEST(EngineLimits, OutputLimitFollowsTheInputAndSizesReadAsWords) {
  test::TempDir dir;
  const fs::path small = dir.path() / "small.docx", large = dir.path() / "large.docx";
  test::write_file(small, "x");
  test::write_file(large, "");
  fs::resize_file(large, 16 * kMiB);  // sparse: no disk used
  const auto office = [](const fs::path& input) { return engine_bounds(Engine::LibreOffice, {input}); };
  EXPECT_EQ(office(small).file_bytes, kMinOutputLimit);
  EXPECT_EQ(office(large).file_bytes, 16 * kMiB * kOutputPerInput);
  EXPECT_EQ(office(dir.path() / "missing").file_bytes, kMinOutputLimit);
  EXPECT_EQ(office(small).memory_bytes, kEngineMemoryLimit);
  for (const auto& [bytes, words] : std::vector<std::pair<uint64_t, std::string>>{
           {kEngineMemoryLimit, "1.5 GB"}, {2048 * kMiB, "2 GB"}, {512 * kMiB, "512 MB"}, {kMiB, "1 MB"}})
    EXPECT_EQ(size_words(bytes), words);
}

}  // namespace
}  // namespace velk
