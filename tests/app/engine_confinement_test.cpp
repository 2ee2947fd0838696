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
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>

#include "core/child_process.h"
#include "core/confinement.h"
#include "core/sidecar.h"
#include "engines/pdf/pdfium_worker.h"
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
      ASSERT_FALSE(done);
      EXPECT_NE(done.error().text().find("ermission denied"), std::string::npos) << done.error().text();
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

  auto probed = run_sidecar(Engine::Ffprobe, {"-v", "error", "-show_format", url}, {});
  EXPECT_FALSE(probed);
  auto fetched = run_sidecar(Engine::Ffmpeg, {"-v", "error", "-i", url, "-f", "null", "-"}, {});
  EXPECT_FALSE(fetched);
  // Connections are taken in the order they were made: once this last one is
  // counted, any an engine made would have been too.
  connect_unconfined();
  ASSERT_TRUE(test::eventually([&] { return listener.connections() >= 2; }));
  EXPECT_EQ(listener.connections(), 2);
}

}  // namespace
}  // namespace velk
