#include "engines/capture/export_args.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "engines/media/number_text.h"
#include "engines/media/media_input.h"

namespace velk {
namespace fs = std::filesystem;

ExportPicture export_picture(const VideoInfo& video, bool audio, QualityLevel quality) {
  ExportPicture p;
  p.width = video.width & ~1u;
  p.height = video.height & ~1u;
  p.rate = sane_frame_rate(video.nominal_fps, video.fps);
  p.audio = audio;
  const double kbps = double(p.width) * quality_bits_per_pixel(quality) * p.height * p.rate.fps / 1000;
  p.video_kbps = static_cast<uint32_t>(round_half_away(std::clamp(kbps, 300.0, 50000.0)));
  return p;
}

RecordingInputs plan_recording_inputs(std::span<const Segment> segments) {
  RecordingInputs plan;
  std::vector<double> read_to;  // per input: the end of its last part
  for (const Segment& s : segments) {
    // The input read furthest that has not passed this part's start.
    std::optional<size_t> best;
    for (size_t k = 0; k < read_to.size(); ++k)
      if (read_to[k] <= s.start && (!best || read_to[k] > read_to[*best])) best = k;
    if (!best) {
      best = plan.seek.size();
      // Whole milliseconds, as the command line writes it, and never past the start.
      plan.seek.push_back(std::floor(s.start * 1000) / 1000);
      read_to.push_back(s.start);
    }
    read_to[*best] = s.end;
    plan.input_of.push_back(*best);
  }
  return plan;
}

std::string build_export_filtergraph(std::span<const Segment> segments, bool audio) {
  const RecordingInputs inputs = plan_recording_inputs(segments);
  std::vector<std::string> chains;
  std::string labels;
  for (size_t i = 0; i < segments.size(); ++i) {
    const Segment& s = segments[i];
    const size_t input = inputs.input_of[i];
    // Times on an input that starts at its seek.
    const double seek = inputs.seek[input];
    const auto start = seconds_text(s.start - seek), end = seconds_text(s.end - seek);
    // Timed from the part's start, not from its first frame: a variable-rate
    // recording may have none for a while there, and the frames after that
    // stay with their sound.
    chains.push_back(fmt::format("[{}:v]trim=start={}:end={},setpts=(PTS-{}/TB)/{}[v{}]", input, start, end, start,
                                 shortest_decimal(s.speed), i));
    labels += fmt::format("[v{}]", i);
    if (!audio) continue;
    std::string a = fmt::format("[{}:a]atrim=start={}:end={},asetpts=PTS-STARTPTS", input, start, end);
    if (s.speed != 1) a += ",atempo=" + shortest_decimal(s.speed);
    if (s.muted) a += ",volume=0";
    chains.push_back(a + fmt::format("[a{}]", i));
    labels += fmt::format("[a{}]", i);
  }
  chains.push_back(fmt::format("{}concat=n={}:v=1:a={}{}", labels, segments.size(), audio ? 1 : 0,
                               audio ? "[parts][aout]" : "[parts]"));
  return fmt::format("{}", fmt::join(chains, ";"));
}

double parts_length(std::span<const Segment> segments) {
  double total = 0;
  for (const auto& s : segments) total += (s.end - s.start) / s.speed;
  return total;
}

std::string card_filter(int input, const std::string& font_option, const std::string& name, const ExportPicture& pic) {
  // drawtext takes line_spacing only as a whole number, and would expand
  // "%" sequences of the user's text without expansion=none.
  return fmt::format(
      "[{}:v]drawtext={}textfile={}.txt:expansion=none:fontcolor=white:fontsize=h/12:line_spacing={}"
      ":x=(w-text_w)/2:y=(h-text_h)/2,scale={}:{},setsar=1,format=yuv420p[{}v]",
      input, font_option, name, pic.height / 40, pic.width, pic.height, name);
}

namespace {

void replace_all(std::string& s, std::string_view from, std::string_view to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

constexpr const char* kStereo48k = "aformat=sample_fmts=fltp:sample_rates=48000:channel_layouts=stereo";

}  // namespace

std::string build_export_graph(const ExportOptions& o, const ExportPicture& pic, const std::string& font_option) {
  std::string graph = build_export_filtergraph(o.segments, pic.audio);
  const bool cards = o.intro || o.outro;
  // One fixed rate from 0 (a part may begin with a gap), ending where the
  // timeline says: the end-of-stream time ffmpeg gives a part cut from an
  // input that feeds others is how far that input had been read, not the
  // part's end, and the rate conversion would repeat the last frame up to
  // it, past the end of the sound.
  graph += fmt::format(";[parts]fps={}:start_time=0,trim=end={},scale={}:{},setsar=1,format=yuv420p[{}]",
                       pic.rate.text, seconds_text(parts_length(o.segments)), pic.width, pic.height,
                       cards ? "mainv" : "vout");
  if (!cards) return graph;
  int input = int(plan_recording_inputs(o.segments).seek.size());
  for (auto [card, name] : {std::pair{&o.intro, "intro"}, std::pair{&o.outro, "outro"}}) {
    if (!*card) continue;
    graph += ";" + card_filter(input, font_option, name, pic);
    if (pic.audio) graph += fmt::format(";[{}:a]{}[{}a]", input + 1, kStereo48k, name);
    input += pic.audio ? 2 : 1;
  }
  if (pic.audio) {
    replace_all(graph, "[aout]", "[mainraw]");
    graph += fmt::format(";[mainraw]{}[maina]", kStereo48k);
  }
  std::string labels;
  size_t pieces = 0;
  for (auto [present, name] : {std::pair{o.intro.has_value(), "intro"}, std::pair{true, "main"},
                               std::pair{o.outro.has_value(), "outro"}}) {
    if (!present) continue;
    ++pieces;
    labels += fmt::format("[{}v]", name);
    if (pic.audio) labels += fmt::format("[{}a]", name);
  }
  return graph + fmt::format(";{}concat=n={}:v=1:a={}{}", labels, pieces, pic.audio ? 1 : 0,
                             pic.audio ? "[vout][aout]" : "[vout]");
}

double export_length(const ExportOptions& o) {
  double total = parts_length(o.segments);
  if (o.intro) total += o.intro->seconds;
  if (o.outro) total += o.outro->seconds;
  return total;
}

std::vector<std::string> export_args(const fs::path& input, const fs::path& output, const ExportOptions& o,
                                     const ExportPicture& pic, const std::string& font_option, H264Encoder encoder) {
  std::vector<std::string> a = {"-hide_banner", "-nostdin", "-y"};
  for (double seek : plan_recording_inputs(o.segments).seek) {
    if (seek > 0) a.insert(a.end(), {"-ss", seconds_text(seek)});
    const auto in = file_input(input);
    a.insert(a.end(), in.begin(), in.end());
  }
  for (const auto* card : {&o.intro, &o.outro}) {
    if (!*card) continue;
    const auto seconds = seconds_text((*card)->seconds);
    a.insert(a.end(), {"-f", "lavfi", "-t", seconds, "-i",
                       fmt::format("color=c=0x0B1524:s={}x{}:r={}", pic.width, pic.height, pic.rate.text)});
    if (pic.audio) a.insert(a.end(), {"-f", "lavfi", "-t", seconds, "-i", "anullsrc=r=48000:cl=stereo"});
  }
  a.insert(a.end(), {"-filter_complex", build_export_graph(o, pic, font_option), "-map", "[vout]"});
  if (pic.audio) a.insert(a.end(), {"-map", "[aout]", "-c:a", "aac", "-b:a", "192k"});
  // libx264 stands in for openh264 and takes no "-rc_mode": "-b:v" already sets the rate.
  a.insert(a.end(), {"-c:v", h264_encoder_name(encoder), "-pix_fmt", h264_pixel_format(encoder), "-b:v",
                     fmt::format("{}k", pic.video_kbps), "-movflags", "+faststart", "-f", "mp4", "-progress",
                     "pipe:1", "-nostats", output.string()});
  return a;
}

}  // namespace velk
