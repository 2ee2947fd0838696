#pragma once
// The three quality levels of an H.264 encode, shared by the converter,
// the compressor and the recording export.
#include "jobs/options_decoder.h"

namespace velk {

enum class QualityLevel { High, Medium, Low };
// Bits per pixel and frame of the H.264 rate at a level.
double quality_bits_per_pixel(QualityLevel l);

const opts::EnumDef<QualityLevel>& describe(opts::Tag<QualityLevel>);

}  // namespace velk
