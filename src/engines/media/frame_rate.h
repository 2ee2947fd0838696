#pragma once
// One fixed picture rate for video the program generates beside a source
// (title cards, a re-timed output): a variable-rate source's average, such
// as 704000/23817, would make ffmpeg pad with thousands of duplicate frames.
#include <optional>
#include <string>

namespace velk {

struct FrameRate {
  double fps = 30;
  std::string text = "30";  // as ffmpeg reads it: "30" or "30000/1001"
};

// The source's nominal rate when it is a sane one (1..120), else its average;
// then the nearest of 24000/1001, 30000/1001, 60000/1001 when within 0.05 %,
// else the nearest whole number within 1..120. 30 when neither is known.
FrameRate sane_frame_rate(std::optional<double> nominal, std::optional<double> average);

// The one rate an animation of pictures each held for its own time (a GIF)
// is shown at as video: its nominal rate, the finest step its frames' times
// take, held to 1..50 (else its average, else 10). A filter then repeats
// each picture for its time, the last one's hold included, which ffmpeg
// drops when it only passes frames on.
double held_frames_rate(std::optional<double> nominal, std::optional<double> average);

}  // namespace velk
