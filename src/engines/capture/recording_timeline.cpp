#include "engines/capture/recording_timeline.h"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <cstdint>

#include "core/base64.h"
#include "core/engine_output.h"
#include "core/file_utils.h"
#include "core/work_dir.h"
#include "engines/media/media_input.h"
#include "engines/media/media_probe.h"
#include "sandbox/sidecar.h"

namespace velk {
namespace fs = std::filesystem;

namespace {

constexpr uint64_t kPeaks = 600;
// The most a thumbnail 160 pixels wide may hold, whatever its height.
constexpr uint64_t kThumbnailBytes = uint64_t(16) << 20;

// The samples of its length (2000 a second, two bytes each) and a minute
// more; never more than a media output of the file may be, whatever length
// its header claims.
size_t sound_answer_limit(const fs::path& input, double duration) {
  constexpr double kBytesPerSecond = 2 * 2000;
  std::error_code ec;
  const uint64_t given = fs::file_size(input, ec);
  const uint64_t most = output_limit(ec ? 0 : given, kMediaOutputPerInput);
  const double seconds = std::max(0.0, duration) + 60;
  const double bytes = seconds * kBytesPerSecond;
  return size_t(std::min<double>(bytes, double(std::min<uint64_t>(most, SIZE_MAX))));
}

}  // namespace

std::vector<float> sound_peaks(std::string_view s16le) {
  std::vector<float> peaks(kPeaks, 0.0f);
  const uint64_t n = s16le.size() / 2;
  if (n == 0) return peaks;
  const auto* bytes = reinterpret_cast<const unsigned char*>(s16le.data());
  for (uint64_t k = 0; k < kPeaks; ++k) {
    const uint64_t start = k * n / kPeaks;
    const uint64_t end = std::min(n, std::max(start + 1, (k + 1) * n / kPeaks));
    uint32_t top = 0;
    for (uint64_t i = start; i < end; ++i) {
      const auto v = static_cast<int16_t>(uint16_t(bytes[2 * i]) | uint16_t(bytes[2 * i + 1]) << 8);
      top = std::max<uint32_t>(top, static_cast<uint32_t>(v < 0 ? -int32_t(v) : int32_t(v)));
    }
    peaks[k] = static_cast<float>(top) / 32768.0f;
  }
  return peaks;
}

Result<RecordingTimeline> recording_timeline(const fs::path& video, std::stop_token stop) {
  VELK_TRY(check_input_file(video));
  const fs::path input = fs::absolute(video).lexically_normal();
  VELK_TRY_ASSIGN(info, ffprobe_media(input, stop));
  if (!info.video) return AppError::unsupported_file("this file has no video");
  if (!info.duration) return AppError::unsupported_file("the length of this video is unknown");

  RecordingTimeline t;
  t.duration = *info.duration;
  t.width = info.video->width;
  t.height = info.video->height;
  t.has_audio = info.audio.has_value();

  VELK_TRY_ASSIGN(work, make_work_dir());
  VELK_TRY(run_sidecar(Engine::Ffmpeg, extract_thumbnails(input, t.duration, work.path()),
                       Confinement{}.input(input).write(work.path()), 0, stop));
  for (int i = 1; i <= 24; ++i) {
    auto jpeg = read_engine_output(work / fmt::format("t{:03}.jpg", i), kThumbnailBytes);
    if (jpeg) t.thumbnails.push_back("data:image/jpeg;base64," + base64_encode(*jpeg));
    // A thumbnail past any a small picture could be fails the timeline.
    else if (!jpeg.error().is(AppError::Kind::FileNotFound)) return jpeg.error();
  }
  if (t.has_audio) {
    // 2000 samples a second of one channel: an hour is 14.4 MB, scanned once.
    std::vector<std::string> args = {"-hide_banner", "-nostdin", "-v", "error"};
    const auto in = file_input(input);
    args.insert(args.end(), in.begin(), in.end());
    args.insert(args.end(), {"-vn", "-ac", "1", "-ar", "2000", "-f", "s16le", "-"});
    const size_t most = sound_answer_limit(input, t.duration);
    auto sound = run_sidecar(Engine::Ffmpeg, args, Confinement{}.input(input), most, stop);
    // A failed extraction shows a flat waveform rather than no editor; a
    // sound far longer than the video says it is fails the timeline.
    if (!sound && sound.error().text() == answer_too_large_error("ffmpeg", most).text()) return sound.error();
    t.peaks = sound_peaks(sound ? std::string_view(*sound) : std::string_view());
  }
  return t;
}

velk::Json timeline_json(const RecordingTimeline& t) {
  velk::Json out = velk::Json::object();
  out["duration"] = t.duration;
  out["width"] = t.width;
  out["height"] = t.height;
  out["hasAudio"] = t.has_audio;
  out["thumbnails"] = t.thumbnails;
  out["peaks"] = t.peaks;
  return out;
}

}  // namespace velk
