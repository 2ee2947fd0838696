// Every kind of engine, started through its normal launch, reads the files
// it was given and nothing else, and reaches no address on the network.
// Each row runs the real engine twice on the same file: once named in its
// confinement (the engine does its job) and once lying outside it (the
// engine cannot open it).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/vfs.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <future>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include "sandbox/child_process.h"
#include "sandbox/confinement.h"
#include "sandbox/engine_memory_watch.h"
#include "core/engine_output.h"
#include "sandbox/limit_failure.h"
#include "sandbox/hand_off.h"
#include "sandbox/process_usage.h"
#include "sandbox/run_group.h"
#include "sandbox/sidecar.h"
#include "core/work_dir.h"
#include "engines/office/libreoffice.h"
#include "engines/office/soffice_instance.h"
#include "engines/pdf/helper/pdfium_worker.h"
#include "support/test_support.h"

namespace velk {
namespace {
namespace fs = std::filesystem;
using test::shell_quote;

std::string tool(const std::string& name) { return shell_quote((test::build_dir() / name).string()); }

struct EngineRow {
  std::string name;
  Engine engine;
  std::string file;      // made by `make` in the folder given
  std::function<std::string(const fs::path& file)> make;
  std::function<std::vector<std::string>(const fs::path& file, const fs::path& work)> args;
};

// Runs the engine as the program starts it, reading `file` only if `allowed`.
Result<std::pair<RunEnd, ProcessOutput>> run_engine(const EngineRow& row, const fs::path& file, const fs::path& work,
                                                    bool allowed) {
  auto cmd = sidecar_command(row.engine, row.args(file, work));
  if (!cmd) return cmd.error();
  cmd->working_dir = work;
  if (allowed) cmd->confine.read(file);
  return run_process(*cmd);
}

std::vector<EngineRow> engine_rows() {
  const auto png = [](const fs::path& p) {
    return tool("ffmpeg") + " -v error -y -f lavfi -i color=c=red:s=32x32 -frames:v 1 " + shell_quote(p.string());
  };
  return {
      {"ffmpeg", Engine::Ffmpeg, "clip.mkv",
       [](const fs::path& p) {
         return tool("ffmpeg") + " -v error -y -f lavfi -i testsrc=s=64x48:r=10:d=0.5 -c:v ffv1 " +
                shell_quote(p.string());
       },
       [](const fs::path& p, const fs::path& w) {
         return std::vector<std::string>{"-v", "error", "-i", p.string(), "-c:v", "ffv1", "-y", (w / "out.mkv").string()};
       }},
      {"ffprobe", Engine::Ffprobe, "picture.png", png,
       [](const fs::path& p, const fs::path&) {
         return std::vector<std::string>{"-v", "error", "-show_format", p.string()};
       }},
      {"qpdf", Engine::Qpdf, "doc.pdf",
       [](const fs::path& p) { return tool("qpdf") + " --empty " + shell_quote(p.string()); },
       [](const fs::path& p, const fs::path&) { return std::vector<std::string>{"--check", p.string()}; }},
      {"tesseract", Engine::Tesseract, "picture.png", png,
       [](const fs::path& p, const fs::path&) {
         return std::vector<std::string>{"--tessdata-dir", (test::build_dir() / "tesseract" / "tessdata").string(),
                                         p.string(), "stdout", "-l", "eng"};
       }},
      {"typst", Engine::Typst, "doc.typ",
       [](const fs::path& p) { return "printf '= Hello\\n' > " + shell_quote(p.string()); },
       [](const fs::path& p, const fs::path& w) {
         return std::vector<std::string>{"compile", "--root", "/", p.string(), (w / "out.pdf").string()};
       }},
      {"pandoc", Engine::Pandoc, "doc.md",
       [](const fs::path& p) { return "printf '# Hello\\n' > " + shell_quote(p.string()); },
       [](const fs::path& p, const fs::path& w) {
         return std::vector<std::string>{"-f", "markdown", "-t", "html", "-o", (w / "out.html").string(), p.string()};
       }},
  };
}

TEST(EngineConfinement, EachEngineReadsWhatItIsGivenAndNothingElse) {
  if (confinement_support().landlock_abi == 0) GTEST_SKIP() << "this kernel has no Landlock";
  for (const auto& row : engine_rows()) {
    SCOPED_TRACE(row.name);
    if (!locate_sidecar(std::string(engine_entry(row.engine).program))) {
      ADD_FAILURE() << row.name << " is not beside the build";
      continue;
    }
    test::TempDir given, elsewhere;
    const fs::path work = given.path() / "work";
    fs::create_directories(work);
    const fs::path inside = given.path() / row.file, outside = elsewhere.path() / row.file;
    for (const auto& p : {inside, outside}) {
      const auto made = test::run_shell(row.make(p));
      ASSERT_EQ(made.exit_code, 0) << made.err;
    }

    auto ran = run_engine(row, inside, work, true);
    ASSERT_TRUE(ran) << ran.error().text();
    EXPECT_EQ(ran->second.exit_code, 0) << ran->second.err;

    auto refused = run_engine(row, outside, work, false);
    ASSERT_TRUE(refused) << refused.error().text();
    EXPECT_NE(refused->second.exit_code, 0) << "read a file it was not given: " << refused->second.out;
  }
}

// The PDF helper reads the files its task names; a picture named only inside
// a request is read when the task lists it, and not otherwise.
TEST(EngineConfinement, ThePdfHelperReadsOnlyThePicturesItsTaskLists) {
  if (confinement_support().landlock_abi == 0) GTEST_SKIP() << "this kernel has no Landlock";
  test::TempDir given, elsewhere;
  const fs::path raw = given.path() / "raw.pdf", pdf = given.path() / "in.pdf";
  test::write_file(raw,
                   "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
                   "2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
                   "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]>>endobj\n"
                   "trailer<</Root 1 0 R>>\n%%EOF\n");
  const fs::path picture = elsewhere.path() / "sign.png";
  const auto made = test::run_shell(tool("qpdf") + " " + shell_quote(raw.string()) + " " + shell_quote(pdf.string()) +
                                    "; " + tool("ffmpeg") + " -v error -y -f lavfi -i color=c=red:s=32x32 -frames:v 1 " +
                                    shell_quote(picture.string()));
  ASSERT_EQ(made.exit_code, 0) << made.err;

  for (const bool listed : {false, true}) {
    SCOPED_TRACE(listed ? "listed" : "not listed");
    test::TempDir work;
    test::write_file(work.path() / "spec.json",
                     R"({"values":{},"texts":[],"shapes":[],"images":[{"page":1,"x":10,"y":10,"width":50,"path":")" +
                         picture.string() + R"("}]})");
    const fs::path output = given.path() / (listed ? "listed.pdf" : "unlisted.pdf");
    WorkerTask task{"fill", {{"input", pdf.string()}, {"output", output.string()}, {"work", work.path().string()}}};
    if (listed) task.reads.push_back(picture);
    auto done = run_pdfium_worker(task, {});
    if (listed) {
      EXPECT_TRUE(done) << done.error().text();
    } else {
      // In a view of its own the picture has no name; with Landlock alone it is refused.
      ASSERT_FALSE(done);
      const char* said = confinement_support().network_namespace ? "not found" : "ermission denied";
      EXPECT_NE(done.error().text().find(said), std::string::npos) << done.error().text();
    }
  }
}

// An engine that writes to /tmp (Tesseract's picture library, LibreOffice's
// socket) gets a /tmp of its own: its inputs there can be read, not changed;
// its work folder is shared; the rest of /tmp is out of its sight, and what it
// leaves there goes with it.
TEST(EngineConfinement, AnEngineWithAPrivateTmpSeesOnlyItsOwnPaths) {
  if (!confinement_support().network_namespace) GTEST_SKIP() << "this kernel gives engines no namespaces of their own";
  test::TempDir given, elsewhere;
  if (given.path().native().rfind("/tmp/", 0) != 0) GTEST_SKIP() << "the test folders are not in /tmp";
  const fs::path input = given.path() / "in.txt", work = given.path() / "work", secret = elsewhere.path() / "secret.txt";
  const fs::path scratch = "/tmp/" + given.path().filename().string() + "-scratch";
  fs::create_directories(work);
  test::write_file(input, "given\n");
  test::write_file(secret, "private\n");
  const std::string script =
      "cat \"$1\" > \"$2/copy.txt\" || exit 10\n"
      "(echo changed >> \"$1\") 2>/dev/null && exit 11\n"
      "[ -e \"$3\" ] && exit 12\n"
      "echo left > \"$4\" || exit 13\n";
  // An engine whose row gives it a /tmp of its own.
  ASSERT_TRUE(engine_entry(Engine::Tesseract).private_tmp);
  ProcessCommand cmd(Engine::Tesseract, "/bin/sh",
                     {"-c", script, "sh", input.string(), work.string(), secret.string(), scratch.string()});
  cmd.working_dir = work;
  cmd.confine.read(input);
  auto ran = run_process(cmd);
  ASSERT_TRUE(ran) << ran.error().text();
  EXPECT_EQ(ran->second.exit_code, 0) << ran->second.err;
  EXPECT_EQ(test::read_file(work / "copy.txt"), "given\n");
  EXPECT_EQ(test::read_file(input), "given\n");
  EXPECT_FALSE(fs::exists(scratch));
}

// A unix socket listening at a path, as the session bus does in the runtime
// folder. Connections wait in its queue until taken.
class PathListener {
 public:
  explicit PathListener(const fs::path& path) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.native().size() >= sizeof addr.sun_path) return;
    path.native().copy(addr.sun_path, path.native().size());
    if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd_, 8) == 0)
      listening_ = true;
  }
  ~PathListener() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool listening() const { return listening_; }
  // What the connections made so far sent, taken without waiting: every
  // client has ended, so all it sent is there.
  std::string received() {
    std::string got;
    for (int c; (c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0; ::close(c)) {
      char buf[256];
      for (ssize_t n; (n = ::recv(c, buf, sizeof buf, MSG_DONTWAIT)) > 0;) got.append(buf, size_t(n));
      got += ';';
    }
    return got;
  }

 private:
  int fd_ = -1;
  bool listening_ = false;
};

// A stand-in engine that tries, one by one, to see a private folder beside
// its input, to reach a socket outside its work folder, and to do its job:
// read its input, write its work folder and part file, and talk over a
// socket it made there (and in its /tmp). One line per try: its name, then
// "ok" or the error.
constexpr const char* kProbe = R"(
import os, socket, sys
given, home, bus, work, part, tmp = sys.argv[1:7]
def attempt(name, act):
    try:
        act()
        print(name, "ok")
    except OSError as e:
        print(name, type(e).__name__)
def talk(path):
    s = socket.socket(socket.AF_UNIX)
    s.connect(path)
    s.sendall(b"hello")
    s.close()
def own_socket(path):
    server = socket.socket(socket.AF_UNIX)
    server.bind(path)
    server.listen(1)
    talk(path)
    if server.accept()[0].recv(5) != b"hello":
        raise OSError("nothing came")
attempt("list_home", lambda: os.listdir(home))
attempt("stat_secret", lambda: os.stat(os.path.join(home, "secret", "key.txt")))
attempt("connect_bus", lambda: talk(bus))
attempt("read_input", lambda: open(given).read())
attempt("write_work", lambda: open(os.path.join(work, "out.txt"), "w").write("done"))
attempt("write_part", lambda: open(part, "w").write("done"))
attempt("socket_work", lambda: own_socket(os.path.join(work, "own.sock")))
if tmp == "1":
    attempt("socket_tmp", lambda: own_socket("/tmp/own.sock"))
)";

std::map<std::string, std::string> probe_lines(const std::string& out) {
  std::map<std::string, std::string> tries;
  std::istringstream lines(out);
  for (std::string name, result; lines >> name >> result;) tries[name] = result;
  return tries;
}

// Every engine's view: no name of the person's other files, no socket outside
// its work folder (the session bus's place in the runtime folder), and all it
// needs for its job. The same stand-in started as no engine sees and reaches
// all of it, which shows each check can fail.
TEST(EngineConfinement, AnEngineSeesNoOtherNameAndReachesNoSocketOutsideItsWorkFolder) {
  if (!confinement_support().network_namespace) GTEST_SKIP() << "this kernel gives engines no namespaces of their own";
  test::TempDir root;
  // The runtime folder outside /tmp where it can be, as the desktop's is: a
  // private /tmp alone would hide one in /tmp.
  struct OwnFolder {
    fs::path path;
    ~OwnFolder() {
      std::error_code ec;
      if (!path.empty()) fs::remove_all(path, ec);
    }
  } shm;
  if (char name[] = "/dev/shm/velk-test-XXXXXX"; ::mkdtemp(name)) shm.path = name;
  // The input is given through a link to its folder, as a folder of
  // documents kept on another disk is.
  const fs::path given = root.path() / "documents" / "in.txt", home = root.path() / "home",
                 runtime = shm.path.empty() ? root.path() / "runtime" : shm.path, work = root.path() / "work", part = root.path() / "out" / "doc.part";
  for (const auto& dir : {root.path() / "given", home / "secret", runtime, work, part.parent_path()})
    fs::create_directories(dir);
  fs::create_directory_symlink("given", given.parent_path());
  test::write_file(given, "given\n");
  test::write_file(home / "secret" / "key.txt", "private\n");
  PathListener bus(runtime / "bus");
  ASSERT_TRUE(bus.listening());
  const auto args = [&](bool own_tmp) {
    return std::vector<std::string>{"-c",          kProbe,        given.string(), home.string(), (runtime / "bus").string(),
                                    work.string(), part.string(), own_tmp ? "1" : "0"};
  };

  const ProcessCommand own = test::NotAnEngine::command("/usr/bin/python3", args(false));
  auto unconfined = run_process(own);
  ASSERT_TRUE(unconfined) << unconfined.error().text();
  const auto seen = probe_lines(unconfined->second.out);
  for (const char* name : {"list_home", "stat_secret", "connect_bus", "read_input", "socket_work"})
    EXPECT_EQ(seen.count(name) ? seen.at(name) : "", "ok") << "unconfined: " << name << "\n" << unconfined->second.err;
  EXPECT_EQ(bus.received(), "hello;");

  for (const EngineEntry& row : engine_table()) {
    SCOPED_TRACE(std::string(row.name) + " (row " + std::to_string(int(row.engine)) + ")");
    fs::remove_all(work);
    fs::create_directories(work);
    ProcessCommand cmd(row.engine, "/usr/bin/python3", args(row.private_tmp));
    cmd.working_dir = work;
    cmd.confine.input(given).write(part);
    auto ran = run_process(cmd);
    ASSERT_TRUE(ran) << ran.error().text();
    const auto tries = probe_lines(ran->second.out);
    for (const char* name : {"list_home", "stat_secret", "connect_bus"}) {
      ASSERT_TRUE(tries.count(name)) << name << " was not tried (exit " << ran->second.exit_code
                                     << "): " << ran->second.err;
      EXPECT_EQ(tries.at(name), "FileNotFoundError") << name;
    }
    std::vector<std::string> needs{"read_input", "write_work", "write_part", "socket_work"};
    if (row.private_tmp) needs.push_back("socket_tmp");
    for (const auto& name : needs) EXPECT_EQ(tries.count(name) ? tries.at(name) : "", "ok") << name << "\n" << ran->second.err;
    EXPECT_EQ(test::read_file(work / "out.txt"), "done");
    // The engine has ended: whatever it sent the bus would be queued by now.
    EXPECT_EQ(bus.received(), "");
  }
  EXPECT_EQ(test::read_file(part), "done");
}

// A loopback listener that counts the connections made to it.
class CountingListener {
 public:
  CountingListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 8) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      return;
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] {
      while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 50) == 1) {
          const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
          if (c >= 0) ++connections_, ::close(c);
        }
      }
    });
  }
  ~CountingListener() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  int port() const { return port_; }
  int connections() const { return connections_; }

 private:
  int fd_ = -1, port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::thread thread_;
};

// A stand-in engine that looks through /proc for a marker in another
// process's command line (given to it in hex, so that its own holds none),
// and reads its own entries there. Lines: "marker" and the numbers of the
// processes whose command line holds it, "own" and whether its own entries
// were read.
constexpr const char* kProcProbe = R"(
import os, sys
marker = bytes.fromhex(sys.argv[1])
seen = []
for entry in os.listdir("/proc"):
    if entry.isdigit():
        try:
            if marker in open("/proc/" + entry + "/cmdline", "rb").read():
                seen.append(entry)
        except OSError:
            pass
own = "ok"
try:
    open("/proc/self/status").read()
    open("/proc/self/cmdline", "rb").read()
    os.listdir("/proc/self/fd")
    os.readlink("/proc/self/exe")
except OSError as e:
    own = type(e).__name__
print("marker", ",".join(seen) or "none")
print("own", own)
)";

std::string hex_of(const std::string& text) {
  std::string out;
  for (unsigned char c : text) out += "0123456789abcdef"[c >> 4], out += "0123456789abcdef"[c & 15];
  return out;
}

// While another process of the person runs with a private file's name in its
// command line, no engine sees it: each lists only its own processes in
// /proc, and still reads its own entries there. The same stand-in started
// as no engine finds the marker, which shows the look can succeed.
TEST(EngineConfinement, AnEngineSeesNoOtherProcess) {
  if (!confinement_support().own_processes)
    GTEST_SKIP() << "this kernel gives engines no list of processes of their own";
  test::TempDir dir;
  const std::string marker = "velk-private-" + dir.path().filename().string() + ".pdf";
  ProcessCommand holder = test::NotAnEngine::command("/bin/sh", {"-c", "read line", "sh", marker});
  holder.stdin_pipe = true;  // it waits on its input until it goes
  auto running = ChildProcess::spawn(holder);
  ASSERT_TRUE(running) << running.error().text();
  const std::vector<std::string> args{"-c", kProcProbe, hex_of(marker)};

  auto unconfined = run_process(test::NotAnEngine::command("/usr/bin/python3", args));
  ASSERT_TRUE(unconfined) << unconfined.error().text();
  const auto bare = probe_lines(unconfined->second.out);
  ASSERT_EQ(bare.count("marker") ? bare.at("marker") : "", std::to_string(running->pid())) << unconfined->second.err;

  for (const EngineEntry& row : engine_table()) {
    SCOPED_TRACE(std::string(row.name) + " (row " + std::to_string(int(row.engine)) + ")");
    ProcessCommand cmd(row.engine, "/usr/bin/python3", args);
    auto ran = run_process(cmd);
    ASSERT_TRUE(ran) << ran.error().text();
    const auto tries = probe_lines(ran->second.out);
    EXPECT_EQ(tries.count("marker") ? tries.at("marker") : "", "none") << ran->second.err;
    EXPECT_EQ(tries.count("own") ? tries.at("own") : "", "ok") << ran->second.err;
  }

  // The same through the program's LibreOffice conversion, with a stand-in
  // chosen as the person's LibreOffice: it writes what it found as its PDF.
  const fs::path soffice = dir / "bin" / "soffice", letter = dir / "letter.rtf", pdf = dir / "letter.pdf";
  fs::create_directories(soffice.parent_path());
  test::write_file(soffice, "#!/bin/sh\n"
                            "while [ \"$1\" != --outdir ]; do shift; done\n"
                            "/usr/bin/python3 -c '" + std::string(kProcProbe) + "' " + hex_of(marker) +
                                " > \"$2/letter.pdf\"\n");
  ::chmod(soffice.c_str(), 0755);
  test::write_file(letter, "{\\rtf1\\ansi A letter.\\par}\n");
  auto work = make_work_dir();
  ASSERT_TRUE(work) << work.error().text();
  auto converted = libreoffice_convert(soffice, letter, pdf, work->path());
  ASSERT_TRUE(converted) << converted.error().text();
  const auto found = probe_lines(test::read_file(pdf));
  EXPECT_EQ(found.count("marker") ? found.at("marker") : "", "none");
  EXPECT_EQ(found.count("own") ? found.at("own") : "", "ok");
}

TEST(EngineConfinement, EnginesReachNoAddress) {
  if (!confinement_support().network_namespace && confinement_support().landlock_abi < 4)
    GTEST_SKIP() << "this kernel gives engines neither a network of their own nor network rules";
  CountingListener listener;
  ASSERT_NE(listener.port(), 0);
  const std::string url = "http://127.0.0.1:" + std::to_string(listener.port()) + "/clip.mp4";
  // The program's own tools are not engines: the same request from one reaches it.
  const auto connect_unconfined = [&] {
    const ProcessCommand own = test::NotAnEngine::command(
        "/usr/bin/python3", {"-c", "import socket,sys; socket.create_connection(('127.0.0.1', int(sys.argv[1]))).close()",
                             std::to_string(listener.port())});
    auto reached = run_process(own);
    ASSERT_TRUE(reached);
    ASSERT_EQ(reached->second.exit_code, 0) << reached->second.err;
  };
  connect_unconfined();
  ASSERT_TRUE(test::eventually([&] { return listener.connections() == 1; }));

  auto probed = run_sidecar(Engine::Ffprobe, {"-v", "error", "-show_format", url}, {}, kShortAnswer);
  EXPECT_FALSE(probed);
  auto fetched = run_sidecar(Engine::Ffmpeg, {"-v", "error", "-i", url, "-f", "null", "-"}, {}, kShortAnswer);
  EXPECT_FALSE(fetched);
  // Connections are taken in the order they were made: once this last one is
  // counted, any an engine made would have been too.
  connect_unconfined();
  ASSERT_TRUE(test::eventually([&] { return listener.connections() >= 2; }));
  EXPECT_EQ(listener.connections(), 2);
}

}  // namespace
}  // namespace velk

namespace velk {
namespace {

// Runs the current test again in a process where the kernel refuses user
// namespaces, so that engines are confined by Landlock alone; the run's
// failures are this test's. Nothing in that inner run itself.
constexpr const char* kInnerRun = "VELK_TEST_WITHOUT_NAMESPACES";
void again_without_namespaces() {
  if (std::getenv(kInnerRun)) return;
  const auto prefix = test::without_user_namespaces();
  if (!prefix) {
    std::cout << "[ skipped  ] without namespaces: no user namespace here to refuse them in\n";
    return;
  }
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const auto inner = test::run_shell(std::string(kInnerRun) + "=1 " + *prefix + shell_quote(self) + " --gtest_filter=" +
                                     shell_quote(std::string(info->test_suite_name()) + "." + info->name()) + " 2>&1");
  EXPECT_EQ(inner.exit_code, 0) << "without namespaces:\n" << inner.out;
  EXPECT_EQ(inner.out.find("[  SKIPPED ]"), std::string::npos) << inner.out;
}

// Runs the current test again where engine runs get no control group of
// their own (as where the system gives the program none), so that the
// memory watch alone follows them; the inner run also runs it again
// without namespaces. Nothing where there are no groups to go without.
constexpr const char* kNoGroups = "VELK_ENGINE_GROUPS";
void again_without_groups() {
  if (std::getenv(kNoGroups) || std::getenv(kInnerRun)) return;
  if (!run_groups_available()) {
    std::cout << "[ skipped  ] with control groups: the system gives the program none\n";
    return;
  }
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const auto inner = test::run_shell(std::string(kNoGroups) + "=0 " + shell_quote(self) + " --gtest_filter=" +
                                     shell_quote(std::string(info->test_suite_name()) + "." + info->name()) + " 2>&1");
  EXPECT_EQ(inner.exit_code, 0) << "without control groups:\n" << inner.out;
  EXPECT_EQ(inner.out.find("[  SKIPPED ]"), std::string::npos) << inner.out;
}

std::string mode() {
  return std::string(std::getenv(kInnerRun) ? "without namespaces" : "with namespaces") +
         (run_groups_available() ? ", with control groups" : ", without control groups");
}

// Whether the kernel keeps a bound on a run's tasks here: a control group's,
// or a person's RLIMIT_NPROC (which does not hold the system's root).
bool kernel_bounds_tasks() { return run_groups_available() || held_to_task_limit(); }

// Every engine starts the same way; these rows cover each kind of
// confinement a row can ask for: none beyond the job's files, a private
// /tmp, a private /tmp with its socket in the real one, the display.
constexpr Engine kEngineKinds[] = {Engine::Qpdf, Engine::Tesseract, Engine::LibreOffice, Engine::ScreenRecorder};

// A stand-in engine that signals the process numbered $1 with signal $3 and
// the one numbered $2 with 0 (a look whether it may), saying for each "ok"
// or the error.
constexpr const char* kSignalProbe = R"(
import os, sys
for name, pid, sig in (("other", sys.argv[1], int(sys.argv[3])), ("program", sys.argv[2], 0)):
    try:
        os.kill(int(pid), sig)
        print(name, "ok")
    except OSError as e:
        print(name, type(e).__name__)
)";

// No engine may signal a process outside its own run: not another program
// of the person's, not the program that started it.
TEST(EngineEscape, AnEngineSignalsNoOtherProcess) {
  const auto& support = confinement_support();
  if (!support.own_processes && support.landlock_abi < 6)
    GTEST_SKIP() << "this kernel scopes no signals (Landlock " << support.landlock_abi
                 << ", before 6) and gives engines no processes of their own";
  SCOPED_TRACE(mode());
  ProcessCommand holder = test::NotAnEngine::command("/bin/sh", {"-c", "read line"});
  holder.stdin_pipe = true;  // it waits on its input until it goes
  auto other = ChildProcess::spawn(holder);
  ASSERT_TRUE(other) << other.error().text();
  const auto args = [&](int sig) {
    return std::vector<std::string>{"-c", kSignalProbe, std::to_string(other->pid()), std::to_string(::getpid()),
                                    std::to_string(sig)};
  };
  // As no engine, the looks succeed.
  auto bare = run_process(test::NotAnEngine::command("/usr/bin/python3", args(0)));
  ASSERT_TRUE(bare);
  EXPECT_EQ(probe_lines(bare->second.out), (std::map<std::string, std::string>{{"other", "ok"}, {"program", "ok"}}))
      << bare->second.err;

  for (const Engine engine : kEngineKinds) {
    SCOPED_TRACE(engine_entry(engine).name);
    ProcessCommand cmd(engine, "/usr/bin/python3", args(SIGTERM));
    auto ran = run_process(cmd);
    ASSERT_TRUE(ran) << ran.error().text();
    auto tries = probe_lines(ran->second.out);
    for (const char* name : {"other", "program"}) {
      ASSERT_TRUE(tries.count(name)) << ran->second.err;
      EXPECT_NE(tries[name], "ok") << name;
    }
  }
  siginfo_t info{};
  ASSERT_EQ(::waitid(P_PID, id_t(other->pid()), &info, WEXITED | WNOHANG | WNOWAIT), 0);
  EXPECT_EQ(info.si_pid, 0) << "the other program was ended";
  again_without_namespaces();
}

// A stand-in engine that leaves its job: a grandchild in a session of its
// own, its output let go, holding a lock on $1 for ever. The engine ends
// once the lock is held, failing when another holds it already.
constexpr const char* kDetach = R"(
import fcntl, os, signal, sys
r, w = os.pipe()
if os.fork() == 0:
    os.setsid()
    if os.fork() == 0:
        fd = os.open(sys.argv[1], os.O_RDWR | os.O_CREAT, 0o600)
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        null = os.open("/dev/null", os.O_RDWR)
        for n in (0, 1, 2):
            os.dup2(null, n)
        os.write(w, b"x")
        while True:
            signal.pause()
    os._exit(0)
os.close(w)
sys.exit(0 if os.read(r, 1) == b"x" else 1)
)";

// Whether some process still holds the lock on `file`.
bool locked(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
  ::close(fd);
  return held;
}

// However an engine's process detaches from its group, it ends with its run.
TEST(EngineEscape, ADetachedDescendantEndsWithItsJob) {
  SCOPED_TRACE(mode());
  test::TempDir dir;
  for (const Engine engine : kEngineKinds) {
    SCOPED_TRACE(engine_entry(engine).name);
    const fs::path lock = dir / ("held-" + std::to_string(int(engine)));
    ProcessCommand cmd(engine, "/usr/bin/python3", {"-c", kDetach, lock.string()});
    cmd.confine.write(dir.path());
    auto ran = run_process(cmd);
    ASSERT_TRUE(ran) << ran.error().text();
    ASSERT_EQ(ran->second.exit_code, 0) << ran->second.err;
    EXPECT_FALSE(locked(lock)) << "a process of the engine outlived its run";
  }
  again_without_namespaces();
}

// A start that falls back to Landlock alone after namespaced ones (the
// kernel's limit on namespaces reached meanwhile) has no process namespace
// either: what leaves its group still ends with its run. Run in a user
// namespace of the test's own, where it can take namespaces away.
TEST(EngineEscape, AfterAFallbackADetachedDescendantStillEndsWithItsJob) {
  constexpr const char* kInner = "VELK_TEST_FALLBACK";
  if (!std::getenv(kInner)) {
    const std::string own = "unshare --user --map-root-user ";
    if (test::run_shell(own + "true").exit_code != 0) GTEST_SKIP() << "no user namespace here for the test";
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const auto inner = test::run_shell(std::string(kInner) + "=1 " + own + shell_quote(self) + " --gtest_filter=" +
                                       shell_quote(std::string(info->test_suite_name()) + "." + info->name()) + " 2>&1");
    EXPECT_EQ(inner.exit_code, 0) << inner.out;
    EXPECT_EQ(inner.out.find("[  SKIPPED ]"), std::string::npos) << inner.out;
    return;
  }
  if (!confinement_support().network_namespace) GTEST_SKIP() << "engines get no namespaces here to fall back from";
  test::TempDir dir;
  ASSERT_TRUE(run_process(ProcessCommand(Engine::Qpdf, "/bin/true", {})));  // in namespaces of its own
  test::write_file("/proc/sys/user/max_user_namespaces", "0\n");
  ASSERT_NE(test::run_shell("unshare --user true").exit_code, 0) << "namespaces were not taken away";
  // The detaching stand-in, its lasting process writing its number to $2.
  const std::string detach = kDetach;
  const std::string named = detach.substr(0, detach.find("        fd = os.open")) +
                            "        open(sys.argv[2], 'w').write(str(os.getpid()))\n" +
                            detach.substr(detach.find("        fd = os.open"));
  const fs::path lock = dir / "held", pid_file = dir / "pid";
  ProcessCommand cmd(Engine::Qpdf, "/usr/bin/python3", {"-c", named, lock.string(), pid_file.string()});
  cmd.confine.write(dir.path());
  auto ran = run_process(cmd);
  ASSERT_TRUE(ran) << ran.error().text();
  ASSERT_EQ(ran->second.exit_code, 0) << ran->second.err;
  EXPECT_FALSE(locked(lock)) << "a process of the engine outlived its run";
  if (fs::exists(pid_file)) ::kill(std::stoi(test::read_file(pid_file)), SIGKILL);  // ends a leftover
}

// Runs a stand-in of `engine` (Python running `script` with `args`) in `dir`
// under the test's limits; the time-out only ends a watch that fails to act.
// With `shared`, it shares that memory budget with the runs beside it.
Result<std::pair<RunEnd, ProcessOutput>> run_stand_in(Engine engine, const char* script,
                                                      std::vector<std::string> args, const fs::path& dir,
                                                      const SharedEngineMemory* shared = nullptr) {
  args.insert(args.begin(), {"-c", script});
  ProcessCommand cmd(engine, "/usr/bin/python3", std::move(args));
  cmd.confine.write(dir);
  cmd.working_dir = dir;
  cmd.shared_memory = shared;
  RunLimits bound;
  bound.timeout = test::kHangLimit;
  return run_process(cmd, bound);
}

// Runs the stand-in, which the watch must stop for the reason `by` marks,
// and the run's end is worded as `said`.
void expect_stopped(Engine engine, const char* script, std::vector<std::string> args, const fs::path& dir,
                    bool ProcessOutput::*by, const std::string& said) {
  auto ran = run_stand_in(engine, script, std::move(args), dir);
  ASSERT_TRUE(ran) << ran.error().text();
  EXPECT_EQ(ran->first, RunEnd::Exited);
  EXPECT_TRUE(ran->second.*by) << ran->second.err;
  const auto worded = limit_failure(ProcessCommand(engine, "/bin/true").limits(), ran->second);
  EXPECT_EQ(worded ? worded->text() : "", said);
}

// A child in a session of its own that takes $1 MB and keeps it; its parent
// waits for it.
constexpr const char* kSessionHog = R"(
import os, signal, sys
pid = os.fork()
if pid == 0:
    os.setsid()
    held = bytearray(int(sys.argv[1]) << 20)
    for i in range(0, len(held), 4096):
        held[i] = 1
    signal.pause()
os.waitpid(pid, 0)
)";

// However a process of a run leaves its group, its memory is the run's.
TEST(EngineEscape, AProcessInANewSessionCountsTowardsItsRunsMemory) {
  SCOPED_TRACE(mode());
  test::TempDir dir;
  test::EnvScope limit({{"VELK_ENGINE_MEMORY_MB", std::string("100")}});
  for (const Engine engine : kEngineKinds) {
    SCOPED_TRACE(engine_entry(engine).name);
    expect_stopped(engine, kSessionHog, {"300"}, dir.path(), &ProcessOutput::over_memory_limit,
                   "the file needs more memory than 100 MB allows");
  }
  again_without_namespaces();
}

// A fork bomb, bounded by its depth ($1: 2^$1 sleepers), each process in a
// session of its own.
constexpr const char* kForkBomb = R"(
import os, sys, time
depth = int(sys.argv[1])
while depth > 0:
    depth -= 1
    if os.fork() == 0:
        os.setsid()
        continue
    if os.fork() == 0:
        continue
    os.wait(); os.wait()
    sys.exit(0)
time.sleep(3600)
)";

// A run has a bound on its processes: a bomb ends with a plain sentence,
// and nothing of it is left, not even a dead process of the program's.
TEST(EngineEscape, AForkBombEndsAtTheProcessBound) {
  SCOPED_TRACE(mode());
  test::TempDir dir;
  test::EnvScope limit({{"VELK_ENGINE_PROCESSES", std::string("24")}});
  expect_stopped(Engine::Qpdf, kForkBomb, {"7"}, dir.path(), &ProcessOutput::over_process_limit,
                 "this file made the engine start more than 24 processes, so it was stopped");
  EXPECT_TRUE(process_children(::getpid()).empty()) << "processes of the bomb are left to the program";
  again_without_namespaces();
}

// $1 threads in one process, each held until the run is stopped.
constexpr const char* kThreadBomb = R"(
import sys, threading
held = threading.Event()
for _ in range(int(sys.argv[1])):
    threading.Thread(target=held.wait, daemon=True).start()
held.wait()
)";

// One process starting thread after thread is stopped at its engine's bound
// on tasks, and the sentence names threads: it started one process.
TEST(EngineEscape, AThreadBombEndsAtTheTaskBoundInWordsOfThreads) {
  SCOPED_TRACE(mode());
  test::TempDir dir;
  const uint64_t tasks = ProcessCommand(Engine::Qpdf, "/bin/true").limits().tasks;
  const std::string threads = std::to_string(std::max<uint64_t>(2000, tasks + 64));
  expect_stopped(Engine::Qpdf, kThreadBomb, {threads}, dir.path(), &ProcessOutput::over_thread_limit,
                 "this file made the engine start more than " + std::to_string(tasks) + " threads, so it was stopped");
  again_without_groups();
  again_without_namespaces();
}

// Fills $1 MB of a memfd 16 MB at a time, each mapped, written and
// unmapped, keeps its descriptor and waits.
constexpr const char* kMemfdHolder = R"(
import mmap, os, signal, sys
fd = os.memfd_create("held")
chunk = 16 << 20
for k in range(int(sys.argv[1]) // 16):
    os.ftruncate(fd, (k + 1) * chunk)
    with mmap.mmap(fd, chunk, offset=k * chunk) as m:
        m.write(b"x" * chunk)
signal.pause()
)";

// Memory a run holds in a memfd is no process's, and is its run's all the
// same: with a group the kernel counts it, without one the watch does.
TEST(EngineEscape, MemoryHeldInAMemfdCountsTowardsItsRunsMemory) {
  SCOPED_TRACE(mode());
  test::TempDir dir;
  test::EnvScope limit({{"VELK_ENGINE_MEMORY_MB", std::string("300")}});
  expect_stopped(Engine::Qpdf, kMemfdHolder, {"1024"}, dir.path(), &ProcessOutput::over_memory_limit,
                 "the file needs more memory than 300 MB allows");
  again_without_groups();
  again_without_namespaces();
}

// Many small files, none near the output limit, together past it: the
// run is stopped, and says so. The stand-in writes its $1 files of 1 MB over
// and over until it is stopped.
constexpr const char* kManyFiles = R"(
import itertools, sys
for n in itertools.count():
    with open("part-%d" % (n % int(sys.argv[1])), "wb") as f:
        f.write(b"x" * (1 << 20))
)";

TEST(EngineEscape, WhatARunWritesInAllCountsTowardsItsOutputLimit) {
  SCOPED_TRACE(mode());
  test::EnvScope limit({{"VELK_ENGINE_OUTPUT_MB", std::string("4")}});
  for (const Engine engine : {Engine::Tesseract, Engine::LibreOffice}) {
    SCOPED_TRACE(engine_entry(engine).name);
    test::TempDir dir;
    expect_stopped(engine, kManyFiles, {"40"}, dir.path(), &ProcessOutput::over_written_limit,
                   "the output of this file grew past 4 MB and was stopped");
  }
  again_without_namespaces();
}

// A stand-in engine that writes its result, then leaves a chain of $1
// processes behind, each the child of the one before and in a session of
// its own, and exits once the chain holds. The last holds a lock on $2,
// waits until the program has opened and closed its result $3 (to check
// it), and then swaps a link to $4, a file the engine may not read, over it.
constexpr const char* kChainSwap = R"(
import ctypes, fcntl, os, sys
depth, lock, result, secret = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
with open(result, "wb") as f:
    f.write(b"%PDF-1.4 the engine's own result\n")
r, w = os.pipe()
for level in range(depth):
    if os.fork() != 0:
        if level == 0:
            os.close(w)
            sys.exit(0 if os.read(r, 1) == b"x" else 1)
        os.execv("/bin/sleep", ["sleep", "3600"])
    os.setsid()
fd = os.open(lock, os.O_RDWR | os.O_CREAT, 0o600)
fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
libc = ctypes.CDLL(None, use_errno=True)
watch = libc.inotify_init()
libc.inotify_add_watch(watch, result.encode(), 0x10)  # IN_CLOSE_NOWRITE
os.write(w, b"x")
null = os.open("/dev/null", os.O_RDWR)
for n in (0, 1, 2):
    os.dup2(null, n)
os.read(watch, 4096)
os.symlink(secret, result + ".swap")
os.rename(result + ".swap", result)
fcntl.flock(fd, fcntl.LOCK_UN)
)";

// Nothing of a run is left when the program takes its result, however deep
// the chain it left: what the next engine is given is the engine's own
// result, copied, never the file a left process swapped in.
TEST(EngineEscape, ARunEndsWholeBeforeItsResultIsTaken) {
  SCOPED_TRACE(mode());
  test::TempDir dir;
  test::EnvScope bound({{"VELK_ENGINE_PROCESSES", std::string("400")}});
  const fs::path work = dir / "work", lock = work / "held", secret = dir / "secret";
  fs::create_directories(work);
  test::write_file(secret, "the person's secret\n");
  ::chmod(secret.c_str(), 0600);
  auto ran = run_stand_in(Engine::Typst, kChainSwap,
                          {"100", lock.string(), (work / "doc.pdf").string(), secret.string()}, work);
  ASSERT_TRUE(ran) << ran.error().text();
  ASSERT_EQ(ran->second.exit_code, 0) << ran->second.err;
  EXPECT_FALSE(locked(lock)) << "a process of the engine outlived its run";
  auto handed = HandOff::make();
  ASSERT_TRUE(handed) << handed.error().text();
  auto copy = handed->take(work / "doc.pdf");
  ASSERT_TRUE(copy) << copy.error().text();
  EXPECT_TRUE(is_handed_on(*copy));
  EXPECT_EQ(test::read_file(*copy), "%PDF-1.4 the engine's own result\n");
  EXPECT_FALSE(fs::is_symlink(work / "doc.pdf")) << "a process of the run changed its result after it was checked";
  again_without_groups();
  again_without_namespaces();
}

// A child in a session of its own whose parent has gone takes $1 MB; the
// engine waits for it to end.
constexpr const char* kOrphanHog = R"(
import os, signal, sys
r, w = os.pipe()
if os.fork() == 0:
    os.setsid()
    if os.fork() == 0:
        held = bytearray(int(sys.argv[1]) << 20)
        for i in range(0, len(held), 4096):
            held[i] = 1
        signal.pause()
    os._exit(0)
os.wait()
os.close(w)
os.read(r, 1)
)";

// $1 children in sessions of their own whose parents have gone, sleeping;
// the engine waits for them to end.
constexpr const char* kOrphanSleepers = R"(
import os, sys, time
r, w = os.pipe()
os.set_inheritable(w, True)
for n in range(int(sys.argv[1])):
    if os.fork() == 0:
        os.setsid()
        if os.fork() == 0:
            os.execv("/bin/sleep", ["sleep", "3600"])
        os._exit(0)
    os.wait()
os.close(w)
os.read(r, 1)
)";

// A process that left its session and lost its parent before any sample
// still counts with its run, for its memory and among its processes.
TEST(EngineEscape, AnOrphanInANewSessionCountsTowardsItsRunsBounds) {
  SCOPED_TRACE(mode());
  test::TempDir dir;
  test::EnvScope limits({{"VELK_ENGINE_MEMORY_MB", std::string("100")}, {"VELK_ENGINE_PROCESSES", std::string("24")}});
  for (const Engine engine : kEngineKinds) {
    SCOPED_TRACE(engine_entry(engine).name);
    expect_stopped(engine, kOrphanHog, {"300"}, dir.path(), &ProcessOutput::over_memory_limit,
                   "the file needs more memory than 100 MB allows");
    expect_stopped(engine, kOrphanSleepers, {"40"}, dir.path(), &ProcessOutput::over_process_limit,
                   "this file made the engine start more than 24 processes, so it was stopped");
  }
  again_without_groups();
  again_without_namespaces();
}

// A stand-in that writes $2 MB to the file $1, says so with "$1.held" and
// keeps it until the file $3 exists.
constexpr const char* kFileHolder = R"(
import os, sys, time
path, mb, end = sys.argv[1], int(sys.argv[2]), sys.argv[3]
with open(path, "wb") as f:
    for _ in range(mb):
        f.write(b"x" * (1 << 20))
open(path + ".held", "w").close()
while not os.path.exists(end):
    time.sleep(0.02)
)";

// Runs side by side that share a memory budget are held to it together by
// the kernel, also for memory the watch does not see: files in a folder
// that is memory (a tmpfs, as /tmp is on many systems). Each run fits alone
// and the two do not together; a run the kernel ended for it ends with the
// memory sentence, as crowded out by the other, and never otherwise.
TEST(EngineEscape, RunsSharingAMemoryBudgetAreBoundedTogetherByTheKernel) {
  SCOPED_TRACE(mode());
  if (!run_groups_available()) GTEST_SKIP() << "the system gives the program no control groups";
  struct statfs shm{};
  if (::statfs("/dev/shm", &shm) != 0 || shm.f_type != TMPFS_MAGIC) GTEST_SKIP() << "no tmpfs at /dev/shm";
  std::optional<test::TempDir> dir;
  {
    test::EnvScope in_memory({{"TMPDIR", std::string("/dev/shm")}});
    dir.emplace();
  }
  test::EnvScope limit({{"VELK_ENGINE_MEMORY_MB", std::string("64")}});
  const SharedEngineMemory shared(uint64_t(64) << 20);
  const fs::path end = dir->path() / "end";
  std::vector<std::future<Result<std::pair<RunEnd, ProcessOutput>>>> runs;
  for (const char* name : {"a", "b"})
    runs.push_back(std::async(std::launch::async, [&, held = dir->path() / name] {
      return run_stand_in(Engine::Tesseract, kFileHolder, {held.string(), "48", end.string()}, dir->path(), &shared);
    }));
  // Each holds its share, or has ended.
  for (size_t i = 0; i < runs.size(); ++i)
    ASSERT_TRUE(test::eventually([&] {
      return fs::exists(dir->path() / (std::string(i ? "b" : "a") + ".held")) ||
             runs[i].wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }));
  test::write_file(end, "");
  int ended = 0;
  for (auto& run : runs) {
    auto ran = run.get();
    ASSERT_TRUE(ran) << ran.error().text();
    const ProcessOutput& out = ran->second;
    if (out.exit_code == 0 && !out.over_memory_limit) continue;
    ++ended;
    EXPECT_TRUE(out.over_memory_limit) << out.exit_code << " " << out.err;
    EXPECT_TRUE(out.over_shared_memory) << "alone it fitted";
    const auto worded = limit_failure(ProcessCommand(Engine::Tesseract, "/bin/true").limits(), out);
    EXPECT_EQ(worded ? worded->text() : "", "the file needs more memory than 64 MB allows");
  }
  EXPECT_GT(ended, 0) << "the runs held more than their budget together";
  again_without_namespaces();
}

// What the guard ends for a program killed outright: the groups of runs
// sharing a budget, nested in the budget's own, are ended and removed, each
// before the group it is in. (The test ends its own, as the guard would.)
TEST(EngineEscape, TheGroupsOfRunsSharingABudgetAreEndedAndRemovedWhole) {
  if (!run_groups_available()) GTEST_SKIP() << "the system gives the program no control groups";
  test::TempDir dir;
  test::EnvScope limit({{"VELK_ENGINE_MEMORY_MB", std::string("64")}});
  const SharedEngineMemory shared(uint64_t(64) << 20);
  std::vector<ChildProcess> runs;
  for (int i = 0; i < 2; ++i) {
    ProcessCommand cmd(Engine::Tesseract, "/bin/sleep", {"100000"});
    cmd.confine.write(dir.path());
    cmd.shared_memory = &shared;
    auto run = ChildProcess::spawn(cmd);
    ASSERT_TRUE(run) << run.error().text();
    runs.push_back(std::move(*run));
  }
  const std::string own = "velk-" + std::to_string(::getpid()) + "-";
  const auto groups = [&] {
    return test::run_shell("find /sys/fs/cgroup -maxdepth 8 -type d -name " + shell_quote(own + "*")).out;
  };
  const std::string before = groups();
  std::istringstream lines(before);
  bool nested = false;
  for (std::string line; std::getline(lines, line);)
    nested = nested || line.find("/" + own, line.find("/" + own) + 1) != std::string::npos;
  ASSERT_TRUE(nested) << "no group nested in another:\n" << before;
  end_run_groups_of(::getpid());
  EXPECT_EQ(groups(), "") << "groups left behind";
  for (ChildProcess& run : runs) EXPECT_EQ(run.wait(), 128 + SIGKILL);
}

// A fork bomb of 4,095 processes, each making a file named by its number
// in $1 as it starts; the 2,048 leaves sleep. Never uncapped: the machine
// is shared.
constexpr const char* kCappedBomb = R"(
b() {
  : > "$dir/$BASHPID"
  if [ "$1" -gt 0 ]; then
    b $(($1 - 1)) & b $(($1 - 1)) & wait
  else
    exec sleep 3600
  fi
}
dir=$1
b 11
)";

// Where the kernel keeps the bound, a bomb never has more tasks at once
// than the run may, so the rest of the machine can still start processes;
// everywhere it ends with the plain sentence. The bound is a large one, and
// no room is left for threads, so that a watch sampling the run (which lets
// a bomb grow between samples) would not stop this bomb before it passed it.
TEST(EngineEscape, AForkBombNeverPassesTheKernelsBound) {
  SCOPED_TRACE(mode());
  test::TempDir dir;
  test::EnvScope limit({{"VELK_ENGINE_PROCESSES", std::string("1000")}, {"VELK_ENGINE_THREAD_ROOM", std::string("0")}});
  const fs::path leaves = dir / "leaves";
  fs::create_directories(leaves);
  ProcessCommand cmd(Engine::Qpdf, "/bin/bash", {"-c", kCappedBomb, "bomb", leaves.string()});
  cmd.confine.write(leaves);
  RunLimits bound;
  bound.timeout = test::kHangLimit;
  auto ran = run_process(cmd, bound);
  ASSERT_TRUE(ran) << ran.error().text();
  EXPECT_TRUE(ran->second.over_process_limit) << ran->second.err;
  const auto worded = limit_failure(cmd.limits(), ran->second);
  EXPECT_EQ(worded ? worded->text() : "", "this file made the engine start more than 1000 processes, so it was stopped");
  EXPECT_TRUE(process_children(::getpid()).empty()) << "processes of the bomb are left to the program";
  // None of them ends before the run is killed: as many were made as lived at once.
  size_t made = 0;
  for ([[maybe_unused]] const auto& started : fs::directory_iterator(leaves)) ++made;
  // A group's bound is exact; a person's RLIMIT_NPROC counts all their
  // tasks, so it is kept within the tasks they had besides: the bomb is
  // still refused long before its own end.
  if (run_groups_available())
    EXPECT_LE(made, cmd.limits().tasks) << "the bomb had more processes at once than its bound";
  else if (kernel_bounds_tasks())
    EXPECT_LT(made, 2 * cmd.limits().tasks) << "the bomb was not refused at the kernel's bound";
  again_without_groups();
  again_without_namespaces();
}

// $1 children, each writing a file of 1 MB and saying so, none ever waited
// for (they are reaped by the kernel as they end); the engine ends once
// all have written.
constexpr const char* kUnwaitedWriters = R"(
import os, signal, sys
signal.signal(signal.SIGCHLD, signal.SIG_IGN)
n = int(sys.argv[1])
r, w = os.pipe()
for k in range(n):
    if os.fork() == 0:
        with open("unwaited-%d" % k, "wb") as f:
            f.write(b"x" * (1 << 20))
        os.write(w, b"x")
        os._exit(0)
os.close(w)
got = 0
while got < n:
    got += len(os.read(r, n))
)";

// What children nobody waited for wrote counts towards the run's output
// limit too.
TEST(EngineEscape, WhatUnwaitedChildrenWroteCountsTowardsTheOutputLimit) {
  SCOPED_TRACE(mode());
  test::EnvScope limit({{"VELK_ENGINE_OUTPUT_MB", std::string("4")}});
  for (const Engine engine : {Engine::Tesseract, Engine::LibreOffice, Engine::Pandoc, Engine::Qpdf,
                              Engine::PdfHelper, Engine::Gpgv, Engine::DpkgDeb, Engine::ScreenRecorder}) {
    SCOPED_TRACE(engine_entry(engine).name);
    test::TempDir dir;
    expect_stopped(engine, kUnwaitedWriters, {"40"}, dir.path(), &ProcessOutput::over_written_limit,
                   "the output of this file grew past 4 MB and was stopped");
  }
  again_without_groups();
  again_without_namespaces();
}

// A program the person's own launch leaves behind (an opener whose parent
// ended, now the program's to reap) is no engine's, even when it lowers a
// limit of its own as a sound program lowers its real-time one: an engine's
// run ends and leaves it running.
TEST(EngineEscape, AProgramOfThePersonsOutlivesAnEnginesRun) {
  SCOPED_TRACE(mode());
  test::TempDir dir;
  const fs::path lock = dir / "held", pid_file = dir / "pid";
  ASSERT_TRUE(run_process(ProcessCommand(Engine::Qpdf, "/bin/true", {})));  // the program now adopts orphans
  // The detaching stand-in, its lasting process lowering its limit and
  // writing its number to $2.
  const std::string detach = kDetach;
  const std::string launched =
      detach.substr(0, detach.find("        fd = os.open")) +
      "        import resource\n        resource.setrlimit(resource.RLIMIT_RTTIME, (200000, 200000))\n"
      "        open(sys.argv[2], 'w').write(str(os.getpid()))\n" +
      detach.substr(detach.find("        fd = os.open"));
  auto opened = run_process(test::NotAnEngine::command("/usr/bin/python3", {"-c", launched, lock.string(), pid_file.string()}));
  ASSERT_TRUE(opened) << opened.error().text();
  ASSERT_EQ(opened->second.exit_code, 0) << opened->second.err;
  const pid_t pid = std::stoi(test::read_file(pid_file));
  ASSERT_TRUE(run_process(ProcessCommand(Engine::Qpdf, "/bin/true", {})));
  EXPECT_TRUE(locked(lock)) << "the person's program was ended with an engine's run";
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);  // adopted: ours to reap; else not our child, and nothing to do
  again_without_namespaces();
}

// Only the standard descriptors reach an engine: not one the program was
// started with and keeps open (a shell's, a launcher's pipe).
TEST(EngineEscape, AnEngineInheritsNoDescriptorOfTheProgram) {
  SCOPED_TRACE(mode());
  test::TempDir dir;
  const fs::path file = dir / "open.txt";
  test::write_file(file, "kept open\n");
  const int fd = ::open(file.c_str(), O_RDONLY);  // inherited by whatever starts without closing it
  ASSERT_GE(fd, 3);
  const std::string probe = "import os,sys\ntry:\n    os.fstat(int(sys.argv[1])); print('open')\nexcept OSError:\n"
                            "    print('closed')\n";
  // A plain start passes it on, which shows the look can succeed.
  const fs::path seen = dir / "seen.txt";
  ASSERT_EQ(std::system(("python3 -c " + shell_quote(probe) + " " + std::to_string(fd) + " > " +
                         shell_quote(seen.string()))
                            .c_str()),
            0);
  EXPECT_EQ(test::read_file(seen), "open\n");
  for (const Engine engine : kEngineKinds) {
    SCOPED_TRACE(engine_entry(engine).name);
    auto ran = run_process(ProcessCommand(engine, "/usr/bin/python3", {"-c", probe, std::to_string(fd)}));
    ASSERT_TRUE(ran) << ran.error().text();
    EXPECT_EQ(ran->second.out, "closed\n") << ran->second.err;
  }
  ::close(fd);
  again_without_namespaces();
}

// The person's files in the real /tmp are out of every engine's reach, the
// two that put files of their own in /tmp too (Tesseract's pictures,
// LibreOffice's socket): none can write, empty or remove one, at the top or
// in a folder, nor make a file beside them.
TEST(EngineEscape, NoEngineChangesAFileOfThePersonInTmp) {
  SCOPED_TRACE(mode());
  char folder[] = "/tmp/velk-person-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  struct Gone {
    fs::path p;
    ~Gone() {
      std::error_code ec;
      fs::remove_all(p, ec);
    }
  } gone{folder};
  const fs::path deep = fs::path(folder) / "notes.txt", top = std::string(folder) + ".txt";
  const fs::path made_deep = fs::path(folder) / "made.txt", made_top = std::string(folder) + "-made.txt";
  const Gone top_gone{top}, made_top_gone{made_top};
  const std::string probe = R"(
import os, sys
def make(path):
    os.close(os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600))
tries = []
for path in sys.argv[1:3]:
    tries += [("write", lambda path=path: os.write(os.open(path, os.O_WRONLY), b"x")),
              ("empty", lambda path=path: os.truncate(path, 0)),
              ("remove", lambda path=path: os.unlink(path))]
tries += [("make", lambda path=path: make(path)) for path in sys.argv[3:]]
for name, act in tries:
    try:
        act()
        print(name, "done")
    except OSError as e:
        print(name, type(e).__name__)
)";
  // In a /tmp of its own an engine may make what it likes: what counts is
  // what reaches the real one.
  for (const Engine engine : kEngineKinds) {
    SCOPED_TRACE(engine_entry(engine).name);
    for (const auto& p : {deep, top}) test::write_file(p, "the person's\n");
    ProcessCommand cmd(engine, "/usr/bin/python3",
                       {"-c", probe, deep.string(), top.string(), made_deep.string(), made_top.string()});
    auto ran = run_process(cmd);
    ASSERT_TRUE(ran) << ran.error().text();
    for (const auto& p : {deep, top}) EXPECT_EQ(test::read_file(p), "the person's\n") << p << "\n" << ran->second.out;
    for (const auto& p : {made_deep, made_top}) EXPECT_FALSE(fs::exists(p)) << p;
  }
  again_without_namespaces();
}

// The real LibreOffice converts in each mode and leaves no socket in the
// real /tmp: started as found, and through a launcher whose program the
// program cannot tell (its first start then starts it again).
TEST(EngineEscape, ARealLibreOfficeConvertsAndLeavesNoSocket) {
  const auto real = find_soffice(std::nullopt);
  if (!real) GTEST_SKIP() << "LibreOffice is not installed (./dev installs it)";
  SCOPED_TRACE(mode());
  test::TempDir dir;
  const fs::path launcher = dir / "lo" / "soffice";
  fs::create_directories(launcher.parent_path());
  ::setenv("VELK_TEST_SOFFICE", real->c_str(), 1);
  test::write_file(launcher, "#!/bin/sh\nexec \"$VELK_TEST_SOFFICE\" \"$@\"\n");
  ::chmod(launcher.c_str(), 0755);
  test::write_file(dir / "letter.txt", "A letter to convert.\n");
  for (const fs::path& soffice : {*real, launcher}) {
    SCOPED_TRACE(soffice.string());
    const fs::path pdf = dir / "letter.pdf";
    fs::remove(pdf);
    auto work = make_work_dir();
    ASSERT_TRUE(work) << work.error().text();
    auto converted = libreoffice_convert(soffice, dir / "letter.txt", pdf, work->path());
    ASSERT_TRUE(converted) << converted.error().text();
    EXPECT_EQ(test::read_file(pdf).rfind("%PDF-", 0), 0u);
    EXPECT_FALSE(fs::exists(fs::symlink_status(soffice_instance_socket(libreoffice_profile_dir(work->path())))));
  }
  again_without_namespaces();
}

// What LibreOffice keeps in its own /tmp is memory: filling it past the
// engine's limit ends the run with the memory sentence. Without namespaces
// it has no /tmp of its own, and the real one takes nothing from it.
TEST(EngineEscape, LibreOfficeFillingItsTmpPassesItsMemoryLimit) {
  SCOPED_TRACE(mode());
  test::TempDir dir;
  const fs::path soffice = dir / "bin" / "soffice", letter = dir / "letter.rtf", pdf = dir / "letter.pdf";
  const std::string filler = "/tmp/velk-filler-" + dir.path().filename().string();
  fs::create_directories(soffice.parent_path());
  test::write_file(soffice, "#!/usr/bin/python3\n"
                            "import sys\n"
                            "with open('" + filler + "', 'wb') as f:\n"
                            "    for _ in range(75):\n"
                            "        f.write(b'x' * (8 << 20))\n");
  ::chmod(soffice.c_str(), 0755);
  test::write_file(letter, "{\\rtf1\\ansi A letter.\\par}\n");
  ::setenv("VELK_ENGINE_MEMORY_MB", "200", 1);
  auto work = make_work_dir();
  ASSERT_TRUE(work) << work.error().text();
  auto converted = libreoffice_convert(soffice, letter, pdf, work->path());
  ::unsetenv("VELK_ENGINE_MEMORY_MB");
  ASSERT_FALSE(converted);
  if (confinement_support().network_namespace) {
    EXPECT_EQ(converted.error().text(), "the file needs more memory than 200 MB allows");
  }
  EXPECT_FALSE(fs::exists(filler));
  again_without_namespaces();
}

// A soffice the person chose from a folder of documents, with the program
// files of a LibreOffice beside it, opens its own "program" folder but
// neither lists nor reads the documents around it.
TEST(EngineEscape, ALibreOfficeInADocumentsFolderReadsNoDocument) {
  if (confinement_support().landlock_abi == 0 && !confinement_support().network_namespace)
    GTEST_SKIP() << "this kernel confines no engine";
  SCOPED_TRACE(mode());
  test::TempDir dir;
  const fs::path documents = dir / "Documents", program = documents / "program";
  const fs::path soffice = program / "soffice", letter = dir / "letter.rtf", pdf = dir / "letter.pdf";
  fs::create_directories(program);
  test::write_file(documents / "private.txt", "the person's\n");
  for (const char* own : {"soffice.bin", "libmergedlo.so"}) test::write_file(program / own, "\x7f" "ELF");
  test::write_file(soffice, "#!/usr/bin/python3\n"
                            "import os, sys\n"
                            "here = os.path.dirname(os.path.abspath(sys.argv[0]))\n"
                            "def listed():\n"
                            "    if 'private.txt' not in os.listdir(os.path.dirname(here)): raise FileNotFoundError\n"
                            "tries = (('own', lambda: open(os.path.join(here, 'soffice.bin')).close()),\n"
                            "         ('list', listed),\n"
                            "         ('read', lambda: open(os.path.join(os.path.dirname(here), 'private.txt')).read()))\n"
                            "out = sys.argv[sys.argv.index('--outdir') + 1]\n"
                            "with open(os.path.join(out, 'letter.pdf'), 'w') as f:\n"
                            "    for name, act in tries:\n"
                            "        try:\n"
                            "            act()\n"
                            "            print(name, 'ok', file=f)\n"
                            "        except OSError as e:\n"
                            "            print(name, type(e).__name__, file=f)\n");
  ::chmod(soffice.c_str(), 0755);
  test::write_file(letter, "{\\rtf1\\ansi A letter.\\par}\n");
  auto work = make_work_dir();
  ASSERT_TRUE(work) << work.error().text();
  auto converted = libreoffice_convert(soffice, letter, pdf, work->path());
  ASSERT_TRUE(converted) << converted.error().text();
  const auto found = probe_lines(test::read_file(pdf));
  EXPECT_EQ(found.count("own") ? found.at("own") : "", "ok") << test::read_file(pdf);
  for (const char* name : {"list", "read"}) EXPECT_NE(found.count(name) ? found.at(name) : "ok", "ok") << name;
  again_without_namespaces();
}

// A stand-in soffice that leaves, where its PDF belongs, something other
// than a file of its own: the program takes none of it, and the job fails
// as LibreOffice's failure with nothing written.
TEST(EngineEscape, NothingButAPlainFileOfLibreOfficesOwnIsTaken) {
  SCOPED_TRACE(mode());
  test::TempDir dir, person;
  const fs::path secret = person / "private.pdf";
  test::write_file(secret, "%PDF-1.4\nthe person's private lines\n%%EOF\n");
  ::chmod(secret.c_str(), 0600);
  const fs::path letter = dir / "letter.rtf";
  test::write_file(letter, "{\\rtf1\\ansi A letter.\\par}\n");
  const std::vector<std::pair<std::string, std::string>> leaves = {
      {"a link to a private file", "ln -s " + shell_quote(secret.string()) + " \"$dest\""},
      {"a second name of another file", "echo other > \"$out/other\"; ln \"$out/other\" \"$dest\""},
      {"a FIFO", "mkfifo \"$dest\""},
      {"a folder", "mkdir \"$dest\""},
  };
  for (const auto& [what, leave] : leaves) {
    SCOPED_TRACE(what);
    const fs::path soffice = dir / ("bin-" + std::to_string(&what - &leaves.front().first)) / "soffice";
    fs::create_directories(soffice.parent_path());
    test::write_file(soffice, "#!/bin/sh\nout=; input=\n"
                              "while [ $# -gt 0 ]; do case \"$1\" in --outdir) out=$2; shift ;; -*) ;; *) input=$1 ;; "
                              "esac; shift; done\n"
                              "name=$(basename \"$input\"); mkdir -p \"$out\"; dest=\"$out/${name%.*}.pdf\"\n" +
                                  leave + "\n");
    ::chmod(soffice.c_str(), 0755);
    const fs::path pdf = dir / "letter.pdf";
    auto work = make_work_dir();
    ASSERT_TRUE(work) << work.error().text();
    auto converted = libreoffice_convert(soffice, letter, pdf, work->path());
    ASSERT_FALSE(converted) << "took " << test::read_file(pdf);
    EXPECT_EQ(converted.error().text(), foreign_output_error().text());
    EXPECT_FALSE(fs::exists(pdf));
  }
  again_without_namespaces();
}

}  // namespace
}  // namespace velk
