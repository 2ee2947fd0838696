/*
 * Picks one fixed output frame rate from a source's nominal and average rates, snapping near-NTSC
 * values to exact fractions. It also gives a clamped rate for animations whose frames are each
 * held for a time.
 */
#include "engines/media/frame_rate.h"

#include <algorithm>
#include <cmath>

namespace velk {

FrameRate sane_frame_rate(std::optional<double> nominal, std::optional<double> average) {
  const auto usable = [](std::optional<double> r) { return r && std::isfinite(*r) && *r >= 1 && *r <= 120; };
  std::optional<double> rate = usable(nominal) ? nominal : average;
  if (!rate || !std::isfinite(*rate) || *rate <= 0) return {};
  for (int whole : {24, 30, 60}) {
    const double ntsc = whole * 1000.0 / 1001.0;
    // For example, 29.97 is within 0.0005 × 29.97003 ≈ 0.015 of 30000/1001 and becomes that
    // fraction, while 25.02 falls through and rounds to 25.
    if (std::abs(*rate - ntsc) <= ntsc * 0.0005) return {ntsc, std::to_string(whole * 1000) + "/1001"};
  }
  const int whole = static_cast<int>(std::clamp(std::round(*rate), 1.0, 120.0));
  return {double(whole), std::to_string(whole)};
}

double held_frames_rate(std::optional<double> nominal, std::optional<double> average) {
  // The nominal rate is used even outside 1..50 and then clamped, so 60 gives 50; with neither
  // rate known the result is 10.
  return std::clamp(nominal.value_or(average.value_or(10)), 1.0, 50.0);
}

}  // namespace velk
