// The job commands end to end through velk-invoke.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>

#include "core/json.h"
#include "engines/pdf/qpdf_fixtures.h"
#include "support/test_support.h"

namespace velk {
namespace {
namespace fs = std::filesystem;
using json = velk::Json;

// Each test gets a fresh TempDir holding a one-page a.pdf.
class JobCommands : public ::testing::Test {
 protected:
  void SetUp() override { test::make_pdf(dir_ / "a.pdf", 1); }
  std::string env() const { return test::private_env(dir_.path()); }
  test::ShellResult invoke(std::vector<std::string> args) { return test::run_invoke(args, env()); }
  // tool is json so that both a plain string and a tagged object such as {"pdf": null} can be
  // submitted.
  std::string spec(const json& tool, const std::vector<fs::path>& inputs, const json& options, const fs::path& out) {
    json in = json::array();
    for (const auto& p : inputs) in.push_back(p.string());
    return json{{"tool", tool}, {"inputs", in}, {"options", options}, {"outputDir", out.string()}}.dump();
  }
  test::TempDir dir_;
};

TEST_F(JobCommands, RefusedSubmissions) {
  const fs::path out = dir_ / "out";
  struct Case {
    json tool;
    fs::path input;
    std::string answer;
    bool folder_made;
  };
  // Missing input and an unknown or wrongly cased tool are refused before the output folder
  // exists; the screenshot refusal comes after it is made, in either spelling of the tool.
  const Case cases[] = {
      {"pdf", dir_ / "gone.pdf", "File not found: " + (dir_ / "gone.pdf").string(), false},
      {"Pdf", dir_ / "a.pdf",
       "invalid args `tool` for command `enqueue_jobs`: unknown variant `Pdf`, expected one of `video`, `image`, "
       "`docs`, `pdf`, `compress`, `recorder`, `screenshot`",
       false},
      {"screenshot", dir_ / "a.pdf", "Invalid options: screenshots are taken with the capture commands", true},
      {json{{"screenshot", nullptr}}, dir_ / "a.pdf", "Invalid options: screenshots are taken with the capture commands", true},
  };
  for (const auto& c : cases) {
    // Cleared each round so that folder_made reflects this case alone.
    fs::remove_all(out);
    auto r = invoke({"enqueue_jobs", spec(c.tool, {c.input}, {{"op", "merge"}}, out)});
    EXPECT_EQ(r.exit_code, 1);
    // The refusal is printed as a single JSON string.
    EXPECT_EQ(json::parse(r.out), json(c.answer));
    EXPECT_EQ(fs::exists(out), c.folder_made) << c.answer;
  }
}

TEST_F(JobCommands, AJobRunsToItsEndAndIsListed) {
  const fs::path out = dir_ / "out";
  auto r = invoke({"--wait", "--events", "enqueue_jobs",
                   spec({{"pdf", nullptr}}, {dir_ / "a.pdf", dir_ / "a.pdf"}, {{"op", "merge"}, {"card", "x"}}, out)});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  // With --wait the first line holds the new ids and the remainder holds the job list.
  const auto nl = r.out.find('\n');
  const json ids = json::parse(r.out.substr(0, nl));
  const json jobs = json::parse(r.out.substr(nl + 1));
  ASSERT_EQ(ids.size(), 1u);
  ASSERT_EQ(jobs.size(), 1u);
  const json& job = jobs[0];
  EXPECT_EQ(job["id"], ids[0]);
  EXPECT_EQ(job["tool"], "pdf");
  EXPECT_EQ(job["inputs"], json({(dir_ / "a.pdf").string(), (dir_ / "a.pdf").string()}));
  EXPECT_EQ(job["options"], json({{"op", "merge"}, {"card", "x"}}));
  EXPECT_EQ(job["status"]["state"], "done") << job.dump();
  ASSERT_EQ(job["status"]["outputs"].size(), 1u);
  EXPECT_TRUE(fs::exists(job["status"]["outputs"][0].get<std::string>()));

  // The events: running first, done last.
  std::vector<json> events;
  std::istringstream err(r.err);
  for (std::string line; std::getline(err, line);)
    if (line.rfind("{\"event\"", 0) == 0) events.push_back(json::parse(line));
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events.front()["event"], "job://status");
  EXPECT_EQ(events.front()["payload"]["status"], json::parse(R"({"state": "running", "progress": 0.0})"));
  EXPECT_EQ(events.back()["payload"]["status"]["state"], "done");
}

// Paths as a shell passes them: relative to the caller's folder, with "."
// and "..". The engines run elsewhere, in views of their own, and must get
// the same files.
TEST_F(JobCommands, RelativeAndDotDotPathsAreTheCallersFiles) {
  fs::create_directories(dir_ / "work" / "sub");
  // The command runs from work, so the relative paths below resolve against it.
  const std::string from = "cd " + test::shell_quote((dir_ / "work").string()) + " && ";
  struct Case {
    std::vector<fs::path> inputs;
    json options;
    fs::path out;
  };
  // From work, "../a.pdf" and each dotted form all lead to dir_/a.pdf, and each out spelling,
  // trailing slash included, to dir_/out.
  const Case cases[] = {
      {{"../a.pdf"}, {{"op", "compress"}, {"level", "high"}}, "../out"},
      {{"./sub/../../a.pdf", "sub/.././../a.pdf"}, {{"op", "merge"}}, "sub/../../out/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options.dump());
    auto r = test::run_invoke({"--wait", "enqueue_jobs", spec("pdf", c.inputs, c.options, c.out)}, from + env());
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    const json jobs = json::parse(r.out.substr(r.out.find('\n') + 1));
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0]["status"]["state"], "done") << jobs.dump();
    // Inputs are listed as absolute paths with the dots resolved.
    EXPECT_EQ(jobs[0]["inputs"][0], (dir_ / "a.pdf").string());
    for (const auto& o : jobs[0]["status"].value("outputs", json::array()))
      EXPECT_EQ(fs::path(o.get<std::string>()).parent_path(), dir_ / "out");
  }
  // One output from each case, both in the same folder.
  EXPECT_EQ(test::list_dir(dir_ / "out").size(), 2u);  // no part file left
}

TEST_F(JobCommands, ALongNameKeepsTheOperationsSuffixAndNumber) {
  // 123 two-byte characters and ".pdf": a 250-byte name. qpdf writes each
  // page; the names give way in the input's part only, a whole character at a time.
  std::string stem;
  // 123 copies of a two-byte UTF-8 sequence give a 246-byte stem.
  for (int i = 0; i < 123; ++i) stem += "\xC3\xA9";
  const fs::path input = dir_ / (stem + ".pdf");
  test::make_pdf(input, 2);
  const std::string before = test::read_file(input);
  const fs::path out = dir_ / "out";
  std::vector<std::string> names;
  // The second run writes into the same folder, so its names collide and gain " (1)".
  for (int run = 0; run < 2; ++run) {
    auto r = invoke({"--wait", "enqueue_jobs",
                     spec("pdf", {input}, {{"op", "split"}, {"mode", {{"kind", "every"}}}}, out)});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    const json jobs = json::parse(r.out.substr(r.out.find('\n') + 1));
    ASSERT_EQ(jobs[0]["status"]["state"], "done") << jobs.dump();
    for (const auto& o : jobs[0]["status"].value("outputs", json::array())) names.push_back(fs::path(o.get<std::string>()).filename());
  }
  // 255 bytes less " (pages 1).pdf" leaves 241, so 240: whole characters only.
  const std::string kept = stem.substr(0, 240);
  EXPECT_EQ(names, (std::vector<std::string>{kept + " (pages 1).pdf", kept + " (pages 2).pdf",
                                             stem.substr(0, 236) + " (pages 1) (1).pdf",
                                             stem.substr(0, 236) + " (pages 2) (1).pdf"}));
  EXPECT_EQ(test::list_dir(out).size(), 4u);  // no part file left
  // Splitting leaves the input file byte for byte unchanged.
  EXPECT_EQ(test::read_file(input), before);
}

TEST_F(JobCommands, CancelAndListAnswers) {
  struct Case {
    std::vector<std::string> args;
    std::string answer;
  };
  // With no jobs: an empty list, null from cancel_all, and false for an unknown id in both the
  // hyphenated and the bare 32-digit UUID forms; a non-UUID id is refused with a message.
  const Case cases[] = {
      {{"list_jobs"}, "[]"},
      {{"cancel_all"}, "null"},
      {{"cancel_job", R"({"id": "0f8fad5b-d9cb-469f-a165-70867728950e"})"}, "false"},
      {{"cancel_job", R"({"id": "0F8FAD5BD9CB469FA16570867728950E"})"}, "false"},
      {{"cancel_job", R"({"id": "job-1"})"},
       R"("invalid args `id` for command `cancel_job`: invalid value: string \"job-1\", expected a UUID")"},
  };
  // Each answer is printed as one line.
  for (const auto& c : cases) EXPECT_EQ(invoke(c.args).out, c.answer + "\n") << c.args[0];
}

}  // namespace
}  // namespace velk
