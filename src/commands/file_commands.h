#pragma once
#include <atomic>
#include <cstddef>
#include <filesystem>
#include <vector>

namespace velk {

// Set by cancel_model_download; the running model download clears it when it
// starts and stops when it sees it set.
std::atomic<bool>& model_download_cancelled();

// Files of the given paths (folders walked), sorted component by component by
// bytes, consecutive duplicates removed. A folder's hidden entries (a name led
// by a dot) and empty files are left out; files given by name are always taken.
// What a walk of the given folders left out, for the page to say so.
struct LeftOut {
  size_t hidden = 0;  // hidden files (and hidden folders, when folders are walked)
  size_t empty = 0;   // empty files
  std::vector<std::filesystem::path> empty_folders;  // given folders that gave no file at all
};
std::vector<std::filesystem::path> expand_inputs(const std::vector<std::filesystem::path>& paths, bool recursive,
                                                 LeftOut* left_out = nullptr);

// The Documents folder joined with "Velk Tools Output" ("./Velk Tools Output"
// when no Documents folder is known). Not created here.
std::filesystem::path default_output_dir();

// The user's Documents folder from the XDG user dirs, else ~/Documents; empty if unknown.
std::filesystem::path documents_dir();

}  // namespace velk
