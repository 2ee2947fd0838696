// pandoc reads the document it is given and the pictures that document names
// beside it, and nothing else of its folder: not a picture named by "../",
// not a link that leads out, not a private file lying beside it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "engines/office/pandoc.h"
#include "engines/office/pictures_beside.h"
#include "sandbox/confinement.h"
#include "support/test_support.h"

namespace velk {
namespace {
namespace fs = std::filesystem;
using test::shell_quote;

// A folder of notes: the Markdown file, the pictures it names (one beside
// it, one beneath, one above by "../", one through a link that leads out, a
// text under a picture's name) and a private file it does not name.
class NotesFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = dir / "notes";
    fs::create_directories(folder / "img");
    picture(folder / "fig.png", "31x17");
    picture(folder / "img" / "sub plot.png", "29x13");
    picture(dir / "outside.png", "23x11");
    fs::create_symlink(dir / "outside.png", folder / "link.png");
    test::write_file(folder / "text.png", "PRIVATE, under a picture's name\n");
    test::write_file(folder / "private.txt", "PRIVATE\n");
    notes = folder / "notes.md";
    test::write_file(notes,
                     "# Notes\n\n![a](fig.png)\n\n![b](<img/sub plot.png> \"t\")\n\n![c](../outside.png)\n\n"
                     "![d](link.png)\n\n![e](text.png)\n\n<img src=\"" + (dir / "outside.png").string() + "\">\n\n"
                     "[private](private.txt) and again ![a](./fig.png)\n");
  }
  void picture(const fs::path& p, const std::string& size) {
    const auto made = test::run_shell(shell_quote((test::build_dir() / "ffmpeg").string()) +
                                      " -v error -y -f lavfi -i color=c=blue:s=" + size + " -frames:v 1 " +
                                      shell_quote(p.string()));
    ASSERT_EQ(made.exit_code, 0) << made.err;
  }

  test::TempDir dir;
  fs::path folder, notes;
};

TEST_F(NotesFolder, OnlyThePicturesNamedInsideTheFolderAreFound) {
  EXPECT_EQ(pictures_beside(notes, "markdown"), (std::vector<fs::path>{"fig.png", "img/sub plot.png"}));
  // An HTML page's, percent escapes read.
  test::write_file(folder / "page.html", "<p><img src='img/sub%20plot.png'><img src=\"../outside.png\"></p>");
  EXPECT_EQ(pictures_beside(folder / "page.html", "html"), (std::vector<fs::path>{"img/sub plot.png"}));
  // A package holds its own pictures.
  EXPECT_EQ(pictures_beside(notes, "docx"), std::vector<fs::path>{});
}

// The notes as written, and saved as UTF-16 (which pandoc reads from a
// decoded copy in its work folder): the pictures come from the notes' folder.
TEST_F(NotesFolder, TheRealPandocEmbedsThePicturesBesideAndNoOther) {
  const std::string utf8 = test::read_file(notes);
  std::string utf16 = "\xFF\xFE";
  for (char c : utf8) utf16 += std::string{c, '\0'};
  for (const std::string& bytes : {utf8, utf16}) {
    SCOPED_TRACE(bytes == utf8 ? "UTF-8" : "UTF-16");
    test::write_file(notes, bytes);
    test::TempDir work;
    auto source = pandoc_source(notes, "md", "markdown", work.path());
    ASSERT_TRUE(source) << source.error().text();
    EXPECT_EQ(source->path == notes, bytes == utf8);
    const fs::path docx = dir / "notes.docx";
    auto done = pandoc_convert(*source, docx, DocFormat::Docx);
    ASSERT_TRUE(done.ok()) << done.error().text();
    const std::string media = test::run_shell("unzip -p " + shell_quote(docx.string()) + " 'word/media/*'").out;
    EXPECT_NE(media.find(test::read_file(folder / "fig.png")), std::string::npos);
    EXPECT_NE(media.find(test::read_file(folder / "img" / "sub plot.png")), std::string::npos);
    EXPECT_EQ(media.find(test::read_file(dir / "outside.png")), std::string::npos) << "a picture outside the folder";
    EXPECT_EQ(media.find("PRIVATE"), std::string::npos);
    const std::string xml = test::run_shell("unzip -p " + shell_quote(docx.string()) + " word/document.xml").out;
    EXPECT_NE(xml.find(">Notes</w:t>"), std::string::npos) << xml;
  }
}

// A pandoc taken over by its document reads what it was given, and neither
// the private file beside it nor the folder's names.
TEST_F(NotesFolder, PandocCannotReadTheRestOfTheFolder) {
  if (confinement_support().landlock_abi == 0) GTEST_SKIP() << "this kernel has no Landlock";
  test::TempDir bin;
  const test::EnvScope engines = test::stand_in_engines(bin.path());
  const fs::path stand_in = bin / "pandoc";
  test::write_file(stand_in,
                   "#!/bin/sh\n"
                   "prev=; for a; do [ \"$prev\" = -o ] && out=$a; prev=$a; last=$a; done\n"
                   "dir=$(dirname \"$last\")\n"
                   "cat \"$last\" > /dev/null || { echo input >&2; exit 1; }\n"
                   "cat \"$dir/fig.png\" > /dev/null || { echo picture >&2; exit 1; }\n"
                   "cat \"$dir/private.txt\" 2> /dev/null && { echo read the private file >&2; exit 1; }\n"
                   "cat \"$dir/text.png\" 2> /dev/null && { echo read the text >&2; exit 1; }\n"
                   "ls \"$dir\" > /dev/null 2>&1 && { echo listed the folder >&2; exit 1; }\n"
                   "echo '<p>Notes</p>' > \"$out\"\n");
  ::chmod(stand_in.c_str(), 0755);
  auto done = pandoc_convert(pandoc_source_as_is(notes, "markdown"), dir / "notes.html", DocFormat::Html);
  EXPECT_TRUE(done.ok()) << done.error().text();
}

}  // namespace
}  // namespace velk
