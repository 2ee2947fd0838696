// "pdf" jobs through the command surface, as the page starts them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "core/json.h"
#include "engines/pdf/qpdf_fixtures.h"

namespace velk {
namespace {
namespace fs = std::filesystem;
using json = velk::Json;

// Each test gets its own temporary folder; its path feeds the environment that `test::private_env`
// builds for the command, and outputs go to its "out" subfolder.
class PdfInvoke : public ::testing::Test {
 protected:
  std::string env() const { return test::private_env(dir_.path()); }
  // Builds one `enqueue_jobs` request that names the pdf tool, the options, the out folder and
  // every input in the given order, then runs it through `test::run_invoke`. The `--wait` and
  // `--events` flags go before the command name.
  test::ShellResult enqueue(const std::vector<fs::path>& inputs, const json& options, bool wait,
                            bool events = false) {
    json args = {{"tool", "pdf"}, {"options", options}, {"outputDir", out_.string()}, {"inputs", json::array()}};
    for (const auto& p : inputs) args["inputs"].push_back(p.string());
    std::vector<std::string> argv;
    if (wait) argv.push_back("--wait");
    if (events) argv.push_back("--events");
    argv.insert(argv.end(), {"enqueue_jobs", args.dump()});
    return test::run_invoke(argv, env());
  }
  // The jobs that --wait lists after the answer line.
  json jobs_of(const test::ShellResult& r) {
    std::istringstream lines(r.out);
    std::string answer, jobs;
    // The first line is the answer and is skipped. If only one line came back, `jobs` stays empty
    // and the parse below fails.
    std::getline(lines, answer);
    std::getline(lines, jobs);
    return json::parse(jobs);
  }

  test::TempDir dir_;
  // This member is declared after `dir_`, so `dir_` already exists when this initializer runs.
  fs::path out_ = dir_ / "out";
};

TEST_F(PdfInvoke, MergeMakesOneJobForAllInputs) {
  const fs::path a = dir_ / "a.pdf", b = dir_ / "b.pdf";
  test::make_pdf(a, 3);
  test::make_pdf(b, 7);
  // The same merge runs twice into one folder. The output is named after the first input, and the
  // second run must not overwrite the first, so it gets " (1)". Each time the output holds 3 + 7 =
  // 10 pages.
  for (const char* expected : {"a (merged).pdf", "a (merged) (1).pdf"}) {
    auto r = enqueue({a, b}, {{"op", "merge"}, {"card", "x"}}, true);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    const json jobs = jobs_of(r);
    ASSERT_EQ(jobs.size(), 1u) << r.out;
    EXPECT_EQ(jobs[0]["inputs"], json::array({a.string(), b.string()}));
    EXPECT_EQ(jobs[0]["status"]["state"], "done") << jobs.dump();
    EXPECT_EQ(jobs[0]["status"]["outputs"], json::array({(out_ / expected).string()}));
    EXPECT_EQ(test::page_count(out_ / expected), 10);
  }
}

TEST_F(PdfInvoke, NoInputsAnswerNoJobs) {
  auto r = enqueue({}, {{"op", "merge"}}, false);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "[]\n");
  EXPECT_TRUE(fs::is_directory(out_));
  EXPECT_TRUE(test::list_dir(out_).empty());
}

TEST_F(PdfInvoke, BadOptionsAreRefusedBeforeAnyJob) {
  const fs::path a = dir_ / "a.pdf";
  test::make_pdf(a, 1);
  // Three margins where four are needed are refused with exit code 1 and the parse message as a
  // JSON string.
  auto r = enqueue({a}, {{"op", "crop"}, {"margins", {1, 2, 3}}}, false);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "\"Invalid options: invalid length 3, expected an array of length 4\"\n");
}

// A trailer that miscounts its objects makes qpdf warn while it reads the
// file well: the split still finds its pages.
TEST_F(PdfInvoke, SplitTakesAFileQpdfRepairsOnTheFly) {
  const fs::path doc = dir_ / "wrong-size.pdf";
  test::make_pdf_with_wrong_size(doc, 2);
  // The "every" mode gives one output per page, named "(pages N)".
  auto r = enqueue({doc}, {{"op", "split"}, {"mode", {{"kind", "every"}}}}, true);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const json jobs = jobs_of(r);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0]["status"]["state"], "done") << jobs.dump();
  EXPECT_EQ(jobs[0]["status"]["outputs"], json::array({(out_ / "wrong-size (pages 1).pdf").string(),
                                                       (out_ / "wrong-size (pages 2).pdf").string()}));
}

TEST_F(PdfInvoke, SplitReportsProgressPerRange) {
  const fs::path doc = dir_ / "doc.pdf";
  test::make_pdf(doc, 10);
  // Stray spaces around ranges are accepted, and "z" is taken as the last page, page 10 here. With
  // three ranges, progress should read 1/3, 2/3 and 1 after each one.
  auto r = enqueue({doc}, {{"op", "split"}, {"mode", {{"kind", "ranges"}, {"ranges", " 1-3, 5 ,z"}}}}, true, true);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const json jobs = jobs_of(r);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0]["status"]["outputs"],
            json::array({(out_ / "doc (pages 1-3).pdf").string(), (out_ / "doc (pages 5).pdf").string(),
                         (out_ / "doc (pages 10).pdf").string()}));
  std::vector<double> progress;
  std::istringstream events(r.err);
  // Events come on standard error, one JSON value per line. A line that fails to parse yields no
  // object and is skipped.
  for (std::string line; std::getline(events, line);) {
    auto e = json::parse(line, nullptr, false);
    if (e.is_object() && e["event"] == "job://progress") progress.push_back(e["payload"]["progress"].get<double>());
  }
  ASSERT_GE(progress.size(), 3u) << r.err;
  EXPECT_NEAR(progress[0], 1.0 / 3, 1e-6);
  EXPECT_NEAR(progress[1], 2.0 / 3, 1e-6);
  // Only the first three progress values are checked, and the third must be exactly 1.
  EXPECT_EQ(progress[2], 1.0);
}

// The page checks typed ranges against this count while they are typed.
TEST_F(PdfInvoke, PageCountAnswersTheCountOrThePlainError) {
  const fs::path doc = dir_ / "doc.pdf", text = dir_ / "notes.pdf";
  test::make_pdf(doc, 7);
  test::write_file(text, "just words");
  // Each case pairs a path with the exit code and the exact output of `pdf_page_count`: a bare
  // count on success, or the error as a JSON string.
  const struct {
    fs::path path;
    int exit_code;
    std::string out;
  } cases[] = {
      {doc, 0, "7\n"},
      {text, 1, "\"Unsupported or damaged file: this file is not a valid PDF\"\n"},
      {dir_ / "missing.pdf", 1, json("File not found: " + (dir_ / "missing.pdf").string()).dump() + "\n"},
  };
  for (const auto& c : cases) {
    auto r = test::run_invoke({"pdf_page_count", json{{"path", c.path.string()}}.dump()}, env());
    EXPECT_EQ(r.exit_code, c.exit_code) << c.path << r.out << r.err;
    EXPECT_EQ(r.out, c.out) << c.path;
  }
}

}  // namespace
}  // namespace velk
