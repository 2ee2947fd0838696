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

std::vector<std::string> corpus_files() {
  std::vector<std::string> names;
  for (const auto& name : test::list_dir(test::corpus_dir()))
    if (name.size() > 4 && name.substr(name.size() - 4) == ".pdf") names.push_back(name);
  return names;
}

std::string password_for(const std::string& name) {
  if (name == "20-pages.pdf") return "user";
  if (name.rfind("enc-", 0) == 0) return "view";
  return "";
}

class PdfCorpus : public ::testing::TestWithParam<std::string> {};

TEST_P(PdfCorpus, EveryOperationSucceedsOrFailsPlainly) {
  test::TempDir dir;
  const fs::path tmp = dir / "tmp", out = dir / "out";
  fs::create_directories(tmp);
  fs::create_directories(out);
  ::setenv("VELK_BIN_DIR", VELK_BUILD_DIR, 1);
  ::setenv("TMPDIR", tmp.c_str(), 1);
  const fs::path input = test::corpus_dir() / GetParam();
  const std::vector<json> operations = {
      {{"op", "merge"}},
      {{"op", "split"}, {"mode", {{"kind", "everyN"}, {"n", 8}}}},
      {{"op", "split"}, {"mode", {{"kind", "ranges"}, {"ranges", "2-z, 1"}}}},
      {{"op", "compress"}, {"level", "medium"}},
      {{"op", "compress"}, {"level", "low"}, {"dpi", 50}},
      {{"op", "pages"}, {"pages", {{{"page", 1}, {"rotate", 90}}}}},
      {{"op", "protect"}, {"password", "pw"}},
      {{"op", "unlock"}, {"password", password_for(GetParam())}},
      {{"op", "repair"}},
      {{"op", "toImages"}, {"format", "jpg"}, {"dpi", 36}},
      {{"op", "crop"}, {"margins", {5, 5, 5, 5}}},
  };
  for (const auto& op : operations) {
    auto options = parse_pdf_options(op);
    ASSERT_TRUE(options.ok());
    auto r = run_pdf_operation({input}, out, *options, {}, {});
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
  if (!password_for(GetParam()).empty()) {
    auto unlocked = test::list_dir(out);
    EXPECT_NE(std::find_if(unlocked.begin(), unlocked.end(),
                           [](const std::string& n) { return n.find("(unlocked)") != std::string::npos; }),
              unlocked.end());
  }
  ::unsetenv("VELK_BIN_DIR");
  ::unsetenv("TMPDIR");
}

INSTANTIATE_TEST_SUITE_P(Files, PdfCorpus, ::testing::ValuesIn(corpus_files()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string n;
                           for (char c : info.param) n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return n;
                         });

}  // namespace
}  // namespace velk
