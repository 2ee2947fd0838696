#pragma once
// Cutting, turning, mirroring and resizing pictures by the job's options.
// Every operation keeps the picture's layout (channels and bit depth).
#include <cstdint>
#include <optional>
#include <utility>
#include <variant>

#include "engines/image/image_options.h"
#include "engines/picture/picture.h"
#include "engines/picture/picture_turns.h"

namespace velk {

// ---- the job's geometry ----------------------------------------------------------
// Crop (fractions of the upright picture), then the clockwise turn, then the
// mirrors. A picture of no pixels is returned as it is.
Picture apply_geometry(Picture pic, const std::optional<CropBox>& crop, uint16_t rotate, bool flip_h, bool flip_v);

inline constexpr uint32_t kUnbounded = 4294967295u;

namespace plan {
struct None {};
struct FitWithin {
  uint32_t w, h;  // kUnbounded: that side is free
};
struct Exact {
  uint32_t w, h;
};
struct Cover {
  uint32_t w, h;
};
}  // namespace plan
using ResizePlan = std::variant<plan::None, plan::FitWithin, plan::Exact, plan::Cover>;

// What apply_resize does to a W x H picture (after geometry); ICO output is
// capped at 256 pixels a side.
ResizePlan plan_resize(const Resize& resize, uint32_t width, uint32_t height, ImageFormat format);

// The size of a W x H picture scaled to fit within (cover = false) or to
// cover (cover = true) a w x h box, aspect ratio kept.
std::pair<uint32_t, uint32_t> fit_size(uint32_t width, uint32_t height, uint32_t w, uint32_t h, bool cover);

// The size the plan resamples a W x H picture to (before the crop of
// "cover"); nothing when it leaves the picture as it is.
std::optional<std::pair<uint32_t, uint32_t>> resampled_size(const ResizePlan& plan, uint32_t width, uint32_t height);

Picture apply_resize(Picture pic, const ResizePlan& plan);
// The same for a plan made for a full_w x full_h picture, given a copy of it
// already reduced while decoding: the result is of the same size.
Picture apply_resize(Picture pic, const ResizePlan& plan, uint32_t full_w, uint32_t full_h);

}  // namespace velk
