#pragma once
// An encoding run with the fall-back to the software H.264 encoder.
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "engines/media/ffmpeg_runner.h"
#include "engines/media/h264_encoder.h"

namespace velk {

using EncodeArgsFn = std::function<std::vector<std::string>(H264Encoder)>;

// Runs the arguments built for `encoder`. When `retry_in_software` and the
// encoder is a hardware one, a failed run is made once more with the
// software encoder (a driver can pass the probe and still fail on a file).
// `reading` receives what the run that counts saw of its inputs.
Status run_encode(const EncodeArgsFn& build, H264Encoder encoder, bool retry_in_software,
                  const std::filesystem::path& working_dir, const Confinement& files,
                  const std::optional<FfmpegProgress>& progress, std::stop_token stop,
                  FfmpegReading* reading = nullptr);

}  // namespace velk
