#pragma once
// Running one prompt through the "llama" engine with the AI text model.
#include <filesystem>
#include <stop_token>
#include <string>
#include <vector>

#include "core/result.h"
#include "engines/pdf/ai/ai_prompts.h"

namespace velk {

// The engine's thread count: the logical processors the system reports,
// clamped to 2..8; 4 when it reports none.
unsigned llama_thread_count(unsigned logical_processors);

// The engine's command line for one prompt file and answer limit.
std::vector<std::string> llama_args(const std::filesystem::path& model, const std::filesystem::path& prompt_file,
                                    unsigned answer_limit, unsigned threads);

// Writes the prompt to "prompt.txt" in `work_dir` (mode 0600; the folder is
// the caller's private work folder), runs the engine for at most 15 minutes
// and gives its cleaned answer. Failures name "The AI engine"; a stop request
// kills the engine and gives Cancelled.
Result<LlamaAnswer> run_llama(const std::filesystem::path& model, const std::string& prompt, unsigned answer_limit,
                              const std::filesystem::path& work_dir, std::stop_token stop);

}  // namespace velk
