#pragma once
// Finding and running the engines installed beside the program (qpdf,
// ffmpeg, tesseract, ...) and the data beside them (PDFium, tessdata).
#include <chrono>
#include <filesystem>
#include <stop_token>
#include <string>
#include <vector>

#include "core/child_process.h"
#include "core/result.h"

namespace velk {

// VELK_BIN_DIR (when set and not empty), the resource folder, the program's folder.
std::vector<std::filesystem::path> sidecar_search_dirs();

// The first of "{name}-x86_64-unknown-linux-gnu", "{name}", "{name}/{name}"
// that is a regular file, folder by folder.
Result<std::filesystem::path> locate_sidecar(const std::string& name);

// "<search dir>/<folder>/<relative>" for the first search folder where it is a file.
Result<std::filesystem::path> find_sidecar_data(const std::string& folder, const std::filesystem::path& relative);

// The missing-engine sentence for a program or data folder.
std::string missing_engine_message(const std::string& name);

Result<ProcessCommand> sidecar_command(const std::string& name, std::vector<std::string> args);

// Runs a sidecar to its end; stdout on exit code 0, else "<name> failed: ...".
// A stop request kills the child and gives Cancelled.
Result<std::string> run_sidecar(const std::string& name, std::vector<std::string> args, std::stop_token stop = {});
// The same, reading and writing what `files` names.
Result<std::string> run_sidecar(const std::string& name, std::vector<std::string> args, const Confinement& files,
                                std::stop_token stop = {});

// As run_sidecar, for a prepared command, named `display` in messages, killed
// after `limit` with "<display> took longer than N minutes and was stopped".
Result<std::string> run_sidecar_with_timeout(const ProcessCommand& cmd, const std::string& display,
                                             std::chrono::seconds limit, std::stop_token stop = {});

// As run_sidecar_with_timeout, giving the whole output of a run that
// ended with exit code 0.
Result<ProcessOutput> run_sidecar_output(const ProcessCommand& cmd, const std::string& display,
                                         std::chrono::seconds limit, std::stop_token stop = {});

// Reads a stream to its end (lossy UTF-8) and gives its last n lines.
std::vector<std::string> read_output_lines(int fd, size_t n);

// Collected output split into lines (lossy UTF-8, split at LF).
std::vector<std::string> output_lines(std::string_view bytes);

// "<display> failed" or "<display> failed: a | b | c | d" from the last four
// non-blank lines.
std::string sidecar_failure_message(const std::string& display, const std::vector<std::string>& lines);

}  // namespace velk
