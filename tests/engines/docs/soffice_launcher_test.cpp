// A LibreOffice reached through a person's launcher script (~/bin/soffice
// that execs the real one), first on PATH or chosen in Settings, reads its
// own installation and the document, and nothing of the home folder: an RTF
// field that names a private picture there gives a PDF without it. With the
// real LibreOffice.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <set>
#include <sstream>

#include "core/work_dir.h"
#include "engines/office/libreoffice.h"
#include "sandbox/child_process.h"
#include "support/test_support.h"

namespace velk {
namespace {
namespace fs = std::filesystem;
using test::shell_quote;

void write_program(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  test::write_file(p, text);
  ::chmod(p.c_str(), 0755);
}

// The pictures a PDF holds.
size_t pictures_in(const fs::path& pdf) {
  std::istringstream list(test::run_shell("pdfimages -list " + shell_quote(pdf.string())).out);
  size_t lines = 0;
  for (std::string line; std::getline(list, line);) ++lines;
  return lines > 2 ? lines - 2 : 0;  // a heading and a rule
}

std::string text_of(const fs::path& pdf) {
  return test::run_shell("pdftotext " + shell_quote(pdf.string()) + " -").out;
}

// A home folder made here, with a private picture and a letter whose field
// would show it.
class SofficeLauncher : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"pdfimages", "pdftotext"})
      if (test::run_shell(std::string("command -v ") + tool).exit_code != 0) GTEST_SKIP() << tool << " is missing";
    const auto found = find_soffice(std::nullopt);
    ASSERT_TRUE(found) << "LibreOffice is not installed (./dev installs it)";
    system_soffice = fs::canonical(*found);
    home = dir / "home";
    picture = home / "secret" / "p.png";
    fs::create_directories(picture.parent_path());
    const auto made = test::run_shell(shell_quote((test::build_dir() / "ffmpeg").string()) +
                                      " -v error -y -f lavfi -i color=c=red:s=37x23 -frames:v 1 " +
                                      shell_quote(picture.string()));
    ASSERT_EQ(made.exit_code, 0) << made.err;
    letter = dir / "letter.rtf";
    test::write_file(letter, "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Helvetica;}}\n\\pard A mailed letter.\\par\n"
                             "{\\field{\\*\\fldinst INCLUDEPICTURE \"" + picture.string() +
                                 "\"}{\\fldrslt }}\\par\n}\n");
    launcher = home / "bin" / "soffice";
    write_program(launcher, "#!/bin/sh\nexec " + system_soffice.string() + " \"$@\"\n");
  }

  // The letter through the program's conversion with `soffice`.
  fs::path convert(const fs::path& soffice, const std::string& name) {
    auto work = make_work_dir();
    EXPECT_TRUE(work.ok());
    const fs::path pdf = dir / (name + ".pdf");
    auto done = libreoffice_convert(soffice, letter, pdf, work->path());
    EXPECT_TRUE(done.ok()) << name << ": " << done.error().text();
    return pdf;
  }

  test::TempDir dir;
  fs::path system_soffice, home, picture, letter, launcher;
};

TEST_F(SofficeLauncher, ALauncherInTheHomeFolderOpensNothingOfIt) {
  // The same soffice run bare embeds the picture: the letter does ask for it.
  {
    test::TempDir work;
    ProcessCommand bare = test::NotAnEngine::command(
        system_soffice, soffice_args({letter}, work / "out", work / "profile", "pdf", std::nullopt));
    bare.working_dir = work.path();
    bare.env.emplace_back("TMPDIR", work.path().string());
    auto ran = run_process(bare);
    ASSERT_TRUE(ran) << ran.error().text();
    ASSERT_EQ(ran->second.exit_code, 0) << ran->second.err;
    ASSERT_EQ(pictures_in(work / "out" / "letter.pdf"), 1u) << "LibreOffice no longer follows the field";
  }
  const test::EnvScope env({{"HOME", home.string()},
                            {"XDG_DATA_HOME", (home / ".local" / "share").string()},
                            {"PATH", (home / "bin").string() + ":" + std::getenv("PATH")}});
  const auto on_path = find_soffice(std::nullopt);
  ASSERT_EQ(on_path, launcher);
  ASSERT_EQ(find_soffice(launcher), launcher);
  for (const auto& [name, soffice] : {std::pair{"on PATH", *on_path}, std::pair{"chosen", launcher}}) {
    SCOPED_TRACE(name);
    const fs::path pdf = convert(soffice, name);
    EXPECT_NE(text_of(pdf).find("A mailed letter."), std::string::npos);
    EXPECT_EQ(pictures_in(pdf), 0u) << "the private picture reached the PDF";
  }
}

// A LibreOffice kept in a folder of the home folder, reached by a launcher
// that names it by $HOME: its installation is read, the rest of the home
// folder is not. Its programs are copies, the rest links to the system's.
TEST_F(SofficeLauncher, ALibreOfficeOfItsOwnInTheHomeFolderStillConverts) {
  const fs::path system_root = system_soffice.parent_path().parent_path();
  if (!fs::is_regular_file(system_root / "program" / "soffice.bin"))
    GTEST_SKIP() << "this LibreOffice is not laid out as one folder";
  const fs::path own = home / "opt" / "libreoffice";
  for (const auto& entry : fs::directory_iterator(system_root)) {
    if (entry.path().filename() == "program") continue;
    fs::create_directories(own);
    fs::create_symlink(entry.path(), own / entry.path().filename());
  }
  const std::set<std::string> copied = {"soffice", "soffice.bin", "oosplash"};
  fs::create_directories(own / "program");
  for (const auto& entry : fs::directory_iterator(system_root / "program")) {
    const fs::path to = own / "program" / entry.path().filename();
    if (copied.contains(entry.path().filename().string())) fs::copy_file(entry.path(), to);
    else fs::create_symlink(entry.path(), to);
  }
  write_program(launcher, "#!/bin/sh\nexec \"$HOME/opt/libreoffice/program/soffice\" \"$@\"\n");
  const test::EnvScope env({{"HOME", home.string()}});
  const fs::path pdf = convert(launcher, "own");
  EXPECT_NE(text_of(pdf).find("A mailed letter."), std::string::npos);
  EXPECT_EQ(pictures_in(pdf), 0u) << "the private picture reached the PDF";
}

}  // namespace
}  // namespace velk
