// enqueue_jobs: the order of its checks, what each refusal leaves behind,
// and how inputs become jobs.
#include "app/submission.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "app/prefs.h"
#include "app/tool_engines.h"
#include "core/json.h"
#include "engines/pdf/qpdf_fixtures.h"
#include "jobs/job_events.h"
#include "jobs/job_queue.h"
#include "models/models.h"
#include "support/test_support.h"

namespace velk {
namespace {
namespace fs = std::filesystem;
using json = velk::Json;

// Fixture: each test gets a temporary folder holding three one-page PDFs under "in", a queue with
// two permits, and an event log fed by the queue. TearDown cancels and drains every job, so no job
// outlives the folder.
class Submission : public ::testing::Test {
 protected:
  // VELK_BIN_DIR points engines at the build tree. VELK_MODELS_DIR names a "models" folder that
  // nothing creates here, so every model check fails unless a test makes the folder itself.
  void SetUp() override {
    ::setenv("VELK_BIN_DIR", VELK_BUILD_DIR, 1);
    ::setenv("VELK_MODELS_DIR", (dir_ / "models").c_str(), 1);
    fs::create_directories(dir_ / "in");
    for (const char* name : {"a.pdf", "b.pdf", "c.pdf"})
      test::make_pdf(dir_ / "in" / name, 1);
    // The queue reports job events to log_, which wait_final later watches for each job id.
    queue_ = JobQueue::create(log_.sink());
    // The test that must hold jobs back lowers this to one.
    queue_->set_permits(2);
  }
  void TearDown() override {
    // Jobs write into the folder: let them end before it goes.
    queue_->cancel_all();
    // Each job must reach a final event. An EXPECT failure marks the test failed, but teardown
    // still runs to shutdown.
    for (const auto& info : queue_->list_jobs()) EXPECT_TRUE(log_.wait_final(info.id));
    // A cancelled job's engine may still be starting: its thread ends first.
    queue_->shutdown();
    ::unsetenv("VELK_MODELS_DIR");
  }
  fs::path in(const char* name) const { return dir_ / "in" / name; }
  // Looks up the tool's engine by name and forwards to enqueue_jobs with the fixture's queue and
  // prefs. An unknown tool name returns an error before enqueue_jobs is reached.
  Result<std::vector<std::string>> submit(const char* tool, std::vector<fs::path> inputs, const json& options,
                                          const fs::path& out) {
    const ToolEngine* engine = find_tool_engine(tool);
    if (!engine) return AppError::message(std::string("no tool ") + tool);
    return enqueue_jobs(*queue_, &prefs_, *engine, inputs, options, out);
  }

  // Members are destroyed in reverse order, so queue_ goes before prefs_, log_ and dir_.
  test::TempDir dir_;
  test::EventLog log_;
  Prefs prefs_;
  std::shared_ptr<JobQueue> queue_;
};

// Each case trips a different check, and the expected message shows which check came first.
// folder_made is false where a path check refused before the output folder existed, and true where
// an option check refused after making it.
TEST_F(Submission, RefusalsComeInOrderAndCreateNoJob) {
  const json merge = {{"op", "merge"}};
  struct Case {
    const char* tool;
    std::vector<fs::path> inputs;
    json options;
    std::string error;
    bool folder_made;
  };
  // Two levels deep, so a true is_directory also shows that missing parents were created.
  const fs::path out = dir_ / "out" / "nested";
  // The first case has two missing files but expects only the first to be named, so checking stops
  // at the first bad input. The screenshot case with a missing file shows the file check runs
  // before the tool's own refusal.
  const Case cases[] = {
      {"pdf", {in("a.pdf"), dir_ / "missing1.pdf", dir_ / "missing2.pdf"}, merge,
       "File not found: " + (dir_ / "missing1.pdf").string(), false},
      {"screenshot", {dir_ / "missing1.pdf"}, json::object(), "File not found: " + (dir_ / "missing1.pdf").string(), false},
      {"pdf", {dir_ / "in"}, merge, "Not a file: " + (dir_ / "in").string(), false},
      {"screenshot", {in("a.pdf")}, json::object(), "Invalid options: screenshots are taken with the capture commands", true},
      {"pdf", {in("a.pdf")}, {{"op", "Merge"}},
       "Invalid options: unknown variant `Merge`, expected one of `merge`, `split`, `compress`, `pages`, `toImages`, "
       "`fromImages`, `protect`, `unlock`, `fill`, `stamp`, `toOffice`, `redact`, `repair`, `crop`, `toSheet`, "
       "`summarize`, `translate`, `toPdfa`, `toSlides`, `compare`, `scan`, `ocr`",
       true},
      // Options are checked even when there is nothing to do.
      {"pdf", {}, {{"op", "compress"}}, "Invalid options: missing field `level`", true},
      {"pdf", {in("a.pdf")}, {{"op", "summarize"}}, "Invalid options: download the AI text model first (it is needed once)", true},
      {"image", {in("a.pdf")}, {{"format", "png"}, {"upscale", 2}, {"blurFaces", true}},
       "Invalid options: download the face model first (it is needed once)", true},
      {"docs", {in("a.pdf")}, json::object(), "Invalid options: missing field `format`", true},
      {"docs", {in("a.pdf")}, {{"format", "docx"}, {"libreofficePath", ""}},
       "Invalid options: the LibreOffice path must point to soffice", true},
      {"video", {in("a.pdf")}, json::object(), "Invalid options: missing field `format`", true},
      {"video", {in("a.pdf")},
       {{"format", "mp4"},
        {"autoSubtitles", {{"model", "better"}, {"mode", "file"}, {"language", "auto"}, {"translate", false}}}},
       "Invalid options: download the speech model first (it is needed once)", true},
      {"compress", {in("a.pdf")}, {{"mode", {{"kind", "size"}}}},
       "Invalid options: unknown variant `size`, expected `target` or `quality`", true},
  };
  // Removing "out" each round keeps one case's folder from counting in the next case's folder_made
  // check.
  for (const auto& c : cases) {
    fs::remove_all(dir_ / "out");
    auto r = submit(c.tool, c.inputs, c.options, out);
    ASSERT_FALSE(r) << c.error;
    EXPECT_EQ(r.error().text(), c.error);
    EXPECT_EQ(fs::is_directory(out), c.folder_made) << c.error;
  }
  // No refusal left a job in the queue.
  EXPECT_EQ(queue_->job_count(), 0u);

  // A regular file where the output folder should be is refused as "Not a folder". The target is
  // not under "out", so it stays outside the table.
  test::write_file(dir_ / "file", "x");
  auto r = submit("pdf", {in("a.pdf")}, merge, dir_ / "file");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "Not a folder: " + (dir_ / "file").string());
}

// Merge turns three inputs into one job. Split with kind "every" gives one job per input. An empty
// input list succeeds with no ids.
TEST_F(Submission, InputsBecomeOneJobEachOrOneForAll) {
  // Listed out of name order, so matching records show the inputs kept as sent rather than sorted.
  const std::vector<fs::path> three = {in("c.pdf"), in("a.pdf"), in("b.pdf")};
  const fs::path out = dir_ / "out";

  auto merged = submit("pdf", three, {{"op", "merge"}, {"card", "x"}}, out);
  ASSERT_TRUE(merged) << merged.error().text();
  ASSERT_EQ(merged->size(), 1u);

  auto split = submit("pdf", three, {{"op", "split"}, {"mode", {{"kind", "every"}}}}, out);
  ASSERT_TRUE(split) << split.error().text();
  ASSERT_EQ(split->size(), 3u);

  auto none = submit("pdf", {}, {{"op", "merge"}}, out);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());

  std::map<std::string, JobInfo> jobs;
  for (auto& info : queue_->list_jobs()) jobs[info.id] = info;
  // Four jobs: one merge plus three split. The empty submit added none.
  ASSERT_EQ(jobs.size(), 4u);
  EXPECT_EQ(jobs[merged->at(0)].inputs, three);
  // The record keeps the options as sent, unknown keys included.
  EXPECT_EQ(jobs[merged->at(0)].options, json({{"op", "merge"}, {"card", "x"}}));
  // Split ids line up with the inputs by index: id i holds only three[i].
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(jobs[split->at(i)].inputs, std::vector<fs::path>{three[i]});
  for (const auto& [id, info] : jobs) ASSERT_TRUE(log_.wait_final(id));
  // Every job ended Done, so the engines also accepted these inputs and options.
  for (auto& info : queue_->list_jobs()) EXPECT_EQ(info.status.state, JobStatus::State::Done) << info.status.error;
}

TEST_F(Submission, RecordsHidePasswordsButEnginesGetThem) {
  const fs::path out = dir_ / "out";
  auto r = submit("pdf", {in("a.pdf")}, {{"op", "protect"}, {"password", "s3cret"}}, out);
  ASSERT_TRUE(r) << r.error().text();
  ASSERT_TRUE(log_.wait_final(r->at(0)));
  const auto jobs = queue_->list_jobs();
  ASSERT_EQ(jobs.size(), 1u);
  ASSERT_EQ(jobs[0].status.state, JobStatus::State::Done) << jobs[0].status.error;
  const json record = jobs[0].to_json();
  // The record shows the password as eight asterisks.
  EXPECT_EQ(record["options"], json::parse(R"({"op": "protect", "password": "********"})"));
  // The secret appears nowhere in the dumped record, not only under "options".
  EXPECT_EQ(record.dump().find("s3cret"), std::string::npos);
  // The engine had the real password: qpdf answers 3 when the given one opens
  // an encrypted file.
  const std::string locked = test::shell_quote(jobs[0].status.outputs.at(0).string());
  EXPECT_EQ(test::run_shell("qpdf --requires-password --password=s3cret " + locked).exit_code, 3);
  // An exit of 0 means a password is still required, so the masked text is not what the file was
  // locked with.
  EXPECT_EQ(test::run_shell("qpdf --requires-password '--password=********' " + locked).exit_code, 0);
}

// Relative paths name files in the folder the request came from, even when
// the job runs after that folder changed; a name starting with "-" stays a
// file name for qpdf.
TEST_F(Submission, RelativePathsNameTheRequestsFolder) {
  // A name beginning with "-" that a command line could read as an option.
  fs::copy_file(in("a.pdf"), in("-o.pdf"));
  const fs::path before = fs::current_path();
  // The relative input and "out" are given while the working folder is "in". It is restored before
  // the job is awaited, so a correct result shows the paths were resolved at submission.
  fs::current_path(dir_ / "in");
  auto r = submit("pdf", {"-o.pdf"}, {{"op", "repair"}}, "out");
  fs::current_path(before);
  ASSERT_TRUE(r) << r.error().text();
  ASSERT_TRUE(log_.wait_final(r->at(0)));
  const auto jobs = queue_->list_jobs();
  ASSERT_EQ(jobs.size(), 1u);
  ASSERT_EQ(jobs[0].status.state, JobStatus::State::Done) << jobs[0].status.error;
  // The record holds the absolute path.
  EXPECT_EQ(jobs[0].inputs, std::vector<fs::path>{in("-o.pdf")});
  EXPECT_EQ(jobs[0].output_dir, dir_ / "in" / "out");
  ASSERT_EQ(jobs[0].status.outputs.size(), 1u);
  EXPECT_EQ(jobs[0].status.outputs[0].parent_path(), dir_ / "in" / "out");
  EXPECT_TRUE(fs::is_regular_file(jobs[0].status.outputs[0]));
}

// An input deleted or replaced by a folder while its job waits is named so
// when the job starts, not in its engine's words. A stand-in pandoc holds the
// one permit until the inputs have changed.
TEST_F(Submission, AnInputThatGoesWhileItsJobWaitsIsNamedMissing) {
  // One permit: the docs job holds it, and both pdf jobs wait behind it.
  queue_->set_permits(1);
  const fs::path bin = dir_ / "bin", go = dir_ / "go";
  // The script polls for the "go" file and then exits 1, so the docs job fails too. Only the hold
  // on the permit matters here.
  test::write_file(bin / "pandoc", "#!/bin/sh\nwhile [ ! -e " + test::shell_quote(go.string()) +
                                       " ]; do sleep 0.05; done\nexit 1\n");
  fs::permissions(bin / "pandoc", fs::perms::owner_all);
  ::setenv("VELK_BIN_DIR", bin.c_str(), 1);
  // Stand-ins record how they were called beside themselves.
  ::setenv("VELK_ENGINE_WRITABLE", std::filesystem::path(bin.c_str()).parent_path().c_str(), 1);
  test::write_file(dir_ / "notes.md", "# Notes\n");
  auto first = submit("docs", {dir_ / "notes.md"}, {{"format", "docx"}}, dir_ / "out");
  auto rest = submit("pdf", {in("a.pdf"), in("b.pdf")}, {{"op", "repair"}}, dir_ / "out");
  ASSERT_TRUE(first && rest);
  // While the pdf jobs wait, a.pdf disappears and b.pdf becomes a folder.
  fs::remove(in("a.pdf"));
  fs::remove(in("b.pdf"));
  fs::create_directory(in("b.pdf"));
  // Releases the held permit.
  test::write_file(go, "");
  for (const auto& id : {first->at(0), rest->at(0), rest->at(1)}) ASSERT_TRUE(log_.wait_final(id));
  ::setenv("VELK_BIN_DIR", VELK_BUILD_DIR, 1);
  std::map<std::string, JobInfo> jobs;
  for (auto& info : queue_->list_jobs()) jobs[info.id] = info;
  // These are the same wordings submission uses for its own refusals.
  EXPECT_EQ(jobs[rest->at(0)].status.error, "File not found: " + in("a.pdf").string());
  EXPECT_EQ(jobs[rest->at(1)].status.error, "Not a file: " + in("b.pdf").string());
  // Nothing was written: the docs job failed and neither pdf job started its engine.
  EXPECT_EQ(test::list_dir(dir_ / "out"), std::vector<std::string>{});
}

// Installs the Assistant model by file size alone, then submits a translate job, which needs it.
TEST_F(Submission, AnInstalledModelLetsTheJobIn) {
  fs::create_directories(dir_ / "models");
  const fs::path model = dir_ / "models" / "qwen2.5-1.5b-instruct-q4_k_m.gguf";
  // Installed means exactly the table's size; a sparse file costs nothing.
  for (uintmax_t size : {1117320735ull, 1117320737ull}) {
    test::write_file(model, "");
    fs::resize_file(model, size);
    EXPECT_FALSE(model_path(ModelId::Assistant)) << size;
  }
  fs::resize_file(model, 1117320736ull);
  // At exactly 1117320736 bytes the path is returned and require_model passes.
  EXPECT_EQ(model_path(ModelId::Assistant), model);
  EXPECT_TRUE(require_model(ModelId::Assistant));
  // Translate needs the same AI text model that refused summarize in the first test; with it
  // installed, the job is queued.
  auto r = submit("pdf", {in("a.pdf")}, {{"op", "translate"}, {"to", "Amharic"}}, dir_ / "out");
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->size(), 1u);
}

// Every missing model yields the same message with its own label; both speech ids share one label.
TEST(Models, LabelsAndMissingModels) {
  test::TempDir dir;
  ::setenv("VELK_MODELS_DIR", (dir / "absent").c_str(), 1);
  const std::pair<ModelId, const char*> labels[] = {
      {ModelId::SpeechStandard, "speech model"}, {ModelId::SpeechBetter, "speech model"},
      {ModelId::Background, "background model"}, {ModelId::Faces, "face model"},
      {ModelId::Upscale, "upscaling model"},     {ModelId::Assistant, "AI text model"}};
  for (auto [id, label] : labels) {
    EXPECT_FALSE(model_path(id));
    auto r = require_model(id);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), std::string("Invalid options: download the ") + label + " first (it is needed once)");
  }
  // models_dir returns the configured path even though the folder does not exist.
  EXPECT_EQ(models_dir().value(), dir / "absent");
  ::unsetenv("VELK_MODELS_DIR");
}

}  // namespace
}  // namespace velk
