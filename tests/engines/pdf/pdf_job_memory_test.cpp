// A job's PDF helpers share one memory limit: however many run side by side,
// together they hold no more than one may alone. A page too costly beside
// the others is done again alone; one too costly even alone ends the job
// with the plain memory sentence, which names the limit the job had. What
// the helpers held is measured by the engines' own memory watch.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fmt/format.h>
#include <set>
#include <string>
#include <vector>

#include "sandbox/engine_memory_watch.h"
#include "sandbox/engine_table.h"
#include "core/json.h"
#include "core/output_checks.h"
#include "engines/pdf/page/page_thumbnails.h"
#include "engines/pdf/pdf_driver.h"
#include "engines/pdf/helper/pdfium_worker.h"
#include "engines/pdf/qpdf_fixtures.h"

namespace velk {
namespace {
namespace fs = std::filesystem;
using json = velk::Json;

constexpr uint64_t kMiB = uint64_t(1) << 20;
constexpr uint64_t kLimitMb = 384;

// A PDF of `pages` pages `side` points square, each drawing its own form
// XObject with `form` as its content, where /F names the form itself.
void write_form_pages(const fs::path& out, int pages, int side, const std::string& form) {
  std::string pdf = "%PDF-1.7\n";
  std::vector<size_t> offsets;
  auto object = [&](const std::string& body) {
    offsets.push_back(pdf.size());
    pdf += fmt::format("{} 0 obj\n{}\nendobj\n", offsets.size(), body);
  };
  std::string kids;
  for (int i = 0; i < pages; ++i) kids += fmt::format("{} 0 R ", 3 + 3 * i);
  object("<< /Type /Catalog /Pages 2 0 R >>");
  object(fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, pages));
  for (int i = 0; i < pages; ++i) {
    const int page = 3 + 3 * i, contents = page + 1, xobject = page + 2;
    object(fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 {0} {0}] /Resources << /XObject << /F {1} 0 R >> "
                       ">> /Contents {2} 0 R >>",
                       side, xobject, contents));
    const std::string draw = "/F Do";
    object(fmt::format("<< /Length {} >>\nstream\n{}\nendstream", draw.size(), draw));
    object(fmt::format("<< /Type /XObject /Subtype /Form /BBox [0 0 {0} {0}] /Resources << /XObject << /F {1} 0 R >> "
                       ">> /Length {2} >>\nstream\n{3}\nendstream",
                       side, xobject, form.size(), form));
  }
  const size_t xref = pdf.size();
  pdf += fmt::format("xref\n0 {}\n0000000000 65535 f \n", offsets.size() + 1);
  for (size_t o : offsets) pdf += fmt::format("{:010} 00000 n \n", o);
  pdf += fmt::format("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", offsets.size() + 1, xref);
  FILE* f = std::fopen(out.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fwrite(pdf.data(), 1, pdf.size(), f), pdf.size());
  ASSERT_EQ(std::fclose(f), 0);
}

// Each page's form draws itself twice, halved: PDFium follows the loop
// until its memory runs out.
void write_self_drawing_forms(const fs::path& out, int pages) {
  write_form_pages(out, pages, 612, "0 0 1 rg 10 10 100 100 re f q .5 0 0 .5 0 0 cm /F Do Q q .5 0 0 .5 306 306 cm /F Do Q");
}

class JobMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    // A small limit: the loop reaches it in moments.
    ::setenv("VELK_ENGINE_MEMORY_MB", std::to_string(kLimitMb).c_str(), 1);
    ::setenv("TMPDIR", tmp_.c_str(), 1);
    fs::create_directories(tmp_);
  }
  void TearDown() override {
    ::unsetenv("VELK_ENGINE_MEMORY_MB");
    ::unsetenv("TMPDIR");
  }

  // Runs `op` (null: the page editor's thumbnails) on `pdf` into a folder of
  // its own: how it ended, and what it published.
  Status run(const json& op, const fs::path& pdf, std::vector<fs::path>& outputs) {
    const fs::path out = dir_ / fmt::format("out{}", runs_++);
    fs::create_directories(out);
    Status ended;
    if (op.is_null()) {
      auto thumbs = pdf_thumbnails_task(pdf, 200);
      ended = thumbs ? Status{} : Status(thumbs.error());
    } else {
      auto options = parse_pdf_options(op);
      if (!options.ok()) return options.error();
      auto done = run_pdf_operation({pdf}, out, *options, {}, {});
      if (done) outputs = *done;
      ended = done ? Status{} : Status(done.error());
    }
    // Only whole outputs are published, and nothing else is left.
    std::set<fs::path> listed(outputs.begin(), outputs.end());
    for (const auto& e : fs::directory_iterator(out)) EXPECT_TRUE(listed.count(e.path())) << e.path();
    for (const auto& p : outputs)
      EXPECT_TRUE(check_finished_output(p, out, p.extension().string().substr(1))) << p;
    EXPECT_EQ(test::work_dirs_in(tmp_), 0);
    return ended;
  }

  test::TempDir dir_;
  fs::path tmp_ = dir_ / "tmp";
  int runs_ = 0;
};

// The watch samples every few milliseconds as a job nears its limit; what
// the engines grow by between two samples is all they may pass it by (up
// to 15 MB here for PDFium following the loop; more on a busy machine,
// where the watch may wait its turn for a core).
constexpr uint64_t kSampleSlack = kLimitMb * kMiB / 8;

// Every page-by-page operation, and those of one helper, with the helpers
// at their largest number: each ends done or with the plain memory
// sentence, and all of the job's engines together stay within the limit
// (before they shared it, two helpers took twice the limit, six six times).
TEST_F(JobMemory, EveryOperationOnSelfDrawingFormsStaysWithinTheLimitTogether) {
  const fs::path pdf = dir_ / "forms.pdf";
  write_self_drawing_forms(pdf, 24);
  ASSERT_LT(fs::file_size(pdf), uint64_t(16) << 10);
  const std::string sentence = fmt::format("the file needs more memory than {} MB allows", kLimitMb);
  ASSERT_EQ(memory_limit_error(engine_bounds(Engine::PdfHelper, {})).text(), sentence);

  const std::vector<json> ops = {
      {{"op", "toImages"}, {"format", "jpg"}, {"dpi", 72}},
      json(nullptr),
      {{"op", "toPdfa"}},
      {{"op", "compress"}, {"level", "high"}},
      {{"op", "ocr"}, {"languages", {"eng"}}},
      {{"op", "redact"}, {"terms", {"secret"}}},
      {{"op", "stamp"}, {"spec", {{"header", "Header"}}}},
  };
  uint64_t largest = 0;
  for (const auto& op : ops) {
    SCOPED_TRACE(op.is_null() ? "thumbnails" : op.dump());
    take_engine_memory_high_water();
    std::vector<fs::path> outputs;
    const Status ended = run(op, pdf, outputs);
    const uint64_t engines = take_engine_memory_high_water();
    largest = std::max(largest, engines);
    EXPECT_LE(engines, kLimitMb * kMiB + kSampleSlack) << "the engines held " << (engines >> 20) << " MB together";
    if (!ended) {
      EXPECT_EQ(ended.error().text(), sentence);
    } else {
      for (const auto& p : outputs) {
        if (p.extension() == ".pdf") EXPECT_EQ(test::page_count(p), 24) << p;
      }
    }
  }
  // The watch saw the helpers: the bound above is a measurement.
  EXPECT_GT(largest, kLimitMb * kMiB / 2);
}

// Pages that each fit the limit alone but not two at once (side by side,
// two helpers held 586 MB before they shared it): a helper stopped for what
// it held beside another leaves its page, whose picture it encodes while
// drawing the next, to one that runs alone, and every page arrives once.
TEST_F(JobMemory, APageTooCostlyBesideOthersIsDoneAgainAlone) {
  const fs::path pdf = dir_ / "large pages.pdf";
  // 46 inches square: at 150 dpi a page is drawn as 49 million pixels.
  write_form_pages(pdf, 6, 3360, "0 0 1 rg 10 10 2000 2000 re f");
  take_engine_memory_high_water();
  std::vector<fs::path> outputs;
  const Status ended = run({{"op", "toImages"}, {"format", "png"}, {"dpi", 150}}, pdf, outputs);
  const uint64_t engines = take_engine_memory_high_water();
  ASSERT_TRUE(ended) << ended.error().text();
  EXPECT_EQ(outputs.size(), 6u);
  EXPECT_LE(engines, kLimitMb * kMiB + kSampleSlack) << "the engines held " << (engines >> 20) << " MB together";
}

}  // namespace
}  // namespace velk
