#pragma once
// What the recording editor shows of one video: its length and size, 24
// thumbnails and the loudness of its sound in 600 stretches.
#include <filesystem>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace velk {

struct RecordingTimeline {
  double duration = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  bool has_audio = false;
  std::vector<std::string> thumbnails;  // "data:image/jpeg;base64,..."
  std::vector<float> peaks;             // 600 values 0..1 with sound, else none
};

// The loudest absolute sample of each of 600 equal stretches of mono
// signed 16-bit little-endian sound, as a fraction of full scale.
std::vector<float> sound_peaks(std::string_view s16le);

Result<RecordingTimeline> recording_timeline(const std::filesystem::path& video, std::stop_token stop = {});

velk::Json timeline_json(const RecordingTimeline& t);

}  // namespace velk
