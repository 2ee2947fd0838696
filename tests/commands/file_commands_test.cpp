/*
 * Tests `expand_inputs`, which turns the paths a person gives into the list of files to work on,
 * and the commands that expose it and other file facts through velk-invoke. Files are created in a
 * temporary folder and results are compared as paths relative to it. The cases cover ordering,
 * removal of duplicates, leaving out hidden and empty files found in folders, counting what was
 * left out through a `LeftOut` record, following links without looping, and how the commands
 * answer bad arguments.
 */
#include "commands/file_commands.h"

#include <gtest/gtest.h>

#include "core/json.h"
#include "support/test_support.h"

namespace velk {
namespace fs = std::filesystem;
using test::TempDir;

namespace {
// Makes results independent of where the temporary folder lives.
std::vector<std::string> rel(const TempDir& d, const std::vector<fs::path>& ps) {
  std::vector<std::string> out;
  for (auto& p : ps) out.push_back(p.lexically_relative(d.path()).string());
  return out;
}
}  // namespace

TEST(ExpandInputs, SortsComponentWiseAndDropsDuplicates) {
  TempDir d;
  for (const char* f : {"dir/z.pdf", "dir/sub/b.pdf", "dir-2/a.pdf", "dir/B.pdf", "dir/a.pdf", "x.txt"})
    test::write_file(d / f, "%");
  // Components are compared one by one: "dir" sorts before "dir-2", so the whole "dir" subtree
  // comes first, although comparing whole strings would put "dir-2/" first because '-' is below
  // '/'. Within a folder the order is by bytes, so "B.pdf" precedes "a.pdf". The missing path is
  // dropped without an error, and "./x.txt" together with the two "x.txt" give one entry.
  auto got = expand_inputs({d / "dir-2", d / "dir", d / "x.txt", d / "missing", d / "./x.txt", d / "x.txt"}, true);
  EXPECT_EQ(rel(d, got), (std::vector<std::string>{"dir/B.pdf", "dir/a.pdf", "dir/sub/b.pdf", "dir/z.pdf",
                                                   "dir-2/a.pdf", "x.txt"}));
  // Without recursion only the folder's own files are taken, so "sub/b.pdf" is absent.
  auto flat = expand_inputs({d / "dir"}, false);
  EXPECT_EQ(rel(d, flat), (std::vector<std::string>{"dir/B.pdf", "dir/a.pdf", "dir/z.pdf"}));
  EXPECT_TRUE(expand_inputs({}, true).empty());
}

// A folder's hidden entries and empty files are left out; the same files given
// by name are taken.
TEST(ExpandInputs, LeavesOutHiddenAndEmptyFilesOfFolders) {
  TempDir d;
  for (const char* f : {"scans/a.pdf", "scans/.b.pdf", "scans/.git/c.pdf", "scans/sub/.DS_Store", "scans/sub/d.pdf"})
    test::write_file(d / f, "%");
  test::write_file(d / "scans/empty.pdf", "");
  auto walked = expand_inputs({d / "scans"}, true);
  EXPECT_EQ(rel(d, walked), (std::vector<std::string>{"scans/a.pdf", "scans/sub/d.pdf"}));
  auto flat = expand_inputs({d / "scans"}, false);
  EXPECT_EQ(rel(d, flat), (std::vector<std::string>{"scans/a.pdf"}));
  // Files named directly are kept even when they are hidden or empty.
  auto named = expand_inputs({d / "scans/.b.pdf", d / "scans/empty.pdf"}, true);
  EXPECT_EQ(rel(d, named), (std::vector<std::string>{"scans/.b.pdf", "scans/empty.pdf"}));
}

// What the walk leaves out is counted for the page: hidden files (and hidden
// folders when folders are walked), empty files, and folders that give no
// file at all; files given by name count nothing.
TEST(ExpandInputs, CountsWhatItLeavesOut) {
  TempDir d;
  for (const char* f : {"scans/a.pdf", "scans/.b.pdf", "scans/.git/c.pdf", "scans/sub/.DS_Store", "scans/sub/d.pdf"})
    test::write_file(d / f, "%");
  test::write_file(d / "scans/empty.pdf", "");
  test::write_file(d / "only-hidden/.x.pdf", "%");
  fs::create_directories(d / "nothing");
  struct Case {
    std::vector<fs::path> paths;
    bool recursive;
    size_t hidden, empty;
    std::vector<std::string> empty_folders;
  };
  // Walking "scans" finds three hidden entries: ".b.pdf", the ".git" folder counted once as an
  // entry rather than by its contents, and "sub/.DS_Store". Without recursion only ".b.pdf"
  // counts. "only-hidden" gives no file, so it is listed as an empty folder as well as adding one
  // hidden file; "nothing" is listed too.
  const Case cases[] = {
      {{d / "scans"}, true, 3, 1, {}},
      {{d / "scans"}, false, 1, 1, {}},
      {{d / "scans/.b.pdf", d / "scans/empty.pdf"}, true, 0, 0, {}},
      {{d / "nothing", d / "only-hidden", d / "scans/a.pdf"}, true, 1, 0, {"nothing", "only-hidden"}},
  };
  for (const auto& c : cases) {
    LeftOut left_out;
    expand_inputs(c.paths, c.recursive, &left_out);
    EXPECT_EQ(left_out.hidden, c.hidden) << c.paths[0];
    EXPECT_EQ(left_out.empty, c.empty) << c.paths[0];
    EXPECT_EQ(rel(d, left_out.empty_folders), c.empty_folders) << c.paths[0];
  }
  // The same counts through the command, whose answer uses camelCase keys ("emptyFolders").
  auto answer = test::run_invoke({"inputs_left_out", velk::Json{{"paths", {(d / "scans").native()}}, {"recursive", true}}.dump()});
  ASSERT_EQ(answer.exit_code, 0) << answer.out;
  EXPECT_EQ(velk::Json::parse(answer.out), velk::Json::parse(R"({"hidden": 3, "empty": 1, "emptyFolders": []})"));
}

TEST(ExpandInputs, FollowsLinksButEndsOnCycles) {
  TempDir d;
  test::write_file(d / "top/a.pdf", "%");
  test::write_file(d / "other/o.pdf", "%");
  fs::create_directory_symlink(d / "top", d / "top/loop");     // cycle back to an ancestor
  fs::create_directory_symlink(d / "other", d / "top/link");   // a plain link to another folder
  fs::create_symlink(d / "other/o.pdf", d / "top/file-link.pdf");
  // The link back to "top" is not entered again, so "a.pdf" appears once. Linked files and folders
  // are listed under the link's path, not the target's.
  auto got = expand_inputs({d / "top"}, true);
  EXPECT_EQ(rel(d, got), (std::vector<std::string>{"top/a.pdf", "top/file-link.pdf", "top/link/o.pdf"}));
}

TEST(ExpandInputs, CommandAnswersAndRejectsBadArguments) {
  TempDir d;
  test::write_file(d / "f.pdf", "%");
  test::write_file(d / ".f.pdf", "%");
  auto ok = test::run_invoke({"expand_inputs", velk::Json{{"paths", {d.path()}}, {"recursive", false}}.dump()});
  EXPECT_EQ(ok.exit_code, 0);
  // The hidden ".f.pdf" is left out of the folder's listing.
  EXPECT_EQ(velk::Json::parse(ok.out), velk::Json::array({(d / "f.pdf").string()}));
  auto bad = test::run_invoke({"expand_inputs", velk::Json{{"paths", {d.path()}}, {"recursive", "no"}}.dump()});
  EXPECT_EQ(bad.exit_code, 1);
  // `rfind(prefix, 0) == 0` checks only that the message starts with this text; the rest depends
  // on how the value is described.
  EXPECT_EQ(velk::Json::parse(bad.out).get<std::string>().rfind(
                "invalid args `recursive` for command `expand_inputs`: invalid type: ", 0),
            0u);
}

TEST(FileCommands, DefaultOutputDirAndFileSize) {
  TempDir home;
  // With no user-dirs file, the folder under HOME's "Documents" is answered.
  auto r = test::run_invoke({"default_output_dir"}, "HOME=" + test::shell_quote(home.path()) +
                                                        " XDG_CONFIG_HOME=" + test::shell_quote(home / "cfg") + " ");
  EXPECT_EQ(velk::Json::parse(r.out), (home / "Documents" / "Velk Tools Output").string());
  // Answering the default folder does not create it.
  EXPECT_FALSE(fs::exists(home / "Documents"));

  // With a documents folder set through user-dirs.dirs, the default follows it, with `$HOME`
  // replaced by HOME's value.
  test::write_file(home / "cfg/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n");
  r = test::run_invoke({"default_output_dir"}, "HOME=" + test::shell_quote(home.path()) +
                                                   " XDG_CONFIG_HOME=" + test::shell_quote(home / "cfg") + " ");
  EXPECT_EQ(velk::Json::parse(r.out), (home / "Docs" / "Velk Tools Output").string());

  test::write_file(home / "empty", "");
  // An empty file answers a size of 0, not an error.
  EXPECT_EQ(test::run_invoke({"file_size", velk::Json{{"path", home / "empty"}}.dump()}).out, "0\n");
  // A folder is refused with a "Not a file" error instead of returning a size.
  EXPECT_EQ(velk::Json::parse(test::run_invoke({"file_size", velk::Json{{"path", home.path()}}.dump()}).out),
            "Not a file: " + home.path().string());
}

}  // namespace velk
