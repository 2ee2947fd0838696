#pragma once
// The end of a recording: the concat list and the join of the segments with
// the sound files, the GIF of a capture-started recording, the names of the
// results, and the rescue of the parts when the finish fails.
#include <chrono>
#include <filesystem>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/result.h"
#include "core/work_dir.h"

namespace velk {

// One line of the concat list: file '<path>' with "/" for "\" and ' escaped.
std::string concat_list_path(const std::filesystem::path& path);

std::vector<std::string> join_segments_command(const std::filesystem::path& list_path,
                                               const std::vector<std::filesystem::path>& sound_files,
                                               const std::filesystem::path& output_path);

std::vector<std::string> gif_args(const std::filesystem::path& mp4, const std::filesystem::path& output);

// A GIF's width and height from its header; 0 x 0 when it cannot be read.
std::pair<uint32_t, uint32_t> gif_size(const std::filesystem::path& gif);

// "Recording 2025-03-07 14-05-09" for the local time of `at`.
std::string recording_stem(std::chrono::system_clock::time_point at);

// Moves the files of a failed recording's work folder into a new folder
// "<stem> (recorded parts)" (first free name) of the output folder, copying
// across file systems. On success the work folder is empty and removed with
// `work`; on failure `work` is let go and stays where it is. Either way the
// answer is the folder that holds the parts.
std::filesystem::path keep_recorded_parts(WorkDir& work, const std::filesystem::path& output_dir,
                                          const std::string& stem);

}  // namespace velk
