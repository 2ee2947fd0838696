// Tesseract's language argument and the language data folder beside the
// sidecar program, as every use of text recognition finds them.
#include "sandbox/tessdata.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "sandbox/sidecar.h"
#include "support/test_support.h"

namespace velk {
namespace {
namespace fs = std::filesystem;

TEST(TesseractLanguages, EnglishFirstEachOnce) {
  const struct {
    std::vector<std::string> chosen;
    std::string expected;
  } cases[] = {
      {{"amh", "eng"}, "eng+amh"}, {{"eng", "amh"}, "eng+amh"}, {{"eng", "eng"}, "eng"},
      {{"amh"}, "amh"},            {{}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(tesseract_languages(c.chosen), c.expected) << testing::PrintToString(c.chosen);
}

// A sidecar folder holding "tesseract/tessdata" with the data files given.
class TessdataDir : public ::testing::Test {
 protected:
  void with_data(const std::vector<std::string>& languages) {
    fs::create_directories(data_);
    for (const auto& l : languages) test::write_file(data_ / (l + ".traineddata"), "x");
  }
  test::TempDir dir_;
  test::EnvScope engines_ = test::stand_in_engines(dir_.path());
  fs::path data_ = dir_ / "tesseract" / "tessdata";
};

TEST_F(TessdataDir, FoundThroughTheEnglishData) {
  with_data({"eng", "amh"});
  for (const std::vector<std::string>& chosen : {std::vector<std::string>{"eng", "amh"}, {"amh"}, {}}) {
    auto r = tessdata_dir(chosen);
    ASSERT_TRUE(r.ok()) << r.error().text();
    EXPECT_EQ(*r, data_);
  }
}

TEST_F(TessdataDir, MissingDataFailsWithItsSentence) {
  const struct {
    std::vector<std::string> present;
    std::vector<std::string> chosen;
    std::string expected;
  } cases[] = {
      {{"eng"}, {"amh"}, "OCR language data for amh is missing. Reinstall the app."},
      {{"eng"}, {"eng", "amh"}, "OCR language data for amh is missing. Reinstall the app."},
  };
  for (const auto& c : cases) {
    fs::remove_all(dir_ / "tesseract");
    with_data(c.present);
    auto r = tessdata_dir(c.chosen);
    ASSERT_FALSE(r.ok()) << testing::PrintToString(c.chosen);
    EXPECT_EQ(r.error().text(), c.expected);
  }
}

// Without English a folder is passed over, even when English is not used (the
// build folder, searched after VELK_BIN_DIR, may hold the real data; with no
// other folder this is the missing engine, shown through velk-invoke in the
// searchable-PDF tests).
TEST_F(TessdataDir, FolderWithoutEnglishIsPassedOver) {
  with_data({"amh"});
  auto r = tessdata_dir({"amh"});
  if (r.ok()) {
    EXPECT_NE(*r, data_);
  } else {
    EXPECT_EQ(r.error().text(), missing_engine_message("tesseract"));
  }
}

TEST_F(TessdataDir, LinkedDataCountsAndAFolderDoesNot) {
  with_data({"eng"});
  test::write_file(dir_ / "amh.real", "x");
  fs::create_symlink(dir_ / "amh.real", data_ / "amh.traineddata");
  EXPECT_TRUE(tessdata_dir({"amh"}).ok());
  fs::remove(data_ / "amh.traineddata");
  fs::create_directory(data_ / "amh.traineddata");
  EXPECT_FALSE(tessdata_dir({"amh"}).ok());
}

}  // namespace
}  // namespace velk
