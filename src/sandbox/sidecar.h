#pragma once
// Running the engines of the engine table (sandbox/engine_table.h); finding
// them and their data is sandbox/sidecar_dirs.h.
#include <chrono>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/result.h"
#include "sandbox/child_process.h"
#include "sandbox/engine_table.h"
#include "sandbox/sidecar_dirs.h"

namespace velk {


// A start of `engine`, found where its table row says.
Result<ProcessCommand> sidecar_command(Engine engine, std::vector<std::string> args);

// Runs an engine to its end, reading and writing what `files` names; stdout
// on exit code 0, else "<name> failed: ...". A stop request kills the child
// and gives Cancelled. `answer_limit` is the most stdout its caller takes
// (RunLimits::max_out_bytes; 0: none is kept).
Result<std::string> run_sidecar(Engine engine, std::vector<std::string> args, const Confinement& files,
                                size_t answer_limit, std::stop_token stop = {});

// As run_sidecar, for an answer of any length read line by line as it comes
// (a packet list); none of it is kept.
Status run_sidecar_lines(Engine engine, std::vector<std::string> args, const Confinement& files,
                         std::function<void(std::string_view)> on_line, std::stop_token stop = {});

// As run_sidecar, for a prepared command, named `display` in messages, killed
// after `limit` with "<display> took longer than N minutes and was stopped".
// Its stdout is kept only when the caller says how much it takes.
Result<std::string> run_sidecar_with_timeout(const ProcessCommand& cmd, const std::string& display,
                                             std::chrono::seconds limit, std::stop_token stop = {},
                                             size_t answer_limit = 0);

// As run_sidecar_with_timeout, giving the whole output of a run that
// ended with exit code 0.
Result<ProcessOutput> run_sidecar_output(const ProcessCommand& cmd, const std::string& display,
                                         std::chrono::seconds limit, std::stop_token stop = {},
                                         size_t answer_limit = 0);

// As run_sidecar_with_timeout, for one of the engines a job runs side by
// side within the memory they share (ProcessCommand::shared_memory):
// `crowded_out` tells whether the run was stopped for what it held beside
// the others, so that alone it may fit.
Status run_sidecar_beside(const ProcessCommand& cmd, const std::string& display, std::chrono::seconds limit,
                          std::stop_token stop, bool& crowded_out);

// Reads a stream to its end (lossy UTF-8) and gives its last n lines, each
// cut at kLongestLine.
std::vector<std::string> read_output_lines(int fd, size_t n);

// Collected output split into lines (lossy UTF-8, split at LF).
std::vector<std::string> output_lines(std::string_view bytes);

// "<display> failed" or "<display> failed: a | b | c | d" from the last four
// non-blank lines.
std::string sidecar_failure_message(const std::string& display, const std::vector<std::string>& lines);

// "Pandoc failed: it wrote no result": a run that ended well and left the
// file made for its result as it was, empty.
AppError no_result_error(const std::string& display);

}  // namespace velk
