// Tesseract's command line, the picture check before it, and how a run is
// judged (stand-in programs in place of Tesseract).
#include "engines/pdf/convert/tesseract_runner.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/test_support.h"

namespace velk {
namespace {
namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// Args run in one fixed order: the data folder, the input picture and the output base come first,
// and the output kinds come last, so a script run as tesseract finds the output base in $4.
TEST(TesseractArgs, FixedOrderEndingWithTheOutputs) {
  const TesseractPage page{"/w/p0001.jpg", "/w/o0001"};
  // The languages come out as eng+amh though Amh is given first, so the joined order does not
  // follow the order of the list passed in.
  EXPECT_EQ(tesseract_args(page, {OcrLanguage::Amh, OcrLanguage::Eng}, "/data", false),
            (Args{"--tessdata-dir", "/data", "/w/p0001.jpg", "/w/o0001", "-l", "eng+amh", "--dpi", "300", "--psm", "1", "-c", "hocr_char_boxes=1", "pdf", "hocr"}));
  // A language given twice is named once, and a true last argument adds "txt" after "pdf" and
  // "hocr".
  EXPECT_EQ(tesseract_args(page, {OcrLanguage::Eng, OcrLanguage::Eng}, "/data", true),
            (Args{"--tessdata-dir", "/data", "/w/p0001.jpg", "/w/o0001", "-l", "eng", "--dpi", "300", "--psm", "1", "-c", "hocr_char_boxes=1", "pdf", "hocr", "txt"}));
  // A page read at its scan's resolution keeps its size in the output.
  EXPECT_EQ(tesseract_args({"/w/p0001.pgm", "/w/o0001", 200}, {OcrLanguage::Eng}, "/data", false),
            (Args{"--tessdata-dir", "/data", "/w/p0001.pgm", "/w/o0001", "-l", "eng", "--dpi", "200", "--psm", "1", "-c", "hocr_char_boxes=1", "pdf", "hocr"}));
}

TEST(TesseractPictureSignature, OnlyPicturesTesseractDecodes) {
  using namespace std::string_view_literals;
  const struct {
    std::string_view head;
    bool picture;
  } cases[] = {
      {"\xFF\xD8\xFF\xE0"sv, true},
      {"\x89PNG\r\n\x1A\n"sv, true},
      {"II*\0"sv, true},
      {"MM\0*"sv, true},
      {"BM6\0"sv, true},
      {"GIF89a"sv, true},
      {"RIFF\0\0\0\0WEBPVP8 "sv, true},
      {"P6\n640 480\n"sv, true},
      {"\0\0\0\x0CjP  \r\n\x87\n"sv, true},
      {"\xFF\x4F\xFF\x51"sv, true},
      // A list of paths is what Tesseract reads from anything else.
      {"/home/user/secret.png\n"sv, false},
      {"%PDF-1.7"sv, false},
      {"RIFF\0\0\0\0WAVEfmt "sv, false},
      {"Pizza\n"sv, false},
      {""sv, false},
  };
  // PrintToString shows the head with its zero and control bytes visible, so a failing case can be
  // told apart from the others.
  for (const auto& c : cases) EXPECT_EQ(tesseract_picture_signature(c.head), c.picture) << testing::PrintToString(c.head);
}

// A stand-in "tesseract" in a sidecar folder of its own.
class TesseractRun : public ::testing::Test {
 protected:
  // Writes a shell script named tesseract into the fixture's folder and makes it executable for
  // the owner; engines_ keeps that folder set as the engines' place while the fixture lives.
  void stand_in(const std::string& body) {
    test::write_file(dir_ / "tesseract", "#!/bin/sh\n" + body);
    fs::permissions(dir_ / "tesseract", fs::perms::owner_all);
  }
  // p.jpg is never written: the scripts never read it, and $4 receives dir_/o0001 as the output
  // base.
  Status run(bool also_text = false) {
    return run_tesseract({dir_ / "p.jpg", dir_ / "o0001"}, {OcrLanguage::Eng}, dir_.path(), also_text);
  }
  test::TempDir dir_;
  test::EnvScope engines_ = test::stand_in_engines(dir_.path());
};

// A run passes only when the script exits with 0 and leaves <base>.pdf. Failing output keeps its
// last four non-empty lines, stdout and stderr together, joined by " | ". "one" and the blank line
// are dropped in the second case. A clean exit without the PDF gives the bare "Tesseract failed".
TEST_F(TesseractRun, JudgedByExitCodeAndThePagePdf) {
  const struct {
    std::string script;
    std::string error;  // empty: success
  } cases[] = {
      // $4 is the output base.
      {"echo '%PDF' > \"$4.pdf\"; echo 'Estimating resolution' >&2\n", ""},
      {"echo one >&2; echo two >&2; echo three; echo >&2; echo four; echo five\n",
       "Tesseract failed: two | three | four | five"},
      {"echo 'read_params_file: Cant open pdf' >&2\n", "Tesseract failed: read_params_file: Cant open pdf"},
      {"exit 0\n", "Tesseract failed"},
      {"echo '%PDF' > \"$4.pdf\"; echo 'Error in pixReadStream' >&2; exit 1\n",
       "Tesseract failed: Error in pixReadStream"},
  };
  for (const auto& c : cases) {
    // Each case starts without o0001.pdf, so a PDF left by an earlier script cannot make a later
    // case pass.
    fs::remove(dir_ / "o0001.pdf");
    stand_in(c.script);
    auto r = run();
    if (c.error.empty()) {
      EXPECT_TRUE(r.ok()) << c.script << r.error().text();
    } else {
      ASSERT_FALSE(r.ok()) << c.script;
      EXPECT_EQ(r.error().text(), c.error);
    }
  }
}

TEST_F(TesseractRun, SingleThreadedAndCancellable) {
  // The script writes the thread limit it was given into the txt output, which run(true) asks for.
  // The expected "1\n" shows that Tesseract runs with one thread.
  stand_in("echo \"$OMP_THREAD_LIMIT\" > \"$4.txt\"; echo '%PDF' > \"$4.pdf\"\n");
  ASSERT_TRUE(run(true).ok());
  EXPECT_EQ(test::read_file(dir_ / "o0001.txt"), "1\n");

  stand_in("sleep 30\n");
  std::stop_source stop;
  // The stop is requested before the call, so the run must end as Cancelled and must not wait out
  // the 30-second sleep.
  stop.request_stop();
  auto r = run_tesseract({dir_ / "p.jpg", dir_ / "o0002"}, {OcrLanguage::Eng}, dir_.path(), false, stop.get_token());
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().is(AppError::Kind::Cancelled)) << r.error().text();
}

}  // namespace
}  // namespace velk
