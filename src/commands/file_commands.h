#pragma once
#include <atomic>
#include <filesystem>
#include <vector>

namespace velk {

// Set by cancel_model_download; the running model download clears it when it
// starts and stops when it sees it set.
std::atomic<bool>& model_download_cancelled();

// What a drop of files and folders gives.
struct ExpandedInputs {
  // The files given, and those found in the given folders.
  std::vector<std::filesystem::path> files;
  // What the folders held but no tool should take: hidden files and folders
  // (a name led by a dot) and empty files. Files given by name are always taken.
  std::vector<std::filesystem::path> skipped;
};

// The files of the given paths (folders walked), each list sorted component
// by component by bytes, consecutive duplicates removed.
ExpandedInputs expand_inputs(const std::vector<std::filesystem::path>& paths, bool recursive);

// The Documents folder joined with "Velk Tools Output" ("./Velk Tools Output"
// when no Documents folder is known). Not created here.
std::filesystem::path default_output_dir();

// The user's Documents folder from the XDG user dirs, else ~/Documents; empty if unknown.
std::filesystem::path documents_dir();

}  // namespace velk
