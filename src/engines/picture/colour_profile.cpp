#include "engines/picture/colour_profile.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

namespace velk {

namespace {

struct ProfileCloser {
  void operator()(void* p) const { cmsCloseProfile(p); }
};
struct TransformCloser {
  void operator()(void* t) const { cmsDeleteTransform(t); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;
using Transform = std::unique_ptr<void, TransformCloser>;

Profile open_profile(std::string_view icc) {
  if (icc.empty()) return nullptr;
  return Profile(cmsOpenProfileFromMem(icc.data(), cmsUInt32Number(icc.size())));
}

using Curve = std::unique_ptr<cmsToneCurve, decltype(&cmsFreeToneCurve)>;

// Curves of Little CMS's type 4: Y = (aX + b)^g above d, cX below it;
// parameters in the order g, a, b, c, d.
Curve parametric(const cmsFloat64Number (&p)[5]) { return Curve(cmsBuildParametricToneCurve(nullptr, 4, p), cmsFreeToneCurve); }
constexpr cmsFloat64Number kSrgbCurve[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};

// Grey on sRGB's tone curve, for grey pictures: they stay one channel.
Profile srgb_grey() {
  const Curve curve = parametric(kSrgbCurve);
  if (!curve) return nullptr;
  return Profile(cmsCreateGrayProfile(cmsD50_xyY(), curve.get()));
}

cmsUInt32Number pixel_type(const Picture& pic) {
  const bool wide = pic.bit_depth == 16;
  switch (pic.channels) {
    case 1: return wide ? TYPE_GRAY_16 : TYPE_GRAY_8;
    case 2: return wide ? TYPE_GRAYA_16 : TYPE_GRAYA_8;
    case 3: return wide ? TYPE_RGB_16 : TYPE_RGB_8;
    case 4: return wide ? TYPE_RGBA_16 : TYPE_RGBA_8;
    default: return 0;
  }
}

// The rendering of print and photo tools alike: colours inside sRGB keep
// their values, the rest are clipped to its edge.
constexpr cmsUInt32Number kIntent = INTENT_RELATIVE_COLORIMETRIC;

// The decoding curve of an H.273 transfer code (the inverse of the camera's
// curve the code names); none for codes without one here.
std::optional<Curve> transfer_curve(int code) {
  switch (code) {
    case 1: case 6: case 14: case 15: {  // BT.709, BT.601, BT.2020
      constexpr cmsFloat64Number bt709[5] = {1 / 0.45, 1 / 1.099, 0.099 / 1.099, 1 / 4.5, 0.081};
      return parametric(bt709);
    }
    case 7: {  // SMPTE 240M
      constexpr cmsFloat64Number smpte240[5] = {1 / 0.45, 1 / 1.1115, 0.1115 / 1.1115, 1 / 4.0, 0.0913};
      return parametric(smpte240);
    }
    case 13: return parametric(kSrgbCurve);
    case 4: return Curve(cmsBuildGamma(nullptr, 2.2), cmsFreeToneCurve);
    case 5: return Curve(cmsBuildGamma(nullptr, 2.8), cmsFreeToneCurve);
    case 8: return Curve(cmsBuildGamma(nullptr, 1.0), cmsFreeToneCurve);
    default: return std::nullopt;
  }
}

// The picture from `source` to sRGB (grey to grey on sRGB's curve), in
// place; a profile whose colour space is not the picture's changes nothing.
void to_srgb(Picture& pic, const Profile& source) {
  const cmsUInt32Number type = pixel_type(pic);
  if (!source || type == 0 || pic.pixels.empty()) return;
  const bool grey = pic.channels <= 2;
  if (cmsGetColorSpace(source.get()) != (grey ? cmsSigGrayData : cmsSigRgbData)) return;
  const Profile target = grey ? srgb_grey() : Profile(cmsCreate_sRGBProfile());
  if (!target) return;
  // One transform for the whole picture, run over all its rows in place.
  const Transform t(cmsCreateTransform(source.get(), type, target.get(), type, kIntent,
                                       pic.has_alpha() ? cmsFLAGS_COPY_ALPHA : 0));
  if (!t) return;
  cmsDoTransformLineStride(t.get(), pic.pixels.data(), pic.pixels.data(), pic.width, pic.height,
                           cmsUInt32Number(pic.row_bytes()), cmsUInt32Number(pic.row_bytes()), 0, 0);
}

}  // namespace

void profile_to_srgb(Picture& pic, std::string_view icc) { to_srgb(pic, open_profile(icc)); }

void nclx_to_srgb(Picture& pic, const NclxColour& nclx) {
  if (pic.channels < 3) return;
  // H.273's code 2 is "unspecified": such a picture is taken as sRGB.
  const int transfer = nclx.transfer == 2 ? 13 : nclx.transfer;
  const auto near = [](double a, double b) { return std::abs(a - b) < 0.0005; };
  const bool srgb_primaries = near(nclx.red_x, 0.64) && near(nclx.red_y, 0.33) && near(nclx.green_x, 0.30) &&
                              near(nclx.green_y, 0.60) && near(nclx.blue_x, 0.15) && near(nclx.blue_y, 0.06) &&
                              near(nclx.white_x, 0.3127) && near(nclx.white_y, 0.3290);
  if (srgb_primaries && transfer == 13) return;
  const auto curve = transfer_curve(transfer);
  if (!curve || !*curve) return;
  const cmsCIExyY white{nclx.white_x, nclx.white_y, 1.0};
  const cmsCIExyYTRIPLE primaries{
      {nclx.red_x, nclx.red_y, 1.0}, {nclx.green_x, nclx.green_y, 1.0}, {nclx.blue_x, nclx.blue_y, 1.0}};
  cmsToneCurve* curves[3] = {curve->get(), curve->get(), curve->get()};
  to_srgb(pic, Profile(cmsCreateRGBProfile(&white, &primaries, curves)));
}

bool is_cmyk_profile(std::string_view icc) {
  const Profile p = open_profile(icc);
  return p && cmsGetColorSpace(p.get()) == cmsSigCmykData;
}

bool cmyk_profile_to_srgb(Picture& pic, std::string_view icc, bool inverted) {
  const Profile source = open_profile(icc);
  if (!source || cmsGetColorSpace(source.get()) != cmsSigCmykData || pic.channels != 4 || pic.bit_depth != 8)
    return false;
  const Profile target(cmsCreate_sRGBProfile());
  const Transform t(cmsCreateTransform(source.get(), inverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8, target.get(),
                                       TYPE_RGB_8, kIntent, 0));
  if (!t) return false;
  // Row by row through one row's buffer: each RGB row lands at or before
  // the CMYK row it came from.
  const size_t w = pic.width;
  std::vector<uint8_t> row(w * 3);
  for (size_t y = 0; y < pic.height; ++y) {
    cmsDoTransform(t.get(), pic.pixels.data() + y * w * 4, row.data(), cmsUInt32Number(w));
    std::copy(row.begin(), row.end(), pic.pixels.begin() + std::ptrdiff_t(y * w * 3));
  }
  pic.channels = 3;
  pic.pixels.resize(w * pic.height * 3);
  return true;
}

}  // namespace velk
