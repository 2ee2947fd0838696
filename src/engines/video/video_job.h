#pragma once
// The "video" tool's job: one input converted, or all inputs joined.
#include <filesystem>
#include <string>
#include <vector>

#include "core/result.h"
#include "engines/media/ffmpeg_runner.h"
#include "engines/media/h264_encoder.h"
#include "engines/media/media_probe.h"
#include "engines/video/video_options.h"
#include "jobs/job_context.h"

namespace velk {

// Reports c + x × (1 − c), x held within 0..1.
ProgressFn progress_after(ProgressFn progress, double c);

// The ffmpeg arguments converting `input` (absolute) into `output`.
std::vector<std::string> conversion_args(const VideoOptions& o, const MediaInfo& info, H264Encoder encoder,
                                         const std::filesystem::path& input, const std::filesystem::path& output);

struct JoinInput {
  std::filesystem::path path;  // absolute
  MediaInfo info;
};
// The ffmpeg arguments joining the inputs, in order, into `output`.
std::vector<std::string> join_args(const VideoOptions& o, const std::vector<JoinInput>& inputs, H264Encoder encoder,
                                   const std::filesystem::path& output);

Result<JobOutputs> run_video_job(const VideoOptions& o, JobContext& ctx);

}  // namespace velk
