#pragma once
// Numbers as ffmpeg command lines carry them.
#include <string>

namespace velk {

// The shortest decimal that reads back the same: 30, 29.97, 12.5.
std::string shortest_decimal(double v);
// Seconds with exactly three decimals: 90.000.
std::string seconds_text(double v);
// Rounded to the nearest whole number, halves away from zero.
long long round_half_away(double v);

}  // namespace velk
