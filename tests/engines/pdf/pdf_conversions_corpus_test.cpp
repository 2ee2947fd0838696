// "toSheet", "toSlides", "toPdfa" and "toOffice" over the real-world corpus:
// each run succeeds or fails with a plain sentence and leaves nothing behind.
// LibreOffice takes 4-5 seconds a run, so the office targets it serves run
// here through a stand-in soffice (everything up to soffice is ours), and
// through the real one on two files.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/json.h"
#include "engines/docs/soffice_stand_in.h"
#include "engines/pdf/corpus_runs.h"

namespace velk {
namespace {
namespace fs = std::filesystem;
using json = velk::Json;

class ConversionCorpus : public ::testing::TestWithParam<fs::path> {
 protected:
  void SetUp() override {
    fs::create_directories(tmp_);
    fs::create_directories(out_);
    ::setenv("VELK_BIN_DIR", VELK_BUILD_DIR, 1);
    ::setenv("TMPDIR", tmp_.c_str(), 1);
    const auto hang = test::pdf_hang_corpus_dir();
    if (hang && GetParam().parent_path() == *hang) ::setenv("VELK_PDFIUM_TIME_SCALE", "0.05", 1);
  }
  void TearDown() override {
    ::unsetenv("VELK_BIN_DIR");
    ::unsetenv("TMPDIR");
    ::unsetenv("VELK_PDFIUM_TIME_SCALE");
  }
  void run_each(const std::vector<json>& operations) { test::expect_plain_outcomes(GetParam(), out_, tmp_, operations); }

  test::TempDir dir_;
  fs::path tmp_ = dir_ / "tmp", out_ = dir_ / "out";
};

TEST_P(ConversionCorpus, EveryConversionSucceedsOrFailsPlainly) {
  const auto stand_in = test::soffice_stand_in(dir_ / "lo", test::StandIn::Converts);
  run_each({
      {{"op", "toSheet"}, {"format", "csv"}},
      {{"op", "toSheet"}, {"format", "xlsx"}},
      {{"op", "toSheet"}, {"format", "ods"}},
      {{"op", "toSlides"}},
      {{"op", "toPdfa"}},
      {{"op", "toOffice"}, {"format", "txt"}},
      {{"op", "toOffice"}, {"format", "md"}},
      {{"op", "toOffice"}, {"format", "docx"}, {"libreofficePath", stand_in.string()}},
  });
}

INSTANTIATE_TEST_SUITE_P(Files, ConversionCorpus,
                         ::testing::ValuesIn(test::corpus_pdfs(test::CorpusWalk::WithHangCorpus)),
                         test::corpus_test_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ConversionCorpus);

// The real LibreOffice on a form and on a longer file.
class ConversionCorpusLibreoffice : public ConversionCorpus {};

TEST_P(ConversionCorpusLibreoffice, ConvertsOrFailsPlainly) { run_each({{{"op", "toOffice"}, {"format", "docx"}}}); }

std::vector<fs::path> libreoffice_files() {
  std::vector<fs::path> out;
  for (const auto& p : test::corpus_pdfs())
    if (p.filename() == "form-filled-by-acrobat.pdf" || p.filename() == "11-pages.pdf") out.push_back(p);
  return out;
}

INSTANTIATE_TEST_SUITE_P(Files, ConversionCorpusLibreoffice, ::testing::ValuesIn(libreoffice_files()),
                         test::corpus_test_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ConversionCorpusLibreoffice);

}  // namespace
}  // namespace velk
