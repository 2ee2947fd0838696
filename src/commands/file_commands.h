#pragma once
#include <atomic>
#include <filesystem>
#include <vector>

namespace velk {

// Set by cancel_model_download; the running model download clears it when it
// starts and stops when it sees it set.
std::atomic<bool>& model_download_cancelled();

// Files of the given paths (folders walked), sorted component by component by
// bytes, consecutive duplicates removed. A folder's hidden entries (a name led
// by a dot) and empty files are left out; files given by name are always taken.
std::vector<std::filesystem::path> expand_inputs(const std::vector<std::filesystem::path>& paths, bool recursive);

// The Documents folder joined with "Velk Tools Output" ("./Velk Tools Output"
// when no Documents folder is known). Not created here.
std::filesystem::path default_output_dir();

// The user's Documents folder from the XDG user dirs, else ~/Documents; empty if unknown.
std::filesystem::path documents_dir();

}  // namespace velk
