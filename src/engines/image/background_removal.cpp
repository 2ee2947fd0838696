/*
 * Removes a picture's background with a 320 by 320 model. The picture is shrunk, normalised into
 * three planes and run through the model. The single output plane is stretched to 0..255, resized
 * back to the picture's size and multiplied into its alpha.
 */
#include "engines/image/background_removal.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engines/picture/image_resample.h"
#include "engines/picture/picture_convert.h"

namespace velk {

namespace {

constexpr uint32_t kSide = 320;
// Per-channel mean and standard deviation, applied after scaling each byte into 0..1, in the
// channel order to_rgb8 gives.
constexpr float kMean[3] = {0.485f, 0.456f, 0.406f};
constexpr float kStd[3] = {0.229f, 0.224f, 0.225f};

}  // namespace

Result<DnnModel> load_background_model(const std::filesystem::path& file) {
  return DnnModel::load(file, {1, 3, kSide, kSide}, "background removal");
}

Result<Picture> remove_background(Picture picture, DnnModel& model) {
  const size_t plane = size_t(kSide) * kSide;
  std::vector<float> input(plane * 3);
  {
    const Picture small = resize_triangle(to_rgb8(picture), kSide, kSide);
    // Dividing by the brightest byte rather than 255 stretches a dark picture.
    const uint8_t top = *std::max_element(small.pixels.begin(), small.pixels.end());
    // A top byte of 0 or 1 would divide by almost nothing, so 1 is used; an all-black picture
    // keeps its zeros.
    const float m = top < 2 ? 1.f : float(top);
    // The input is planar: channel c of pixel p sits at c * plane + p.
    for (size_t p = 0; p < plane; ++p)
      for (size_t c = 0; c < 3; ++c) input[c * plane + p] = (float(small.pixels[p * 3 + c]) / m - kMean[c]) / kStd[c];
  }
  VELK_TRY_ASSIGN(outs, model.run(input, 1));
  const std::vector<float>& out = outs[0];
  if (out.size() != plane) return model.unexpected_output();

  float lo = std::numeric_limits<float>::infinity(), hi = -lo;
  for (float v : out)
    if (!std::isnan(v)) lo = std::min(lo, v), hi = std::max(hi, v);
  // A flat output, where hi equals lo, divides by a millionth rather than zero, so every pixel
  // maps to 0.
  const float d = hi - lo > 0.000001f ? hi - lo : 0.000001f;
  Picture mask{kSide, kSide, 1, {}};
  mask.pixels.resize(plane);
  for (size_t p = 0; p < plane; ++p) {
    const float v = 255.f * (out[p] - lo) / d;
    mask.pixels[p] = v > 0.f ? uint8_t(std::min(v, 255.f) + 0.5f) : 0;  // NaN reads as 0
  }
  if (picture.width != kSide || picture.height != kSide) mask = resize_triangle(mask, picture.width, picture.height);

  Picture rgba = to_rgba8(picture);
  // The original is released once its RGBA copy exists, so only one full-size copy is held from
  // here on.
  picture = {};
  const size_t n = size_t(rgba.width) * rgba.height;
  for (size_t i = 0; i < n; ++i) rgba.pixels[i * 4 + 3] = masked_alpha(rgba.pixels[i * 4 + 3], mask.pixels[i]);
  return rgba;
}

}  // namespace velk
