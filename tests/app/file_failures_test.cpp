// Jobs of every tool whose files fail them: an output folder on a small file
// system that fills up, an output folder or input that disappears while the
// engine runs, an input the drive cannot read to its end. Each ends with one
// plain sentence and leaves nothing; nothing published is cut.
//
// The file systems are made in a mount namespace of the test's own (a tmpfs
// for the full disk, a FUSE file system of tests/support/eio_fuse.py for the
// read error); where the system allows no such namespace the tests say so and
// are skipped.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engines/pdf/qpdf_fixtures.h"
#include "support/test_support.h"

namespace velk {
namespace fs = std::filesystem;
using json = nlohmann::json;
using test::read_file;
using test::run_shell;
using test::shell_quote;
using test::TempDir;
using test::write_file;

namespace {

std::string sidecar(const char* name) { return shell_quote((test::build_dir() / name).string()); }

void sh(const std::string& cmd) {
  const auto r = run_shell(cmd);
  ASSERT_EQ(r.exit_code, 0) << cmd << "\n" << r.err;
}

// How this system lets the test mount: a user and mount namespace, or a
// mount namespace when running as root; nothing when neither works.
std::optional<std::string> mount_namespace() {
  TempDir d;
  for (const char* cmd : {"unshare -Urm", "unshare -m --propagation private"})
    if (run_shell(std::string(cmd) + " mount -t tmpfs -o size=64k tmpfs " + shell_quote(d.path().string()) +
                  " 2>/dev/null")
            .exit_code == 0)
      return std::string(cmd);
  return std::nullopt;
}

struct Fixtures {
  TempDir dir;
  fs::path pdf = dir / "pictures.pdf", pages = dir / "three pages.pdf", clip = dir / "clip.mp4",
           noise = dir / "noise.png", notes = dir / "notes.md", letter = dir / "letter.docx";
};

// Small inputs whose outputs do not compress below a few pages of 4 KiB.
const Fixtures& fixtures() {
  static const Fixtures* f = [] {
    auto* f = new Fixtures;
    const std::string noise_picture =
        " -f lavfi -i " + shell_quote("nullsrc=s=256x192,geq=random(1)*255:random(1)*255:random(1)*255");
    sh(sidecar("ffmpeg") + " -v error -y" + noise_picture + " -frames:v 1 -q:v 2 " +
       shell_quote((f->dir / "noise.jpg").string()));
    sh(sidecar("ffmpeg") + " -v error -y" + noise_picture + " -frames:v 1 " + shell_quote(f->noise.string()));
    const std::string jpeg = read_file(f->dir / "noise.jpg");
    test::make_pdf(f->pdf, 2, jpeg, 256, 192);
    test::make_pdf(f->pages, 3, jpeg, 256, 192);
    sh(sidecar("ffmpeg") + " -v error -y -f lavfi -i " + shell_quote("nullsrc=s=160x120:r=15:d=1,geq=random(1)*255:128:128") +
       " -f lavfi -i sine=f=440:d=1 -c:v libx264 -qp 10 -pix_fmt yuv420p -c:a aac -shortest " +
       shell_quote(f->clip.string()));
    std::string text = "# Notes\n\n";
    for (int i = 0; i < 400; ++i) text += "Line " + std::to_string(i) + " of words that fill a page or two.\n\n";
    write_file(f->notes, text);
    sh(shell_quote((test::build_dir() / "pandoc" / "pandoc").string()) + " -f markdown -t docx -o " + shell_quote(f->letter.string()) +
       " " + shell_quote(f->notes.string()));
    return f;
  }();
  return *f;
}

struct Route {
  const char* name;
  const char* tool;
  std::vector<fs::path> inputs;
  json options;
};

// Every tool's main route, on the fixtures.
std::vector<Route> main_routes() {
  const Fixtures& f = fixtures();
  return {
      {"pdf merge", "pdf", {f.pdf, f.pdf}, {{"op", "merge"}}},
      {"pdf compress", "pdf", {f.pdf}, {{"op", "compress"}, {"level", "high"}}},
      {"pdf repair", "pdf", {f.pdf}, {{"op", "repair"}}},
      {"pdf protect", "pdf", {f.pdf}, {{"op", "protect"}, {"password", "secret"}}},
      {"pdf to pictures", "pdf", {f.pdf}, {{"op", "toImages"}, {"format", "png"}, {"dpi", 72}}},
      {"picture", "image", {f.noise}, {{"format", "webp"}, {"quality", 100}}},
      {"video", "video", {f.clip}, {{"format", "mp4"}}},
      {"document by pandoc", "docs", {f.notes}, {{"format", "odt"}}},
      {"document by LibreOffice", "docs", {f.letter}, {{"format", "pdf"}}},
      {"PDF/A by typst", "pdf", {f.pdf}, {{"op", "toPdfa"}}},
      {"compressor", "compress", {f.clip}, {{"mode", {{"kind", "quality"}, {"level", "high"}}}}},
      {"recording export", "recorder", {f.clip}, {{"segments", json::array({{{"start", 0}, {"end", 1}}})}, {"quality", "high"}}},
  };
}

json job_args(const Route& r, const fs::path& out) {
  json args = {{"tool", r.tool}, {"options", r.options}, {"outputDir", out.string()}, {"inputs", json::array()}};
  for (const auto& p : r.inputs) args["inputs"].push_back(p.string());
  return args;
}

// The job record of a finished run (velk-invoke's second line).
json job_record(const std::string& out) {
  std::istringstream lines(out);
  std::string answer, jobs;
  std::getline(lines, answer);
  std::getline(lines, jobs);
  if (jobs.empty()) return json::object();
  const json all = json::parse(jobs, nullptr, false);
  return all.is_array() && all.size() == 1 ? all[0] : json::object();
}

std::string velk_invoke(const fs::path& home, const json& args) {
  return test::private_env(home) + "TMPDIR=" + shell_quote((home / "tmp").string()) + " " +
         sidecar("velk-invoke") + " --wait enqueue_jobs " + shell_quote(args.dump());
}

}  // namespace

// Each route into a folder of a file system with one page of room: the job
// fails with the sentence naming the folder, and the folder holds what it
// held before and nothing else. Jobs of several outputs are given room for
// their first: what they published before the room ran out goes again.
TEST(SmallFileSystem, EveryToolFailsPlainlyAndLeavesNothing) {
  const auto ns = mount_namespace();
  if (!ns) GTEST_SKIP() << "this system allows the test no mount namespace (no user namespaces and not root)";
  std::vector<std::pair<Route, int>> routes;
  for (auto& r : main_routes()) routes.emplace_back(std::move(r), 4096);
  const Fixtures& f = fixtures();
  routes.push_back({{"pdf split", "pdf", {f.pages}, {{"op", "split"}, {"mode", {{"kind", "every"}}}}}, 4096 * 24});
  routes.push_back({{"pdf to three pictures", "pdf", {f.pages}, {{"op", "toImages"}, {"format", "png"}, {"dpi", 72}}},
                    4096 * 48});
  for (const auto& [r, room] : routes) {
    SCOPED_TRACE(r.name);
    TempDir home;
    const fs::path small = home / "small", seen = home / "seen";
    fs::create_directories(small);
    fs::create_directories(seen);
    fs::create_directories(home / "tmp");
    const std::string script =
        "set -e; D=" + shell_quote(small.string()) + "; S=" + shell_quote(seen.string()) +
        "\nmount -t tmpfs -o size=1m tmpfs \"$D\""
        "\nhead -c " + std::to_string(1048576 - room) + " /dev/zero > \"$D/filler\""
        "\n" + velk_invoke(home.path(), job_args(r, small)) + " > \"$S/answer\" || true"
        "\ncmp -s -n \"$(stat -c %s \"$D/filler\")\" \"$D/filler\" /dev/zero && stat -c %s \"$D/filler\" > \"$S/filler\""
        "\nfind \"$D\" -mindepth 1 -maxdepth 1 ! -name filler -exec cp -a {} \"$S/\" \\;";
    const auto run = run_shell(*ns + " sh -c " + shell_quote(script));
    ASSERT_EQ(run.exit_code, 0) << run.err;

    const json job = job_record(read_file(seen / "answer"));
    EXPECT_EQ(job["status"].value("state", ""), "failed") << job.dump();
    EXPECT_EQ(job["status"].value("error", ""), "There is not enough free space in " + small.string()) << job.dump();
    // The filler is as it was: nothing else on the file system was touched.
    ASSERT_TRUE(fs::exists(seen / "filler")) << "the filler changed";
    EXPECT_EQ(read_file(seen / "filler"), std::to_string(1048576 - room) + "\n");
    EXPECT_EQ(test::list_dir(seen), (std::vector<std::string>{"answer", "filler"})) << "left behind";
    EXPECT_TRUE(test::list_dir(home / "tmp").empty()) << "work files left";
  }
}


// LibreOffice with its temporary folder on a file system of 300 KB left
// makes pages without text or blames the document: the job says the folder
// is full, before LibreOffice starts, and leaves nothing there.
TEST(SmallFileSystem, LibreOfficeWithItsTemporaryFolderNearlyFullSaysSo) {
  const auto ns = mount_namespace();
  if (!ns) GTEST_SKIP() << "this system allows the test no mount namespace (no user namespaces and not root)";
  const Fixtures& f = fixtures();
  TempDir home;
  const fs::path tmp = home / "tmp", out = home / "out", seen = home / "seen";
  for (const auto& d : {tmp, out, seen}) fs::create_directories(d);
  const Route r{"document by LibreOffice", "docs", {f.letter}, {{"format", "pdf"}}};
  const std::string script =
      "set -e; T=" + shell_quote(tmp.string()) + "; S=" + shell_quote(seen.string()) +
      "\nmount -t tmpfs -o size=2m tmpfs \"$T\""
      "\nhead -c " + std::to_string(2048 * 1024 - 300 * 1024) + " /dev/zero > \"$T/filler\""
      "\n" + velk_invoke(home.path(), job_args(r, out)) + " > \"$S/answer\" || true"
      "\nls -A \"$T\" > \"$S/listing\"";
  const auto run = run_shell(*ns + " sh -c " + shell_quote(script));
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const json job = job_record(read_file(seen / "answer"));
  EXPECT_EQ(job["status"].value("state", ""), "failed") << job.dump();
  EXPECT_EQ(job["status"].value("error", ""), "There is not enough free space in " + tmp.string()) << job.dump();
  EXPECT_EQ(read_file(seen / "listing"), "filler\n") << "work files left";
  EXPECT_TRUE(test::list_dir(out).empty());
}
}  // namespace velk

namespace velk {
namespace {

// An engine route, and the program the route runs that a stand-in may stand
// before ("" for routes whose work is done in the program itself).
struct EngineRoute {
  Route route;
  std::string program;  // the name the program looks it up by
  std::string real;     // the program the stand-in hands over to
};

std::vector<EngineRoute> engine_routes() {
  const Fixtures& f = fixtures();
  const std::string build = test::build_dir().string();
  const std::string soffice = run_shell("command -v soffice || echo /usr/lib/libreoffice/program/soffice").out;
  return {
      {{"qpdf", "pdf", {f.pages}, {{"op", "repair"}}}, "qpdf", build + "/qpdf"},
      {{"PDFium", "pdf", {f.pdf}, {{"op", "toImages"}, {"format", "png"}, {"dpi", 72}}}, "", ""},
      {{"ffmpeg", "video", {f.clip}, {{"format", "mkv"}}}, "ffmpeg", build + "/ffmpeg"},
      {{"pandoc", "docs", {f.notes}, {{"format", "docx"}}}, "pandoc", build + "/pandoc/pandoc"},
      {{"typst", "pdf", {f.pdf}, {{"op", "toPdfa"}}}, "typst", build + "/typst/typst"},
      {{"LibreOffice", "docs", {f.letter}, {{"format", "pdf"}}}, "soffice", soffice.substr(0, soffice.find('\n'))},
      {{"picture encoder", "image", {f.noise}, {{"format", "jpg"}}}, "", ""},
  };
}

// A stand-in named `program` in `bin` that removes $VELK_TEST_REMOVE and then
// runs the real program: the removal happens while the job runs its engine.
std::string remover_env(const fs::path& bin, const EngineRoute& e, const fs::path& victim) {
  fs::create_directories(bin);
  write_file(bin / e.program, "#!/bin/sh\nrm -rf \"$VELK_TEST_REMOVE\"\nexec " + shell_quote(e.real) + " \"$@\"\n");
  fs::permissions(bin / e.program, fs::perms::owner_all);
  return "VELK_BIN_DIR=" + shell_quote(bin.string()) + " VELK_TEST_REMOVE=" + shell_quote(victim.string()) + " ";
}

// The route's inputs copied into `dir`, so that one may go.
std::vector<fs::path> copied_inputs(const Route& r, const fs::path& dir) {
  fs::create_directories(dir);
  std::vector<fs::path> out;
  for (size_t i = 0; i < r.inputs.size(); ++i) {
    out.push_back(dir / (std::to_string(i) + " " + r.inputs[i].filename().string()));
    fs::copy_file(r.inputs[i], out.back());
  }
  return out;
}

}  // namespace

// An output folder or an input removed while the engine runs: the job names
// what went, whatever the engine printed, and leaves nothing behind.
TEST(FileFailureMessages, AFolderOrInputGoneDuringTheJobIsNamed) {
  for (const auto& e : engine_routes()) {
    if (e.program.empty()) continue;  // nothing runs that a stand-in could stand before
    for (const bool folder : {true, false}) {
      SCOPED_TRACE(e.route.name + std::string(folder ? ": output folder removed" : ": input removed"));
      TempDir home;
      fs::create_directories(home / "tmp");
      Route r = e.route;
      r.inputs = copied_inputs(r, home / "in");
      const fs::path out = home / "out";
      fs::create_directories(out);
      const fs::path victim = folder ? out : r.inputs.back();
      std::string env = remover_env(home / "bin", e, victim);
      // The stand-in removes what a person might while the engine runs: a
      // confined engine could not, so its confinement lets it here.
      test::EnvScope removable({{"VELK_ENGINE_WRITABLE", victim.parent_path().string()}});
      if (e.program == "soffice") r.options["libreofficePath"] = (home / "bin" / "soffice").string();
      const auto run = run_shell(env + velk_invoke(home.path(), job_args(r, out)));
      const json job = job_record(run.out);
      EXPECT_EQ(job["status"].value("state", ""), "failed") << run.out << run.err;
      const std::string want = folder ? "The output folder " + out.string() + " was moved or deleted during the job"
                                      : "File not found: " + victim.string();
      EXPECT_EQ(job["status"].value("error", ""), want);
      if (!folder) EXPECT_TRUE(test::list_dir(out).empty());
      EXPECT_TRUE(test::list_dir(home / "tmp").empty()) << "work files left";
    }
  }
}

// An input whose drive fails half-way through it: every engine's failure is
// the one sentence naming the input.
TEST(FileFailureMessages, AReadErrorInAnInputIsNamed) {
  const auto ns = mount_namespace();
  if (!ns) GTEST_SKIP() << "this system allows the test no mount namespace (no user namespaces and not root)";
  const std::string fuse = shell_quote((test::source_dir() / "tests" / "support" / "eio_fuse.py").string());
  for (const auto& e : engine_routes()) {
    SCOPED_TRACE(e.route.name);
    TempDir home;
    fs::create_directories(home / "tmp");
    fs::create_directories(home / "drive");
    fs::create_directories(home / "seen");
    Route r = e.route;
    // The last input lies on the failing drive.
    const fs::path source = r.inputs.back();
    const fs::path failing = home / "drive" / ("bad " + source.filename().string());
    r.inputs.back() = failing;
    const fs::path out = home / "out";
    fs::create_directories(out);
    const std::string script = "python3 " + fuse + " " + shell_quote((home / "drive").string()) + " " +
                               shell_quote(source.string()) + " " + shell_quote(failing.filename().string()) + " " +
                               std::to_string(fs::file_size(source) / 2) + " || exit 1\n" +
                               velk_invoke(home.path(), job_args(r, out)) + " > " +
                               shell_quote((home / "seen" / "answer").string()) + "\numount " +
                               shell_quote((home / "drive").string());
    const auto run = run_shell(*ns + " sh -c " + shell_quote(script));
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const json job = job_record(read_file(home / "seen" / "answer"));
    EXPECT_EQ(job["status"].value("state", ""), "failed") << job.dump();
    EXPECT_EQ(job["status"].value("error", ""),
              "Could not read " + failing.string() + " to its end: the drive reported an error");
    EXPECT_TRUE(test::list_dir(out).empty());
    EXPECT_TRUE(test::list_dir(home / "tmp").empty()) << "work files left";
  }
}

// An output folder whose drive turns read-only while the engine runs (as a
// drive with errors is remounted): the job names the folder in a sentence
// with the phrase the page maps, whatever the engine printed.
TEST(FileFailureMessages, AnOutputFolderTurnedReadOnlyDuringTheJobIsNamed) {
  const auto ns = mount_namespace();
  if (!ns) GTEST_SKIP() << "this system allows the test no mount namespace (no user namespaces and not root)";
  for (const auto& e : engine_routes()) {
    if (e.program != "qpdf" && e.program != "pandoc") continue;
    SCOPED_TRACE(e.route.name);
    TempDir home;
    const fs::path out = home / "out", seen = home / "seen", bin = home / "bin";
    for (const auto& d : {out, seen, bin, home / "tmp"}) fs::create_directories(d);
    // The stand-in says it started and waits until the drive is read-only.
    write_file(bin / e.program, "#!/bin/sh\ntouch \"$VELK_TEST_SEEN/started\"\n"
                                "until [ -e \"$VELK_TEST_SEEN/locked\" ]; do sleep 0.05; done\nexec " +
                                    shell_quote(e.real) + " \"$@\"\n");
    fs::permissions(bin / e.program, fs::perms::owner_all);
    test::EnvScope writable({{"VELK_ENGINE_WRITABLE", seen.string()}});
    const std::string env = "VELK_BIN_DIR=" + shell_quote(bin.string()) + " VELK_TEST_SEEN=" + shell_quote(seen.string()) + " ";
    const std::string script =
        "set -e; D=" + shell_quote(out.string()) + "; S=" + shell_quote(seen.string()) +
        "\nmount -t tmpfs -o size=1m tmpfs \"$D\"\n" + env + velk_invoke(home.path(), job_args(e.route, out)) +
        " > \"$S/answer\" &\nuntil [ -e \"$S/started\" ]; do sleep 0.05; done"
        "\nmount -o remount,ro \"$D\"\ntouch \"$S/locked\"\nwait $! || true\nls -A \"$D\" > \"$S/listing\"";
    const auto run = run_shell(*ns + " sh -c " + shell_quote(script));
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const json job = job_record(read_file(seen / "answer"));
    EXPECT_EQ(job["status"].value("state", ""), "failed") << job.dump();
    EXPECT_EQ(job["status"].value("error", ""), "Permission denied: nothing can be saved in " + out.string() +
                                                    ", which is on a read-only drive; choose another output folder")
        << job.dump();
    // A hidden part made before the drive turned read-only cannot be removed
    // from it; nothing is published.
    std::istringstream listing(read_file(seen / "listing"));
    for (std::string name; std::getline(listing, name);) EXPECT_EQ(name.front(), '.') << "published: " << name;
    EXPECT_TRUE(test::list_dir(home / "tmp").empty()) << "work files left";
  }
}

}  // namespace velk

namespace velk {
namespace {

// A Typst that writes something no PDF reader takes in place of its part
// (as a process of its run left behind might): the PDF/A job says Typst
// failed, not that the person's sound PDF is damaged.
TEST(FileFailureMessages, AGarbledPdfaPartIsTypstsFailure) {
  const Fixtures& f = fixtures();
  TempDir home;
  const fs::path out = home / "out", bin = home / "bin";
  for (const auto& d : {out, bin, home / "tmp"}) fs::create_directories(d);
  write_file(bin / "typst", "#!/bin/sh\nfor a; do last=$a; done\nprintf '%%PDF-1.7\\ngarbled\\n' > \"$last\"\n");
  fs::permissions(bin / "typst", fs::perms::owner_all);
  const Route r{"PDF/A by typst", "pdf", {f.pdf}, {{"op", "toPdfa"}}};
  const auto run = run_shell("VELK_BIN_DIR=" + shell_quote(bin.string()) + " " + velk_invoke(home.path(), job_args(r, out)));
  const json job = job_record(run.out);
  EXPECT_EQ(job["status"].value("state", ""), "failed") << run.out << run.err;
  EXPECT_EQ(job["status"].value("error", ""), "Typst failed: what it wrote is not a valid PDF");
  EXPECT_TRUE(test::list_dir(out).empty());
  EXPECT_TRUE(test::list_dir(home / "tmp").empty()) << "work files left";
}

}  // namespace
}  // namespace velk
