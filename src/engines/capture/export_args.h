#pragma once
// The one ffmpeg run of a recording export: inputs, filter graph and
// encoding, built as plain text so tables can test them.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "engines/capture/export_options.h"
#include "engines/media/frame_rate.h"
#include "engines/media/h264_encoder.h"
#include "engines/media/media_probe.h"

namespace velk {

// What the arguments need of the probed recording and the chosen options.
struct ExportPicture {
  uint32_t width = 0;  // even
  uint32_t height = 0;  // even
  FrameRate rate;  // of the cards and the whole output
  bool audio = false;
  uint32_t video_kbps = 0;
};

// Even size, one fixed sane rate (`sane_frame_rate` of the probed rates),
// the audio flag and the bit rate of the quality level, held within 300..50000 kb/s.
ExportPicture export_picture(const VideoInfo& video, bool audio, QualityLevel quality);

// Where the parts are read from. One decoding of the recording feeds every
// part cut from it, and ffmpeg keeps each frame it decodes for a part until
// that part's turn: a part lying earlier in the recording than one before it
// would be held whole in memory (30 s of 1080p is 2.8 GB). So the recording
// is opened once for each run of parts that goes forward in it, each
// opening seeking to its first part.
struct RecordingInputs {
  std::vector<double> seek;  // per input, numbered from 0: the second it starts at
  std::vector<size_t> input_of;  // per part
};
RecordingInputs plan_recording_inputs(std::span<const Segment> segments);

// The kept parts, each cut from its input (plan_recording_inputs) at its
// speed and with its sound, joined in output order into [parts] (and [aout]
// with audio).
std::string build_export_filtergraph(std::span<const Segment> segments, bool audio);

// Their length in the output: each part's length divided by its speed.
double parts_length(std::span<const Segment> segments);

// The drawing of one card on its colour input; `name` is "intro" or "outro"
// and its text is read from "{name}.txt" in the working folder.
std::string card_filter(int input, const std::string& font_option, const std::string& name, const ExportPicture& pic);

// The complete graph, ending in [vout] (and [aout]): the parts at the
// output's size and fixed rate, then the cards around them when present.
std::string build_export_graph(const ExportOptions& o, const ExportPicture& pic, const std::string& font_option);

// The output's length in seconds: the cards and every part at its speed.
double export_length(const ExportOptions& o);

std::vector<std::string> export_args(const std::filesystem::path& input, const std::filesystem::path& output,
                                     const ExportOptions& o, const ExportPicture& pic,
                                     const std::string& font_option, H264Encoder encoder);

}  // namespace velk
