#include "engines/pdf/ai/llama_runner.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "core/file_utils.h"
#include "sandbox/engine_limits.h"
#include "sandbox/sidecar.h"

namespace velk {

namespace {
constexpr std::chrono::seconds kLlamaLimit{900};
constexpr const char* kDisplayName = "The AI engine";
// The most bytes one token of a model's vocabulary spells.
constexpr size_t kLongestToken = 512;
}  // namespace

unsigned llama_thread_count(unsigned logical_processors) {
  if (logical_processors == 0) return 4;
  return std::clamp(logical_processors, 2u, 8u);
}

std::vector<std::string> llama_args(const std::filesystem::path& model, const std::filesystem::path& prompt_file,
                                    unsigned answer_limit, unsigned threads) {
  return {"-m",     model.string(),          "-f",    prompt_file.string(), "-n",      std::to_string(answer_limit),
          "-c",     "8192",                  "-t",    std::to_string(threads), "--temp", "0.2",
          "--top-p", "0.9",                  "--repeat-penalty", "1.1",     "-no-cnv", "--no-display-prompt",
          "--no-warmup"};
}

Result<LlamaAnswer> run_llama(const std::filesystem::path& model, const std::string& prompt, unsigned answer_limit,
                              const std::filesystem::path& work_dir, std::stop_token stop) {
  // The prompt holds the document's text: readable by the user alone.
  const auto prompt_file = work_dir / "prompt.txt";
  VELK_TRY(write_whole_file(prompt_file, prompt, 0600));
  VELK_TRY_ASSIGN(cmd, sidecar_command(Engine::Llama, llama_args(model, prompt_file, answer_limit,
                                                           llama_thread_count(std::thread::hardware_concurrency()))));
  cmd.confine.read(model).read(prompt_file);
  // It prints the answer alone, at most `answer_limit` tokens, none of
  // which spells more than a few hundred bytes.
  const size_t most = kShortAnswer + size_t(answer_limit) * kLongestToken;
  VELK_TRY_ASSIGN(out, run_sidecar_with_timeout(cmd, kDisplayName, kLlamaLimit, stop, most));
  return clean_llama_output(out);
}

}  // namespace velk
