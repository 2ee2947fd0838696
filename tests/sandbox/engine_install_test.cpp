// What an engine reads of itself: the program it ends up running (through
// links and launcher scripts) and that program's installation, never a
// folder guessed from the path it was started by.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <set>

#include "sandbox/engine_install.h"
#include "support/test_support.h"

namespace velk {
namespace {
namespace fs = std::filesystem;

// Creates any missing folders first, then marks the file executable so the code under test treats
// it as a program it can run.
void write_program(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  test::write_file(p, text);
  ::chmod(p.c_str(), 0755);
}

// A LibreOffice laid out as one folder: its soffice (a script that starts
// the program beside it, as theirs does), soffice.bin, its library and its
// configuration.
fs::path make_libreoffice(const fs::path& root) {
  // The literal is split in two because "\x7fELF" would take the E as a further hex digit of the
  // escape.
  write_program(root / "program" / "soffice.bin", "\x7f" "ELF");
  test::write_file(root / "program" / "libmergedlo.so", "\x7f" "ELF");
  fs::create_directories(root / "share" / "registry");
  // The script runs a program found beside it, which is known only when the script runs and is
  // never created here. The installation is then found from the folder layout, as the "one-click
  // copy" case shows.
  write_program(root / "program" / "soffice",
                "#!/bin/sh\nsd_prog=$(dirname \"$0\")\nexec \"$sd_prog/oosplash\" \"$@\"\n");
  return root / "program" / "soffice";
}

// Compared as sets, so the order in which installation_reads reports its paths does not matter.
std::set<fs::path> as_set(const std::vector<fs::path>& v) { return {v.begin(), v.end()}; }

TEST(EngineInstall, TheInstallationOfTheProgramALaunchEndsUpRunning) {
  test::TempDir dir;
  // The temporary folder is resolved first, so the expected paths compare equal to the resolved
  // paths that are reported.
  const fs::path base = fs::canonical(dir.path());
  const fs::path home = base / "home", bin = home / "bin", path_dir = base / "path", elsewhere = base / "lo";
  const fs::path own = home / "opt" / "libreoffice7.6", documents = home / "Documents";
  const fs::path one_click = home / ".local/share/x/libreoffice/opt/libreoffice24.8";
  const fs::path own_soffice = make_libreoffice(own), elsewhere_soffice = make_libreoffice(elsewhere),
                 one_click_soffice = make_libreoffice(one_click);
  fs::create_directories(path_dir);
  fs::create_symlink(elsewhere_soffice, path_dir / "lo-start");
  // A version manager's shim: it needs its whole folder, which no engine gets.
  write_program(path_dir / "shimmed", "#!/bin/sh\nexec \"$SHIM_ROOT/libexec/run\" \"$@\"\n");
  // HOME points at the test home, so launchers that name $HOME, ${HOME} or ~ lead into it.
  // path_dir comes first on PATH, so lo-start and shimmed are found by name.
  const test::EnvScope env({{"HOME", home.string()}, {"PATH", path_dir.string() + ":" + std::getenv("PATH")}});

  const fs::path launcher = bin / "soffice";
  // Builds a one-line sh script that execs the given command and passes on its own arguments.
  const auto exec = [](const std::string& line) { return "#!/bin/sh\nexec " + line + " \"$@\"\n"; };
  const std::string to_elsewhere = exec(elsewhere_soffice.string());
  struct Case {
    std::string name;
    fs::path given;
    std::string script;  // written at `given` when not empty
    Installation kind;
    std::set<fs::path> reads;
    // Written before the script. In "a launcher of a launcher", this is what makes bin/soffice
    // lead on to the installation elsewhere.
    std::vector<std::pair<fs::path, std::string>> also = {};  // other programs, written first
  };
  // Each case rewrites the same launcher path, and files written by earlier cases stay. A case's
  // expected reads list every launcher followed, then the program reached, then what its kind
  // adds: the installation root, the program's folder, or nothing more. Example: bin/office, then
  // bin/soffice, then elsewhere's soffice, then elsewhere.
  const std::vector<Case> cases = {
      {"a launcher in ~/bin", launcher, to_elsewhere, Installation::LibreOffice,
       {launcher, elsewhere_soffice, elsewhere}},
      {"a launcher naming it by $HOME, quoted", launcher,
       "#!/bin/sh\n# start it\nexec \"$HOME/opt/libreoffice7.6/program/soffice\" \"$@\"\n", Installation::LibreOffice,
       {launcher, own_soffice, own}},
      {"by ${HOME} after options", launcher,
       "#!/bin/bash\nexec -a soffice ${HOME}/opt/libreoffice7.6/program/soffice\n",
       Installation::LibreOffice, {launcher, own_soffice, own}},
      {"by ~, its output redirected first", launcher, exec("2> /dev/null ~/opt/libreoffice7.6/program/soffice"),
       Installation::LibreOffice, {launcher, own_soffice, own}},
      {"a name looked up on PATH, a link there", launcher, exec("lo-start"), Installation::LibreOffice,
       {launcher, elsewhere_soffice, elsewhere}},
      {"a name on PATH that no engine could run: the shell looks further", launcher, exec("shimmed"),
       Installation::LibreOffice, {launcher}},
      {"a launcher of a launcher", bin / "office", exec(launcher.string()), Installation::LibreOffice,
       {bin / "office", launcher, elsewhere_soffice, elsewhere}, {{launcher, to_elsewhere}}},
      {"a link into an installation", path_dir / "lo-start", "", Installation::LibreOffice,
       {elsewhere_soffice, elsewhere}},
      {"the one-click copy", one_click_soffice, "", Installation::LibreOffice, {one_click_soffice, one_click}},
      {"a script that execs nothing found", launcher, exec("/nowhere/soffice"), Installation::LibreOffice, {launcher}},
      {"a script that execs what only running it tells", launcher, exec("\"$LO/soffice\""), Installation::LibreOffice,
       {launcher}},
      {"a launcher that execs itself", launcher, exec(launcher.string()), Installation::LibreOffice, {launcher}},
      {"a program folder right in the home folder", home / "program" / "soffice", "#!/bin/sh\n",
       Installation::LibreOffice, {home / "program" / "soffice"}, {{home / "program" / "soffice.bin", "x"}}},
      {"a soffice in a documents folder, LibreOffice's program files beside it", documents / "program" / "soffice",
       "#!/bin/sh\n", Installation::LibreOffice, {documents / "program" / "soffice", documents / "program"},
       {{documents / "program" / "soffice.bin", "x"}, {documents / "program" / "libmergedlo.so", "x"}}},
      {"a soffice in a documents folder, soffice.bin alone beside it", documents / "other" / "program" / "soffice",
       "#!/bin/sh\n", Installation::LibreOffice, {documents / "other" / "program" / "soffice"},
       {{documents / "other" / "program" / "soffice.bin", "x"}, {documents / "other" / "share" / "registry" / "x", "x"}}},
      {"a sidecar's own folder", elsewhere / "program" / "soffice", "", Installation::OwnFolder,
       {elsewhere_soffice, elsewhere / "program"}},
      {"a program in a shared bin folder", launcher, exec("/nowhere"), Installation::OwnFolder, {launcher}},
      {"a program alone", launcher, to_elsewhere, Installation::ProgramOnly, {launcher, elsewhere_soffice}},
  };
  for (const auto& c : cases) {
    // Any failure inside this pass of the loop is reported with the case's name.
    SCOPED_TRACE(c.name);
    for (const auto& [path, text] : c.also) write_program(path, text);
    if (!c.script.empty()) write_program(c.given, c.script);
    EXPECT_EQ(as_set(installation_reads(c.given, c.kind)), c.reads);
  }
  // The system's LibreOffice is read already.
  if (fs::exists("/usr/bin/soffice"))
    EXPECT_EQ(installation_reads("/usr/bin/soffice", Installation::LibreOffice), std::vector<fs::path>{});
}

TEST(EngineInstall, TheRealProgramFollowsLinksAndLaunchers) {
  test::TempDir dir;
  const fs::path base = fs::canonical(dir.path());
  write_program(base / "real", "\x7f" "ELF");
  fs::create_symlink(base / "real", base / "link");
  // The link path is single-quoted, and the test expects it to be followed to the file behind it.
  write_program(base / "launch", "#!/bin/sh\nexec '" + (base / "link").string() + "' \"$@\"\n");
  const RealProgram r = real_program(base / "launch");
  EXPECT_EQ(r.program, base / "real");
  // Only the script counts as a launcher. The link is followed but is not listed.
  EXPECT_EQ(r.launchers, std::vector<fs::path>{base / "launch"});
  // A chain of launchers ends after a few levels, at the last one followed.
  for (int i = 0; i < 8; ++i)
    write_program(base / ("l" + std::to_string(i)),
                  "#!/bin/sh\nexec " + (base / ("l" + std::to_string(i + 1))).string() + "\n");
  write_program(base / "l8", "\x7f" "ELF");
  // l0 to l7 are eight scripts, each exec'ing the next. Fewer than eight launchers listed shows
  // that the chain is cut off after a few levels.
  EXPECT_LT(real_program(base / "l0").launchers.size(), 8u);
}

}  // namespace
}  // namespace velk
