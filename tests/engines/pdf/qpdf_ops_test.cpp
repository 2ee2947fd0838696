#include <gtest/gtest.h>
#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pl_DCT.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFOutlineDocumentHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageLabelDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <future>
#include <map>
#include <set>
#include <nlohmann/json.hpp>
#include <thread>

#include "core/json.h"
#include "engines/pdf/edit/form_fields.h"
#include "engines/pdf/pdf_driver.h"
#include "engines/pdf/pdf_operations.h"
#include "engines/pdf/qpdf/pdf_page_map.h"
#include "engines/pdf/qpdf/qpdf_library.h"
#include "engines/pdf/qpdf/qpdf_form_values.h"
#include "engines/pdf/qpdf/qpdf_encryption.h"
#include "engines/pdf/qpdf/qpdf_pictures.h"
#include "engines/pdf/pdfium_fixtures.h"
#include "engines/pdf/qpdf_fixtures.h"

namespace velk {
namespace {
namespace fs = std::filesystem;
using json = velk::Json;
using test::page_count;

// Runs each test with the build's qpdf and a private temporary folder, so
// that leftovers can be counted.
class QpdfOps : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(tmp_);
    fs::create_directories(out_);
    ::setenv("VELK_BIN_DIR", VELK_BUILD_DIR, 1);
    ::setenv("TMPDIR", tmp_.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("VELK_BIN_DIR");
    ::unsetenv("VELK_ENGINE_WRITABLE");
    ::unsetenv("TMPDIR");
    ::unsetenv("VELK_PDFIUM_TIME_SCALE");
  }

  Result<JobOutputs> run(const json& options, const std::vector<fs::path>& inputs,
                         std::vector<double>* progress = nullptr, std::stop_token stop = {}) {
    auto parsed = parse_pdf_options(options);
    if (!parsed) return parsed.error();
    return run_pdf_operation(inputs, out_, *parsed, [progress](double f) { if (progress) progress->push_back(f); },
                             stop);
  }
  // Output `index` of a run that must succeed, checked by qpdf; empty when
  // the run failed.
  fs::path checked_output(const json& options, const std::vector<fs::path>& inputs, size_t index = 0) {
    auto r = run(options, inputs);
    if (!r || r->size() <= index) {
      ADD_FAILURE() << (r ? "too few outputs" : r.error().text());
      return {};
    }
    EXPECT_EQ(test::run_shell("qpdf --check " + test::shell_quote((*r)[index].string())).exit_code, 0);
    return (*r)[index];
  }
  std::string failure(const json& options, const std::vector<fs::path>& inputs) {
    auto r = run(options, inputs);
    return r ? "(succeeded)" : r.error().text();
  }
  fs::path pdf(const std::string& name, int pages) {
    fs::path p = dir_ / name;
    test::make_pdf(p, pages);
    return p;
  }
  void expect_clean() {
    EXPECT_EQ(test::part_files_in(out_), 0);
    EXPECT_EQ(test::work_dirs_in(tmp_), 0);
  }
  // A named pipe that nobody writes to: libqpdf's first read of it never
  // ends, as on a file that makes it loop.
  fs::path stuck_pdf(const std::string& name) {
    fs::path p = dir_ / name;
    EXPECT_EQ(::mkfifo(p.c_str(), 0600), 0);
    return p;
  }
  // Helper processes working on `pdf` (the bracket keeps pgrep from finding
  // the shell that runs it).
  static int helpers_on(const fs::path& pdf) {
    auto r = test::run_shell("pgrep -fc -- " + test::shell_quote("[v]elk-pdfium .*" + pdf.string()));
    return std::atoi(r.out.c_str());
  }
  // A stand-in qpdf placed first in the search path.
  void stand_in(const std::string& body) {
    fs::create_directories(bin_);
    test::write_file(bin_ / "qpdf", "#!/bin/sh\n" + body);
    fs::permissions(bin_ / "qpdf", fs::perms::owner_all);
    ::setenv("VELK_BIN_DIR", bin_.c_str(), 1);
    // Stand-ins record how they were called beside themselves.
    ::setenv("VELK_ENGINE_WRITABLE", std::filesystem::path(bin_.c_str()).parent_path().c_str(), 1);
  }

  test::TempDir dir_;
  fs::path tmp_ = dir_ / "tmp";
  fs::path out_ = dir_ / "out";
  fs::path bin_ = dir_ / "bin";
};

TEST_F(QpdfOps, MergeTakesAllPagesInOrderUnderAFreeName) {
  const auto a = pdf("a.pdf", 3);
  const auto b = pdf("b.pdf", 7);
  std::vector<double> progress;
  auto first = run({{"op", "merge"}}, {a, b}, &progress);
  ASSERT_TRUE(first.ok()) << first.error().text();
  ASSERT_EQ(first->size(), 1u);
  EXPECT_EQ((*first)[0], out_ / "a (merged).pdf");
  EXPECT_EQ(page_count((*first)[0]), 10);
  // Each input opened, then the writing, before the final 1.
  ASSERT_GE(progress.size(), 4u);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_GT(progress.front(), 0.0);
  EXPECT_LT(progress[progress.size() - 2], 1.0);
  EXPECT_EQ(progress.back(), 1.0);
  auto second = run({{"op", "merge"}}, {a, b});
  ASSERT_TRUE(second.ok());
  EXPECT_EQ((*second)[0], out_ / "a (merged) (1).pdf");
  expect_clean();
}

TEST_F(QpdfOps, SplitByTypedRangesNamesEachRangeAndReportsProgress) {
  const auto in = pdf("doc.pdf", 10);
  std::vector<double> progress;
  auto r = run({{"op", "split"}, {"mode", {{"kind", "ranges"}, {"ranges", " 1-3, 5 ,z"}}}}, {in}, &progress);
  ASSERT_TRUE(r.ok()) << r.error().text();
  ASSERT_EQ(r->size(), 3u);
  const std::vector<std::pair<std::string, int>> expected = {
      {"doc (pages 1-3).pdf", 3}, {"doc (pages 5).pdf", 1}, {"doc (pages 10).pdf", 1}};
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ((*r)[i].filename(), expected[i].first);
    EXPECT_EQ(page_count((*r)[i]), expected[i].second);
  }
  ASSERT_EQ(progress.size(), 4u);
  EXPECT_NEAR(progress[0], 1.0 / 3, 1e-9);
  EXPECT_NEAR(progress[1], 2.0 / 3, 1e-9);
  EXPECT_EQ(progress[2], 1.0);
  EXPECT_EQ(progress[3], 1.0);  // the driver's final report
  expect_clean();
}

// The numbers the pages of `pdf` show ("Page N", as make_pdf draws them),
// in page order; 0 for a page without one.
std::vector<int> shown_pages(const fs::path& pdf) {
  QPDF q;
  q.processFile(pdf.c_str());
  std::vector<int> shown;
  for (auto& page : QPDFPageDocumentHelper(q).getAllPages()) {
    Pl_Buffer content("content");
    page.pipeContents(&content);
    auto buf = content.getBufferSharedPointer();
    const std::string text(reinterpret_cast<const char*>(buf->getBuffer()), buf->getSize());
    const size_t at = text.find("(Page ");
    shown.push_back(at == std::string::npos ? 0 : std::atoi(text.c_str() + at + 6));
  }
  return shown;
}

std::vector<int> page_span(int first, int last) {
  std::vector<int> v;
  for (int p = first; p <= last; ++p) v.push_back(p);
  return v;
}

TEST_F(QpdfOps, SplitModesOnALongDocumentPublishEveryRangeInOrderWithItsProgress) {
  constexpr int kPages = 300;
  const auto in = pdf("doc.pdf", kPages);
  struct Expected {
    std::string name;
    std::vector<int> pages;
  };
  struct Case {
    json mode;
    std::vector<Expected> outputs;
  };
  std::vector<Case> cases;
  Case every{{{"kind", "every"}}, {}};
  for (int p = 1; p <= kPages; ++p) every.outputs.push_back({"doc (pages " + std::to_string(p) + ").pdf", {p}});
  cases.push_back(every);
  Case every7{{{"kind", "everyN"}, {"n", 7}}, {}};
  for (int p = 1; p <= kPages; p += 7) {
    const int last = std::min(p + 6, kPages);
    every7.outputs.push_back({"doc (pages " + std::to_string(p) + "-" + std::to_string(last) + ").pdf", page_span(p, last)});
  }
  cases.push_back(every7);
  // Overlapping, repeated and out of order: each range is its own file.
  cases.push_back({{{"kind", "ranges"}, {"ranges", " 5-9, 2 ,z, -, 2"}},
                   {{"doc (pages 5-9).pdf", page_span(5, 9)},
                    {"doc (pages 2).pdf", {2}},
                    {"doc (pages 300).pdf", {300}},
                    {"doc (pages 1-300).pdf", page_span(1, kPages)},
                    {"doc (pages 2) (1).pdf", {2}}}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode.dump());
    fs::remove_all(out_);
    fs::create_directories(out_);
    std::vector<double> progress;
    auto r = run({{"op", "split"}, {"mode", c.mode}}, {in}, &progress);
    ASSERT_TRUE(r.ok()) << r.error().text();
    const size_t n = c.outputs.size();
    ASSERT_EQ(r->size(), n);
    for (size_t i = 0; i < n; ++i) {
      EXPECT_EQ((*r)[i], out_ / c.outputs[i].name);
      EXPECT_EQ(shown_pages((*r)[i]), c.outputs[i].pages) << c.outputs[i].name;
    }
    EXPECT_EQ(test::list_dir(out_).size(), n);
    // One report per published file, in range order, then the driver's final one.
    ASSERT_EQ(progress.size(), n + 1);
    for (size_t i = 0; i < n; ++i) EXPECT_NEAR(progress[i], double(i + 1) / double(n), 1e-9) << i;
    EXPECT_EQ(progress.back(), 1.0);
    expect_clean();
  }
}

// Counts the opens of files, as the kernel reports them.
class OpenCounter {
 public:
  explicit OpenCounter(const std::vector<fs::path>& files) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    EXPECT_GE(fd_, 0);
    // Closes are watched too: inotify merges identical events in a row, so
    // opens count one by one only with other events between them.
    for (const auto& f : files) watches_.push_back(::inotify_add_watch(fd_, f.c_str(), IN_OPEN | IN_CLOSE));
  }
  ~OpenCounter() { ::close(fd_); }
  OpenCounter(const OpenCounter&) = delete;
  OpenCounter& operator=(const OpenCounter&) = delete;
  // The opens of each file since the last call, in the order given; every
  // open of a job that has ended has its event queued by then.
  std::vector<int> opens() {
    std::vector<int> n(watches_.size(), 0);
    alignas(inotify_event) char buf[4096];
    for (ssize_t got; (got = ::read(fd_, buf, sizeof buf)) > 0;) {
      for (char* p = buf; p < buf + got; p += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(p)->len) {
        const auto* e = reinterpret_cast<inotify_event*>(p);
        if (!(e->mask & IN_OPEN)) continue;
        for (size_t i = 0; i < watches_.size(); ++i)
          if (watches_[i] == e->wd) ++n[i];
      }
    }
    return n;
  }

 private:
  int fd_;
  std::vector<int> watches_;
};

TEST_F(QpdfOps, SplitReadsTheInputOnceWhateverTheNumberOfRanges) {
  const auto in = pdf("doc.pdf", 40);
  OpenCounter counter({in});
  auto r = run({{"op", "split"}, {"mode", {{"kind", "every"}}}}, {in});
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->size(), 40u);
  EXPECT_EQ(counter.opens(), std::vector<int>{1});
  expect_clean();
}

// One engine run reads each input once: no second pass for the bookmarks,
// nor a count of the pages before they are reordered.
TEST_F(QpdfOps, MergeAndPagesReadEachInputOnce) {
  const auto a = pdf("a.pdf", 2), b = pdf("b.pdf", 3);
  OpenCounter counter({a, b});
  auto merged = run({{"op", "merge"}}, {a, b});
  ASSERT_TRUE(merged.ok()) << merged.error().text();
  EXPECT_EQ(page_count(merged->front()), 5);
  EXPECT_EQ(counter.opens(), (std::vector<int>{1, 1}));
  auto edited = run({{"op", "pages"}, {"pages", {{{"page", 2}}, {{"page", 1}, {"rotate", 180}}}}}, {a});
  ASSERT_TRUE(edited.ok()) << edited.error().text();
  EXPECT_EQ(counter.opens(), (std::vector<int>{1, 0}));
  expect_clean();
}

// Past 200 inputs each file is opened only while it is read, so a long
// list does not run out of file handles; the result is the same.
TEST_F(QpdfOps, AMergeOfMoreThanTwoHundredFilesTakesEveryPage) {
  const auto two = pdf("two.pdf", 2);
  std::vector<fs::path> inputs;
  for (int i = 0; i < 201; ++i) {
    inputs.push_back(dir_ / ("in-" + std::to_string(i) + ".pdf"));
    fs::copy_file(two, inputs.back());
  }
  auto r = run({{"op", "merge"}}, inputs);
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(page_count(r->front()), 402);
  EXPECT_EQ(test::run_shell("qpdf --check " + test::shell_quote(r->front().string())).exit_code, 0);
  expect_clean();
}

// Four pages that share one resource dictionary holding a different picture
// for each page (`picture_bytes` of noise each), labelled i, ii, then 1, 2;
// page 3 holds the text field "name".
void make_shared_resources_pdf(const fs::path& path, size_t picture_bytes) {
  QPDF q;
  q.emptyPDF();
  QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
  QPDFObjectHandle resources = q.makeIndirectObject(QPDFObjectHandle::newDictionary());
  resources.replaceKey("/XObject", xobjects);
  uint32_t seed = 7;
  std::vector<QPDFObjectHandle> pages;
  for (int i = 0; i < 4; ++i) {
    std::string noise(picture_bytes, '\0');
    for (auto& c : noise) c = char((seed = seed * 1664525u + 1013904223u) >> 24);
    QPDFObjectHandle picture = QPDFObjectHandle::newStream(&q, noise);
    picture.getDict().replaceKey(
        "/Type", QPDFObjectHandle::newName("/XObject"));
    picture.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    picture.getDict().replaceKey("/Width", QPDFObjectHandle::newInteger(int(picture_bytes)));
    picture.getDict().replaceKey("/Height", QPDFObjectHandle::newInteger(1));
    picture.getDict().replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceGray"));
    picture.getDict().replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
    const std::string name = "/Im" + std::to_string(i);
    xobjects.replaceKey(name, picture);
    QPDFObjectHandle page = QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 200 200] >>");
    page.replaceKey("/Resources", resources);
    page.replaceKey("/Contents", QPDFObjectHandle::newStream(&q, "q 200 0 0 20 0 0 cm " + name + " Do Q"));
    q.addPage(q.makeIndirectObject(page), false);
  }
  QPDFObjectHandle page3 = q.getAllPages().at(2);
  QPDFObjectHandle field = q.makeIndirectObject(
      QPDFObjectHandle::parse("<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Ada) /Rect [10 10 190 40] >>"));
  field.replaceKey("/P", page3);
  page3.replaceKey("/Annots", QPDFObjectHandle::newArray({field}));
  q.getRoot().replaceKey("/AcroForm", QPDFObjectHandle::parse("<< /Fields [] >>"));
  q.getRoot().getKey("/AcroForm").getKey("/Fields").appendItem(field);
  q.getRoot().replaceKey("/PageLabels", QPDFObjectHandle::parse("<< /Nums [0 << /S /r >> 2 << /S /D >>] >>"));
  QPDFWriter w(q, path.c_str());
  w.write();
}

TEST_F(QpdfOps, SplitPartsKeepTheirFieldsAndLabelsAndOnlyThePicturesTheyDraw) {
  constexpr size_t kPicture = 40000;
  const fs::path in = dir_ / "shared.pdf";
  make_shared_resources_pdf(in, kPicture);
  ASSERT_GT(fs::file_size(in), 4 * kPicture);
  auto r = run({{"op", "split"}, {"mode", {{"kind", "every"}}}}, {in});
  ASSERT_TRUE(r.ok()) << r.error().text();
  ASSERT_EQ(r->size(), 4u);
  const std::vector<std::pair<std::string, int>> labels = {{"/r", 1}, {"/r", 2}, {"/D", 1}, {"/D", 2}};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE((*r)[i].filename());
    // The shared dictionary names every page's picture; a part carries its own only.
    EXPECT_LT(fs::file_size((*r)[i]), 2 * kPicture);
    QPDF part;
    part.processFile((*r)[i].c_str());
    QPDFPageLabelDocumentHelper part_labels(part);
    ASSERT_TRUE(part_labels.hasPageLabels());
    QPDFObjectHandle label = part_labels.getLabelForPage(0);
    EXPECT_EQ(label.getKey("/S").getName(), labels[i].first);
    const int start = label.getKey("/St").isInteger() ? label.getKey("/St").getIntValueAsInt() : 1;
    EXPECT_EQ(start, labels[i].second);
    auto fields = QPDFAcroFormDocumentHelper(part).getFormFields();
    if (i == 2) {
      ASSERT_EQ(fields.size(), 1u);
      EXPECT_EQ(fields[0].getFullyQualifiedName(), "name");
      EXPECT_EQ(fields[0].getValueAsString(), "Ada");
    } else {
      EXPECT_TRUE(fields.empty());
    }
  }
  EXPECT_EQ(test::run_shell("qpdf --check " + test::shell_quote((*r)[2].string())).exit_code, 0);
  expect_clean();
}

TEST_F(QpdfOps, SplitTakesLongNamesAndOwnerOnlyPasswords) {
  // The part files and the outputs of a name at the file system's limit are
  // cut in the stem; the range stays whole.
  const std::string stem(250, 'x');
  const auto long_named = pdf(stem + ".pdf", 3);
  auto parts = run({{"op", "split"}, {"mode", {{"kind", "every"}}}}, {long_named});
  ASSERT_TRUE(parts.ok()) << parts.error().text();
  ASSERT_EQ(parts->size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    const std::string name = (*parts)[i].filename().string();
    const std::string tail = " (pages " + std::to_string(i + 1) + ").pdf";
    EXPECT_LE(name.size(), kNameMax);
    EXPECT_EQ(name.substr(0, 200), stem.substr(0, 200));
    EXPECT_EQ(name.substr(name.size() - tail.size()), tail);
    EXPECT_EQ(shown_pages((*parts)[i]), std::vector<int>{int(i) + 1});
  }
  // A file that opens without a password splits into files that open too;
  // one that needs a password is refused, as the split takes none.
  const auto plain = pdf("plain.pdf", 2);
  const fs::path owner_only = dir_ / "owner-only.pdf", user = dir_ / "user.pdf";
  for (const auto& [file, user_password] : {std::pair{owner_only, ""}, std::pair{user, "pw"}})
    ASSERT_EQ(test::run_shell("qpdf --encrypt " + test::shell_quote(user_password) + " owner 256 -- " +
                              test::shell_quote(plain.string()) + " " + test::shell_quote(file.string()))
                  .exit_code,
              0);
  fs::remove_all(out_);
  fs::create_directories(out_);
  auto open = run({{"op", "split"}, {"mode", {{"kind", "everyN"}, {"n", 2}}}}, {owner_only});
  ASSERT_TRUE(open.ok()) << open.error().text();
  ASSERT_EQ(open->size(), 1u);
  EXPECT_EQ(shown_pages((*open)[0]), (std::vector<int>{1, 2}));
  auto shown = test::run_shell("qpdf --show-encryption " + test::shell_quote((*open)[0].string()));
  EXPECT_NE(shown.out.find("File is not encrypted"), std::string::npos) << shown.out;
  EXPECT_EQ(failure({{"op", "split"}, {"mode", {{"kind", "every"}}}}, {user}),
            "Unsupported or damaged file: this PDF is password-protected; unlock it first");
  EXPECT_EQ(test::list_dir(out_).size(), 1u);
  expect_clean();
}

TEST_F(QpdfOps, CancellingASplitMidwayKillsItsHelperAndLeavesNoPart) {
  const auto in = pdf("doc.pdf", 200);
  std::stop_source stop;
  std::vector<double> progress;
  // Stopped as the first file is published; the helper still has pages to write.
  auto parsed = parse_pdf_options({{"op", "split"}, {"mode", {{"kind", "every"}}}});
  ASSERT_TRUE(parsed.ok());
  auto r = run_pdf_operation({in}, out_, *parsed,
                             [&](double f) {
                               progress.push_back(f);
                               stop.request_stop();
                             },
                             stop.get_token());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "Cancelled");
  EXPECT_EQ(progress.size(), 1u);
  EXPECT_EQ(helpers_on(in), 0);
  // What was published before the cancel stays, whole; nothing else is left.
  EXPECT_EQ(test::list_dir(out_), std::vector<std::string>{"doc (pages 1).pdf"});
  EXPECT_EQ(shown_pages(out_ / "doc (pages 1).pdf"), std::vector<int>{1});
  expect_clean();
}

TEST_F(QpdfOps, SplitFailuresPublishNothing) {
  const auto in = pdf("doc.pdf", 10);
  const std::vector<std::pair<json, std::string>> cases = {
      {{{"kind", "ranges"}, {"ranges", "3-2"}}, "Invalid options: \"3-2\" is outside pages 1-10"},
      {{{"kind", "ranges"}, {"ranges", "11"}}, "Invalid options: \"11\" is outside pages 1-10"},
      {{{"kind", "ranges"}, {"ranges", "a-3"}}, "Invalid options: \"a\" is not a page number"},
      {{{"kind", "ranges"}, {"ranges", " , ,"}}, "Invalid options: enter page ranges"},
  };
  for (const auto& [mode, error] : cases) EXPECT_EQ(failure({{"op", "split"}, {"mode", mode}}, {in}), error);
  EXPECT_TRUE(test::list_dir(out_).empty());
  // A document without pages has nothing to split into.
  EXPECT_EQ(failure({{"op", "split"}, {"mode", {{"kind", "every"}}}}, {pdf("empty.pdf", 0)}),
            "Unsupported or damaged file: this PDF has no pages");
  auto every4 = run({{"op", "split"}, {"mode", {{"kind", "everyN"}, {"n", 4}}}}, {in});
  ASSERT_TRUE(every4.ok());
  ASSERT_EQ(every4->size(), 3u);
  EXPECT_EQ((*every4)[2].filename(), "doc (pages 9-10).pdf");
  expect_clean();
}

TEST_F(QpdfOps, PagesKeepsReordersAndRefusesMissingPages) {
  const auto in = pdf("doc.pdf", 4);
  auto r = run({{"op", "pages"}, {"pages", {{{"page", 3}}, {{"page", 1}, {"rotate", 90}}, {{"page", 3}}}}}, {in});
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ((*r)[0], out_ / "doc (edited).pdf");
  EXPECT_EQ(page_count((*r)[0]), 3);
  // Only the second output page turns.
  auto qdf = test::run_shell("qpdf --qdf " + test::shell_quote((*r)[0].string()) + " - | grep -ac '/Rotate 90'");
  EXPECT_EQ(qdf.out, "1\n");
  EXPECT_EQ(failure({{"op", "pages"}, {"pages", {{{"page", 5}}}}}, {in}),
            "Invalid options: this PDF has only 4 pages");
  EXPECT_EQ(test::list_dir(out_), std::vector<std::string>{"doc (edited).pdf"});
  expect_clean();
}

TEST_F(QpdfOps, ProtectThenUnlockRoundTripsAnyPassword) {
  const auto in = pdf("doc.pdf", 2);
  for (const std::string password : {"-x", "--", "pässwörd 1", "@args", " "}) {
    auto locked = run({{"op", "protect"}, {"password", password}}, {in});
    ASSERT_TRUE(locked.ok()) << password << ": " << locked.error().text();
    const fs::path locked_path = (*locked)[0];
    EXPECT_EQ(page_count(locked_path), -1) << "opens without the password";
    auto shown = test::run_shell("qpdf --show-encryption " + test::shell_quote("--password=" + password) + " " +
                                 test::shell_quote(locked_path.string()));
    EXPECT_NE(shown.out.find("R = 6"), std::string::npos) << shown.out << shown.err;

    EXPECT_EQ(failure({{"op", "unlock"}, {"password", password + "?"}}, {locked_path}),
              "Unsupported or damaged file: wrong password");
    auto open = run({{"op", "unlock"}, {"password", password}}, {locked_path});
    ASSERT_TRUE(open.ok()) << password << ": " << open.error().text();
    auto plain = test::run_shell("qpdf --show-encryption " + test::shell_quote((*open)[0].string()));
    EXPECT_NE(plain.out.find("File is not encrypted"), std::string::npos) << plain.out;
    EXPECT_EQ(page_count((*open)[0]), 2);
    fs::remove(locked_path);
    fs::remove((*open)[0]);
  }
  EXPECT_EQ(test::list_dir(out_), std::vector<std::string>{});
  expect_clean();
}

TEST_F(QpdfOps, ArgumentFileOperationsRefuseLineBreaksInPaths) {
  const auto in = pdf("two\nlines.pdf", 1);
  for (const char* op : {"protect", "unlock"})
    EXPECT_EQ(failure({{"op", op}, {"password", "pw"}}, {in}),
              "Unsupported or damaged file: file names with line breaks cannot be used here");
  expect_clean();
}

// A 1200x900 photo-like picture (smooth shapes with fine texture) as JPEG.
std::string photo_jpeg(int quality) {
  const int w = 1200, h = 900;
  std::string pixels(static_cast<size_t>(w * h * 3), '\0');
  uint32_t seed = 12345;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      seed = seed * 1664525u + 1013904223u;
      const int noise = static_cast<int>((seed >> 24) % 24) - 12;
      const double v = 127 + 90 * std::sin(x / 37.0) * std::cos(y / 23.0);
      for (int c = 0; c < 3; ++c)
        pixels[static_cast<size_t>((y * w + x) * 3 + c)] =
            static_cast<char>(std::clamp(static_cast<int>(v) + noise + c * 20, 0, 255));
    }
  }
  struct Q : Pl_DCT::CompressConfig {
    int q;
    explicit Q(int v) : q(v) {}
    void apply(jpeg_compress_struct* c) override { jpeg_set_quality(c, q, TRUE); }
  } config(quality);
  Pl_Buffer out("out");
  Pl_DCT dct("jpeg", &out, w, h, 3, JCS_RGB, &config);
  dct.write(reinterpret_cast<unsigned char*>(pixels.data()), pixels.size());
  dct.finish();
  auto buf = out.getBufferSharedPointer();
  return std::string(reinterpret_cast<char*>(buf->getBuffer()), buf->getSize());
}

TEST_F(QpdfOps, CompressLevelsGiveThreeDifferentSmallerFiles) {
  const fs::path in = dir_ / "photos.pdf";
  test::make_pdf(in, 2, photo_jpeg(97), 1200, 900);
  const auto in_size = fs::file_size(in);
  std::vector<uintmax_t> sizes;
  for (const char* level : {"high", "medium", "low"}) {
    auto r = run({{"op", "compress"}, {"level", level}}, {in});
    ASSERT_TRUE(r.ok()) << level << ": " << r.error().text();
    sizes.push_back(fs::file_size((*r)[0]));
    EXPECT_EQ(page_count((*r)[0]), 2);
  }
  EXPECT_EQ(test::list_dir(out_), (std::vector<std::string>{"photos (compressed) (1).pdf", "photos (compressed) (2).pdf",
                                                            "photos (compressed).pdf"}));
  EXPECT_LT(sizes[0], in_size);
  EXPECT_LT(sizes[1], sizes[0]);
  EXPECT_LT(sizes[2], sizes[1]);
  expect_clean();
}

TEST_F(QpdfOps, DamagedFilesFailPlainlyForEveryOperation) {
  const fs::path junk = dir_ / "junk.pdf";
  test::write_file(junk, "this is not a PDF at all");
  const fs::path whole = pdf("whole.pdf", 3);
  const std::string bytes = test::read_file(whole);
  const fs::path truncated = dir_ / "truncated.pdf";
  test::write_file(truncated, bytes.substr(0, bytes.size() / 2));
  const std::vector<json> operations = {
      {{"op", "merge"}},
      {{"op", "split"}, {"mode", {{"kind", "every"}}}},
      {{"op", "compress"}, {"level", "medium"}},
      {{"op", "pages"}, {"pages", {{{"page", 1}}}}},
      {{"op", "protect"}, {"password", "pw"}},
      {{"op", "unlock"}, {"password", "pw"}},
      {{"op", "repair"}},
  };
  for (const auto& file : {junk, truncated}) {
    for (const auto& op : operations)
      EXPECT_EQ(failure(op, {file}), "Unsupported or damaged file: this file is not a valid PDF")
          << file.filename() << " " << op.dump();
  }
  EXPECT_TRUE(test::list_dir(out_).empty());
  expect_clean();
}

// A file qpdf refuses (no catalog) is named by its name in every
// operation, the libqpdf steps and the qpdf program's alike: never by its
// folder's path, never in qpdf's own words.
TEST_F(QpdfOps, RefusalsNameTheFileByItsName) {
  const fs::path whole = pdf("whole.pdf", 1), rootless = dir_ / "rootless.pdf";
  test::write_pdf_objects(rootless,
                          {"<< /Type /Pages /Kids [2 0 R] /Count 1 >>", "<< /Type /Page /Parent 1 0 R /MediaBox [0 0 612 792] >>"},
                          "");
  const std::string refused = "Unsupported or damaged file: rootless.pdf could not be read by qpdf";
  const std::vector<std::pair<json, std::vector<fs::path>>> jobs = {
      {{{"op", "merge"}}, {whole, rootless}},
      {{{"op", "split"}, {"mode", {{"kind", "every"}}}}, {rootless}},
      {{{"op", "pages"}, {"pages", {{{"page", 1}}}}}, {rootless}},
      {{{"op", "protect"}, {"password", "pw"}}, {rootless}},
      {{{"op", "compress"}, {"level", "medium"}}, {rootless}},
      {{{"op", "repair"}}, {rootless}},
      {{{"op", "unlock"}, {"password", "pw"}}, {rootless}},
  };
  for (const auto& [options, inputs] : jobs) EXPECT_EQ(failure(options, inputs), refused) << options.dump();
  auto count = pdf_page_count_task(rootless);
  ASSERT_FALSE(count.ok());
  EXPECT_EQ(count.error().text(), refused);
  EXPECT_TRUE(test::list_dir(out_).empty());
  expect_clean();
}

TEST_F(QpdfOps, PageListsQpdfCannotWalkFailPlainly) {
  // A document without pages, and one whose page list names itself (qpdf
  // copies it whole but cannot take pages out of it).
  const fs::path empty = pdf("empty.pdf", 0), whole = pdf("whole.pdf", 2), loop = pdf("loop.pdf", 2);
  std::string bytes = test::read_file(loop);
  const size_t kids = bytes.find("/Kids [4 0 R 6 0 R ] /Count 2");
  ASSERT_NE(kids, std::string::npos);
  bytes.replace(kids, 29, "/Kids [4 0 R 2 0 R ] /Count 1");  // same length: the offsets hold
  test::write_file(loop, bytes);
  const std::string damaged = "Unsupported or damaged file: the list of pages in this PDF is damaged";
  struct Case {
    json options;
    std::vector<fs::path> inputs;
    std::string text;
  } cases[] = {
      {{{"op", "merge"}}, {whole, empty}, "Unsupported or damaged file: empty.pdf has no pages"},
      {{{"op", "merge"}}, {empty}, "Unsupported or damaged file: empty.pdf has no pages"},
      // Among several inputs the one at fault is named.
      {{{"op", "merge"}}, {whole, loop}, "Unsupported or damaged file: loop.pdf: the list of pages in this PDF is damaged"},
      {{{"op", "split"}, {"mode", {{"kind", "every"}}}}, {loop}, damaged},
      {{{"op", "pages"}, {"pages", {{{"page", 1}, {"rotate", 90}}}}}, {loop}, damaged},
      {{{"op", "compress"}, {"level", "medium"}}, {loop}, damaged},
  };
  for (const auto& c : cases) EXPECT_EQ(failure(c.options, c.inputs), c.text) << c.options.dump();
  EXPECT_TRUE(test::list_dir(out_).empty());
  // What qpdf can copy whole it still repairs.
  auto repaired = run({{"op", "repair"}}, {loop});
  ASSERT_TRUE(repaired.ok()) << repaired.error().text();
  EXPECT_EQ(test::list_dir(out_), std::vector<std::string>{"loop (repaired).pdf"});
  expect_clean();
}

TEST_F(QpdfOps, FilesQpdfRepairsOnTheFlyAreAcceptedByEveryOperation) {
  const fs::path in = dir_ / "wrong-size.pdf";
  test::make_pdf_with_wrong_size(in, 3);
  // qpdf itself reads it, with a warning and exit status 3.
  ASSERT_EQ(test::run_shell("qpdf --show-npages " + test::shell_quote(in.string())).exit_code, 3);
  struct Case {
    json options;
    std::vector<int> pages;  // of each output
    std::string password;    // that opens the outputs
  };
  const std::vector<Case> cases = {
      {{{"op", "merge"}}, {3}, ""},
      {{{"op", "split"}, {"mode", {{"kind", "every"}}}}, {1, 1, 1}, ""},
      {{{"op", "compress"}, {"level", "medium"}}, {3}, ""},
      {{{"op", "compress"}, {"level", "low"}, {"dpi", 72}}, {3}, ""},
      {{{"op", "pages"}, {"pages", {{{"page", 3}}, {{"page", 1}, {"rotate", 90}}}}}, {2}, ""},
      {{{"op", "protect"}, {"password", "pw"}}, {3}, "pw"},
      {{{"op", "unlock"}, {"password", ""}}, {3}, ""},
      {{{"op", "repair"}}, {3}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options.dump());
    auto r = run(c.options, {in});
    ASSERT_TRUE(r.ok()) << r.error().text();
    ASSERT_EQ(r->size(), c.pages.size());
    for (size_t i = 0; i < c.pages.size(); ++i) EXPECT_EQ(page_count((*r)[i], c.password), c.pages[i]);
  }
  // The steps done through libqpdf take it too.
  EXPECT_TRUE(qpdf_encrypt_file(in, "pw", dir_ / "lib-protected.pdf"));
  EXPECT_TRUE(qpdf_recompress_images(in, 45, dir_ / "lib-compressed.pdf"));
  EXPECT_TRUE(qpdf_set_form_values(in, {{"none", "true"}}, dir_ / "lib-filled.pdf"));
  EXPECT_EQ(page_count(dir_ / "lib-filled.pdf"), 3);
  EXPECT_FALSE(qpdf_masked_pictures(in).all);
  expect_clean();
}

TEST_F(QpdfOps, CommandLinesAndErrorTextsWithAStandInQpdf) {
  const auto in = pdf("doc.pdf", 1);
  // Knows every option; records its arguments and writes the output.
  stand_in("case \"$1\" in --help=*) exit 0;; esac\nprintf '%s\\n' \"$@\" > \"" + (dir_ / "argv").string() +
           "\"\nfor a; do last=\"$a\"; done\ncase \"$1\" in @*) last=$(tail -n 1 \"${1#@}\");; esac\ncp " +
           test::shell_quote(in.string()) + " \"$last\"\n");
  auto r = run({{"op", "compress"}, {"level", "low"}}, {in});
  ASSERT_TRUE(r.ok()) << r.error().text();
  auto argv = test::read_file(dir_ / "argv");
  // The pictures are recompressed through libqpdf first; qpdf does the rest.
  const std::string expected_head =
      "--warning-exit-0\n--no-warn\n--recompress-flate\n--compression-level=9\n--object-streams=generate\n" +
      tmp_.string() + "/velk-work-";
  EXPECT_EQ(argv.substr(0, expected_head.size()), expected_head);
  EXPECT_NE(argv.find("/images.pdf\n"), std::string::npos) << argv;
  // Unlock passes one "@file" argument; the file is gone afterwards.
  auto unlocked = run({{"op", "unlock"}, {"password", "pw"}}, {in});
  ASSERT_TRUE(unlocked.ok()) << unlocked.error().text();
  argv = test::read_file(dir_ / "argv");
  EXPECT_EQ(argv.substr(0, 1), "@");
  EXPECT_FALSE(fs::exists(argv.substr(1, argv.size() - 2)));

  const std::vector<std::pair<std::string, std::string>> errors = {
      {"echo 'file.pdf: Invalid PASSWORD' >&2; echo 'not a PDF' >&2; exit 2",
       "Unsupported or damaged file: this PDF is password-protected; unlock it first"},
      {"echo \"can't find PDF header\" >&2; exit 2", "Unsupported or damaged file: this file is not a valid PDF"},
      {"echo one >&2; echo >&2; echo two >&2; echo three >&2; echo four >&2; echo five >&2; exit 3",
       "qpdf failed: two | three | four | five"},
      {"exit 3", "qpdf failed"},
  };
  for (const auto& [body, text] : errors) {
    stand_in("case \"$1\" in --help=*) exit 0;; esac\n" + body + "\n");
    EXPECT_EQ(failure({{"op", "repair"}}, {in}), text) << body;
  }
  // Exit 0 is no proof: a file cut short (as on a full disk) is not published.
  stand_in("case \"$1\" in --help=*) exit 0;; esac\nfor a; do last=\"$a\"; done\nhead -c 200 " +
           test::shell_quote(in.string()) + " > \"$last\"\n");
  EXPECT_EQ(failure({{"op", "repair"}}, {in}), "The new file came out incomplete, so it was not saved");
  EXPECT_EQ(test::list_dir(out_).size(), 2u);  // the compress and unlock outputs only
  expect_clean();
}

TEST_F(QpdfOps, CancellingStopsQpdfAndLeavesNothing) {
  const auto in = pdf("doc.pdf", 1);
  stand_in("case \"$1\" in --help=*) exit 0;; esac\nfor a; do last=\"$a\"; done\necho x > \"$last\"\nsleep 3600\n");
  std::stop_source stop;
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop.request_stop();
  });
  const auto start = std::chrono::steady_clock::now();
  auto r = run({{"op", "repair"}}, {in}, nullptr, stop.get_token());
  canceller.join();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "Cancelled");
  EXPECT_LT(std::chrono::steady_clock::now() - start, test::kHangLimit);  // killed, not waited for
  expect_clean();
}

TEST_F(QpdfOps, CancellingTheLibqpdfStepsKillsTheirHelperAndLeavesNothing) {
  const std::vector<json> jobs = {
      {{"op", "split"}, {"mode", {{"kind", "everyN"}, {"n", 2}}}},
      {{"op", "compress"}, {"level", "medium"}},
      {{"op", "compress"}, {"level", "low"}, {"dpi", 72}},
      {{"op", "protect"}, {"password", "pw"}},
  };
  for (size_t i = 0; i < jobs.size(); ++i) {
    SCOPED_TRACE(jobs[i].dump());
    const fs::path stuck = stuck_pdf("stuck" + std::to_string(i) + ".pdf");
    std::stop_source stop;
    auto job = std::async(std::launch::async, [&] { return run(jobs[i], {stuck}, nullptr, stop.get_token()); });
    ASSERT_TRUE(test::eventually([&] { return helpers_on(stuck) > 0; }));
    stop.request_stop();
    // Killed, not waited for: the helper would never end on its own.
    ASSERT_EQ(job.wait_for(test::kHangLimit), std::future_status::ready);
    auto r = job.get();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), "Cancelled");
    EXPECT_EQ(helpers_on(stuck), 0);
    EXPECT_TRUE(test::list_dir(out_).empty());
    expect_clean();
  }
}

TEST_F(QpdfOps, AStuckLibqpdfHelperIsStoppedAtItsTimeLimitWhichSaysSo) {
  // The limit grows with what the work reads: a merge of large files takes
  // longer than the ten minutes of a small one.
  EXPECT_EQ(qpdf_time_limit(0), std::chrono::minutes(10));
  EXPECT_EQ(qpdf_time_limit(50 * (104ull << 20)), std::chrono::minutes(10 + 52));
  ::setenv("VELK_PDFIUM_TIME_SCALE", "0.002", 1);  // about a second in place of ten minutes
  const fs::path stuck = stuck_pdf("stuck.pdf"), whole = pdf("whole.pdf", 2);
  const std::vector<std::pair<json, std::vector<fs::path>>> jobs = {
      {{{"op", "protect"}, {"password", "pw"}}, {stuck}},
      {{{"op", "merge"}}, {whole, stuck}},
      {{{"op", "split"}, {"mode", {{"kind", "every"}}}}, {stuck}},
  };
  for (const auto& [options, inputs] : jobs) {
    // Neither the file's state nor the engine: only that time ran out.
    EXPECT_EQ(failure(options, inputs), "The work took longer than 1 minute allows, so it was stopped") << options.dump();
    EXPECT_EQ(helpers_on(stuck), 0);
  }
  EXPECT_TRUE(test::list_dir(out_).empty());
  expect_clean();
}

// Files whose page tree says another count than it holds (a /Count of 0 or
// null over two pages; a catalog written into the trailer itself): the page
// count, merge and split all see the same two pages.
TEST_F(QpdfOps, ThePageCountAndTheOperationsAgree) {
  const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>";
  const std::string catalog = "<< /Type /Catalog /Pages 2 0 R >>";
  struct Fixture {
    std::string name, count, root;
  };
  for (const auto& f : std::vector<Fixture>{{"zero-count", "0", "1 0 R"},
                                            {"null-count", "null", "1 0 R"},
                                            {"direct-root", "2", catalog}}) {
    SCOPED_TRACE(f.name);
    const fs::path in = dir_ / (f.name + ".pdf");
    test::write_pdf_objects(in, {catalog, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count " + f.count + " >>", page, page},
                            f.root);
    auto count = pdf_page_count_task(in);
    ASSERT_TRUE(count.ok()) << count.error().text();
    EXPECT_EQ(*count, 2u);
    auto merged = run({{"op", "merge"}}, {in});
    ASSERT_TRUE(merged.ok()) << merged.error().text();
    EXPECT_EQ(page_count(merged->front()), 2);
    auto parts = run({{"op", "split"}, {"mode", {{"kind", "every"}}}}, {in});
    ASSERT_TRUE(parts.ok()) << parts.error().text();
    EXPECT_EQ(parts->size(), 2u);
  }
  expect_clean();
}

// A PDF saved again while a job reads it, through PDFium's routes as well as
// qpdf's: the job's first report comes once pages are being made (a page
// drawn, a part written), and what it made of the file is not published.
// Saved with the same bytes, the engine may read it whole or meet it half
// written; cut short, the engine fails on what is left: each time the
// change is named, not a damaged file.
TEST_F(QpdfOps, APdfSavedAgainWhileAJobReadsItFailsTheJob) {
  const fs::path in = pdf("report.pdf", 3);
  const std::string first = test::read_file(in);
  const json operations[] = {
      {{"op", "toImages"}, {"format", "jpg"}, {"dpi", 36}},
      {{"op", "split"}, {"mode", {{"kind", "every"}}}},
  };
  const std::string saves[] = {first, first.substr(0, first.size() / 2)};
  for (const auto& options : operations)
    for (const auto& saved_bytes : saves) {
      SCOPED_TRACE(options.dump() + (saved_bytes.size() == first.size() ? " same bytes" : " cut short"));
      test::write_file(in, first);
      bool saved = false;
      auto done = run_pdf_operation({in}, out_, *parse_pdf_options(options),
                                    [&](double) {
                                      if (saved) return;
                                      saved = true;
                                      test::write_file(in, saved_bytes);
                                    },
                                    {});
      ASSERT_TRUE(saved);
      ASSERT_FALSE(done.ok()) << "done: " << done->front();
      EXPECT_EQ(done.error().text(),
                "report.pdf changed while it was being read; try again once it is saved in full");
      EXPECT_TRUE(test::list_dir(out_).empty());
    }
  expect_clean();
}

// An input cut short after libqpdf has read its table of objects, as when
// another program is still writing it or truncates it: the stream data read
// afterwards ends early. Nothing is written as if whole.
TEST_F(QpdfOps, AnInputCutShortWhileItIsReadFailsNamingIt) {
  // Stream data beyond the first blocks read, so that it is read only when
  // the result is written.
  std::string noise(1 << 20, '\0');
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = char((i * 2654435761u) >> 13);
  const fs::path a = pdf("a.pdf", 1), b = pdf("b.pdf", 1), big = dir_ / "big.pdf";
  test::make_pdf(big, 2, noise, 100, 100);
  const std::string whole = test::read_file(big);
  const auto cut = [&] { ASSERT_EQ(::truncate(big.c_str(), off_t(whole.size() / 3)), 0); };

  // A merge whose input is cut once every input is open.
  const fs::path merged = dir_ / "merged.pdf";
  auto done = qpdf_merge_files({a, big, b}, merged, [&](int step, int) {
    if (step == 3) cut();
  });
  ASSERT_FALSE(done.ok());
  EXPECT_EQ(done.error().text(), "big.pdf changed while it was being read; try again once it is saved in full");

  // What libqpdf says of the stream data alone, whatever the file's dates:
  // data that ended early fails the writing; the whole file passes.
  for (const bool cut_short : {false, true}) {
    SCOPED_TRACE(cut_short ? "cut" : "whole");
    test::write_file(big, whole);
    QPDF pdf;
    auto written = qpdf_guarded([&] {
      qpdf_open_quietly(pdf, big);
      PageSource source(pdf, true);
      if (cut_short) cut();
      write_pages({&source}, {PageCopy(0, 0), PageCopy(0, 1)}, merged);
    });
    if (!cut_short) {
      EXPECT_TRUE(written.ok()) << written.error().text();
      continue;
    }
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().text(),
              "Unsupported or damaged file: big.pdf ends before all of its data, so it cannot be copied whole");
  }
}

// Bookmarks through merge and split: each kept bookmark leads to the page of
// the result that holds its page; one whose page is not there is left out,
// its own bookmarks taking its place; one that leads out of the document
// stays.
namespace bookmarked {

std::string page() { return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"; }

// Three pages; an explicit destination, a GoTo action, and a named one
// (names tree) with a bookmark of its own below it.
fs::path a(const test::TempDir& dir) {
  return test::objects_pdf(
      dir, "a",
      {"<< /Type /Catalog /Pages 2 0 R /Outlines 3 0 R /Names << /Dests << /Names [(third) [6 0 R /Fit]] >> >> >>",
       "<< /Type /Pages /Kids [4 0 R 5 0 R 6 0 R] /Count 3 >>", "<< /Type /Outlines /First 7 0 R /Last 9 0 R /Count 4 >>",
       page(), page(), page(), "<< /Title (A1) /Parent 3 0 R /Next 8 0 R /Dest [4 0 R /XYZ 72 700 0] >>",
       "<< /Title (A2) /Parent 3 0 R /Prev 7 0 R /Next 9 0 R /A << /S /GoTo /D [5 0 R /FitH 500] >> >>",
       "<< /Title (A3) /Parent 3 0 R /Prev 8 0 R /Dest (third) /First 10 0 R /Last 10 0 R /Count 1 >>",
       "<< /Title (A3.1) /Parent 9 0 R /Dest [6 0 R /Fit] >>"});
}
// Two pages; an old-style named destination (catalog /Dests), a web link
// and a name that is not defined.
fs::path b(const test::TempDir& dir) {
  return test::objects_pdf(
      dir, "b",
      {"<< /Type /Catalog /Pages 2 0 R /Outlines 3 0 R /Dests << /second << /D [5 0 R /Fit] >> >> >>",
       "<< /Type /Pages /Kids [4 0 R 5 0 R] /Count 2 >>", "<< /Type /Outlines /First 6 0 R /Last 9 0 R /Count 4 >>",
       page(), page(), "<< /Title (B1) /Parent 3 0 R /Next 7 0 R /Dest [4 0 R /Fit] >>",
       "<< /Title (B2) /Parent 3 0 R /Prev 6 0 R /Next 8 0 R /Dest /second >>",
       "<< /Title (Web) /Parent 3 0 R /Prev 7 0 R /Next 9 0 R /A << /S /URI /URI (http://example.com/) >> >>",
       "<< /Title (Gone) /Parent 3 0 R /Prev 8 0 R /Dest (nowhere) >>"});
}
// Two pages under a heading bookmark that leads nowhere itself.
fs::path c(const test::TempDir& dir) {
  return test::objects_pdf(dir, "c",
                           {"<< /Type /Catalog /Pages 2 0 R /Outlines 3 0 R >>",
                            "<< /Type /Pages /Kids [4 0 R 5 0 R] /Count 2 >>",
                            "<< /Type /Outlines /First 6 0 R /Last 6 0 R /Count 3 >>", page(), page(),
                            "<< /Title (C) /Parent 3 0 R /First 7 0 R /Last 8 0 R /Count 2 >>",
                            "<< /Title (C1) /Parent 6 0 R /Next 8 0 R /Dest [4 0 R /Fit] >>",
                            "<< /Title (C2) /Parent 6 0 R /Prev 7 0 R /Dest [5 0 R /XYZ null null null] >>"});
}

}  // namespace bookmarked

TEST_F(QpdfOps, MergeKeepsEachInputsBookmarksOnItsPagesInInputOrder) {
  using test::Mark;
  const fs::path a = bookmarked::a(dir_), b = bookmarked::b(dir_), c = bookmarked::c(dir_);
  ASSERT_EQ(test::bookmarks(a).size() + test::bookmarks(b).size() + test::bookmarks(c).size(), 11u);
  auto r = run({{"op", "merge"}}, {a, b, c});
  ASSERT_TRUE(r) << r.error().text();
  ASSERT_EQ(r->size(), 1u);
  const fs::path out = r->front();
  EXPECT_EQ(page_count(out), 7);
  EXPECT_EQ(test::run_shell("qpdf --check " + test::shell_quote(out.string())).exit_code, 0);
  std::vector<nlohmann::json> dests;
  const std::vector<Mark> expected = {{0, "A1", 1}, {0, "A2", 2}, {0, "A3", 3}, {1, "A3.1", 3}, {0, "B1", 4},
                                      {0, "B2", 5}, {0, "Web", 0}, {0, "C", 0}, {1, "C1", 6}, {1, "C2", 7}};
  EXPECT_EQ(test::bookmarks(out, &dests), expected);
  // The view is kept with the page.
  EXPECT_EQ(dests[1].at(1), "/FitH");
  EXPECT_EQ(dests[1].at(2), 500);

  // The same file twice: each copy's bookmarks lead to its own pages.
  auto twice = run({{"op", "merge"}}, {c, c});
  ASSERT_TRUE(twice) << twice.error().text();
  EXPECT_EQ(test::bookmarks(twice->front()), (std::vector<Mark>{{0, "C", 0}, {1, "C1", 1}, {1, "C2", 2},
                                                                {0, "C", 0}, {1, "C1", 3}, {1, "C2", 4}}));
  // Inputs without bookmarks give a merge without them.
  auto plain = run({{"op", "merge"}}, {pdf("plain.pdf", 2), pdf("other.pdf", 1)});
  ASSERT_TRUE(plain) << plain.error().text();
  EXPECT_EQ(page_count(plain->front()), 3);
  EXPECT_TRUE(test::bookmarks(plain->front()).empty());
  expect_clean();
}

TEST_F(QpdfOps, SplitPartsKeepTheBookmarksOfTheirPages) {
  using test::Mark;
  auto r = run({{"op", "split"}, {"mode", {{"kind", "ranges"}, {"ranges", "1-2, 3, 2-3"}}}}, {bookmarked::a(dir_)});
  ASSERT_TRUE(r) << r.error().text();
  ASSERT_EQ(r->size(), 3u);
  EXPECT_EQ(test::bookmarks((*r)[0]), (std::vector<Mark>{{0, "A1", 1}, {0, "A2", 2}}));
  EXPECT_EQ(test::bookmarks((*r)[1]), (std::vector<Mark>{{0, "A3", 1}, {1, "A3.1", 1}}));
  EXPECT_EQ(test::bookmarks((*r)[2]), (std::vector<Mark>{{0, "A2", 1}, {0, "A3", 2}, {1, "A3.1", 2}}));
  // A heading whose own bookmarks all lead elsewhere goes with them.
  auto parts = run({{"op", "split"}, {"mode", {{"kind", "every"}}}}, {bookmarked::c(dir_)});
  ASSERT_TRUE(parts) << parts.error().text();
  ASSERT_EQ(parts->size(), 2u);
  EXPECT_EQ(test::bookmarks((*parts)[0]), (std::vector<Mark>{{0, "C", 0}, {1, "C1", 1}}));
  EXPECT_EQ(test::bookmarks((*parts)[1]), (std::vector<Mark>{{0, "C", 0}, {1, "C2", 1}}));
  auto b_parts = run({{"op", "split"}, {"mode", {{"kind", "every"}}}}, {bookmarked::b(dir_)});
  ASSERT_TRUE(b_parts) << b_parts.error().text();
  EXPECT_EQ(test::bookmarks((*b_parts)[0]), (std::vector<Mark>{{0, "B1", 1}, {0, "Web", 0}}));
  EXPECT_EQ(test::bookmarks((*b_parts)[1]), (std::vector<Mark>{{0, "B2", 1}, {0, "Web", 0}}));
  expect_clean();
}

// Bookmarks and links through every operation that writes pages into a new
// document (Rotate & reorder, merge, split, redact): each leads to the same
// page in the result, and what leads to a page left out is dropped.
namespace linking {

// A link: the page it is on and the page it leads to (from 1; 0 for
// nowhere), resolved as a viewer does: explicit, named or a GoTo action.
using Link = std::pair<int, int>;

std::vector<Link> links(const fs::path& pdf_path) {
  QPDF pdf;
  pdf.setSuppressWarnings(true);
  pdf.processFile(pdf_path.c_str());
  const auto& pages = pdf.getAllPages();
  std::map<QPDFObjGen, int> index;
  for (size_t i = 0; i < pages.size(); ++i) index.emplace(QPDFObjectHandle(pages[i]).getObjGen(), int(i) + 1);
  QPDFOutlineDocumentHelper names(pdf);
  std::vector<Link> out;
  for (size_t i = 0; i < pages.size(); ++i) {
    QPDFObjectHandle page = pages[i];
    QPDFObjectHandle annots = page.getKey("/Annots");
    for (int k = 0; annots.isArray() && k < annots.getArrayNItems(); ++k) {
      QPDFObjectHandle a = annots.getArrayItem(k);
      if (!a.isDictionary() || !a.getKey("/Subtype").isNameAndEquals("/Link")) continue;
      QPDFObjectHandle dest = a.getKey("/Dest");
      if (dest.isNull() && a.getKey("/A").isDictionary()) dest = a.getKey("/A").getKey("/D");
      if (dest.isName() || dest.isString()) dest = names.resolveNamedDest(dest);
      if (dest.isDictionary()) dest = dest.getKey("/D");
      int to = 0;
      if (dest.isArray() && dest.getArrayNItems() > 0 && dest.getArrayItem(0).isIndirect()) {
        auto at = index.find(dest.getArrayItem(0).getObjGen());
        if (at != index.end()) to = at->second;
      }
      out.emplace_back(int(i) + 1, to);
    }
  }
  return out;
}

// Form fields of a PDF, by their names.
std::vector<std::string> field_names(const fs::path& pdf_path) {
  QPDF pdf;
  pdf.setSuppressWarnings(true);
  pdf.processFile(pdf_path.c_str());
  std::vector<std::string> out;
  for (auto& field : QPDFAcroFormDocumentHelper(pdf).getFormFields()) out.push_back(field.getFullyQualifiedName());
  return out;
}

std::string page_content(const std::string& text) {
  return test::stream_object("", "BT /F1 24 Tf 72 720 Td (" + text + ") Tj ET");
}

// Four pages: page 1 links to page 3 (explicit), page 2 to page 4 (a GoTo
// action to a named destination); bookmarks lead to page 2 (explicit) and
// page 4 (named); page 3 holds a form field. Only page 1 says "Secret".
fs::path linked(const test::TempDir& dir) {
  const std::string res = " /MediaBox [0 0 612 792] /Resources << /Font << /F1 12 0 R >> >>";
  return test::objects_pdf(
      dir, "linked",
      {"<< /Type /Catalog /Pages 2 0 R /Outlines 3 0 R /Names << /Dests << /Names [(four) [7 0 R /Fit]] >> >>"
       " /AcroForm << /Fields [17 0 R] /DA (/Helv 0 Tf 0 g) >> >>",
       "<< /Type /Pages /Kids [4 0 R 5 0 R 6 0 R 7 0 R] /Count 4 >>",
       "<< /Type /Outlines /First 8 0 R /Last 9 0 R /Count 2 >>",
       "<< /Type /Page /Parent 2 0 R" + res + " /Contents 13 0 R /Annots [10 0 R] >>",
       "<< /Type /Page /Parent 2 0 R" + res + " /Contents 14 0 R /Annots [11 0 R] >>",
       "<< /Type /Page /Parent 2 0 R" + res + " /Contents 15 0 R /Annots [17 0 R] >>",
       "<< /Type /Page /Parent 2 0 R" + res + " /Contents 16 0 R >>",
       "<< /Title (Two) /Parent 3 0 R /Next 9 0 R /Dest [5 0 R /XYZ 0 792 0] >>",
       "<< /Title (Four) /Parent 3 0 R /Prev 8 0 R /Dest (four) >>",
       "<< /Type /Annot /Subtype /Link /Rect [72 600 300 630] /Border [0 0 0] /Dest [6 0 R /Fit] >>",
       "<< /Type /Annot /Subtype /Link /Rect [72 600 300 630] /Border [0 0 0] /A << /S /GoTo /D (four) >> >>",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", page_content("Secret page 1"),
       page_content("Page 2"), page_content("Page 3"), page_content("Page 4"),
       "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Ada) /Rect [72 500 300 530] /P 6 0 R >>"});
}

}  // namespace linking

TEST_F(QpdfOps, LinksAndBookmarksLeadToTheSamePagesInEveryResult) {
  using test::Mark;
  const fs::path in = linking::linked(dir_);
  const fs::path plain = dir_ / "plain.pdf";
  test::make_pdf(plain, 1);
  ASSERT_EQ(linking::links(in), (std::vector<linking::Link>{{1, 3}, {2, 4}}));
  ASSERT_EQ(test::bookmarks(in), (std::vector<Mark>{{0, "Two", 2}, {0, "Four", 4}}));
  auto pages = [](std::vector<std::pair<int, int>> list) {
    json out = json::array();
    for (auto [page, turn] : list) out.push_back({{"page", page}, {"rotate", turn}});
    return json{{"op", "pages"}, {"pages", out}};
  };
  struct Case {
    std::string name;
    json options;
    std::vector<fs::path> inputs;
    size_t result;  // which of the outputs
    std::vector<linking::Link> links;
    std::vector<Mark> marks;
  };
  const std::vector<Case> cases = {
      {"first page turned", pages({{1, 90}, {2, 0}, {3, 0}, {4, 0}}), {in}, 0, {{1, 3}, {2, 4}},
       {{0, "Two", 2}, {0, "Four", 4}}},
      {"pages reversed", pages({{4, 0}, {3, 0}, {2, 0}, {1, 0}}), {in}, 0, {{3, 1}, {4, 2}},
       {{0, "Two", 3}, {0, "Four", 1}}},
      // What leads to a page left out goes with it.
      {"last pages left out", pages({{2, 0}, {1, 0}}), {in}, 0, {}, {{0, "Two", 1}}},
      {"a page twice", pages({{3, 0}, {1, 0}, {3, 0}}), {in}, 0, {{2, 1}}, {}},
      {"merged first", {{"op", "merge"}}, {in, plain}, 0, {{1, 3}, {2, 4}}, {{0, "Two", 2}, {0, "Four", 4}}},
      {"merged second", {{"op", "merge"}}, {plain, in}, 0, {{2, 4}, {3, 5}}, {{0, "Two", 3}, {0, "Four", 5}}},
      {"split 1-3", {{"op", "split"}, {"mode", {{"kind", "ranges"}, {"ranges", "1-3, 2-4"}}}}, {in}, 0, {{1, 3}},
       {{0, "Two", 2}}},
      {"split 2-4", {{"op", "split"}, {"mode", {{"kind", "ranges"}, {"ranges", "1-3, 2-4"}}}}, {in}, 1, {{1, 3}},
       {{0, "Two", 1}, {0, "Four", 3}}},
      // Page 1 becomes a picture without its link; the others keep theirs.
      {"redacted", {{"op", "redact"}, {"terms", {"secret"}}}, {in}, 0, {{2, 4}}, {{0, "Two", 2}, {0, "Four", 4}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path out = checked_output(c.options, c.inputs, c.result);
    if (out.empty()) continue;
    EXPECT_EQ(linking::links(out), c.links);
    EXPECT_EQ(test::bookmarks(out), c.marks);
  }
}

TEST_F(QpdfOps, RedactKeepsTheFormOfPagesItLeavesAndDropsBookmarksNamingATerm) {
  using test::Mark;
  const fs::path in = linking::linked(dir_);
  auto r = run({{"op", "redact"}, {"terms", {"Secret"}}}, {in});
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(linking::field_names(r->front()), std::vector<std::string>{"name"});
  EXPECT_EQ(test::page_count(r->front()), 4);
  // The field's page holds the word: the page is a picture, its field gone.
  auto field_page = run({{"op", "redact"}, {"terms", {"Page 3"}}}, {in});
  ASSERT_TRUE(field_page) << field_page.error().text();
  EXPECT_TRUE(linking::field_names(field_page->front()).empty());
  EXPECT_EQ(linking::links(field_page->front()), (std::vector<linking::Link>{{1, 3}, {2, 4}}));
  // A bookmark whose title holds a term would give the word back.
  auto both = run({{"op", "redact"}, {"terms", {"secret", "TWO"}}}, {in});
  ASSERT_TRUE(both) << both.error().text();
  EXPECT_EQ(test::bookmarks(both->front()), (std::vector<Mark>{{0, "Four", 4}}));
}

// Two pages of one form whose fields share a parent "doc" across them:
// "doc.name" has a widget on each page, "doc.p1" lies on page 1, "doc.p2" on
// page 2.
fs::path shared_parent_form(const test::TempDir& dir) {
  const std::string widget = "/Type /Annot /Subtype /Widget /Rect [72 600 300 630] ";
  return test::objects_pdf(
      dir, "form",
      {"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R] /DA (/Helv 0 Tf 0 g) >> >>",
       "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [7 0 R 8 0 R] >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [9 0 R 10 0 R] >>",
       "<< /T (doc) /Kids [6 0 R 8 0 R 10 0 R] >>", "<< /FT /Tx /T (name) /Parent 5 0 R /V (Ada) /Kids [7 0 R 9 0 R] >>",
       "<< " + widget + "/Parent 6 0 R /P 3 0 R >>", "<< " + widget + "/FT /Tx /T (p1) /Parent 5 0 R /P 3 0 R >>",
       "<< " + widget + "/Parent 6 0 R /P 4 0 R >>", "<< " + widget + "/FT /Tx /T (p2) /Parent 5 0 R /P 4 0 R >>"});
}

TEST_F(QpdfOps, PageOperationsKeepFieldNamesUnlessAFieldWouldBeThereTwice) {
  const fs::path in = shared_parent_form(dir_);
  using Named = std::set<std::pair<std::string, int>>;  // full name, page of its first widget
  auto pages = [](std::vector<int> list) {
    json out = json::array();
    for (int page : list) out.push_back({{"page", page}});
    return json{{"op", "pages"}, {"pages", out}};
  };
  struct Case {
    std::string name;
    json options;
    std::vector<fs::path> inputs;
    Named fields;
  };
  const std::vector<Case> cases = {
      {"pages reversed", pages({2, 1}), {in}, {{"doc.name", 1}, {"doc.p2", 1}, {"doc.p1", 2}}},
      {"page 1 twice", pages({1, 2, 1}), {in},
       {{"doc.name", 1}, {"doc.p1", 1}, {"doc.p2", 2}, {"doc+1.name", 3}, {"doc+1.p1", 3}}},
      {"merged with itself", {{"op", "merge"}}, {in, in},
       {{"doc.name", 1}, {"doc.p1", 1}, {"doc.p2", 2}, {"doc+1.name", 3}, {"doc+1.p1", 3}, {"doc+1.p2", 4}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path out = checked_output(c.options, c.inputs);
    if (out.empty()) continue;
    auto fields = read_form_fields_task(out);
    ASSERT_TRUE(fields) << fields.error().text();
    Named named;
    for (const auto& f : *fields) {
      named.emplace(f.name, int(f.page));
      if (f.name.ends_with("name")) {
        EXPECT_EQ(f.value.value_or(""), "Ada");
      }
    }
    EXPECT_EQ(named, c.fields);
  }
}

// Bookmarks of every kind through every page operation: those that lead out
// of the document stay as they are wherever the pages go.
fs::path outline_kinds(const test::TempDir& dir) {
  const std::string res = " /MediaBox [0 0 612 792] /Resources << /Font << /F1 13 0 R >> >>";
  auto mark = [](const std::string& title, int self, const std::string& rest) {
    return "<< /Title (" + title + ") /Parent 3 0 R " + (self > 6 ? "/Prev " + std::to_string(self - 1) + " 0 R " : "") +
           (self < 12 ? "/Next " + std::to_string(self + 1) + " 0 R " : "") + rest + " >>";
  };
  return test::objects_pdf(
      dir, "kinds",
      {"<< /Type /Catalog /Pages 2 0 R /Outlines 3 0 R >>", "<< /Type /Pages /Kids [4 0 R 5 0 R] /Count 2 >>",
       "<< /Type /Outlines /First 6 0 R /Last 12 0 R /Count 7 >>",
       "<< /Type /Page /Parent 2 0 R" + res + " /Contents 14 0 R >>",
       "<< /Type /Page /Parent 2 0 R" + res + " /Contents 15 0 R >>",
       mark("Go", 6, "/A << /S /GoTo /D [5 0 R /Fit] >>"), mark("Web", 7, "/A << /S /URI /URI (https://example.com/a) >>"),
       mark("Next", 8, "/A << /S /Named /N /NextPage >>"),
       mark("Other file", 9, "/A << /S /GoToR /F (other.pdf) /D [0 /Fit] >>"),
       mark("Script", 10, "/A << /S /JavaScript /JS 16 0 R >>"),
       mark("Launch", 11, "/A << /S /Launch /F << /Type /Filespec /F (notes.txt) >> >>"),
       mark("Chain", 12, "/A << /S /URI /URI (https://example.com/b) /Next << /S /GoTo /D [4 0 R /Fit] >> >>"),
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", linking::page_content("Secret page 1"),
       linking::page_content("Page 2"), test::stream_object("", "app.alert(1);")});
}

// Each top-level bookmark: its title and the page it leads to, or its action
// with what the action names.
std::vector<std::string> outline_actions(const fs::path& pdf_path) {
  QPDF pdf;
  pdf.setSuppressWarnings(true);
  pdf.processFile(pdf_path.c_str());
  std::map<QPDFObjGen, int> index;
  const auto& pages = pdf.getAllPages();
  for (size_t i = 0; i < pages.size(); ++i) index.emplace(QPDFObjectHandle(pages[i]).getObjGen(), int(i) + 1);
  std::vector<std::string> out;
  QPDFOutlineDocumentHelper outlines(pdf);
  for (auto& item : outlines.getTopLevelOutlines()) {
    QPDFObjectHandle d = item.getObjectHandle();
    std::string line = d.getKey("/Title").getUTF8Value();
    QPDFObjectHandle dest = item.getDest();
    if (dest.isArray() && dest.getArrayNItems() > 0 && dest.getArrayItem(0).isIndirect()) {
      out.push_back(line + " page " + std::to_string(index[dest.getArrayItem(0).getObjGen()]));
      continue;
    }
    QPDFObjectHandle a = d.getKey("/A");
    line += " " + a.getKey("/S").getName();
    for (const char* key : {"/URI", "/N", "/F", "/JS"}) {
      QPDFObjectHandle v = a.getKey(key);
      if (v.isDictionary() && v.hasKey("/F")) v = v.getKey("/F");
      if (v.isString()) line += " " + v.getUTF8Value();
      if (v.isName()) line += " " + v.getName();
      if (v.isStream()) {
        auto data = v.getStreamData();
        line += " " + std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
      }
    }
    if (a.hasKey("/Next")) line += " then more";
    out.push_back(line);
  }
  return out;
}

TEST_F(QpdfOps, BookmarksLeadingOutOfTheDocumentSurviveEveryPageOperation) {
  const fs::path in = outline_kinds(dir_);
  const fs::path plain = dir_ / "plain.pdf";
  test::make_pdf(plain, 1);
  // The page that "Go" leads to (none: left out), then the bookmarks that leave.
  auto expected = [](int go) {
    std::vector<std::string> marks;
    if (go) marks.push_back("Go page " + std::to_string(go));
    for (const char* m : {"Web /URI https://example.com/a", "Next /Named /NextPage", "Other file /GoToR other.pdf",
                          "Script /JavaScript app.alert(1);", "Launch /Launch notes.txt", "Chain /URI https://example.com/b"})
      marks.push_back(m);
    return marks;
  };
  ASSERT_EQ(outline_actions(in), [&] {
    auto marks = expected(2);
    marks.back() += " then more";
    return marks;
  }());
  struct Case {
    std::string name;
    json options;
    std::vector<fs::path> inputs;
    size_t result;
    std::vector<std::string> marks;
  };
  const std::vector<Case> cases = {
      {"reversed", {{"op", "pages"}, {"pages", {{{"page", 2}}, {{"page", 1}}}}}, {in}, 0, expected(1)},
      {"merged first", {{"op", "merge"}}, {in, plain}, 0, expected(2)},
      {"merged second", {{"op", "merge"}}, {plain, in}, 0, expected(3)},
      {"split, page 1", {{"op", "split"}, {"mode", {{"kind", "every"}}}}, {in}, 0, expected(0)},
      {"split, page 2", {{"op", "split"}, {"mode", {{"kind", "every"}}}}, {in}, 1, expected(1)},
      {"redacted", {{"op", "redact"}, {"terms", {"secret"}}}, {in}, 0, expected(2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path out = checked_output(c.options, c.inputs, c.result);
    if (out.empty()) continue;
    EXPECT_EQ(outline_actions(out), c.marks);
  }
}

// Two pages, each with a layer that is off: page 1's "Draft notes" (locked)
// beside "Shown notes", page 2's "Second draft". "Unused" marks nothing.
fs::path layered_pdf(const test::TempDir& dir) {
  const auto marked = [](const std::string& tag, int y, const std::string& text) {
    return "/OC /" + tag + " BDC BT /F1 14 Tf 72 " + std::to_string(y) + " Td (" + text + ") Tj ET EMC ";
  };
  const auto ocg = [](const std::string& name) { return "<< /Type /OCG /Name (" + name + ") >>"; };
  return test::objects_pdf(
      dir, "layered",
      {"<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [6 0 R 7 0 R 8 0 R 9 0 R] /D << /Name (Default) "
       "/Order [[(Notes) 6 0 R 7 0 R] [8 0 R 9 0 R]] /OFF [6 0 R 8 0 R] /Locked [6 0 R] /RBGroups [[6 0 R 8 0 R]] >> >> >>",
       "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> /Properties << /L1 6 0 R /L2 7 0 R >> >> /Contents 10 0 R >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> /Properties << /L3 8 0 R >> >> /Contents 11 0 R >>",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", ocg("Draft notes"), ocg("Shown notes"),
       ocg("Second draft"), ocg("Unused"),
       test::stream_object("", "BT /F1 14 Tf 72 700 Td (Page one text) Tj ET " + marked("L1", 650, "HIDDEN DRAFT NOTE") +
                                   marked("L2", 600, "Shown layer note")),
       test::stream_object("", "BT /F1 14 Tf 72 700 Td (Page two secret) Tj ET " + marked("L3", 650, "OTHER HIDDEN NOTE"))});
}

// A document's layers by name: all, those off, locked, the order list
// flattened ("(label)" for labels, "[" "]" around nested lists) and the
// radio-button sets.
struct Layers {
  std::vector<std::string> groups, off, locked, order, radio;
  bool operator==(const Layers&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Layers& l) {
  const auto list = [&](const char* name, const std::vector<std::string>& v) {
    o << name << ":";
    for (const auto& s : v) o << " " << s;
    o << "; ";
  };
  list("groups", l.groups), list("off", l.off), list("locked", l.locked), list("order", l.order), list("radio", l.radio);
  return o;
}
Layers layers_of(const fs::path& path) {
  QPDF pdf;
  pdf.processFile(path.c_str());
  Layers l;
  QPDFObjectHandle props = pdf.getRoot().getKey("/OCProperties");
  const auto names = [](QPDFObjectHandle list, std::vector<std::string>& to) {
    for (int i = 0; list.isArray() && i < list.getArrayNItems(); ++i)
      to.push_back(list.getArrayItem(i).getKey("/Name").getUTF8Value());
  };
  names(props.getKey("/OCGs"), l.groups);
  QPDFObjectHandle d = props.getKey("/D");
  names(d.getKey("/OFF"), l.off);
  names(d.getKey("/Locked"), l.locked);
  const auto order = [&](const auto& self, QPDFObjectHandle list) -> void {
    for (int i = 0; list.isArray() && i < list.getArrayNItems(); ++i) {
      QPDFObjectHandle item = list.getArrayItem(i);
      if (item.isArray()) {
        l.order.push_back("[");
        self(self, item);
        l.order.push_back("]");
      } else {
        l.order.push_back(item.isString() ? "(" + item.getUTF8Value() + ")" : item.getKey("/Name").getUTF8Value());
      }
    }
  };
  order(order, d.getKey("/Order"));
  QPDFObjectHandle radio = d.getKey("/RBGroups");
  for (int i = 0; radio.isArray() && i < radio.getArrayNItems(); ++i) {
    l.radio.push_back("[");
    names(radio.getArrayItem(i), l.radio);
    l.radio.push_back("]");
  }
  return l;
}

TEST_F(QpdfOps, HiddenLayersStayHiddenThroughEveryPageOperation) {
  const fs::path in = layered_pdf(dir_);
  const fs::path plain = dir_ / "plain.pdf";
  test::make_pdf(plain, 1);
  ASSERT_EQ(test::pdf_text(in).find("HIDDEN"), std::string::npos) << "the fixture shows its hidden layers";
  const Layers both{{"Draft notes", "Shown notes", "Second draft"},
                    {"Draft notes", "Second draft"},
                    {"Draft notes"},
                    {"[", "(Notes)", "Draft notes", "Shown notes", "]", "[", "Second draft", "]"},
                    {"[", "Draft notes", "Second draft", "]"}};
  const Layers first{{"Draft notes", "Shown notes"},
                     {"Draft notes"},
                     {"Draft notes"},
                     {"[", "(Notes)", "Draft notes", "Shown notes", "]"},
                     {"[", "Draft notes", "]"}};
  const Layers second{{"Second draft"}, {"Second draft"}, {}, {"[", "Second draft", "]"}, {"[", "Second draft", "]"}};
  struct Case {
    std::string name;
    json options;
    std::vector<fs::path> inputs;
    size_t result;
    Layers layers;
  };
  const std::vector<Case> cases = {
      {"reversed", {{"op", "pages"}, {"pages", {{{"page", 2}, {"rotate", 90}}, {{"page", 1}}}}}, {in}, 0, both},
      {"merged second", {{"op", "merge"}}, {plain, in}, 0, both},
      {"split, page 1", {{"op", "split"}, {"mode", {{"kind", "every"}}}}, {in}, 0, first},
      {"split, page 2", {{"op", "split"}, {"mode", {{"kind", "every"}}}}, {in}, 1, second},
      // Page 2 becomes a picture: its layer goes with its text.
      {"redacted", {{"op", "redact"}, {"terms", {"secret"}}}, {in}, 0, first},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path out = checked_output(c.options, c.inputs, c.result);
    if (out.empty()) continue;
    EXPECT_EQ(layers_of(out), c.layers);
    const std::string text = test::pdf_text(out);
    EXPECT_EQ(text.find("HIDDEN"), std::string::npos);
    const bool page_one = c.name != "split, page 2";
    EXPECT_EQ(text.find("Page one text") != std::string::npos, page_one);
    EXPECT_EQ(text.find("Shown layer note") != std::string::npos, page_one);
  }
  // Two documents' layers side by side, each group in its own state.
  const fs::path merged = checked_output({{"op", "merge"}}, {in, in});
  if (merged.empty()) return;
  const Layers twice = layers_of(merged);
  EXPECT_EQ(twice.groups.size(), 6u);
  EXPECT_EQ(twice.off.size(), 4u);
  EXPECT_EQ(test::pdf_text(merged).find("HIDDEN"), std::string::npos);
}

TEST_F(QpdfOps, JobWithoutInputsTouchesNothing) {
  for (const json& op : {json{{"op", "merge"}}, json{{"op", "repair"}}}) EXPECT_EQ(failure(op, {}), "no input");
  EXPECT_TRUE(test::list_dir(out_).empty());
}

}  // namespace
}  // namespace velk
