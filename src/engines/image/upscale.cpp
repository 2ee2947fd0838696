/*
 * Upscales a picture with a 4x neural model run tile by tile. Each 96-pixel tile is read with a
 * margin into a float input of the fixed size load_upscale_model declares, and the centre of the
 * model's output is copied into a canvas four times the size. Colour comes from the model;
 * transparency is resized separately and joined back at the end.
 */
#include "engines/image/upscale.h"

#include <fmt/format.h>

#include <algorithm>

#include "engines/picture/image_resample.h"
#include "engines/picture/picture_convert.h"

namespace velk {

namespace {

// A 96-pixel tile plus an 8-pixel margin on each side makes the 112-pixel model input, and the 4x
// model gives 448 back; the kept part starts at 32, the margin times the scale.
constexpr uint32_t kTile = 96, kMargin = 8, kInput = kTile + 2 * kMargin, kScale = 4, kOutput = kInput * kScale;
constexpr uint32_t kInner = kMargin * kScale;  // first row and column of the output kept

uint8_t to_byte(float v) {
  // NaN and values below 0 become 0; halves round away from zero.
  const float c = v > 0.f ? std::min(v, 1.f) : 0.f;
  // For example 0.5 gives 128 and 1.2 gives 255.
  return uint8_t(255.f * c + 0.5f);
}

}  // namespace

std::vector<uint32_t> tile_offsets(uint32_t length) {
  if (length <= kTile) return {0};
  const uint32_t n = (length + kTile - 1) / kTile;
  std::vector<uint32_t> out(n);
  for (uint32_t i = 0; i < n; ++i) out[i] = i * kTile;
  // The last tile is pulled back to end at the edge: a length of 250 gives 0, 96 and 154,
  // overlapping its neighbour.
  out.back() = std::min(out.back(), length - kTile);
  return out;
}

Result<DnnModel> load_upscale_model(const std::filesystem::path& file) {
  return DnnModel::load(file, {1, 3, kInput, kInput}, "upscaling");
}

Result<Picture> upscale_image(Picture picture, DnnModel& model, uint32_t factor, const TileProgress& tiles) {
  const uint32_t W = picture.width, H = picture.height;
  const uint32_t longest = std::max(W, H);
  if (longest > kUpscaleLongestSide)
    return AppError::message(fmt::format(
        "pictures up to {} pixels on the longest side can be upscaled (this one is {}); make it smaller first",
        kUpscaleLongestSide, longest));
  if (W == 0 || H == 0) return picture;

  const Picture rgb = to_rgb8(picture);
  Picture canvas{W * kScale, H * kScale, 3, {}};
  canvas.pixels.assign(canvas.row_bytes() * canvas.height, 0);

  const std::vector<uint32_t> xs = tile_offsets(W), ys = tile_offsets(H);
  const size_t total = xs.size() * ys.size();
  size_t done = 0;
  std::vector<float> input(size_t(3) * kInput * kInput);
  const size_t plane = size_t(kInput) * kInput;
  for (uint32_t y0 : ys) {
    for (uint32_t x0 : xs) {
      // The callback sees tiles done and total before each tile; returning false cancels.
      if (tiles && !tiles(done, total)) return AppError::cancelled();
      const uint32_t tw = std::min(kTile, W - x0), th = std::min(kTile, H - y0);
      for (uint32_t r = 0; r < kInput; ++r) {
        // Coordinates outside the picture are clamped, so the margin and a tile past a short side
        // repeat the edge pixels.
        const int64_t sy = std::clamp<int64_t>(int64_t(y0) - kMargin + r, 0, H - 1);
        const uint8_t* row = rgb.pixels.data() + size_t(sy) * rgb.row_bytes();
        for (uint32_t k = 0; k < kInput; ++k) {
          const int64_t sx = std::clamp<int64_t>(int64_t(x0) - kMargin + k, 0, W - 1);
          const uint8_t* px = row + size_t(sx) * 3;
          // The input is planar, one 112 x 112 plane per colour, with values from 0 to 1.
          for (size_t c = 0; c < 3; ++c) input[c * plane + size_t(r) * kInput + k] = float(px[c]) / 255.f;
        }
      }
      VELK_TRY_ASSIGN(outs, model.run(input, 1));
      const std::vector<float>& out = outs[0];
      if (out.size() != size_t(3) * kOutput * kOutput) return model.unexpected_output();
      const size_t out_plane = size_t(kOutput) * kOutput;
      for (uint32_t y = 0; y < th * kScale; ++y) {
        uint8_t* dst = canvas.pixels.data() + size_t(y0 * kScale + y) * canvas.row_bytes() + size_t(x0) * kScale * 3;
        const size_t src_row = size_t(kInner + y) * kOutput + kInner;
        for (uint32_t x = 0; x < tw * kScale; ++x)
          for (size_t c = 0; c < 3; ++c) dst[size_t(x) * 3 + c] = to_byte(out[c * out_plane + src_row + x]);
      }
      ++done;
    }
  }

  // Factor 2 is reached by shrinking the 4x result with Lanczos; any other factor keeps the 4x
  // canvas.
  Picture result = factor == 2 ? resize_lanczos3(canvas, W * 2, H * 2) : std::move(canvas);
  if (!picture.has_alpha()) return result;
  // Alpha skips the model: the RGBA form is resized with the triangle filter and only its fourth
  // channel is used.
  const Picture alpha = resize_triangle(to_rgba8(picture), result.width, result.height);
  // The source is released before the RGBA buffer is allocated, lowering peak memory.
  picture = {};
  Picture rgba{result.width, result.height, 4, {}};
  rgba.pixels.resize(rgba.row_bytes() * rgba.height);
  const size_t n = size_t(result.width) * result.height;
  for (size_t i = 0; i < n; ++i) {
    std::copy_n(&result.pixels[i * 3], 3, &rgba.pixels[i * 4]);
    rgba.pixels[i * 4 + 3] = alpha.pixels[i * 4 + 3];
  }
  return rgba;
}

}  // namespace velk
