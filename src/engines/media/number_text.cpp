/*
 * Formats numbers with fmt for ffmpeg command lines, and rounds through std::llround.
 */
#include "engines/media/number_text.h"

#include <fmt/format.h>

#include <cmath>

namespace velk {

std::string shortest_decimal(double v) { return fmt::format("{}", v); }

std::string seconds_text(double v) { return fmt::format("{:.3f}", v); }

long long round_half_away(double v) { return std::llround(v); }

}  // namespace velk
