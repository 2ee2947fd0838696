// "ocr" and "scan": searchable PDFs through the command surface (real
// Tesseract in a few runs, a stand-in for the rest), cancelling, and every
// corpus PDF through "ocr" with the stand-in.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <nlohmann/json.hpp>
#include <functional>
#include <iostream>
#include <sstream>
#include <thread>

#include "core/executor.h"
#include "core/json.h"
#include "engines/pdf/corpus_runs.h"
#include "engines/pdf/pdf_driver.h"
#include "engines/pdf/pdfium_fixtures.h"
#include "engines/pdf/qpdf_fixtures.h"
#include "sandbox/sidecar.h"

namespace velk {
namespace {
namespace fs = std::filesystem;
using json = velk::Json;

// What a page shows: `word` in large type (much larger, and Tesseract misses
// a lone word once rendered at 300 dpi).
std::string big_word(const std::string& word) {
  return "/Helvetica-Bold findfont 48 scalefont setfont 72 600 moveto (" + word + ") show";
}

// A grey PNG scan of one Letter page showing `word`, at 96 dpi: the image
// engine lays a pixel out as 1/96 inch, so the joined page has the size of
// the original and renders at a true 300 dpi.
fs::path make_word_png(const test::TempDir& dir, const std::string& name, const std::string& word) {
  const fs::path pdf = test::ps_pdf(dir, name, 1, 612, 792, big_word(word)), png = dir / (name + ".png");
  auto r = test::run_shell("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pnggray -r96 -sOutputFile=" +
                           test::shell_quote(png.string()) + " " + test::shell_quote(pdf.string()));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  fs::remove(pdf);
  fs::remove(dir / (name + ".ps"));
  return png;
}

size_t count(std::string_view text, std::string_view what) {
  size_t n = 0;
  for (size_t p = text.find(what); p != std::string_view::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

// The job's progress values, from the events velk-invoke writes.
std::vector<double> progress_of(const test::ShellResult& r) {
  std::vector<double> out;
  std::istringstream events(r.err);
  for (std::string line; std::getline(events, line);) {
    auto e = json::parse(line, nullptr, false);
    if (e.is_object() && e["event"] == "job://progress") out.push_back(e["payload"]["progress"].get<double>());
  }
  return out;
}

// The last values of `progress` are `expected` (sent as 32-bit floats).
void expect_progress_ends(const std::vector<double>& progress, const std::vector<double>& expected) {
  ASSERT_GE(progress.size(), expected.size()) << testing::PrintToString(progress);
  const size_t from = progress.size() - expected.size();
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_NEAR(progress[from + i], expected[i], 1e-6) << testing::PrintToString(progress);
}

class Searchable : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& d : {tmp_, out_, data_}) fs::create_directories(d);
    test::write_file(data_ / "eng.traineddata", "x");
    test::make_pdf(fixed_, 9);
  }

  // A stand-in "tesseract" in its own sidecar folder, with its own language
  // data. Before `body` runs: $picture, $base, $k (the page number from the
  // base), $text (1 when "txt" was asked); every run appends its picture to
  // the log.
  void stand_in(const std::string& body) {
    const fs::path program = bin_ / "tesseract" / "tesseract";
    test::write_file(program, "#!/bin/sh\npicture=$3; base=$4; text=0\nfor a; do [ \"$a\" = txt ] && text=1; done\n"
                              "k=$(basename \"$base\" | sed 's/^o0*//')\n"
                              "echo \"$picture\" >> " + test::shell_quote(log_.string()) + "\n" + body);
    fs::permissions(program, fs::perms::owner_all);
  }
  // The stand-in's page k is page k of the fixture, which shows "Page k".
  std::string page_k() const {
    return "qpdf --empty --pages " + test::shell_quote(fixed_.string()) + " \"$k\" -- \"$base.pdf\"\n";
  }
  std::vector<std::string> pictures_read() const {
    std::vector<std::string> lines;
    std::istringstream in(fs::exists(log_) ? test::read_file(log_) : "");
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }

  std::string env(bool with_stand_in) const {
    std::string e = test::private_env(dir_.path()) + "TMPDIR=" + test::shell_quote(tmp_.string()) + " ";
    // The stand-ins log into, and copy from, the test's folder.
    if (with_stand_in)
      e += "VELK_BIN_DIR=" + test::shell_quote(bin_.string()) + " VELK_ENGINE_WRITABLE=" +
           test::shell_quote(dir_.path().string()) + " ";
    return e;
  }
  test::ShellResult enqueue(const std::vector<fs::path>& inputs, const json& options, bool with_stand_in) {
    json args = {{"tool", "pdf"}, {"options", options}, {"outputDir", out_.string()}, {"inputs", json::array()}};
    for (const auto& p : inputs) args["inputs"].push_back(p.string());
    return test::run_invoke({"--wait", "--events", "enqueue_jobs", args.dump()}, env(with_stand_in));
  }
  // The one job's status after a waited run.
  json status_of(const test::ShellResult& r) {
    std::istringstream lines(r.out);
    std::string answer, jobs;
    std::getline(lines, answer);
    std::getline(lines, jobs);
    const json all = json::parse(jobs, nullptr, false);
    if (!all.is_array() || all.size() != 1) {
      ADD_FAILURE() << r.out << r.err;
      return json::object();
    }
    return all[0]["status"];
  }
  void expect_no_leftovers() {
    EXPECT_EQ(test::work_dirs_in(tmp_), 0);
    EXPECT_EQ(test::part_files_in(out_), 0);
  }

  test::TempDir dir_;
  fs::path tmp_ = dir_ / "tmp", out_ = dir_ / "out", bin_ = dir_ / "bin", data_ = bin_ / "tesseract" / "tessdata",
           log_ = dir_ / "pictures.log", fixed_ = dir_ / "fixed.pdf";
};

TEST_F(Searchable, OcrWithTextThenWithout) {
  const fs::path doc = test::ps_pdf(dir_, "doc", 3, 612, 792, big_word("Harbour"));
  auto r = enqueue({doc}, {{"op", "ocr"}, {"languages", {"eng"}}, {"alsoText", true}}, false);
  json status = status_of(r);
  ASSERT_EQ(status["state"], "done") << status.dump() << r.err;
  const fs::path pdf = out_ / "doc (searchable).pdf", txt = out_ / "doc (text).txt";
  EXPECT_EQ(status["outputs"], json::array({pdf.string(), txt.string()}));
  EXPECT_FALSE(status.contains("notes")) << "every page was read";
  ASSERT_EQ(test::page_count(pdf), 3);
  for (int k = 1; k <= 3; ++k) EXPECT_NE(test::pdf_text(pdf, k).find("Harbour"), std::string::npos) << "page " << k;
  EXPECT_EQ(count(test::read_file(txt), "Harbour"), 3u) << test::read_file(txt);

  r = enqueue({doc}, {{"op", "ocr"}, {"languages", {"eng"}}}, false);
  status = status_of(r);
  ASSERT_EQ(status["state"], "done") << status.dump();
  EXPECT_EQ(status["outputs"], json::array({(out_ / "doc (searchable) (1).pdf").string()}));
  EXPECT_EQ(test::list_dir(out_).size(), 3u);
  expect_no_leftovers();
}

// The pages Tesseract read no text on with confidence are named with the
// result: a blank page, and a short line printed upside down (too few
// letters to tell which way up they are). A paragraph printed upside down
// is turned and read.
TEST_F(Searchable, PagesThatCouldNotBeReadAreNamedWithTheResult) {
  const std::string paragraph =
      "/Helvetica findfont 16 scalefont setfont "
      "72 700 moveto (The quarterly report shows steady growth in all regions.) show "
      "72 676 moveto (Sales in the northern district rose by twelve percent,) show "
      "72 652 moveto (while costs stayed flat. The board will meet on Monday) show "
      "72 628 moveto (to discuss the budget for next year and the new office.) show ";
  const std::string turned = "612 792 translate 180 rotate ";
  const fs::path doc = test::ps_pdf(
      dir_, "mixed", 4, 612, 792,
      "n 1 eq { " + paragraph + "} if n 3 eq { " + turned + paragraph + "} if n 4 eq { " + turned +
          "/Helvetica findfont 28 scalefont setfont 240 400 moveto (Invoice 42) show } if");
  auto r = enqueue({doc}, {{"op", "ocr"}, {"languages", {"eng"}}}, false);
  const json status = status_of(r);
  ASSERT_EQ(status["state"], "done") << status.dump() << r.err;
  EXPECT_EQ(status["notes"],
            json::array({"pages 2 and 4 could not be read: no text was found there, or not the right way up"}))
      << status.dump();
  const fs::path pdf = out_ / "mixed (searchable).pdf";
  EXPECT_NE(test::pdf_text(pdf, 3).find("quarterly report"), std::string::npos) << test::pdf_text(pdf, 3);
  expect_no_leftovers();
}

// Every inked column of each word of `searchable`'s text layer on page 1
// that `chosen` picks is black, all through the rows through the word's
// middle, on `redacted`: out from its box to the gap before the next word.
// Gives how many words were looked at.
size_t expect_words_inked_black(const test::TempDir& dir, const fs::path& searchable, const fs::path& redacted,
                                const std::function<bool(const std::string&)>& chosen) {
  constexpr int kDpi = 100;
  const auto before = test::render_with_poppler(dir, searchable, 1, kDpi);
  const auto after = test::render_with_poppler(dir, redacted, 1, kDpi);
  EXPECT_EQ(before.width, after.width);
  if (before.width != after.width) return 0;
  const auto grey = [](const test::PagePixels& p, int x, int y) { return uint8_t(p.rgb[(size_t(y) * p.width + x) * 3]); };
  size_t seen = 0;
  for (const auto& w : test::word_boxes(searchable, 1)) {
    if (!chosen(w.text)) continue;
    ++seen;
    SCOPED_TRACE(w.text);
    const double px = kDpi / 72.0, height = (w.y_max - w.y_min) * px;
    const int top = int(w.y_min * px + height * 0.2), bottom = int(w.y_max * px - height * 0.2);
    EXPECT_LT(top, bottom);
    const auto inked = [&](int x) {
      for (int y = top; y < bottom; ++y)
        if (grey(before, x, y) < 128) return true;
      return false;
    };
    const int gap = std::max(2, int(height * 0.2));
    int first = int(w.x_min * px), last = int(w.x_max * px);
    for (int x = last + 1, blank = 0; x < before.width && blank < gap; ++x) blank = inked(x) ? (last = x, 0) : blank + 1;
    for (int x = first - 1, blank = 0; x >= 0 && blank < gap; --x) blank = inked(x) ? (first = x, 0) : blank + 1;
    for (int x = first; x <= last; ++x) {
      if (!inked(x)) continue;
      for (int y = top; y < bottom; ++y)
        if (grey(after, x, y) >= 60) {
          ADD_FAILURE() << "ink shows at " << x << "," << y;
          return seen;
        }
    }
  }
  return seen;
}

// Made searchable, then redacted: each word's black box covers all the ink
// the page's picture shows of it, up to its last letter (the text layer
// lies on the ink, the space after a word beyond it).
TEST_F(Searchable, ARedactedWordOfAPageMadeSearchableShowsNoInk) {
  const std::vector<std::string> words = {"58213907", "confidential", "4421"};
  const fs::path doc = test::ps_pdf(dir_, "statement", 1, 612, 792,
                                    "/Helvetica findfont 36 scalefont setfont 72 600 moveto (Account 58213907 held) show "
                                    "72 520 moveto (confidential memo 4421 kept) show");
  auto r = enqueue({doc}, {{"op", "ocr"}, {"languages", {"eng"}}}, false);
  ASSERT_EQ(status_of(r)["state"], "done") << r.out << r.err;
  const fs::path searchable = out_ / "statement (searchable).pdf";
  r = enqueue({searchable}, {{"op", "redact"}, {"terms", words}}, false);
  ASSERT_EQ(status_of(r)["state"], "done") << r.out << r.err;
  const fs::path redacted = out_ / "statement (searchable) (redacted).pdf";
  EXPECT_EQ(expect_words_inked_black(dir_, searchable, redacted,
                                     [&](const std::string& w) {
                                       return std::find(words.begin(), words.end(), w) != words.end();
                                     }),
            words.size());
}

// A scan printed 2 degrees askew: the phone number that starts the second
// line is blacked out where the picture shows it (the text layer's words
// run along the slope, so a reader that orders them by where they begin
// parts the phrase), and so is a number after a word with no space between.
TEST_F(Searchable, APhraseOfAScanPrintedAskewIsPaintedWhereItShows) {
  const fs::path doc = test::ps_pdf(dir_, "askew", 1, 612, 792,
                                    "306 396 translate 2 rotate -306 -396 translate "
                                    "/Helvetica findfont 22 scalefont setfont "
                                    "72 650 moveto (Customer service can be reached on the number) show "
                                    "72 620 moveto (01 42 68 53 00 during office hours each weekday.) show "
                                    "72 590 moveto (Please keep your reference number ready) show");
  auto r = enqueue({doc}, {{"op", "ocr"}, {"languages", {"eng"}}}, false);
  ASSERT_EQ(status_of(r)["state"], "done") << r.out << r.err;
  const fs::path searchable = out_ / "askew (searchable).pdf";
  r = enqueue({searchable}, {{"op", "redact"}, {"terms", {"01 42 68 53 00"}}}, false);
  ASSERT_EQ(status_of(r)["state"], "done") << r.out << r.err;
  const fs::path redacted = out_ / "askew (searchable) (redacted).pdf";
  const std::vector<std::string> groups = {"01", "42", "68", "53", "00"};
  EXPECT_EQ(expect_words_inked_black(dir_, searchable, redacted,
                                     [&](const std::string& w) {
                                       return std::find(groups.begin(), groups.end(), w) != groups.end();
                                     }),
            groups.size());
  EXPECT_EQ(test::pdf_text(redacted).find("42 68"), std::string::npos);
}

// A term inside a longer recognised word is painted over its own letters'
// ink, as wide as the picture shows them, and no further: the text layer
// draws each letter where Tesseract read it, not the word's letters spread
// evenly. Helvetica at 13 points from x 72: "WWWMMM" is 69.3 points wide,
// "WOMBAT" 58.5.
TEST_F(Searchable, ATermInsideALongerScannedWordIsPaintedOverItsOwnLetters) {
  const fs::path doc = test::ps_pdf(dir_, "letters", 1, 612, 792,
                                    "/Helvetica findfont 13 scalefont setfont "
                                    "72 600 moveto (WWWMMM.ill file and ref kept) show "
                                    "72 570 moveto (WOMBATS family, the account) show");
  auto r = enqueue({doc}, {{"op", "ocr"}, {"languages", {"eng"}}}, false);
  ASSERT_EQ(status_of(r)["state"], "done") << r.out << r.err;
  const fs::path searchable = out_ / "letters (searchable).pdf";
  r = enqueue({searchable}, {{"op", "redact"}, {"terms", {"wwwmmm", "wombat"}}}, false);
  ASSERT_EQ(status_of(r)["state"], "done") << r.out << r.err;
  const fs::path redacted = out_ / "letters (searchable) (redacted).pdf";
  constexpr int kDpi = 200;
  const auto before = test::render_with_poppler(dir_, searchable, 1, kDpi);
  const auto after = test::render_with_poppler(dir_, redacted, 1, kDpi);
  ASSERT_EQ(before.width, after.width);
  const auto grey = [](const test::PagePixels& p, double x, double y) { return p.at_point(x, y, kDpi)[0]; };
  struct Line {
    double baseline, term_end, word_end;
  };
  for (const Line& line : {Line{600, 72 + 69.3, 72 + 69.3 + 3.6 + 3 * 2.9}, Line{570, 72 + 58.5, 72 + 58.5 + 8.7}}) {
    SCOPED_TRACE(line.baseline);
    // Rows through the capitals' middle (points from the top).
    const double top = 792 - line.baseline - 7.5, bottom = 792 - line.baseline - 1.5;
    size_t inked = 0, shown_after = 0;
    for (double x = 72.5; x < line.term_end - 0.5; x += 0.25)
      for (double y = top; y < bottom; y += 0.25)
        if (grey(before, x, y) < 128) {
          ++inked;
          ASSERT_LT(grey(after, x, y), 60) << "the term's ink shows at " << x << "," << y;
        }
    EXPECT_GT(inked, 50u);
    // The rest of the word is not painted over.
    for (double x = line.term_end + 3; x < line.word_end; x += 0.25)
      for (double y = top; y < bottom; y += 0.25)
        if (grey(after, x, y) > 200) ++shown_after;
    EXPECT_GT(shown_after, 5u) << "the letters after the term were painted over too";
  }
}

// A licence's first page: a large title over a smaller line, then a
// paragraph; `lines` holds the text as printed.
const std::vector<std::string> kLicence = {
    "OPEN HARBOUR PUBLIC LICENCE",
    "Version 4, 12 March 2019",
    "Everyone is permitted to copy and distribute verbatim copies of this licence",
    "document, but changing it is not allowed. The licence is meant to keep the",
    "freedom to share and change all versions of a program, and to make sure it",
    "remains free software for all of its users. When we speak of free software,",
    "we are referring to freedom, not price. Our licences are designed to make",
    "sure that you have the freedom to distribute copies of free software, that",
    "you receive source code or can get it if you want it, that you can change",
    "the software or use pieces of it in new free programs, and that you know",
};
std::string licence_postscript() {
  std::string ps = "/Helvetica-Bold findfont 20 scalefont setfont 150 720 moveto (" + kLicence[0] + ") show " +
                   "/Times-Roman findfont 11 scalefont setfont 220 700 moveto (" + kLicence[1] + ") show " +
                   "/Times-Roman findfont 10.5 scalefont setfont ";
  for (size_t i = 2; i < kLicence.size(); ++i)
    ps += fmt::format("72 {} moveto ({}) show ", 670 - 14 * int(i - 2), kLicence[i]);
  return ps;
}

// Words in lower case without the punctuation around them.
std::vector<std::string> words_of(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string w; in >> w;) {
    std::string clean;
    for (char c : w)
      if (std::isalnum(static_cast<unsigned char>(c))) clean += char(std::tolower(static_cast<unsigned char>(c)));
    if (!clean.empty()) words.push_back(clean);
  }
  return words;
}

// How well two word sequences agree in order: twice their longest common
// subsequence over both lengths.
double word_match(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::vector<std::vector<size_t>> l(a.size() + 1, std::vector<size_t>(b.size() + 1, 0));
  for (size_t i = 1; i <= a.size(); ++i)
    for (size_t j = 1; j <= b.size(); ++j)
      l[i][j] = a[i - 1] == b[j - 1] ? l[i - 1][j - 1] + 1 : std::max(l[i - 1][j], l[i][j - 1]);
  return a.empty() && b.empty() ? 1.0 : 2.0 * double(l[a.size()][b.size()]) / double(a.size() + b.size());
}

// A 300 dpi scan made searchable reads as well as Tesseract reads the scan's
// own picture: nothing is lost on the way to it, the page keeps its size and
// the text layer keeps Tesseract's reading order.
TEST_F(Searchable, ReadsAScanAsWellAsTesseractOnItsPicture) {
  const fs::path printed = test::ps_pdf(dir_, "licence", 1, 612, 792, licence_postscript());
  const fs::path picture = dir_ / "scan.png", scan = dir_ / "scan.pdf";
  auto made = test::run_shell("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pnggray -r300 -sOutputFile=" +
                              test::shell_quote(picture.string()) + " " + test::shell_quote(printed.string()) +
                              " && img2pdf -o " + test::shell_quote(scan.string()) + " " +
                              test::shell_quote(picture.string()));
  ASSERT_EQ(made.exit_code, 0) << made.err;
  std::string source;
  for (const auto& line : kLicence) source += line + "\n";
  const auto expected = words_of(source);

  // Tesseract on the picture itself (a picture goes to it as it is), then the scanned PDF.
  double matches[2] = {0, 0};
  const fs::path inputs[2] = {picture, scan};
  for (int i = 0; i < 2; ++i) {
    auto r = enqueue({inputs[i]}, {{"op", "ocr"}, {"languages", {"eng"}}}, false);
    const json status = status_of(r);
    ASSERT_EQ(status["state"], "done") << status.dump() << r.err;
    const fs::path pdf = status["outputs"][0].get<std::string>();
    matches[i] = word_match(expected, words_of(test::run_shell("pdftotext " + test::shell_quote(pdf.string()) + " -").out));
    EXPECT_NE(test::run_shell("pdfinfo " + test::shell_quote(pdf.string())).out.find("612 x 792 pts"), std::string::npos);
  }
  EXPECT_GE(matches[1], 0.9);
  EXPECT_GE(matches[1], matches[0] - 0.01) << "Tesseract on the picture: " << matches[0];
  expect_no_leftovers();
}

// Where namespaces are refused Tesseract has none of /tmp: a picture its
// picture library would copy through /tmp on the way into the PDF (a BMP, a
// TIFF) is still made searchable.
TEST_F(Searchable, APictureTesseractWouldCopyIsReadWithoutNamespaces) {
  const auto refused = test::without_user_namespaces();
  if (!refused) GTEST_SKIP() << "no user namespace here: cannot refuse the program its own";
  const fs::path png = make_word_png(dir_, "photo", "Harbour");
  for (const char* ext : {"bmp", "tif"}) {
    SCOPED_TRACE(ext);
    const fs::path picture = dir_ / (std::string("photo.") + ext);
    const auto made = test::run_shell(test::shell_quote((test::build_dir() / "ffmpeg").string()) + " -v error -y -i " +
                                      test::shell_quote(png.string()) + " " + test::shell_quote(picture.string()));
    ASSERT_EQ(made.exit_code, 0) << made.err;
    json args = {{"tool", "pdf"},
                 {"options", {{"op", "ocr"}, {"languages", {"eng"}}}},
                 {"outputDir", out_.string()},
                 {"inputs", {picture.string()}}};
    const auto r = test::run_invoke({"--wait", "enqueue_jobs", args.dump()}, env(false) + *refused);
    const json status = status_of(r);
    ASSERT_EQ(status["state"], "done") << status.dump() << r.err;
    const std::string pdf = status["outputs"][0].get<std::string>();
    EXPECT_NE(test::run_shell("pdftotext " + test::shell_quote(pdf) + " -").out.find("Harbour"), std::string::npos);
    fs::remove(pdf);
  }
  expect_no_leftovers();
}

TEST_F(Searchable, ScanJoinsThePicturesFirst) {
  const std::vector<std::string> words = {"Harbour", "Lantern", "Meadow"};
  const std::vector<fs::path> pictures = {make_word_png(dir_, "a", words[0]), make_word_png(dir_, "b", words[1]),
                                          make_word_png(dir_, "c", words[2])};
  auto r = enqueue(pictures, {{"op", "scan"}, {"languages", {"eng", "amh"}}}, false);
  const json status = status_of(r);
  ASSERT_EQ(status["state"], "done") << status.dump() << r.err;
  const fs::path pdf = out_ / "a (searchable).pdf";
  EXPECT_EQ(status["outputs"], json::array({pdf.string()}));
  EXPECT_EQ(test::list_dir(out_), std::vector<std::string>{"a (searchable).pdf"});
  ASSERT_EQ(test::page_count(pdf), 3);
  for (int k = 1; k <= 3; ++k) EXPECT_NE(test::pdf_text(pdf, k).find(words[k - 1]), std::string::npos) << "page " << k;

  // 0.2 once the pictures are joined, the rendering up to 0.32, then each page.
  std::vector<double> p = progress_of(r);
  while (!p.empty() && p.front() == 0) p.erase(p.begin());
  ASSERT_GE(p.size(), 5u) << r.err;
  EXPECT_NEAR(p.front(), 0.2, 1e-6);
  expect_progress_ends(p, {0.32 + 0.64 / 3, 0.32 + 0.64 * 2 / 3, 0.32 + 0.64, 1.0});
  expect_no_leftovers();
}

// Pages are recognised side by side, yet progress, text and the joined PDF
// keep page order; a page without readable text adds nothing.
TEST_F(Searchable, PagesRunSideBySideAndJoinInOrder) {
  const fs::path doc = dir_ / "X.PDF";
  test::make_pdf(doc, 3);
  // Page 1 ends only once page 2 has started: one page at a time would fail.
  const bool side_by_side = usable_cores() >= 2;
  stand_in(std::string(side_by_side ? "if [ $k = 1 ]; then i=0; while [ ! -e \"${base%1}2.started\" ]; do "
                                      "i=$((i+1)); [ $i -gt 12000 ] && { echo 'page 2 never started' >&2; exit 1; }; "
                                      "sleep 0.05; done; fi\n"
                                    : "") +
           "touch \"$base.started\"\n" + page_k() +
           "[ $text = 1 ] && case $k in 1) printf 'one\\n' > \"$base.txt\";; 3) printf 'x\\377\\n' > \"$base.txt\";; esac\n"
           "exit 0\n");
  auto r = enqueue({doc}, {{"op", "ocr"}, {"languages", {"eng"}}, {"alsoText", true}}, true);
  const json status = status_of(r);
  ASSERT_EQ(status["state"], "done") << status.dump();
  const fs::path pdf = out_ / "X (searchable).pdf";
  EXPECT_EQ(status["outputs"], json::array({pdf.string(), (out_ / "X (text).txt").string()}));
  ASSERT_EQ(test::page_count(pdf), 3);
  for (int k = 1; k <= 3; ++k) EXPECT_NE(test::pdf_text(pdf, k).find("Page " + std::to_string(k)), std::string::npos);
  EXPECT_EQ(test::read_file(out_ / "X (text).txt"), "one\n");
  // The capital extension was rendered: Tesseract read the rendered pages, by absolute paths.
  auto read = pictures_read();
  std::sort(read.begin(), read.end());
  ASSERT_EQ(read.size(), 3u);
  for (int k = 1; k <= 3; ++k) {
    EXPECT_TRUE(fs::path(read[k - 1]).is_absolute()) << read[k - 1];
    EXPECT_EQ(fs::path(read[k - 1]).filename(), fmt::format("p{:04}.pgm", k));
  }
  std::vector<double> p = progress_of(r);
  expect_progress_ends(p, {0.15 + 0.8 / 3, 0.15 + 0.8 * 2 / 3, 0.15 + 0.8, 1.0});
  for (size_t i = 1; i < p.size(); ++i) EXPECT_LE(p[i - 1], p[i]);
  expect_no_leftovers();
}

TEST_F(Searchable, APictureIsOnePage) {
  const fs::path photo = make_word_png(dir_, "photo", "Harbour");
  stand_in(page_k());
  auto r = enqueue({photo}, {{"op", "ocr"}, {"languages", {"eng"}}}, true);
  const json status = status_of(r);
  ASSERT_EQ(status["state"], "done") << status.dump();
  EXPECT_EQ(status["outputs"], json::array({(out_ / "photo (searchable).pdf").string()}));
  EXPECT_EQ(test::page_count(out_ / "photo (searchable).pdf"), 1);
  EXPECT_EQ(pictures_read(), std::vector<std::string>{photo.string()});
  std::vector<double> p = progress_of(r);
  while (!p.empty() && p.front() == 0) p.erase(p.begin());
  EXPECT_EQ(p.size(), 2u) << testing::PrintToString(p);
  expect_progress_ends(p, {0.95, 1.0});
}

// A Tesseract that leaves a link to a private file where its page or its
// text belongs has the job fail, in both kinds of confinement: the program
// reads for it nothing it was refused.
TEST_F(Searchable, ALinkTesseractLeavesIsNeverFollowed) {
  test::TempDir person;
  const fs::path secret_pdf = person / "private.pdf", secret_text = person / "private.txt";
  test::make_pdf(secret_pdf, 1);
  test::write_file(secret_text, "PRIVATE LINE\n");
  ::chmod(secret_pdf.c_str(), 0600);
  ::chmod(secret_text.c_str(), 0600);
  const fs::path doc = dir_ / "doc.pdf";
  test::make_pdf(doc, 1);
  const auto refused = test::without_user_namespaces();
  const struct {
    const char* what;
    std::string body;
  } rows[] = {
      {"the page", "ln -s " + test::shell_quote(secret_pdf.string()) + " \"$base.pdf\"\n"},
      {"the text", page_k() + "ln -s " + test::shell_quote(secret_text.string()) + " \"$base.txt\"\n"},
  };
  for (const bool namespaces : {true, false}) {
    if (!namespaces && !refused) {
      std::cout << "[ skipped  ] without namespaces: no user namespace here to refuse them in\n";
      continue;
    }
    for (const auto& row : rows) {
      SCOPED_TRACE(std::string(row.what) + (namespaces ? ", with namespaces" : ", without namespaces"));
      stand_in(row.body);
      json args = {{"tool", "pdf"},
                   {"options", {{"op", "ocr"}, {"languages", {"eng"}}, {"alsoText", true}}},
                   {"outputDir", out_.string()},
                   {"inputs", {doc.string()}}};
      const auto r = test::run_invoke({"--wait", "enqueue_jobs", args.dump()}, env(true) + (namespaces ? "" : *refused));
      const json status = status_of(r);
      EXPECT_EQ(status["state"], "failed") << status.dump();
      EXPECT_EQ(status.value("error", ""),
                "The engine left something other than a file of its own as its result (a link, a folder or another "
                "file's name), so nothing was saved");
      EXPECT_TRUE(test::list_dir(out_).empty()) << testing::PrintToString(test::list_dir(out_));
      expect_no_leftovers();
    }
  }
}

TEST_F(Searchable, FailuresLeaveNothing) {
  const fs::path empty = dir_ / "empty.pdf", doc = dir_ / "doc.pdf", fake = dir_ / "photo.png";
  test::make_pdf(empty, 0);
  test::make_pdf(doc, 2);
  // Tesseract would read this "picture" as a list of pictures to recognise.
  test::write_file(fake, make_word_png(dir_, "secret", "Secret").string() + "\n");
  // A JPEG cut in half that still ends with its end marker: Tesseract would
  // read it with its lower half grey.
  const fs::path cut = dir_ / "scan.jpg";
  ASSERT_EQ(test::run_shell("convert -size 400x300 -seed 7 plasma:fractal -quality 90 JPEG:" +
                            test::shell_quote(cut.string()))
                .exit_code,
            0);
  const std::string whole = test::read_file(cut);
  test::write_file(cut, whole.substr(0, whole.size() / 2) + "\xFF\xD9");
  const struct {
    fs::path input;
    std::string script;
    json languages;
    std::string error;
  } cases[] = {
      {empty, page_k(), {"eng"}, "Unsupported or damaged file: this PDF has no pages"},
      {fake, page_k(), {"eng"}, "Unsupported or damaged file: this file is not a picture or a PDF"},
      {cut, page_k(), {"eng"},
       "Unsupported or damaged file: could not read the JPEG picture: its data is damaged or cut short"},
      {doc, "echo 'Tesseract Open Source OCR Engine' >&2\necho 'read_params_file: Cant open pdf' >&2\nexit 0\n",
       {"eng"}, "Tesseract failed: Tesseract Open Source OCR Engine | read_params_file: Cant open pdf"},
      {doc, page_k(), {"amh"}, "OCR language data for amh is missing. Reinstall the app."},
  };
  for (const auto& c : cases) {
    fs::remove(log_);
    stand_in(c.script);
    auto r = enqueue({c.input}, {{"op", "ocr"}, {"languages", c.languages}, {"alsoText", true}}, true);
    const json status = status_of(r);
    EXPECT_EQ(status["state"], "failed") << status.dump();
    EXPECT_EQ(status["error"], c.error);
    EXPECT_TRUE(test::list_dir(out_).empty()) << c.error;
    expect_no_leftovers();
    if (c.error.find("Tesseract") == std::string::npos) {
      EXPECT_TRUE(pictures_read().empty()) << c.error;
    }
  }
}

// velk-invoke from a folder of its own sees no engine but those in
// VELK_BIN_DIR: without the English data, or without the program, Tesseract
// counts as missing, even when only Amharic is asked for.
TEST_F(Searchable, MissingEngine) {
  const fs::path app = dir_ / "app", photo = make_word_png(dir_, "photo", "Harbour");
  fs::create_directories(app);
  std::error_code ec;
  fs::create_hard_link(fs::path(VELK_BUILD_DIR) / "velk-invoke", app / "velk-invoke", ec);
  if (ec) fs::copy_file(fs::path(VELK_BUILD_DIR) / "velk-invoke", app / "velk-invoke");
  test::write_file(data_ / "amh.traineddata", "x");
  const json args = {{"tool", "pdf"},
                     {"options", {{"op", "ocr"}, {"languages", {"amh"}}}},
                     {"outputDir", out_.string()},
                     {"inputs", {photo.string()}}};
  const std::string run = env(true) + test::shell_quote((app / "velk-invoke").string()) + " --wait enqueue_jobs " +
                          test::shell_quote(args.dump());
  stand_in(page_k());
  fs::remove(data_ / "eng.traineddata");
  json status = status_of(test::run_shell(run));
  EXPECT_EQ(status["error"], missing_engine_message("tesseract"));

  test::write_file(data_ / "eng.traineddata", "x");
  fs::remove(bin_ / "tesseract" / "tesseract");
  status = status_of(test::run_shell(run));
  EXPECT_EQ(status["error"], missing_engine_message("tesseract"));
  EXPECT_TRUE(test::list_dir(out_).empty());
  expect_no_leftovers();
}

// In process: a stop while Tesseract works on page 2 of a scan.
class SearchableInProcess : public Searchable {
 protected:
  void SetUp() override {
    Searchable::SetUp();
    // The other engines come from the build folder, Tesseract from the stand-in's.
    for (const char* name : {"velk-pdfium", "qpdf", "pdfium"})
      if (fs::exists(fs::path(VELK_BUILD_DIR) / name)) fs::create_symlink(fs::path(VELK_BUILD_DIR) / name, bin_ / name);
    ::setenv("VELK_BIN_DIR", bin_.c_str(), 1);
    // Stand-ins record how they were called beside themselves.
    ::setenv("VELK_ENGINE_WRITABLE", std::filesystem::path(bin_.c_str()).parent_path().c_str(), 1);
    ::setenv("TMPDIR", tmp_.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("VELK_BIN_DIR");
    ::unsetenv("VELK_ENGINE_WRITABLE");
    ::unsetenv("TMPDIR");
  }
};

TEST_F(SearchableInProcess, CancelDuringPageTwo) {
  const std::vector<fs::path> pictures = {make_word_png(dir_, "a", "Harbour"), make_word_png(dir_, "b", "Harbour"),
                                          make_word_png(dir_, "c", "Harbour")};
  stand_in("if [ $k = 2 ]; then touch " + test::shell_quote((dir_ / "page2").string()) + "; sleep 3600; fi\n" +
           page_k());
  std::stop_source stop;
  std::thread canceller([&] {
    test::eventually([&] { return fs::exists(dir_ / "page2"); });
    stop.request_stop();
  });
  auto options = parse_pdf_options({{"op", "scan"}, {"languages", {"eng"}}});
  ASSERT_TRUE(options.ok());
  const auto started = std::chrono::steady_clock::now();
  auto r = run_pdf_operation(pictures, out_, *options, {}, stop.get_token());
  canceller.join();
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().is(AppError::Kind::Cancelled)) << r.error().text();
  EXPECT_TRUE(fs::exists(dir_ / "page2"));
  // The sleeping stand-in was killed, not waited for.
  EXPECT_LT(std::chrono::steady_clock::now() - started, test::kHangLimit);
  EXPECT_TRUE(test::list_dir(out_).empty());
  EXPECT_TRUE(test::list_dir(tmp_).empty());
}

class SearchableCorpus : public ::testing::TestWithParam<fs::path> {};

TEST_P(SearchableCorpus, OcrSucceedsOrFailsPlainly) {
  test::TempDir dir;
  const fs::path tmp = dir / "tmp", out = dir / "out", bin = dir / "bin", page = dir / "page.pdf";
  for (const auto& d : {tmp, out, bin / "tesseract" / "tessdata"}) fs::create_directories(d);
  test::write_file(bin / "tesseract" / "tessdata" / "eng.traineddata", "x");
  for (const char* name : {"velk-pdfium", "qpdf", "pdfium"})
    if (fs::exists(fs::path(VELK_BUILD_DIR) / name)) fs::create_symlink(fs::path(VELK_BUILD_DIR) / name, bin / name);
  test::make_pdf(page, 1);
  test::write_file(bin / "tesseract" / "tesseract",
                   "#!/bin/sh\ncp " + test::shell_quote(page.string()) + " \"$4.pdf\" && echo text > \"$4.txt\"\n");
  fs::permissions(bin / "tesseract" / "tesseract", fs::perms::owner_all);
  test::EnvScope env({{"VELK_BIN_DIR", bin.string()}, {"TMPDIR", tmp.string()}});
  test::expect_plain_outcomes(GetParam(), out, tmp, {{{"op", "ocr"}, {"languages", {"eng"}}, {"alsoText", true}}});
}

INSTANTIATE_TEST_SUITE_P(Files, SearchableCorpus, ::testing::ValuesIn(test::corpus_pdfs()), test::corpus_test_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(SearchableCorpus);

}  // namespace
}  // namespace velk
