#pragma once
// Pictures whose file embeds an ICC colour profile are brought to sRGB
// through it while they are decoded, so every tool sees the colours the
// file means. Pictures without a profile are never touched.
#include <string_view>

#include "engines/picture/picture.h"

namespace velk {

// Turns grey, grey + alpha, RGB or RGBA pixels (8 or 16 bits) from the
// profile `icc` to sRGB in place (grey stays grey, on sRGB's tone curve;
// alpha is kept). A profile that cannot be read, or whose colour space is not
// the picture's, leaves the picture as it is.
void profile_to_srgb(Picture& pic, std::string_view icc);

// The colour an nclx box states (ITU-T H.273): its primaries and white
// point as CIE xy, and the code of its transfer characteristics.
struct NclxColour {
  double red_x, red_y, green_x, green_y, blue_x, blue_y, white_x, white_y;
  int transfer;
};

// Turns RGB or RGBA pixels (8 or 16 bits) in the colour of `nclx` to sRGB in
// place, as profile_to_srgb does for an ICC profile. Pictures already in sRGB
// (BT.709 primaries, sRGB's transfer or an unspecified one) and transfers
// this has no curve for (PQ, HLG, logarithmic) are left as they are.
void nclx_to_srgb(Picture& pic, const NclxColour& nclx);

// Whether `icc` is a readable CMYK profile.
bool is_cmyk_profile(std::string_view icc);

// 8-bit CMYK samples, four a pixel, to 8-bit RGB through the CMYK profile
// `icc`, in place. `inverted` samples are stored as 255 minus the ink, as
// Adobe's writers store them. False, the picture unchanged, when the profile
// cannot be used.
bool cmyk_profile_to_srgb(Picture& pic, std::string_view icc, bool inverted);

}  // namespace velk
