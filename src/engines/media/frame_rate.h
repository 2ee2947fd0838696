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

}  // namespace velk
