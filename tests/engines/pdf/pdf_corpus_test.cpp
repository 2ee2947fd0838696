// Every operation of the PDF job driver over the real-world corpus: each run
// succeeds or fails with a plain sentence, and leaves no hidden output or
// work folder behind.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/json.h"
#include "engines/pdf/pdf_driver.h"
#include "engines/pdf/qpdf_fixtures.h"

namespace velk {
namespace {
namespace fs = std::filesystem;
using json = velk::Json;

std::string password_for(const std::string& name) {
  if (name == "20-pages.pdf") return "user";
  if (name.rfind("enc-", 0) == 0) return "view";
  return "";
}

// Without the corpus there are no files to walk: this test says it is skipped.
TEST(PdfCorpusFolder, HoldsTheCorpus) {
  VELK_SKIP_WITHOUT_PDF_CORPUS();
  EXPECT_GE(test::corpus_pdfs().size(), 40u);
}

class PdfCorpus : public ::testing::TestWithParam<fs::path> {};

TEST_P(PdfCorpus, EveryOperationSucceedsOrFailsPlainly) {
  test::TempDir dir;
  const fs::path tmp = dir / "tmp", out = dir / "out";
  fs::create_directories(tmp);
  fs::create_directories(out);
  ::setenv("VELK_BIN_DIR", VELK_BUILD_DIR, 1);
  ::setenv("TMPDIR", tmp.c_str(), 1);
  const fs::path input = GetParam();
  // A file that makes PDFium loop is stopped by the time limit; a short one
  // here, so the test does not wait the minutes a user's file gets.
  const auto hang = test::pdf_hang_corpus_dir();
  if (hang && input.parent_path() == *hang) ::setenv("VELK_PDFIUM_TIME_SCALE", "0.05", 1);
  const std::string password = password_for(input.filename().string());
  const std::vector<json> operations = {
      {{"op", "merge"}},
      {{"op", "split"}, {"mode", {{"kind", "everyN"}, {"n", 8}}}},
      {{"op", "split"}, {"mode", {{"kind", "ranges"}, {"ranges", "2-z, 1"}}}},
      {{"op", "compress"}, {"level", "medium"}},
      {{"op", "compress"}, {"level", "low"}, {"dpi", 50}},
      {{"op", "pages"}, {"pages", {{{"page", 1}, {"rotate", 90}}}}},
      {{"op", "protect"}, {"password", "pw"}},
      {{"op", "unlock"}, {"password", password}},
      {{"op", "repair"}},
      {{"op", "toImages"}, {"format", "jpg"}, {"dpi", 36}},
      {{"op", "crop"}, {"margins", {5, 5, 5, 5}}},
      {{"op", "stamp"},
       {"spec", {{"pageNumbers", {{"format", "{n} / {total}"}}}, {"header", "Corpus"}, {"watermark", {{"text", "DRAFT"}}}}}},
      {{"op", "fill"},
       {"spec", {{"values", {{"Text1", "filled"}, {"Check Box1", "true"}}},
                 {"texts", {{{"page", 1}, {"x", 0.1}, {"y", 0.1}, {"text", "Checked"}}}},
                 {"shapes", {{{"page", 1}, {"kind", "ellipse"}, {"x", 0.5}, {"y", 0.5}, {"w", 0.2}, {"h", 0.1}}}}}}},
      {{"op", "redact"}, {"terms", {"e", "1"}}},
      {{"op", "compare"}},
  };
  for (const auto& op : operations) {
    auto options = parse_pdf_options(op);
    ASSERT_TRUE(options.ok());
    // The comparison reads two files: the file against itself.
    const std::vector<fs::path> inputs =
        op["op"] == "compare" ? std::vector<fs::path>{input, input} : std::vector<fs::path>{input};
    auto r = run_pdf_operation(inputs, out, *options, {}, {});
    if (r) {
      for (const auto& p : *r) EXPECT_TRUE(fs::is_regular_file(p)) << op.dump();
    } else {
      const std::string text = r.error().text();
      EXPECT_FALSE(text.empty()) << op.dump();
      EXPECT_EQ(text.find("worker crashed"), std::string::npos) << op.dump() << ": " << text;
    }
    EXPECT_EQ(test::part_files_in(out), 0) << op.dump();
    EXPECT_EQ(test::work_dirs_in(tmp), 0) << op.dump();
  }
  // A file that needs a password to open comes out unlocked with it.
  if (!password.empty()) {
    auto unlocked = test::list_dir(out);
    EXPECT_NE(std::find_if(unlocked.begin(), unlocked.end(),
                           [](const std::string& n) { return n.find("(unlocked)") != std::string::npos; }),
              unlocked.end());
  }
  ::unsetenv("VELK_BIN_DIR");
  ::unsetenv("TMPDIR");
  ::unsetenv("VELK_PDFIUM_TIME_SCALE");
}

INSTANTIATE_TEST_SUITE_P(Files, PdfCorpus, ::testing::ValuesIn(test::corpus_pdfs(test::CorpusWalk::WithHangCorpus)),
                         [](const ::testing::TestParamInfo<fs::path>& info) {
                           const auto hang = test::pdf_hang_corpus_dir();
                           std::string n = hang && info.param.parent_path() == *hang ? "hang_" : "";
                           for (char c : info.param.filename().string())
                             n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return n;
                         });
// No corpus, no files.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(PdfCorpus);

}  // namespace
}  // namespace velk
