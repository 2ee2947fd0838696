#pragma once
// A media file a job reads, as it was when the job probed it, and the check
// after the runs that read it. ffmpeg exits 0 on a file whose data ends
// before what its container declares, and on one written while it reads,
// having made what it could: neither may be published as done.
#include <filesystem>
#include <optional>
#include <span>
#include <stop_token>
#include <vector>

#include "core/file_stamp.h"
#include "core/result.h"
#include "engines/media/ffmpeg_runner.h"
#include "engines/media/media_probe.h"

namespace velk {

struct MediaSource {
  std::filesystem::path path;  // absolute: ffmpeg reads "concat:x" as a protocol, "-x" as an option
  MediaInfo info;
  FileStamp stamp;  // taken before the probe, so a change during it counts too
  // The length the file's own header records where ffprobe may report less
  // (a WAV's data size, an AVI's frame count).
  std::optional<double> header_seconds;
};

// What a run was to write: a stream of each kind asked for, with a length.
struct MediaOutput {
  std::filesystem::path path;
  bool video = false;
  bool audio = false;
  std::optional<double> trim_start;
  // The length it must have: what its sources show of the streams taken,
  // or the trim asked for (due_output); none where that is not known.
  std::optional<double> due;
};

// Stamps and probes the file (ffprobe_media's refusals); a file its
// container's own marks call cut short (input_end_state) fails as cut:
// "clip.wmv ends after 0:09 of its 0:20" where its header still gives its
// length, else "clip.ogg is cut off after 0:09". An animation's length is
// taken to the end of its last frame's hold.
Result<MediaSource> open_media_source(const std::filesystem::path& input, std::stop_token stop);

// The length of output a run should give when it reads the streams it
// takes (`video`, `audio`) of `info` from `start`, up to `end` when given:
// a stream that does not record its own length lasts the container's;
// nothing when neither is known.
std::optional<double> expected_output(const MediaInfo& info, double start, std::optional<double> end, bool video,
                                      bool audio);
// The same where it is sure: a stream without a length of its own counts
// the container's only when the run takes every kind of stream the file
// has, since a container records its longest stream's length.
std::optional<double> due_output(const MediaInfo& info, double start, std::optional<double> end, bool video,
                                 bool audio);

// After the runs over `sources`, whose last one saw `reading` and was to
// give `expected` seconds of output (nothing: not known):
// - a file that changed since it was stamped fails naming it
//   ("clip.mp4 changed while it was being read; ...");
// - when ffmpeg said data ended early, or the output fell short of
//   `expected`, each file is read through once more (copied to nothing)
//   and the first that ends well before its declared length fails as cut
//   off: "clip.mp4 ends after 0:10 of its 0:20". What is read counts to
//   the end of the last frame's display, so a picture held long at the
//   end is read in full.
// The files are read through too when a header declares more than ffprobe
// found, or when `read_nothing` (the run gave no output).
Status check_sources_read(std::span<const MediaSource> sources, const FfmpegReading& reading,
                          std::optional<double> expected, std::stop_token stop, bool read_nothing = false);

// Whether `output` holds a video stream (when `video`) and a sound stream
// (when `audio`), each with a length: ffmpeg exits 0 with a file of no
// streams when nothing was read (a start past the data's end).
Result<bool> output_holds_media(const std::filesystem::path& output, bool video, bool audio, std::stop_token stop);

// Every check of a run's sources and output before it is published: a file
// changed since it was stamped fails first; an output without the streams
// asked for fails with the trim sentence when the run started past 0
// ("trim start is past the end of this file"), else as cut (check_sources_read)
// or "nothing could be read from <name>"; then the sources' cut check, with
// the output's own length as what the run made; then an output shorter
// than its due length from sources read whole fails (short_output_error).
Status check_media_run(std::span<const MediaSource> sources, const FfmpegReading& reading,
                       std::optional<double> expected, const MediaOutput& output, std::stop_token stop);

// "The new file came out 0:01 long instead of 0:06, so it was not saved".
AppError short_output_error(double length, double expected);

// How long each picture of the file's video stream is shown, in order, as
// ffprobe reads its packets; empty when it cannot be read.
std::vector<double> frame_seconds(const std::filesystem::path& file, std::stop_token stop);

// "trim start is past the end of this file" (InvalidOptions).
AppError trim_past_end_error();

// "{name} ends after {read} of its {length}", times as m:ss (h:mm:ss past an hour).
AppError cut_media_error(const std::filesystem::path& file, double readable, double declared);

}  // namespace velk
