#pragma once
// How a file is handed to ffmpeg and ffprobe. A file can name other files or
// addresses for ffmpeg to open in its place (an HLS playlist, a concat list,
// a DASH manifest): the program would convert what the person never chose.
// Every input runs with the file protocol alone, and a file that is a list of
// other files is refused before ffprobe reads it.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace velk {

// The input options that keep ffmpeg or ffprobe to local files: no network,
// no "concat:", "subfile:" or other protocol a file or name could ask for.
std::vector<std::string> local_file_options();

// `local_file_options()` then "-i <input>": one input of an ffmpeg command.
std::vector<std::string> file_input(const std::filesystem::path& input);

// True when ffprobe's format_name (a comma-separated list of demuxer names)
// is a demuxer that reads other files or addresses in place of this one.
bool lists_other_files(std::string_view format_name);

// Whether the file's first bytes are such a list: an M3U playlist, an
// ffconcat script, a DASH manifest or an IMF composition. A file that cannot
// be read is left for ffprobe to explain.
bool starts_as_file_list(const std::filesystem::path& input);

// "<name> is not a video: it is a playlist of other files".
AppError file_list_error(const std::filesystem::path& input);

}  // namespace velk
