// A program that quits while engines run takes them with it: every engine's
// process group, its own children, the part files and work folders. So does
// one ended by SIGTERM, SIGINT or SIGHUP; one killed outright leaves it to
// its guard. And a start removes what a run that died left behind.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>

#include "sandbox/child_process.h"

#include "core/json.h"
#include "engines/office/zip_writer.h"
#include "engines/pdf/qpdf_fixtures.h"
#include "engines/video/video_fixtures.h"
#include "sandbox/run_group.h"
#include "support/test_support.h"

namespace velk {
namespace {
namespace fs = std::filesystem;
using json = velk::Json;
using test::shell_quote;

// A process that has ended: gone, or a zombie nobody has reaped yet.
bool ended(const test::NamedProcess& p) { return test::has_ended(p); }
bool ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return true;
  const size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

// Waits for the processes to end; a SIGKILL lands a moment after it is sent.
// The bound only stops a hang.
template <typename Process>
bool all_end_of(const std::vector<Process>& pids) {
  for (int i = 0; i < 1200; ++i) {
    bool all = true;
    for (const auto& p : pids) all = all && ended(p);
    if (all) return true;
    ::usleep(50 * 1000);
  }
  return false;
}
bool all_end(const std::vector<pid_t>& pids) { return all_end_of(pids); }
bool all_end(const std::vector<test::NamedProcess>& named) { return all_end_of(named); }

// An engine that never finishes: it makes the part file it was asked for
// (after -o, or a hidden part path as its last argument), starts a child of
// its own, writes both process ids to `mark` and waits.
void hanging_engine(const fs::path& program, const fs::path& mark) {
  fs::create_directories(program.parent_path());
  test::write_file(program,
                   "#!/bin/sh\nprev=; last=\n"
                   "for a; do [ \"$prev\" = -o ] && : > \"$a\"; prev=$a; last=$a; done\n"
                   "case \"$last\" in /*/.*.part) : > \"$last\" ;; esac\n"
                   "sleep 100000 &\n"
                   "echo \"" + std::string(test::kNamespaceWord) + " $$ $!\" > " + shell_quote(mark.string() + ".new") + " && mv " +
                       shell_quote(mark.string() + ".new") + " " + shell_quote(mark.string()) + "\n"
                   "wait\n");
  fs::permissions(program, fs::perms::owner_all);
}

// `velk-invoke --stdio` with its requests on a pipe the test keeps open (so
// it ends only as the test makes it) and its output in a file.
class StdioRun {
 public:
  StdioRun(const std::string& env, const fs::path& printed, const json& request) {
    ProcessCommand cmd = test::NotAnEngine::command(
        "/bin/sh", {"-c", "exec env " + env + shell_quote((test::build_dir() / "velk-invoke").string()) +
                              " --stdio > " + shell_quote(printed.string())});
    cmd.stdin_pipe = true;
    auto spawned = ChildProcess::spawn(cmd);
    if (!spawned) {
      ADD_FAILURE() << spawned.error().text();
      return;
    }
    child_.emplace(std::move(spawned).value());
    child_->close_stdout();
    child_->close_stderr();
    const std::string line = request.dump() + "\n";
    EXPECT_EQ(::write(child_->stdin_fd(), line.data(), line.size()), ssize_t(line.size()));
  }
  pid_t pid() const { return child_ ? child_->pid() : -1; }
  // The run's guard: its child named velk-guard, once it has taken the name.
  pid_t guard() const {
    pid_t found = 0;
    test::eventually([&] {
      std::istringstream(test::run_shell("pgrep -x velk-guard -P " + std::to_string(pid())).out) >> found;
      return found > 0;
    });
    return found;
  }
  // The exit code, or 128 + the signal that ended it.
  int wait() { return child_ ? child_->wait() : -1; }

 private:
  std::optional<ChildProcess> child_;
};

bool holds_name(const fs::path& dir, const std::function<bool(const std::string&)>& pred) {
  for (const auto& name : test::list_dir(dir))
    if (pred(name)) return true;
  return false;
}
bool part_file(const std::string& name) { return name.starts_with(".") && name.ends_with(".part"); }
bool work_folder(const std::string& name) { return name.starts_with("velk-work-"); }

// The engine and its child, as the engine named them.
std::pair<test::NamedProcess, test::NamedProcess> engine_pids(const fs::path& mark) {
  const auto named = test::read_named_processes(mark);
  if (named.size() != 2) return {};
  return {named[0], named[1]};
}

class QuitCleanup : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& d : {out_, tmp_, bin_, marks_}) fs::create_directories(d);
    test::allow_stand_in_writes(marks_);
  }
  std::string env(const std::string& extra = "") const {
    return test::private_env(dir_.path()) + "TMPDIR=" + shell_quote(tmp_.string()) + " " + extra;
  }
  // Sends one request to `velk-invoke --stdio`, keeps its input open until
  // `started` (a shell test) holds or a job fails, then closes it. The
  // program's answers and events are in the returned text.
  std::string quit_during(const json& request, const std::string& started, const std::string& extra_env = "") {
    const fs::path printed = dir_ / "printed.txt";
    const std::string wait_loop =
        "i=0; while ! { " + started + "; } && ! grep -q '\"failed\"' " + shell_quote(printed.string()) +
        " && [ $i -lt 3000 ]; do sleep 0.1; i=$((i+1)); done";
    auto r = test::run_shell("( printf '%s\\n' " + shell_quote(request.dump()) + "; " + wait_loop + " ) | " +
                             env(extra_env) + shell_quote((test::build_dir() / "velk-invoke").string()) +
                             " --stdio > " + shell_quote(printed.string()));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return test::read_file(printed);
  }
  json job(const std::string& tool, const std::vector<fs::path>& inputs, const json& options) const {
    json in = json::array();
    for (const auto& input : inputs) in.push_back(input.string());
    const json args = {{"tool", tool}, {"inputs", in}, {"options", options}, {"outputDir", out_.string()}};
    return {{"id", 1}, {"cmd", "enqueue_jobs"}, {"args", args}};
  }
  json job(const std::string& tool, const fs::path& input, const json& options) const {
    return job(tool, std::vector<fs::path>{input}, options);
  }
  // Waits until no process's command line matches `pattern`; pgrep never
  // lists a zombie by its command line. The bound only stops a hang.
  static bool none_match(const std::string& pattern) {
    for (int i = 0; i < 1200; ++i) {
      if (test::run_shell("pgrep -f " + shell_quote(pattern)).out.empty()) return true;
      ::usleep(50 * 1000);
    }
    return false;
  }
  // A pattern for pgrep that matches `text` but not a shell command holding it.
  static std::string unquoted(const std::string& text) { return "[" + text.substr(0, 1) + "]" + text.substr(1); }
  fs::path runs() const { return dir_ / "data" / "com.zurozovad.pdf" / "runs"; }
  std::string bin_env() const { return "VELK_BIN_DIR=" + shell_quote(bin_.string()) + " "; }
  void expect_nothing_left() {
    EXPECT_EQ(test::list_dir(out_), std::vector<std::string>{});
    EXPECT_EQ(test::list_dir(tmp_), std::vector<std::string>{});
  }

  test::TempDir dir_;
  fs::path out_ = dir_ / "out", tmp_ = dir_ / "tmp", bin_ = dir_ / "bin", marks_ = dir_ / "marks",
          mark_ = marks_ / "engine.pids";
};

TEST_F(QuitCleanup, EachEngineAndItsChildrenEndWithTheProgram) {
  test::write_file(dir_ / "notes.md", "# Notes\n");
  // A package of one part: enough for the program's own check; the stand-in reads none of it.
  {
    auto zip = ZipWriter::create(dir_ / "notes.odt", "{}");
    ASSERT_TRUE(zip);
    ASSERT_TRUE(zip->add("content.xml", "<office:document-content/>", true));
    ASSERT_TRUE(zip->finish());
  }
  ASSERT_EQ(test::run_shell("printf '%%!PS\\n/Helvetica findfont 20 scalefont setfont 72 700 moveto (Page) show "
                            "showpage\\n' | ps2pdf - " + shell_quote((dir_ / "doc.pdf").string()))
                .exit_code,
            0);
  test::make_clip(dir_ / "clip.mp4", {.seconds = 1});
  fs::create_directories(bin_ / "tesseract" / "tessdata");
  test::write_file(bin_ / "tesseract" / "tessdata" / "eng.traineddata", "x");
  const fs::path soffice = dir_ / "lo" / "soffice";
  struct Case {
    std::string engine;
    fs::path program;
    json job;
  };
  const json ocr = {{"op", "ocr"}, {"languages", {"eng"}}};
  const std::vector<Case> cases = {
      {"pandoc", bin_ / "pandoc", job("docs", dir_ / "notes.md", {{"format", "docx"}})},
      {"typst", bin_ / "typst", job("pdf", dir_ / "doc.pdf", {{"op", "toPdfa"}})},
      {"ffmpeg", bin_ / "ffmpeg", job("video", dir_ / "clip.mp4", {{"format", "mp3"}})},
      {"tesseract", bin_ / "tesseract" / "tesseract", job("pdf", dir_ / "doc.pdf", ocr)},
      {"soffice", soffice,
       job("docs", dir_ / "notes.odt", {{"format", "pdf"}, {"libreofficePath", soffice.string()}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.engine);
    fs::remove_all(bin_);
    fs::create_directories(bin_ / "tesseract" / "tessdata");
    test::write_file(bin_ / "tesseract" / "tessdata" / "eng.traineddata", "x");
    fs::remove(mark_);
    hanging_engine(c.program, mark_);
    const std::string printed =
        quit_during(c.job, "[ -e " + shell_quote(mark_.string()) + " ]", "VELK_BIN_DIR=" + shell_quote(bin_.string()) + " ");
    ASSERT_TRUE(fs::exists(mark_)) << "the engine never started: " << printed;
    const auto [engine, child] = engine_pids(mark_);
    ASSERT_GT(engine.pid, 0);
    ASSERT_GT(child.pid, 0);
    EXPECT_TRUE(all_end({engine, child}));
    expect_nothing_left();
  }
}

TEST_F(QuitCleanup, PdfiumHelpersEndWithTheProgram) {
  // Our own helpers always come from the program's folder: the real ones,
  // drawing thumbnails of a long document when the program quits. Every page
  // draws the same dense tangle of curves, so the drawing lasts well past the
  // moment a busy machine gets round to seeing a helper.
  const fs::path pdf = dir_ / "long.pdf";
  std::string tangle = "0.2 w ";
  for (int i = 0; i < 20000; ++i) {
    const int x = (i * 37) % 600, y = (i * 91) % 780;
    tangle += std::to_string(x) + " " + std::to_string(y) + " m " + std::to_string(612 - x) + " " +
              std::to_string(y / 2) + " " + std::to_string(x / 2) + " " + std::to_string(792 - y) + " " +
              std::to_string((x + 300) % 612) + " " + std::to_string((y + 400) % 792) + " c S\n";
  }
  const int pages = 400;
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "",
                                      "<< /Length " + std::to_string(tangle.size()) + " >>\nstream\n" + tangle +
                                          "\nendstream"};
  std::string kids;
  for (int p = 0; p < pages; ++p) {
    kids += std::to_string(objects.size() + 1) + " 0 R ";
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 3 0 R >>");
  }
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
  test::write_pdf_objects(pdf, objects);
  const json request = {{"id", 1}, {"cmd", "pdf_thumbnails"}, {"args", {{"path", pdf.string()}, {"width", 140}}}};
  const std::string helpers = "[v]elk-pdfium.*" + unquoted(pdf.string());
  // The wait also ends at the answer, so drawing that ended first fails here
  // rather than waiting out the loop.
  const std::string printed = quit_during(
      request, "pgrep -f " + shell_quote(helpers) + " > /dev/null || grep -q '\"id\"' " +
                   shell_quote((dir_ / "printed.txt").string()));
  EXPECT_EQ(printed.find("\"id\""), std::string::npos) << "the thumbnails were drawn before a helper was seen";
  EXPECT_TRUE(none_match(helpers));
  expect_nothing_left();
}

TEST_F(QuitCleanup, RealLibreOfficeEndsWithTheProgram) {
  // Letters that share one LibreOffice, as a batch does.
  std::vector<fs::path> letters;
  for (const std::string name : {"letter", "memo", "note"}) {
    letters.push_back(dir_ / (name + ".txt"));
    test::write_file(letters.back(), "Dear reader,\nthis " + name + " is converted while the program quits.\n");
  }
  test::write_file(dir_ / "cfg" / "com.zurozovad.pdf" / "app.json", R"({"parallelJobs": 1})");
  // soffice.bin runs under its launcher with our work folder in its profile
  // path, given the three letters at once.
  const std::string ours = unquoted(tmp_.string());
  const std::string running =
      "pgrep -f " + shell_quote("[s]office.bin.*" + ours + ".*letter.txt.*memo.txt.*note.txt") + " > /dev/null";
  const std::string printed = quit_during(job("docs", letters, {{"format", "pdf"}}), running);
  EXPECT_EQ(printed.find("\"failed\""), std::string::npos) << printed;
  EXPECT_TRUE(none_match(ours)) << test::run_shell("pgrep -af " + shell_quote(ours)).out;
  // Neither the work folder nor LibreOffice's own temporary files stay.
  expect_nothing_left();
}

// SIGTERM, SIGINT and SIGHUP end a run as a quit does: before the program
// exits, its engines are gone and so are its part file and work folder. The
// guard is held stopped meanwhile, so its sweep after the end cannot stand
// in for the program's own clean-up.
TEST_F(QuitCleanup, EndSignalsLeaveNothingBehind) {
  test::make_clip(dir_ / "clip.mp4", {.seconds = 1});
  test::write_file(dir_ / "clip.srt", "1\n00:00:00,000 --> 00:00:01,000\nHello\n");
  // A subtitle file gets a work folder; the stand-in makes the part file.
  const json request = job("video", dir_ / "clip.mp4", {{"format", "mp4"}, {"subtitles", (dir_ / "clip.srt").string()}});
  hanging_engine(bin_ / "ffmpeg", mark_);
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(::strsignal(sig));
    fs::remove(mark_);
    StdioRun run(env(bin_env()), dir_ / "printed.txt", request);
    ASSERT_TRUE(test::eventually([&] {
      return fs::exists(mark_) && holds_name(out_, part_file) && holds_name(tmp_, work_folder);
    })) << test::read_file(dir_ / "printed.txt");
    const auto [engine, child] = engine_pids(mark_);
    const pid_t guard = run.guard();
    ASSERT_GT(guard, 0);
    ASSERT_EQ(::kill(guard, SIGSTOP), 0);
    {
      // Let go again whatever happens here.
      const auto go_on = [](const pid_t* g) { ::kill(*g, SIGCONT); };
      const std::unique_ptr<const pid_t, decltype(go_on)> stopped(&guard, go_on);
      EXPECT_EQ(::kill(run.pid(), sig), 0);
      EXPECT_EQ(run.wait(), 128 + sig);
      expect_nothing_left();
      EXPECT_TRUE(all_end({engine, child}));
    }
    EXPECT_TRUE(all_end(std::vector<pid_t>{guard}));
  }
}

// A run killed outright cannot clean up; its guard does: no engine outlives
// the program, whatever the engine forked (soffice.bin under its launcher, a
// child of the stand-in), and its part files, work folders and record go.
TEST_F(QuitCleanup, AfterSigkillNoEngineOutlivesTheProgram) {
  // Text LibreOffice lays out for a long while: it is in the middle of its
  // work when the program is killed.
  std::string text;
  for (int i = 0; text.size() < (8u << 20); ++i)
    text += "Line " + std::to_string(i) + " of a long letter, converted while the program is killed.\n";
  test::write_file(dir_ / "long.doc", text);
  test::make_clip(dir_ / "clip.mp4", {.seconds = 1});
  // soffice.bin runs under its launcher with our work folder in its profile path.
  const std::string soffice_bin = "[s]office.bin.*" + tmp_.string();
  const auto running = [](const std::string& pattern) {
    return !test::run_shell("pgrep -f " + shell_quote(pattern)).out.empty();
  };
  struct Case {
    std::string engine;
    json request;
    std::function<bool()> started;
    std::function<bool()> all_gone;
  };
  const std::vector<Case> cases = {
      {"LibreOffice", job("docs", dir_ / "long.doc", {{"format", "pdf"}}), [&] { return running(soffice_bin); },
       [&] { return none_match(soffice_bin); }},
      {"ffmpeg", job("video", dir_ / "clip.mp4", {{"format", "mp3"}}),
       [&] { return fs::exists(mark_) && holds_name(out_, part_file); },
       [&] {
         const auto [engine, child] = engine_pids(mark_);
         return engine.pid > 0 && child.pid > 0 && all_end({engine, child});
       }},
  };
  hanging_engine(bin_ / "ffmpeg", mark_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.engine);
    fs::remove(mark_);
    StdioRun run(env(c.engine == "ffmpeg" ? bin_env() : ""), dir_ / "printed.txt", c.request);
    ASSERT_TRUE(test::eventually(c.started)) << test::read_file(dir_ / "printed.txt");
    const pid_t guard = run.guard();
    ASSERT_EQ(::kill(run.pid(), SIGKILL), 0);
    EXPECT_EQ(run.wait(), 128 + SIGKILL);
    EXPECT_TRUE(c.all_gone());
    EXPECT_TRUE(all_end(std::vector<pid_t>{guard}));
    expect_nothing_left();
    EXPECT_EQ(test::list_dir(runs()), std::vector<std::string>{});
  }
}

// What an engine started in a session of its own is outside every process
// group the guard knows. Where engines have no namespace of their own to end
// with them, the guard ends it all the same: in the run's control group,
// whose groups go with it, or, where runs get none, by the run's mark.
TEST_F(QuitCleanup, AfterSigkillTheGuardEndsWhatLeftTheEnginesSession) {
  const auto refused = test::without_user_namespaces();
  if (!refused) GTEST_SKIP() << "no user namespace here to refuse them in";
  test::make_clip(dir_ / "clip.mp4", {.seconds = 1});
  // The stand-in starts a process in a session of its own that names itself and waits.
  test::write_file(bin_ / "ffmpeg", "#!/bin/sh\nsetsid \"$(dirname \"$0\")/escape\" &\nwait\n");
  test::write_file(bin_ / "escape", "#!/bin/sh\necho \"" + std::string(test::kNamespaceWord) + " $$\" > " +
                                        shell_quote(mark_.string() + ".new") + " && mv " +
                                        shell_quote(mark_.string() + ".new") + " " + shell_quote(mark_.string()) +
                                        "\nexec sleep 100000\n");
  fs::permissions(bin_ / "escape", fs::perms::owner_all);
  fs::permissions(bin_ / "ffmpeg", fs::perms::owner_all);
  for (const bool groups : {true, false}) {
    SCOPED_TRACE(groups ? "with control groups" : "without control groups");
    if (groups && !run_groups_available()) {
      std::cout << "[ skipped  ] with control groups: the system gives engine runs none\n";
      continue;
    }
    fs::remove(mark_);
    StdioRun run(env(bin_env() + (groups ? "" : "VELK_ENGINE_GROUPS=0 ")) + *refused, dir_ / "printed.txt",
                 job("video", dir_ / "clip.mp4", {{"format", "mp3"}}));
    ASSERT_TRUE(test::eventually([&] { return test::read_named_processes(mark_).size() == 1; }))
        << test::read_file(dir_ / "printed.txt");
    const test::NamedProcess escaped = test::read_named_processes(mark_).front();
    ASSERT_FALSE(test::in_own_namespace(escaped)) << "engines ran in namespaces of their own";
    ASSERT_FALSE(ended(escaped));
    const pid_t program = run.pid(), guard = run.guard();
    ASSERT_GT(guard, 0);
    ASSERT_EQ(::kill(program, SIGKILL), 0);
    EXPECT_EQ(run.wait(), 128 + SIGKILL);
    EXPECT_TRUE(all_end(std::vector<pid_t>{guard}));
    EXPECT_TRUE(ended(escaped));
    const auto groups_left = test::run_shell("find /sys/fs/cgroup -maxdepth 8 -type d -name " +
                                             shell_quote("velk-" + std::to_string(program) + "-*"));
    EXPECT_EQ(groups_left.out, "") << "groups left behind";
    if (!ended(escaped)) ::kill(escaped.pid, SIGKILL);
  }
}

// A run killed together with its guard cannot end its engines at all: the
// launcher dies with it, but what the launcher started (soffice.bin, say)
// goes on writing into the work folder. The next start ends that group
// before it removes the folder.
TEST_F(QuitCleanup, AStartEndsTheEnginesOfARunKilledWithItsGuard) {
  test::write_file(dir_ / "notes.md", "# Notes\n");
  hanging_engine(bin_ / "pandoc", mark_);
  StdioRun run(env(bin_env()), dir_ / "printed.txt", job("docs", dir_ / "notes.md", {{"format", "docx"}}));
  ASSERT_TRUE(test::eventually([&] { return fs::exists(mark_); })) << "the engine never started";
  // While it runs the test finds it, so that its end below means something.
  ASSERT_FALSE(ended(engine_pids(mark_).first));
  ASSERT_FALSE(ended(engine_pids(mark_).second));
  const pid_t guard = run.guard();
  ASSERT_GT(guard, 0);
  ASSERT_EQ(::kill(guard, SIGKILL), 0);
  ASSERT_TRUE(all_end(std::vector<pid_t>{guard}));
  ASSERT_EQ(::kill(run.pid(), SIGKILL), 0);
  run.wait();
  const auto [engine, child] = engine_pids(mark_);
  ASSERT_GT(child.pid, 0);
  // The launcher ends with the program. Its own child lives on, unless the
  // launcher was the first process of a namespace of its own, whose end
  // ends everything in it.
  EXPECT_TRUE(all_end({engine}));
  if (test::in_own_namespace(child))
    EXPECT_TRUE(all_end({child}));
  else
    EXPECT_FALSE(ended(child));

  auto next = test::run_invoke({"list_jobs"}, env());
  EXPECT_EQ(next.exit_code, 0) << next.out << next.err;
  EXPECT_TRUE(all_end({child}));
  expect_nothing_left();
}

TEST_F(QuitCleanup, AStartRemovesWhatADeadRunLeftAndSparesALiveRun) {
  const fs::path runs = dir_ / "data" / "com.zurozovad.pdf" / "runs";
  fs::create_directories(runs);
  const std::string hex(32, 'a'), hex2(32, 'b'), hex3(32, 'c');
  const fs::path dead_part = out_ / (".report." + hex + ".part");
  const fs::path published = out_ / (".kept." + hex2 + ".part");  // noted, then let go by its run
  const fs::path not_ours = out_ / "report.part";
  const fs::path work = tmp_ / ("velk-work-" + hex);
  const fs::path live_part = out_ / (".live." + hex3 + ".part");
  for (const auto& p : {dead_part, published, not_ours, live_part}) test::write_file(p, "x");
  test::write_file(work / "inner" / "page.png", "x");
  auto record = [](const std::vector<std::string>& entries) {
    std::string text;
    for (const auto& e : entries) text += e + '\0';
    return text;
  };
  test::write_file(runs / "111-dead.run", record({"+" + dead_part.string(), "+" + published.string(),
                                                  "-" + published.string(), "+" + not_ours.string(),
                                                  "+" + work.string(), "+/etc/passwd"}));
  // A run that still lives holds its record locked.
  test::write_file(runs / "222-live.run", record({"+" + live_part.string()}));
  const int live = ::open((runs / "222-live.run").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(live, 0);
  ASSERT_EQ(::flock(live, LOCK_EX), 0);

  auto r = test::run_invoke({"list_jobs"}, env());
  ::close(live);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_FALSE(fs::exists(dead_part));
  EXPECT_FALSE(fs::exists(work));
  EXPECT_TRUE(fs::exists(published));
  EXPECT_TRUE(fs::exists(not_ours));
  EXPECT_TRUE(fs::exists(live_part));
  EXPECT_TRUE(fs::exists("/etc/passwd"));
  EXPECT_FALSE(fs::exists(runs / "111-dead.run"));
  EXPECT_TRUE(fs::exists(runs / "222-live.run"));
}

}  // namespace
}  // namespace velk
