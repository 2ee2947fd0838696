#pragma once
// Screen recording: the start of a recording, its segments (one ffmpeg each),
// pause and resume, and the stop that joins the segments with the sound into
// one MP4 (a GIF for a capture-started "gif" recording).
#include <filesystem>

#include "app/app_context.h"
#include "core/json.h"
#include "core/result.h"
#include "engines/capture/record_options.h"
#include "engines/capture/recorder_state.h"

namespace velk {

// Whether a recording runs (waits for a start, pause or resume under way).
bool is_recording(AppContext& app);

// Starts a recording into `output_dir`; returns once its first segment has
// produced a frame. The options' checks are the caller's.
Status start_recording(AppContext& app, const RecordOptions& options, const std::filesystem::path& output_dir,
                       FinishMode finish);

// Ends the running segment (nothing when paused or not recording).
Status recorder_pause(AppContext& app);
// Starts the next segment of a paused recording (nothing otherwise).
Status recorder_resume(AppContext& app);

// Stops, joins and publishes; reports through "recorder://finished" or, for a
// capture-started recording, the preview. The MP4's path or the error.
Result<std::filesystem::path> finish_recording(AppContext& app);

// {"supported", "reason", "microphones", "windows", "cameras"}.
velk::Json recorder_sources();

}  // namespace velk
