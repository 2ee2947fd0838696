#pragma once
// Password protection through libqpdf: the qpdf program's encryption
// options cannot take every password safely, the library takes it as a
// plain string.
#include <filesystem>
#include <functional>
#include <string>

#include "core/result.h"

namespace velk {

// Writes `input` to `output` encrypted with AES-256 (R6); the password is
// both the user and the owner password. Errors are mapped like run_qpdf's.
Status qpdf_encrypt_file(const std::filesystem::path& input, const std::string& password,
                         const std::filesystem::path& output);

// The same in a helper process. The password travels in an owner-only file
// of a private work folder, never on a command line other users can read.
Status encrypt_task(const std::filesystem::path& input, const std::string& password,
                    const std::filesystem::path& output, const std::function<bool()>& cancelled);

}  // namespace velk
