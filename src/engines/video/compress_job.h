#pragma once
// The "compress" tool's job: one input to one smaller MP4, by quality level
// or towards a target size in up to three runs.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/result.h"
#include "engines/media/ffmpeg_runner.h"
#include "engines/media/h264_encoder.h"
#include "engines/video/compress_options.h"
#include "jobs/job_context.h"

namespace velk {

// Reports offset + scale × x, x held within 0..1.
ProgressFn scaled_progress(double offset, double scale, ProgressFn progress);

std::vector<std::string> compress_args(const std::filesystem::path& input, const std::filesystem::path& output,
                                       const CompressPlan& plan, H264Encoder encoder, bool last_run);

// The video rate of the next target run after a run that wrote `size` bytes
// (above 0) for `target` bytes: at least 80, at most the plan's largest rate.
uint32_t corrected_video_kbps(const CompressPlan& plan, double target, uint64_t size);

Result<JobOutputs> run_compress_job(const CompressOptions& options, JobContext& ctx);

}  // namespace velk
