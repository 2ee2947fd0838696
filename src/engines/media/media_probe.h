#pragma once
// What a video or audio file holds, as ffprobe reports it.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace velk {

struct VideoInfo {
  std::string codec = "?";
  uint32_t width = 0;
  uint32_t height = 0;
  std::optional<double> fps;          // the average rate, else the nominal one
  std::optional<double> nominal_fps;  // the stream's base rate (r_frame_rate)
};

struct AudioInfo {
  std::string codec = "?";
  uint32_t channels = 0;
  uint32_t sample_rate = 0;
};

struct MediaInfo {
  std::optional<double> duration;  // only when above 0
  std::optional<uint64_t> size;
  std::string container = "?";
  std::optional<VideoInfo> video;  // the first stream that is not a cover picture
  std::optional<AudioInfo> audio;
  // The lengths of those two streams, where the container records them.
  std::optional<double> video_duration;
  std::optional<double> audio_duration;
  // An animation of pictures (GIF, APNG, an AVIF sequence): each frame is
  // held for a time of its own, the last one's hold part of the length,
  // where a video's frames follow at one rate.
  bool held_frames = false;
  // A GIF source's loop as ffmpeg's "-loop" takes it (-1 once, 0 for ever,
  // N times more); set by the jobs that read the file's own blocks.
  std::optional<int> gif_loop;
};

// "30000/1001" -> 29.97...; none without "/" or when either side is not above 0.
std::optional<double> parse_rational(std::string_view text);

// Reduces ffprobe's JSON report; UnsupportedFile when it names no stream.
Result<MediaInfo> read_media_report(const velk::Json& report);

// Runs ffprobe on the file. A stop request kills it (Cancelled).
Result<MediaInfo> ffprobe_media(const std::filesystem::path& path, std::stop_token stop = {});

// The answer of "probe_media".
velk::Json media_info_json(const MediaInfo& info);

// The thumbnail run of the recording timeline: up to 24 pictures 160 wide.
std::vector<std::string> extract_thumbnails(const std::filesystem::path& input, double duration,
                                            const std::filesystem::path& dir);

}  // namespace velk
