#include "engines/picture/colour_profile.h"

#include <lcms2.h>

#include <algorithm>
#include <memory>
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

// Grey on sRGB's tone curve, for grey pictures: they stay one channel.
Profile srgb_grey() {
  const cmsFloat64Number srgb[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
  std::unique_ptr<cmsToneCurve, decltype(&cmsFreeToneCurve)> curve(cmsBuildParametricToneCurve(nullptr, 4, srgb),
                                                                 cmsFreeToneCurve);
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

}  // namespace

void profile_to_srgb(Picture& pic, std::string_view icc) {
  const Profile source = open_profile(icc);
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
