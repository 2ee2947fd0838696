#pragma once
// Installing an update package (a gzip tar of the program folder) into
// "<app root>/<version>/" and switching "<app root>/current" to it.
#include <filesystem>
#include <string>

#include "core/result.h"

namespace velk {

// Unpacks into `dest`, which must not exist. Every entry is checked before
// anything is written: absolute names, "..", links leaving the folder,
// devices, FIFOs and sockets refuse the whole package and leave no `dest`.
Status unpack_package(const std::filesystem::path& archive, const std::filesystem::path& dest);

// Unpacks into "<root>/<version>", points "<root>/current" at it atomically
// (a new link renamed over the old one) and removes every version but the
// new one and the one "current" pointed at before.
Status install_package(const std::filesystem::path& archive, const std::filesystem::path& root,
                       const std::string& version);

// "<local data>/app", where installed versions live.
std::filesystem::path installed_app_root();

// Replaces this process with "<root>/current/velk-pdf-toolkit" (same
// arguments). Answers only when that fails.
AppError exec_installed_program(const std::filesystem::path& root, char* const argv[]);

// True when the running program is the one "<root>/current" points at.
bool runs_from_installed_copy(const std::filesystem::path& root, const std::filesystem::path& program_dir);

}  // namespace velk
