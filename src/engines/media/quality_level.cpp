/*
 * Gives each quality level its bits-per-pixel rate and the option names the decoder accepts.
 */
#include "engines/media/quality_level.h"

namespace velk {

double quality_bits_per_pixel(QualityLevel l) {
  switch (l) {
    case QualityLevel::High: return 0.1;
    case QualityLevel::Medium: return 0.07;
    case QualityLevel::Low: return 0.045;
  }
  // Only a value outside the three enumerators gets here, and it takes Medium's rate.
  return 0.07;
}

const opts::EnumDef<QualityLevel>& describe(opts::Tag<QualityLevel>) {
  static const auto d = opts::enumeration_with_index<QualityLevel>(
      {{"high", QualityLevel::High}, {"medium", QualityLevel::Medium}, {"low", QualityLevel::Low}});
  return d;
}

}  // namespace velk
