// The typst command lines, its string literals, and runs of the sidecar.
#include <gtest/gtest.h>

#include "engines/office/typst.h"
#include "support/test_support.h"

namespace velk {
namespace {
namespace fs = std::filesystem;

// Each input becomes one Typst string literal. Quotes and backslashes gain a backslash. Every
// carriage return and every line feed becomes a space, so "a\r\nb\nc\rd" gives "a  b c d" with two
// spaces after the a. The markup signs # and $ are left alone, since inside a literal they are
// plain text.
TEST(TypstEscapeLines, EscapesAndFlattensLineBreaks) {
  EXPECT_EQ(typst_escape_lines("Total"), "\"Total\"");
  EXPECT_EQ(typst_escape_lines("say \"a\\b\""), "\"say \\\"a\\\\b\\\"\"");
  EXPECT_EQ(typst_escape_lines("a\r\nb\nc\rd"), "\"a  b c d\"");
  EXPECT_EQ(typst_escape_lines("#x $y"), "\"#x $y\"");
}

// The PDF/A command line differs only by "--pdf-standard a-2b", placed directly after "compile"
// and ahead of "--root". The root, entry and output keep their order.
TEST(TypstArgs, AddThePdfaStandardRightAfterCompile) {
  EXPECT_EQ(typst_compile_args("/w/doc.typ", "/w/doc.pdf", "/w"),
            (std::vector<std::string>{"compile", "--root", "/w", "/w/doc.typ", "/w/doc.pdf"}));
  EXPECT_EQ(typst_pdfa_args("/w/doc.typ", "/w/doc.pdf", "/w"),
            (std::vector<std::string>{"compile", "--pdf-standard", "a-2b", "--root", "/w", "/w/doc.typ", "/w/doc.pdf"}));
}

class TypstRun : public ::testing::Test {
 protected:
  // VELK_BIN_DIR points at the build directory for each test, overwriting any earlier value, and
  // is removed again in TearDown.
  void SetUp() override { ::setenv("VELK_BIN_DIR", VELK_BUILD_DIR, 1); }
  void TearDown() override { ::unsetenv("VELK_BIN_DIR"); }
  // A fresh temporary directory per test serves as the workspace root for every run below.
  test::TempDir dir_;
};

TEST_F(TypstRun, WritesPdfaAndReportsErrorsAsTypst) {
  test::write_file(dir_ / "doc.typ", "#set text(font: \"DejaVu Sans\")\nHello, archive.\n");
  auto ok = run_typst(typst_pdfa_args(dir_ / "doc.typ", dir_ / "doc.pdf", dir_.path()), dir_.path(), {});
  ASSERT_TRUE(ok.ok()) << ok.error().text();
  // pdfinfo -meta prints the XMP metadata, and part 2 with conformance B is what the a-2b standard
  // writes.
  const auto meta = test::run_shell("pdfinfo -meta " + test::shell_quote((dir_ / "doc.pdf").string())).out;
  EXPECT_NE(meta.find("<pdfaid:part>2</pdfaid:part><pdfaid:conformance>B</pdfaid:conformance>"), std::string::npos);

  // Reads stay inside the root: an absolute path is looked up there.
  test::write_file(dir_ / "bad.typ", "#image(\"/etc/passwd\")\n");
  // "/etc/passwd" is resolved under the root, where no such file exists. Compilation therefore
  // fails with Typst's own message after the "Typst failed: error: " prefix, and no PDF is left
  // behind.
  auto outside = run_typst(typst_compile_args(dir_ / "bad.typ", dir_ / "bad.pdf", dir_.path()), dir_.path(), {});
  ASSERT_FALSE(outside.ok());
  EXPECT_EQ(outside.error().text().rfind("Typst failed: error: ", 0), 0u) << outside.error().text();
  EXPECT_FALSE(fs::exists(dir_ / "bad.pdf"));

  // An unclosed call is a syntax error, and its Typst wording reaches the returned error text.
  test::write_file(dir_ / "syntax.typ", "#foo(\n");
  auto syntax = run_typst(typst_compile_args(dir_ / "syntax.typ", dir_ / "s.pdf", dir_.path()), dir_.path(), {});
  ASSERT_FALSE(syntax.ok());
  EXPECT_NE(syntax.error().text().find("unclosed delimiter"), std::string::npos) << syntax.error().text();

  // A file outside the root cannot be the entry.
  auto entry = run_typst(typst_compile_args(dir_ / "doc.typ", dir_ / "e.pdf", dir_ / "sub"), dir_.path(), {});
  // The root is dir_/sub while the entry sits in dir_, so the run is refused before anything is
  // written.
  ASSERT_FALSE(entry.ok());
  EXPECT_NE(entry.error().text().find("entry file is not in workspace"), std::string::npos) << entry.error().text();
}

}  // namespace
}  // namespace velk
