#pragma once
// Typst, run as the sidecar "typst": the command lines of plain and PDF/A
// compiles, string literals for the sources the program writes, and one run.
#include <chrono>
#include <filesystem>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "sandbox/engine_memory_watch.h"

namespace velk {

inline constexpr std::chrono::seconds kTypstTimeLimit{600};

// A Typst string literal: backslashes and quotes escaped, each CR and LF a space.
std::string typst_escape_lines(std::string_view text);
// A Typst string literal keeping line breaks: backslashes and quotes escaped,
// each LF written as \n, each CR left out.
std::string typst_escape(std::string_view text);

// "compile", "--root", root, input, output.
std::vector<std::string> typst_compile_args(const std::filesystem::path& input, const std::filesystem::path& output,
                                            const std::filesystem::path& root);
// The same with "--pdf-standard", "a-2b" right after "compile".
std::vector<std::string> typst_pdfa_args(const std::filesystem::path& input, const std::filesystem::path& output,
                                         const std::filesystem::path& root);

// Runs typst with `args` in `work_dir` for at most 600 seconds; its errors
// name "Typst". A stop request kills it and gives Cancelled.
Status run_typst(std::vector<std::string> args, const std::filesystem::path& work_dir, std::stop_token stop);

// As run_typst, for one of several runs side by side within the memory they
// share; `crowded_out` as run_sidecar_beside says.
Status run_typst_beside(std::vector<std::string> args, const std::filesystem::path& work_dir, std::stop_token stop,
                        const SharedEngineMemory& shared, bool& crowded_out);

}  // namespace velk
