/*
 * Runs one ffmpeg encode and, when it fails for a reason other than a stop request, may run it
 * once more with arguments built for the OpenH264 software encoder. The second result is the final
 * one.
 */
#include "engines/media/encode_run.h"

namespace velk {

Status run_encode(const EncodeArgsFn& build, H264Encoder encoder, bool retry_in_software,
                  const std::filesystem::path& working_dir, const Confinement& files,
                  const std::optional<FfmpegProgress>& progress, std::stop_token stop,
                  FfmpegReading* reading) {
  auto first = run_ffmpeg(build(encoder), working_dir, files, progress, stop, reading);
  // A success or a cancel is returned as is, and a cancel is never retried.
  if (first || first.error().is(AppError::Kind::Cancelled)) return first;
  if (!retry_in_software || encoder == H264Encoder::Openh264) return first;
  return run_ffmpeg(build(H264Encoder::Openh264), working_dir, files, progress, stop, reading);
}

}  // namespace velk
