#pragma once
// The options of a "compress" job and the plan computed from the probed file,
// shared by the size estimate and the job.
#include <cstdint>
#include <optional>
#include <variant>

#include "core/json.h"
#include "core/result.h"
#include "engines/media/media_probe.h"
#include "engines/video/video_options.h"

namespace velk {

namespace compress_mode {
struct Target {
  double mb = 0;  // megabytes of 1,000,000 bytes
};
struct Quality {
  QualityLevel level = QualityLevel::Medium;
};
}  // namespace compress_mode
using CompressMode = std::variant<compress_mode::Target, compress_mode::Quality>;

struct CompressOptions {
  CompressMode mode;
  std::optional<uint32_t> max_height;
  std::optional<double> max_fps;
  uint32_t audio_kbps = 128;
  Codec codec = Codec::H264;
};

Result<CompressOptions> parse_compress_options(const velk::Json& raw);

// The JSON Schema of these options, printed from the table that decodes them.
Result<velk::Json> compress_options_schema();

struct CompressPlan {
  std::optional<double> fps;  // the cap, only when the source is faster
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t video_kbps = 0;
  // Target mode: the most the runs may give the video (the "high" rate at
  // this size); more bits only make the file bigger, not better.
  uint32_t max_video_kbps = 0;
  // Target mode: the size in bytes the runs aim at.
  uint64_t target_bytes = 0;
  uint32_t audio_kbps = 0;  // 0 without sound
  bool av1 = false;
  uint64_t est_bytes = 0;
  std::optional<uint64_t> source_bytes;
  bool downscaled = false;
  // Target mode at or above the source's size: the streams are copied as
  // they are where MP4 takes them, the plan's rates used only where not.
  bool copy_source = false;
};

Result<CompressPlan> plan_compress(const MediaInfo& info, const CompressOptions& o);

// The refusal of a target of `mb` megabytes that cannot be met, naming the
// least size in megabytes that can.
AppError target_too_small(double mb, double least_mb);

// The answer of "estimate_compress".
velk::Json compress_plan_json(const CompressPlan& plan);

}  // namespace velk
