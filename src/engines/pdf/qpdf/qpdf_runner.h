#pragma once
// Running qpdf as a child process: the command lines of the structural
// operations, error mapping and the argument file.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/output_name.h"
#include "sandbox/confinement.h"
#include "core/result.h"
#include "engines/pdf/options/pdf_options.h"

namespace velk {

using ArgList = std::vector<std::string>;

// "--warning-exit-0" "--no-warn": warnings alone never fail a run.
ArgList qpdf_quiet_args();

ArgList qpdf_merge_args(const std::vector<std::filesystem::path>& inputs, const std::filesystem::path& output);
// JPEG quality of each compression level: 80, 65, 45.
int jpeg_quality(PdfCompressLevel level);
// The compression left to qpdf once the pictures are recompressed.
ArgList qpdf_compress_args(const std::filesystem::path& input, const std::filesystem::path& output);
ArgList qpdf_repair_args(const std::filesystem::path& input, const std::filesystem::path& output);
// Argument-file texts: one argument per line, a final line feed.
std::string qpdf_decrypt_args(const std::filesystem::path& input, const std::string& password,
                              const std::filesystem::path& output);

// A failure of qpdf as the user sees it: a file qpdf cannot open for its
// password and "this file is not a valid PDF" become UnsupportedFile,
// anything else stays as it is.
AppError map_qpdf_error(AppError e);

// qpdf's refusal of `file` as the person reads it: what map_qpdf_error
// makes of `detail` where it knows it, else a sentence of ours naming the
// file by its name (never its path, nor qpdf's own words).
AppError qpdf_refusal(const std::string& detail, const std::filesystem::path& file);

// Runs qpdf (600 s limit); its standard output, or the mapped error.
// qpdf reads and writes only what `files` names.
Result<std::string> run_qpdf(const ArgList& args, const Confinement& files, std::stop_token stop = {});


// Writes into a hidden temporary output named after `name` in `dir`, runs
// qpdf with the arguments built for it, and publishes it as "<name>.pdf".
Result<std::filesystem::path> qpdf_to_output(const std::filesystem::path& dir, const OutputStem& name,
                                             const Confinement& reads,
                                             const std::function<ArgList(const std::filesystem::path&)>& build,
                                             std::stop_token stop = {});

// Runs qpdf with "@<file>" naming a private argument file holding `text`;
// the file and its folder are gone when this returns.
Status qpdf_with_arg_file(const std::string& text, const Confinement& files, std::stop_token stop = {});

// The argument file holds one argument per line: a path with a line break
// would add arguments of its own, so such paths are refused.
Status check_arg_file_path(const std::filesystem::path& p);

}  // namespace velk
