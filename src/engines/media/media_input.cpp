/*
 * Builds ffmpeg input arguments that allow only the file protocol, and spots inputs that are lists
 * of other files. `starts_as_file_list` checks a file's first bytes before ffprobe runs;
 * `lists_other_files` checks the demuxer names ffprobe reports afterwards. Either check leads to
 * `file_list_error`.
 */
#include "engines/media/media_input.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "core/file_utils.h"

namespace velk {
namespace fs = std::filesystem;

namespace {

// Only this many leading bytes are read to recognise a list.
constexpr size_t kHeadBytes = 4096;

// The demuxers of ffmpeg that open other files or addresses named inside the
// one given: playlists and manifests, concat scripts, session descriptions.
constexpr std::array<std::string_view, 9> kListDemuxers = {
    "hls", "applehttp", "concat", "dash", "imf", "sdp", "rtsp", "rtp", "webm_dash_manifest"};

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

}  // namespace

std::vector<std::string> local_file_options() { return {"-protocol_whitelist", "file"}; }

std::vector<std::string> file_input(const fs::path& input) {
  auto a = local_file_options();
  a.insert(a.end(), {"-i", input.string()});
  return a;
}

bool lists_other_files(std::string_view format_name) {
  size_t start = 0;
  // Using `<=` lets a trailing empty name be checked too. For example, "mov,mp4,m4a" is split into
  // three names, and "hls" alone matches.
  while (start <= format_name.size()) {
    size_t end = format_name.find(',', start);
    if (end == std::string_view::npos) end = format_name.size();
    const std::string_view name = format_name.substr(start, end - start);
    if (std::find(kListDemuxers.begin(), kListDemuxers.end(), name) != kListDemuxers.end()) return true;
    start = end + 1;
  }
  return false;
}

bool starts_as_file_list(const fs::path& input) {
  const auto read = read_file_head(input, kHeadBytes);
  if (!read) return false;
  std::string_view head = *read;
  // A UTF-8 byte order mark is skipped so the list's first text is seen.
  if (head.starts_with("\xEF\xBB\xBF")) head.remove_prefix(3);
  // Lowercased so that "#EXTM3U" or "<MPD" match in any case.
  const std::string text = lower_ascii(head.substr(0, kHeadBytes));
  const size_t first = text.find_first_not_of(" \t\r\n");
  // An empty or whitespace-only head is not a list.
  if (first == std::string::npos) return false;
  const std::string_view from = std::string_view(text).substr(first);
  if (from.starts_with("#extm3u") || from.starts_with("ffconcat version")) return true;
  // The XML manifests ffmpeg finds by their root element.
  return from.starts_with("<") &&
         (from.find("<mpd") != std::string_view::npos || from.find("compositionplaylist") != std::string_view::npos);
}

AppError file_list_error(const fs::path& input) {
  return AppError::unsupported_file(
      fmt::format("{} is not a video: it is a playlist of other files", path_display(input.filename())));
}

}  // namespace velk
