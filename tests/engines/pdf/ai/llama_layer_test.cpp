// The real llama engine (build/llama/llama over node-llama-cpp) with the
// tests' tiny model: its command line and answers, then "summarize" and
// "translate" through the command surface. Each run costs a few seconds, so
// the flows' details are tested with a stand-in (ai_operations_test.cpp).
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "core/json.h"
#include "engines/pdf/qpdf_fixtures.h"
#include "engines/pdf/tiny_gguf.h"

namespace velk {
namespace {
namespace fs = std::filesystem;
using json = velk::Json;

// Builds the same argument list that llama_args gives for 2 threads, each argument quoted for the
// shell, and runs the built engine directly instead of going through the program.
std::string engine_line(const fs::path& model, const fs::path& prompt, int limit) {
  std::string line = test::shell_quote((fs::path(VELK_BUILD_DIR) / "llama" / "llama").string());
  for (const std::string& a : {std::string("-m"), model.string(), std::string("-f"), prompt.string(), std::string("-n"),
                               std::to_string(limit), std::string("-c"), std::string("8192"), std::string("-t"),
                               std::string("2"), std::string("--temp"), std::string("0.2"), std::string("--top-p"),
                               std::string("0.9"), std::string("--repeat-penalty"), std::string("1.1"),
                               std::string("-no-cnv"), std::string("--no-display-prompt"), std::string("--no-warmup")})
    line += " " + test::shell_quote(a);
  return line;
}

TEST(LlamaEngine, PrintsTheAnswerAndHowItStopped) {
  test::TempDir dir;
  test::write_tiny_gguf(dir / "answers.gguf");
  test::write_tiny_gguf(dir / "loops.gguf", test::TinyModel::Loops);
  // Text under a .gguf name, used to make the engine fail to load a model.
  test::write_file(dir / "not-a-model.gguf", "this is not a model\n");
  // This prompt text must never appear in the error output of a failing run.
  const std::string secret = "Quarterly secret figures";
  test::write_file(dir / "prompt.txt", "<|im_start|>system\nBe brief.<|im_end|>\n<|im_start|>user\n" + secret +
                                           "<|im_end|>\n<|im_start|>assistant\n");
  struct Case {
    std::string model;
    int limit;
    int exit_code;
    std::string out;
  };
  // Each case is a model file, the -n limit, the expected exit code and the exact stdout. A limit
  // of 8190 plus the prompt cannot fit a context of 8192, so the run fails before it answers.
  const std::vector<Case> cases = {
      {"answers.gguf", 400, 0, "OK [end of text]"},  // ended on its own
      {"loops.gguf", 7, 0, "OK\nOK\nO"},             // stopped at -n: nothing more
      {"not-a-model.gguf", 400, 1, ""},
      {"answers.gguf", 8190, 1, ""},  // the prompt and the answer do not fit the context
  };
  for (const auto& c : cases) {
    auto r = test::run_shell(engine_line(dir / c.model, dir / "prompt.txt", c.limit));
    EXPECT_EQ(r.exit_code, c.exit_code) << c.model << ": " << r.err;
    EXPECT_EQ(r.out, c.out) << c.model;
    // A failing run must write nothing to stdout and exactly one line to stderr, starting with
    // "error: " and holding no prompt text.
    if (c.exit_code) {
      EXPECT_EQ(r.err.rfind("error: ", 0), 0u) << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
      EXPECT_EQ(r.err.find(secret), std::string::npos) << r.err;
    }
  }
}

// Runs whole jobs through the program's command surface in a private environment whose data folder
// holds the model.
class LlamaInvoke : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tiny model, extended with zeros to the AI text model's exact size.
    fs::create_directories(dir_ / "models");
    const fs::path model = dir_ / "models" / "qwen2.5-1.5b-instruct-q4_k_m.gguf";
    test::write_tiny_gguf(model);
    // Padding with zeros to this byte count matches the model size that ai_operations_test.cpp
    // says is all the program checks.
    fs::resize_file(model, 1117320736);
  }
  // Enqueues one job and waits for it. The first stdout line is the command's answer and the
  // second is the job list as JSON. The function returns that job's status, or null JSON when the
  // list is not exactly one job.
  json job(const fs::path& input, const json& options) {
    json args = {{"tool", "pdf"}, {"inputs", {input.string()}}, {"options", options}, {"outputDir", out_.string()}};
    auto r = test::run_invoke({"--wait", "enqueue_jobs", args.dump()}, test::private_env(dir_.path()));
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    std::istringstream lines(r.out);
    std::string answer, jobs;
    std::getline(lines, answer);
    std::getline(lines, jobs);
    // With exceptions off, bad JSON parses to a discarded value, which is not an array, so the
    // function returns null instead of throwing.
    const json parsed = json::parse(jobs, nullptr, false);
    return parsed.is_array() && parsed.size() == 1 ? parsed[0]["status"] : json();
  }

  test::TempDir dir_;
  fs::path out_ = dir_ / "out";
};

TEST_F(LlamaInvoke, SummarizeAndTranslateWithTheModel) {
  test::write_file(dir_ / "notes.txt", "The meeting moved to Tuesday at ten.\n\nBring the signed forms.\n");
  auto status = job(dir_ / "notes.txt", {{"op", "summarize"}, {"length", "short"}});
  EXPECT_EQ(status["state"], "done") << status.dump();
  // The tiny model answers "OK", and the end marker is stripped before the summary is saved.
  EXPECT_EQ(test::read_file(out_ / "notes (summary).md"), "OK");

  // Each paragraph is 400 four-letter words plus 399 spaces, which is 1999 characters. The
  // expected "OK\n\nOK" shows they were translated as two chunks whose answers are joined by a
  // blank line.
  std::string two;
  for (int p = 0; p < 2; ++p) {
    if (p) two += "\n\n";
    for (int w = 0; w < 400; ++w) two += (w ? " " : "") + std::string("word");
  }
  test::write_file(dir_ / "Doc.TXT", two);
  status = job(dir_ / "Doc.TXT", {{"op", "translate"}, {"to", "Amharic"}});
  EXPECT_EQ(status["state"], "done") << status.dump();
  // The upper-case extension is still read as text, and the output name keeps the base name and
  // adds the language.
  EXPECT_EQ(status["outputs"], json::array({(out_ / "Doc (Amharic).txt").string()}));
  EXPECT_EQ(test::read_file(out_ / "Doc (Amharic).txt"), "OK\n\nOK");
  // No partial output files may be left after the job.
  EXPECT_EQ(test::part_files_in(out_), 0);
}

}  // namespace
}  // namespace velk
