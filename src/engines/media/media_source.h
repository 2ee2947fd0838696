#pragma once
// A media file a job reads, as it was when the job probed it, and the check
// after the runs that read it. ffmpeg exits 0 on a file whose data ends
// before what its container declares, and on one written while it reads,
// having made what it could: neither may be published as done.
#include <filesystem>
#include <optional>
#include <span>
#include <stop_token>

#include "core/file_stamp.h"
#include "core/result.h"
#include "engines/media/ffmpeg_runner.h"
#include "engines/media/media_probe.h"

namespace velk {

struct MediaSource {
  std::filesystem::path path;  // absolute: ffmpeg reads "concat:x" as a protocol, "-x" as an option
  MediaInfo info;
  FileStamp stamp;  // taken before the probe, so a change during it counts too
};

// Stamps and probes the file (ffprobe_media's refusals).
Result<MediaSource> open_media_source(const std::filesystem::path& input, std::stop_token stop);

// The length of output a run should give when it reads the streams it
// takes (`video`, `audio`) of `info` from `start`, up to `end` when given:
// nothing when a stream taken does not record its own length.
std::optional<double> expected_output(const MediaInfo& info, double start, std::optional<double> end, bool video,
                                      bool audio);

// After the runs over `sources`, whose last one saw `reading` and was to
// give `expected` seconds of output (nothing: not known):
// - a file that changed since it was stamped fails naming it
//   ("clip.mp4 changed while it was being read; ...");
// - when ffmpeg said data ended early, or the output fell short of
//   `expected`, each file is read through once more (copied to nothing)
//   and the first that ends well before its declared length fails as cut
//   off: "clip.mp4 ends after 0:10 of its 0:20".
Status check_sources_read(std::span<const MediaSource> sources, const FfmpegReading& reading,
                          std::optional<double> expected, std::stop_token stop);

// "{name} ends after {read} of its {length}", times as m:ss (h:mm:ss past an hour).
AppError cut_media_error(const std::filesystem::path& file, double readable, double declared);

}  // namespace velk
