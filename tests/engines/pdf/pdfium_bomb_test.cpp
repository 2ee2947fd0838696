// A PDF of a few hundred KB holding one picture that decodes to more than a
// gigabyte: every PDF operation, through the real helpers, ends done or
// refused in plain words, publishes nothing cut, and the whole process tree
// stays bounded, as the engines' own memory watch sees it. And the helper's
// task table: what a helper may read and write comes from its task's
// declaration, never from its argument values.
#include <gtest/gtest.h>

#include <qpdf/Pl_Flate.hh>
#include <qpdf/Pl_StdioFile.hh>

#include <cstdio>
#include <cstdlib>
#include <fmt/format.h>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "sandbox/engine_table.h"
#include "sandbox/engine_memory_watch.h"
#include "core/json.h"
#include "core/output_checks.h"
#include "engines/pdf/page/page_thumbnails.h"
#include "engines/pdf/pdf_driver.h"
#include "engines/pdf/helper/pdfium_helper_tasks.h"
#include "engines/pdf/helper/pdfium_worker.h"
#include "engines/pdf/qpdf_fixtures.h"

namespace velk {
namespace {
namespace fs = std::filesystem;
using json = velk::Json;

// One page `page_pt` points square covered by one `side` x `side` RGB picture
// of zeros, stored with Flate. The rows are streamed through the compressor,
// so the decoded picture is never held here.
void write_picture_bomb(const fs::path& out, uint32_t side, double page_pt) {
  FILE* f = std::fopen(out.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::vector<long> offsets;
  auto object = [&](const std::string& body) {
    offsets.push_back(std::ftell(f));
    std::fputs(fmt::format("{} 0 obj\n{}\nendobj\n", offsets.size(), body).c_str(), f);
  };
  std::fputs("%PDF-1.7\n", f);
  object("<< /Type /Catalog /Pages 2 0 R >>");
  object("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  object(fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 {0} {0}] /Resources << /XObject << /Im0 5 0 R >> >> "
                     "/Contents 4 0 R >>",
                     page_pt));
  const std::string content = fmt::format("q {0} 0 0 {0} 0 0 cm /Im0 Do Q", page_pt);
  object(fmt::format("<< /Length {} >>\nstream\n{}\nendstream", content.size(), content));
  offsets.push_back(std::ftell(f));
  std::fputs(fmt::format("5 0 obj\n<< /Type /XObject /Subtype /Image /Width {0} /Height {0} /ColorSpace /DeviceRGB "
                         "/BitsPerComponent 8 /Filter /FlateDecode /Length 6 0 R >>\nstream\n",
                         side)
                 .c_str(),
             f);
  const long start = std::ftell(f);
  {
    Pl_StdioFile file("bomb", f);
    Pl_Flate flate("bomb", &file, Pl_Flate::a_deflate);
    const std::vector<unsigned char> row(size_t(side) * 3, 0);
    for (uint32_t y = 0; y < side; ++y) flate.write(row.data(), row.size());
    flate.finish();
  }
  const long length = std::ftell(f) - start;
  std::fputs("\nendstream\nendobj\n", f);
  object(std::to_string(length));
  const long xref = std::ftell(f);
  std::fputs(fmt::format("xref\n0 {}\n0000000000 65535 f \n", offsets.size() + 1).c_str(), f);
  for (long o : offsets) std::fputs(fmt::format("{:010} 00000 n \n", o).c_str(), f);
  std::fputs(fmt::format("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", offsets.size() + 1, xref).c_str(),
             f);
  ASSERT_EQ(std::fclose(f), 0);
}

// The most this process has held since the last reset_own_peak.
uint64_t own_peak() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::strtoull(line.c_str() + 6, nullptr, 10) << 10;
  return 0;
}
void reset_own_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

class PictureBomb : public ::testing::Test {
 protected:
  void SetUp() override {
    // A lower limit than a user's keeps the picture small enough to make
    // quickly while it is still far past what a helper may decode whole.
    ::setenv("VELK_ENGINE_MEMORY_MB", "384", 1);
    ::setenv("TMPDIR", tmp_.c_str(), 1);
    fs::create_directories(tmp_);
  }
  void TearDown() override {
    ::unsetenv("VELK_ENGINE_MEMORY_MB");
    ::unsetenv("TMPDIR");
  }
  test::TempDir dir_;
  fs::path tmp_ = dir_ / "tmp";
};

// 20000 x 20000 RGB: 1.2 GB decoded, about a megabyte stored. The tree
// stays within 2 GB; before the helper was bounded, compressing alone took
// three times the picture.
TEST_F(PictureBomb, EveryOperationEndsPlainlyWithinBoundedMemory) {
  const fs::path bomb = dir_ / "bomb.pdf";
  write_picture_bomb(bomb, 20000, 600);
  ASSERT_LT(fs::file_size(bomb), uint64_t(8) << 20);
  const std::string memory_sentence = memory_limit_error(engine_bounds(Engine::PdfHelper, {})).text();

  struct Row {
    json op;  // null: the page editor's thumbnails
    // Also accepted besides "done": the plain memory sentence, or the
    // operation's own refusal of a page without text. Empty: it must be
    // done (compressing draws the picture at the size it keeps).
    std::string refusal;
  };
  const std::string no_words = "none of those words were found";
  const std::vector<Row> rows = {
      {{{"op", "compress"}, {"level", "high"}}, ""},
      {{{"op", "compress"}, {"level", "medium"}, {"dpi", 150}}, ""},
      {{{"op", "compress"}, {"level", "low"}, {"dpi", 72}}, ""},
      {{{"op", "toImages"}, {"format", "png"}, {"dpi", 150}}, memory_sentence},
      {json(nullptr), memory_sentence},
      {{{"op", "ocr"}, {"languages", {"eng"}}}, memory_sentence},
      {{{"op", "toPdfa"}}, memory_sentence},
      {{{"op", "redact"}, {"terms", {"secret"}}}, no_words},
      {{{"op", "crop"}, {"margins", {10, 10, 10, 10}}}, memory_sentence},
      {{{"op", "stamp"}, {"spec", {{"header", "Header"}}}}, memory_sentence},
      {{{"op", "fill"},
        {"spec", {{"texts", {{{"page", 1}, {"x", 0.1}, {"y", 0.1}, {"text", "filled"}}}}}}},
       memory_sentence},
  };
  const uint64_t kTreeBound = uint64_t(2) << 30;
  uint64_t largest_engines = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.op.is_null() ? "thumbnails" : row.op.dump());
    const fs::path out = dir_ / fmt::format("out{}", &row - rows.data());
    fs::create_directories(out);
    take_engine_memory_high_water();
    reset_own_peak();

    Status ended;
    std::vector<fs::path> outputs;
    if (row.op.is_null()) {
      auto thumbs = pdf_thumbnails_task(bomb, 200);
      if (thumbs) EXPECT_EQ(thumbs->size(), 1u);
      ended = thumbs ? Status{} : Status(thumbs.error());
    } else {
      auto options = parse_pdf_options(row.op);
      ASSERT_TRUE(options.ok()) << row.op.dump();
      auto done = run_pdf_operation({bomb}, out, *options, {}, {});
      if (done) outputs = *done;
      ended = done ? Status{} : Status(done.error());
    }
    const uint64_t engines = take_engine_memory_high_water(), own = own_peak();
    largest_engines = std::max(largest_engines, engines);
    EXPECT_LT(engines + own, kTreeBound) << "engines " << (engines >> 20) << " MB, program " << (own >> 20) << " MB";

    if (!ended) {
      EXPECT_FALSE(row.refusal.empty()) << ended.error().text();
      if (!row.refusal.empty())
        EXPECT_NE(ended.error().text().find(row.refusal), std::string::npos) << ended.error().text();
      EXPECT_TRUE(test::list_dir(out).empty());
    }
    // Only whole outputs are published, and nothing else is left.
    std::set<fs::path> listed(outputs.begin(), outputs.end());
    for (const auto& e : fs::directory_iterator(out)) EXPECT_TRUE(listed.count(e.path())) << e.path();
    for (const auto& p : outputs) {
      EXPECT_TRUE(check_finished_output(p, out, p.extension().string().substr(1))) << p;
      if (p.extension() == ".pdf") EXPECT_EQ(test::page_count(p), 1) << p;
    }
    EXPECT_EQ(test::work_dirs_in(tmp_), 0);
  }
  // The watch saw the helpers: the bound above is a measurement.
  EXPECT_GT(largest_engines, 0u);
}

// Shrinking to 300 dpi on a page 1400 points wide keeps 5833 pixels of the
// picture's 8000 a side: more than the helper may hold even drawn at that
// size, so compressing is refused in the plain sentence and publishes nothing.
TEST_F(PictureBomb, APictureTooLargeEvenAtTheKeptSizeIsRefusedPlainly) {
  const fs::path big = dir_ / "big page.pdf", out = dir_ / "out";
  write_picture_bomb(big, 8000, 1400);
  fs::create_directories(out);
  auto options = parse_pdf_options({{"op", "compress"}, {"level", "high"}, {"dpi", 300}});
  ASSERT_TRUE(options.ok());
  auto done = run_pdf_operation({big}, out, *options, {}, {});
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().text(), memory_limit_error(engine_bounds(Engine::PdfHelper, {})).text());
  EXPECT_TRUE(test::list_dir(out).empty());
  EXPECT_EQ(test::work_dirs_in(tmp_), 0);
}

// What each helper task may touch follows from the table: every path
// argument it declares is read or written as declared, and an argument that
// names a path the task does not declare is refused, not guessed at.
TEST(PdfiumHelperTasks, RightsComeFromEachTasksDeclaration) {
  std::set<std::string_view> names;
  for (const auto& task : helper_tasks()) {
    SCOPED_TRACE(std::string(task.name));
    EXPECT_TRUE(names.insert(task.name).second) << "named twice";
    EXPECT_NE(task.body, nullptr);
    WorkerTask call{std::string(task.name), {{"quality", "80"}}};
    std::vector<fs::path> reads, writes;
    for (const auto& arg : task.paths) {
      // A list's count, then its paths.
      if (arg.list) call.args.emplace_back(std::string(arg.key), "2");
      for (int k = 0; k < (arg.list ? 2 : 1); ++k) {
        const std::string key = std::string(arg.key) + (arg.list ? std::to_string(k) : "");
        const fs::path p = fs::path("/declared") / key;
        call.args.emplace_back(key, p.string());
        (arg.use == PathUse::Reads ? reads : writes).push_back(p);
      }
    }
    auto rights = helper_confinement(call);
    ASSERT_TRUE(rights) << rights.error().text();
    EXPECT_EQ(rights->reads, reads);
    EXPECT_EQ(rights->writes, writes);

    call.args.emplace_back("undeclared", "/somewhere/else");
    auto refused = helper_confinement(call);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().text().find("undeclared"), std::string::npos) << refused.error().text();
  }
  EXPECT_FALSE(helper_confinement(WorkerTask{"no_such_task", {}}));
}

// The parts a PDF/A join reads, and its source, stay read-only: only the
// joined document is written, also when it lies beside them.
TEST(PdfiumHelperTasks, AJoinsInputsAreNotWritable) {
  test::TempDir parts;
  const fs::path output = parts / "joined.pdf", source = parts / "source.pdf";
  auto rights = helper_confinement({"pdfa_join",
                                    {{"part", "2"},
                                     {"part0", (parts / "part-1.pdf").string()},
                                     {"part1", (parts / "part-2.pdf").string()},
                                     {"source", source.string()},
                                     {"output", output.string()}}});
  ASSERT_TRUE(rights) << rights.error().text();
  EXPECT_EQ(rights->reads, (std::vector<fs::path>{parts / "part-1.pdf", parts / "part-2.pdf", source}));
  EXPECT_EQ(rights->writes, std::vector<fs::path>{output});
  // A key that only looks like one of the list's is not.
  EXPECT_FALSE(helper_confinement({"pdfa_join", {{"partx", source.string()}}}));
}

}  // namespace
}  // namespace velk
