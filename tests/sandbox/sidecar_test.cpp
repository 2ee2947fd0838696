#include "sandbox/sidecar.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>

#include "support/test_support.h"

namespace velk {
namespace fs = std::filesystem;
using test::TempDir;

namespace {
void write_script(const fs::path& p, const std::string& body) {
  test::write_file(p, "#!/bin/sh\n" + body);
  fs::permissions(p, fs::perms::owner_all);
}

// Whether a process the stand-in named ends before the hang limit.
bool process_ends(const test::NamedProcess& p) {
  return test::eventually([&p] { return test::has_ended(p); });
}

}  // namespace

TEST(Sidecar, FailureQuotesLastFourNonBlankLines) {
  TempDir d;
  write_script(d / "qpdf", "for i in 1 2 3 4 5 6; do echo \"line $i\" >&2; echo >&2; done\nexit 3\n");
  const auto bin = test::stand_in_engines(d.path());
  auto r = run_sidecar(Engine::Qpdf, {}, {}, kShortAnswer);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "qpdf failed: line 3 | line 4 | line 5 | line 6");

  write_script(d / "typst", "exit 1\n");
  EXPECT_EQ(run_sidecar(Engine::Typst, {}, {}, kShortAnswer).error().text(), "Typst failed");
}

TEST(Sidecar, ArgumentsPassVerbatimAndStdoutIsReturned) {
  TempDir d;
  write_script(d / "qpdf", "printf '%s\\n' \"$@\"; read x && echo stdin-had-data\nexit 0\n");
  const auto bin = test::stand_in_engines(d.path());
  auto r = run_sidecar(Engine::Qpdf, {"a b", "$HOME", "-x", "--", ""}, {}, kShortAnswer);
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(*r, "a b\n$HOME\n-x\n--\n\n");  // no shell, stdin is empty

  // The program holds the null device on stdin and nowhere else, and no
  // descriptor the test process was started with.
  write_script(d / "typst", "readlink /proc/self/fd/0; exec ls /proc/self/fd/\n");
  auto fds = run_sidecar(Engine::Typst, {}, {}, kShortAnswer);
  ASSERT_TRUE(fds.ok()) << fds.error().text();
  // ls's own look at the folder aside.
  auto lines = output_lines(*fds);
  ASSERT_TRUE(lines.size() == 4 || lines.size() == 5) << *fds;
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4),
            (std::vector<std::string>{"/dev/null", "0", "1", "2"}))
      << *fds;

  // Started from a process without stdin and stdout, whose pipes then take
  // those very numbers, the program still gets both streams.
  const int saved_in = ::dup(0), saved_out = ::dup(1);
  ::close(0);
  ::close(1);
  auto bare = run_sidecar(Engine::Qpdf, {"still here"}, {}, kShortAnswer);
  ::dup2(saved_in, 0);
  ::dup2(saved_out, 1);
  ::close(saved_in);
  ::close(saved_out);
  ASSERT_TRUE(bare.ok()) << bare.error().text();
  EXPECT_EQ(*bare, "still here\n");
}

// What a caller keeps of an engine's stdout is no more than it said; past
// that the run ends, and the engine is named.
TEST(Sidecar, AnAnswerPastWhatItsCallerTakesEndsTheRun) {
  TempDir d;
  const auto bin = test::stand_in_engines(d.path());
  write_script(d / "qpdf", "head -c \"$1\" /dev/zero\n");
  struct Case {
    size_t printed, taken;
    bool fits;
  };
  for (const Case c : {Case{kShortAnswer, kShortAnswer, true}, Case{kShortAnswer + 1, kShortAnswer, false},
                       Case{size_t(48) << 20, kShortAnswer, false}, Case{size_t(4) << 20, 0, true}}) {
    SCOPED_TRACE(testing::Message() << c.printed << " printed, " << c.taken << " taken");
    auto r = run_sidecar(Engine::Qpdf, {std::to_string(c.printed)}, {}, c.taken);
    if (c.fits) {
      ASSERT_TRUE(r.ok()) << r.error().text();
      EXPECT_EQ(r->size(), c.taken ? c.printed : 0u);
    } else {
      ASSERT_FALSE(r.ok()) << r->size() << " bytes kept";
      EXPECT_EQ(r.error().text(), "qpdf answered with more than 1 MB, more than an answer of its kind may be, so it was stopped");
    }
  }
  // The run is ended there, not waited out.
  write_script(d / "qpdf", "head -c 2000000 /dev/zero; exec sleep 600\n");
  auto r = run_sidecar(Engine::Qpdf, {}, {}, kShortAnswer);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "qpdf answered with more than 1 MB, more than an answer of its kind may be, so it was stopped");
}

// An answer read line by line keeps no line longer than kLongestLine, and
// none of the answer besides.
TEST(Sidecar, AnAnswerReadByLinesHoldsOneCutLineAtATime) {
  TempDir d;
  const auto bin = test::stand_in_engines(d.path());
  write_script(d / "ffprobe", "echo first; head -c 20000000 /dev/zero | tr '\\0' x; echo; echo last\n");
  std::vector<size_t> lengths;
  auto r = run_sidecar_lines(Engine::Ffprobe, {}, {}, [&](std::string_view line) { lengths.push_back(line.size()); });
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(lengths, (std::vector<size_t>{5, kLongestLine, 4}));

  // The same of a stream read to its end for its last lines (a recording's errors).
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  std::thread writer([fd = p[1]] {
    const std::string s = "first\n" + std::string(size_t(20) << 20, 'x') + "\nlast";
    for (size_t at = 0; at < s.size();) {
      const ssize_t n = ::write(fd, s.data() + at, s.size() - at);
      if (n <= 0) break;
      at += size_t(n);
    }
    ::close(fd);
  });
  const auto tail = read_output_lines(p[0], 5);
  writer.join();
  ::close(p[0]);
  ASSERT_EQ(tail.size(), 3u);
  EXPECT_EQ(tail[0], "first");
  EXPECT_EQ(tail[1].size(), kLongestLine);
  EXPECT_EQ(tail[2], "last");
}

TEST(Sidecar, TimeLimitKillsTheWholeGroup) {
  TempDir d;
  // The child starts a grandchild in its group; both must be gone afterwards.
  write_script(d / "qpdf", "sleep 3600 &\necho \"" + std::string(test::kNamespaceWord) + " $!\" > \"$1\"\nsleep 3600\n");
  const auto bin = test::stand_in_engines(d.path());
  auto cmd = sidecar_command(Engine::Qpdf, {(d / "pid").string()});
  ASSERT_TRUE(cmd.ok());
  auto start = std::chrono::steady_clock::now();
  auto r = run_sidecar_with_timeout(*cmd, "Slow", std::chrono::seconds(2));
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "Slow took longer than 0 minutes and was stopped");
  EXPECT_LT(took, test::kHangLimit);  // killed, not waited for
  const auto grandchild = test::read_named_processes(d / "pid");
  ASSERT_EQ(grandchild.size(), 1u);
  // Killed and reaped by its parent's init; give the kernel a moment.
  EXPECT_TRUE(process_ends(grandchild[0]));
}

TEST(Sidecar, StopTokenKillsTheRun) {
  TempDir d;
  write_script(d / "qpdf", "sleep 5\n");
  const auto bin = test::stand_in_engines(d.path());
  auto cmd = sidecar_command(Engine::Qpdf, {});
  ASSERT_TRUE(cmd.ok());
  // Cancelling through the stop token ends the run with Cancelled.
  std::stop_source stop;
  std::thread t([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop.request_stop();
  });
  auto r = run_sidecar_with_timeout(*cmd, "Nap", std::chrono::seconds(90), stop.get_token());
  t.join();
  EXPECT_EQ(r.error().text(), "Cancelled");
}

TEST(Sidecar, InvalidUtf8AndLargeErrorOutputDoNotBlock) {
  TempDir d;
  write_script(d / "qpdf",
               "printf 'bad \\377\\376 bytes\\n' >&2\n"
               "head -c 1048576 /dev/zero | tr '\\0' 'e' >&2\n"
               "printf '\\nlast \\377\\n' >&2\nexit 2\n");
  const auto bin = test::stand_in_engines(d.path());
  auto r = run_sidecar(Engine::Qpdf, {}, {}, kShortAnswer);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().text().find("last \xEF\xBF\xBD"), std::string::npos);
}

TEST(Sidecar, ReadOutputLinesKeepsTheTail) {
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  std::thread writer([fd = p[1]] {
    std::string s;
    for (int i = 1; i <= 100; ++i) s += (i == 50 ? std::string("\xff\xfe") : "l" + std::to_string(i)) + "\r\n";
    (void)!::write(fd, s.data(), s.size());
    ::close(fd);
  });
  auto lines = read_output_lines(p[0], 30);
  writer.join();
  ::close(p[0]);
  ASSERT_EQ(lines.size(), 30u);
  EXPECT_EQ(lines.front(), "l71");
  EXPECT_EQ(lines.back(), "l100");
}

TEST(Sidecar, SearchOrderFoldersBeforeNameForms) {
  TempDir first, second;
  write_script(first / "eng", "echo first\n");
  write_script(second / "eng-x86_64-unknown-linux-gnu", "echo second\n");
  fs::create_directories(second / "other");  // a folder under a candidate name is skipped
  write_script(second / "other" / "other", "echo nested\n");
  {
    const auto bin = test::stand_in_engines(first.path());
    EXPECT_EQ(locate_sidecar("eng").value(), first / "eng");
  }
  {
    const auto bin = test::stand_in_engines(second.path());
    EXPECT_EQ(locate_sidecar("eng").value(), second / "eng-x86_64-unknown-linux-gnu");
    EXPECT_EQ(locate_sidecar("other").value(), second / "other" / "other");
    auto missing = locate_sidecar("nosuchengine");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().text().rfind("The nosuchengine engine is missing. Reinstall the app", 0), 0u);
  }
  {
    // An empty value is no folder at all (not the current folder).
    TempDir cwd;
    write_script(cwd / "eng", "echo cwd\n");
    auto old = fs::current_path();
    fs::current_path(cwd.path());
    const auto bin = test::stand_in_engines("");
    auto dirs = sidecar_search_dirs();
    fs::current_path(old);
    for (auto& d : dirs) EXPECT_FALSE(d.empty());
  }
}

}  // namespace velk

namespace velk {
TEST(Sidecar, ABackgroundLeftoverHoldingThePipesDoesNotHangTheRun) {
  test::TempDir d;
  // The program exits at once but leaves a child that keeps both pipes open.
  write_script(d / "qpdf", "echo started\nsleep 3600 &\necho \"" + std::string(test::kNamespaceWord) +
                               " $!\" > \"$1\"\nexit 0\n");
  const auto bin = test::stand_in_engines(d.path());
  const auto t0 = std::chrono::steady_clock::now();
  auto r = run_sidecar(Engine::Qpdf, {(d / "pid").string()}, {}, kShortAnswer);
  const auto took = std::chrono::steady_clock::now() - t0;
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(*r, "started\n");
  EXPECT_LT(took, test::kHangLimit);  // not held until the leftover ends
  const auto leftover = test::read_named_processes(d / "pid");
  ASSERT_EQ(leftover.size(), 1u);
  EXPECT_TRUE(process_ends(leftover[0]));  // the group was ended with it
}
}  // namespace velk

namespace velk {

// A result the engine never wrote is the engine's failure, never an empty
// output; one it wrote empty (a document with nothing in it) is its result.
TEST(Sidecar, AResultLeftAsItWasMadeIsNone) {
  TempDir d;
  fs::create_directories(d / "out");
  const auto bin = test::stand_in_engines(d.path());
  struct Case {
    const char* script;
    bool written;
  };
  for (const Case& c : {Case{"exit 0\n", false}, Case{": > \"$1\"\n", true}, Case{"echo made > \"$1\"\n", true}}) {
    SCOPED_TRACE(c.script);
    write_script(d / "pandoc", c.script);
    const fs::path result = d / "out" / "made.txt";
    fs::remove(result);
    auto ran = run_sidecar(Engine::Pandoc, {result.string()}, Confinement{}.write(result), kShortAnswer);
    if (c.written) {
      EXPECT_TRUE(ran) << ran.error().text();
    } else {
      ASSERT_FALSE(ran);
      EXPECT_EQ(ran.error().text(), "Pandoc failed: it wrote no result");
    }
  }
}

}  // namespace velk
