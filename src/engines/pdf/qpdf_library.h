#pragma once
// The steps done through libqpdf in this process, where the qpdf program in
// use lacks the command-line options: password protection and JPEG
// recompression at a chosen quality.
#include <filesystem>
#include <string>

#include "core/result.h"

namespace velk {

// Writes `input` to `output` encrypted with AES-256 (R6); the password is
// both the user and the owner password. Errors are mapped like run_qpdf's.
Status qpdf_encrypt_file(const std::filesystem::path& input, const std::string& password,
                         const std::filesystem::path& output);

// Writes `input` to `output` with each large 8-bit grey or RGB picture
// re-encoded as JPEG at `quality` when that makes it smaller.
Status qpdf_recompress_images(const std::filesystem::path& input, int quality, const std::filesystem::path& output);

}  // namespace velk
