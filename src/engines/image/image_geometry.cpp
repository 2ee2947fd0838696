/*
 * Applies a job's crop, turn and mirrors to a picture, then plans and performs its resize.
 * plan_resize turns the requested Resize into a ResizePlan, with ICO output capped at 256 a side.
 * resampled_size derives the pixel size that plan gives through fit_size, and apply_resize
 * resamples with Lanczos-3 and, for a cover plan, cuts the centred box. Sizes pass through size_of
 * so that rounding saturates instead of wrapping.
 */
#include "engines/image/image_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "engines/picture/image_resample.h"

namespace velk {

namespace {

// Rounds half away from zero, then saturates to 0..2^32-1 (NaN gives 0).
uint32_t size_of(double v) {
  // Example: 2.5 gives 3; -0.4, 0 and NaN all return 0 on the next test; 5e9 gives kUnbounded.
  v = std::round(v);
  if (!(v > 0)) return 0;
  if (v >= 4294967295.0) return kUnbounded;
  return uint32_t(v);
}
// Rounds in float first; rounding the result again as double leaves it unchanged.
uint32_t size_of_f(float v) { return size_of(double(std::round(v))); }

}  // namespace

Picture apply_geometry(Picture pic, const std::optional<CropBox>& crop, uint16_t rotate, bool flip_h, bool flip_v) {
  if (pic.width == 0 || pic.height == 0) return pic;
  if (crop) {
    const float W = float(pic.width), H = float(pic.height);
    // Fractions become pixels, and x0 is kept inside the picture: width 100 and x 0.996 give 100,
    // clamped to 99.
    const uint32_t x0 = std::min(size_of_f(crop->x * W), pic.width - 1);
    const uint32_t y0 = std::min(size_of_f(crop->y * H), pic.height - 1);
    // The width is at least 1 and never runs past the right edge: with x0 99 on width 100 it is
    // exactly 1.
    const uint32_t cw = std::clamp(size_of_f(crop->w * W), 1u, pic.width - x0);
    const uint32_t ch = std::clamp(size_of_f(crop->h * H), 1u, pic.height - y0);
    pic = crop_picture(pic, x0, y0, cw, ch);
  }
  // The turn comes after the crop, so the crop fractions apply to the picture before it turns.
  if (rotate) pic = rotate_picture(pic, rotate);
  if (flip_h) pic = flip_horizontal(pic);
  if (flip_v) pic = flip_vertical(pic);
  return pic;
}

std::pair<uint32_t, uint32_t> fit_size(uint32_t width, uint32_t height, uint32_t w, uint32_t h, bool cover) {
  const double W = width, H = height;
  const double rw = double(w) / W, rh = double(h) / H;
  // Contain takes the smaller ratio and cover the larger: 4000x3000 into 800x800 gives 800x600
  // contained and 1067x800 covered.
  double r = cover ? std::max(rw, rh) : std::min(rw, rh);
  // A height of 0 with h of 0 makes rh NaN, and the width's ratio is then used alone.
  if (std::isnan(rh)) r = rw;
  const double nw = std::round(W * r), nh = std::round(H * r);
  // A side past 2^32-1 saturates to kUnbounded, and the other side keeps the aspect ratio against
  // that limit.
  if (nw > 4294967295.0) return {kUnbounded, std::max(1u, size_of(H * 4294967295.0 / W))};
  if (nh > 4294967295.0) return {std::max(1u, size_of(W * 4294967295.0 / H)), kUnbounded};
  return {std::max(1u, size_of(nw)), std::max(1u, size_of(nh))};
}

ResizePlan plan_resize(const Resize& resize, uint32_t W, uint32_t H, ImageFormat format) {
  ResizePlan plan = plan::None{};
  bool explicit_size = false;
  if (auto* p = std::get_if<resize::Percent>(&resize)) {
    // A percent within float epsilon of 100 leaves the plan None.
    if (std::fabs(p->percent - 100.f) >= std::numeric_limits<float>::epsilon()) {
      const uint32_t w = std::clamp(size_of_f(float(W) * p->percent / 100.f), 1u, 20000u);
      const uint32_t h = std::clamp(size_of_f(float(H) * p->percent / 100.f), 1u, 20000u);
      plan = plan::Exact{w, h};
      explicit_size = true;
    }
  } else if (auto* m = std::get_if<resize::Max>(&resize)) {
    const uint32_t mw = m->width.value_or(kUnbounded), mh = m->height.value_or(kUnbounded);
    // A picture already inside the box is left as it is; otherwise fit_size's smaller ratio is
    // below 1, so Max only shrinks.
    if (!(W <= mw && H <= mh)) plan = plan::FitWithin{mw, mh};
  } else if (auto* e = std::get_if<resize::Exact>(&resize)) {
    switch (e->fit) {
      case Fit::Stretch: plan = plan::Exact{e->width, e->height}, explicit_size = true; break;
      // Contain is FitWithin too, but unlike Max it applies even to a smaller picture and may
      // enlarge it.
      case Fit::Contain: plan = plan::FitWithin{e->width, e->height}; break;
      case Fit::Cover: plan = plan::Cover{e->width, e->height}, explicit_size = true; break;
    }
  }
  if (format != ImageFormat::Ico) return plan;

  uint32_t ow = W, oh = H, pw = W, ph = H;
  if (auto* f = std::get_if<plan::FitWithin>(&plan)) std::tie(ow, oh) = fit_size(W, H, f->w, f->h, false);
  else if (auto* x = std::get_if<plan::Exact>(&plan)) ow = pw = x->w, oh = ph = x->h;
  else if (auto* c = std::get_if<plan::Cover>(&plan)) ow = pw = c->w, oh = ph = c->h;
  // Example: 1000x500 at 50% is Exact 500x250, capped side by side to 256x250, so an explicit size
  // may lose its aspect ratio; None, Max and Contain refit into 256x256 instead.
  if (ow <= 256 && oh <= 256) return plan;
  if (explicit_size) return plan::Exact{std::min(pw, 256u), std::min(ph, 256u)};
  return plan::FitWithin{256, 256};
}

std::optional<std::pair<uint32_t, uint32_t>> resampled_size(const ResizePlan& plan, uint32_t W, uint32_t H) {
  if (std::holds_alternative<plan::None>(plan) || W == 0 || H == 0) return std::nullopt;
  if (auto* f = std::get_if<plan::FitWithin>(&plan)) {
    const auto size = fit_size(W, H, f->w, f->h, false);
    // A FitWithin that lands on the current size means no resample.
    if (size == std::pair{W, H}) return std::nullopt;
    return size;
  }
  if (auto* x = std::get_if<plan::Exact>(&plan)) return std::pair{std::max(1u, x->w), std::max(1u, x->h)};
  // Cover resamples to the covering size; apply_resize cuts the box out of it afterwards.
  const auto& c = std::get<plan::Cover>(plan);
  return fit_size(W, H, c.w, c.h, true);
}

Picture apply_resize(Picture pic, const ResizePlan& plan) {
  const uint32_t w = pic.width, h = pic.height;
  return apply_resize(std::move(pic), plan, w, h);
}

Picture apply_resize(Picture pic, const ResizePlan& plan, uint32_t full_w, uint32_t full_h) {
  if (pic.width == 0 || pic.height == 0) return pic;
  const auto size = resampled_size(plan, full_w, full_h);
  if (!size) return pic;
  const auto [nw, nh] = *size;
  const auto* c = std::get_if<plan::Cover>(&plan);
  // A picture reduced while decoding is resampled straight to the size planned for the full one.
  if (!c) return resize_lanczos3(pic, nw, nh);
  Picture scaled = resize_lanczos3(pic, nw, nh);
  const uint32_t w = std::min(c->w, nw), h = std::min(c->h, nh);
  // Aspect ratios are compared by cross-multiplying in 64 bits. Example: 4000x3000 covering
  // 800x800 scales to 1067x800; 800*800 is below 800*1067, so the width is cut, starting at
  // (1067-800)/2 = 133.
  if (uint64_t(c->w) * nh > uint64_t(c->h) * nw) return crop_picture(scaled, 0, (nh - h) / 2, w, h);
  return crop_picture(scaled, (nw - w) / 2, 0, w, h);
}

}  // namespace velk
