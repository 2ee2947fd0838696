#pragma once
// Upscaling by 4 (or 2) with the upscaling model: the picture is cut into
// 96-pixel tiles, each run with an 8-pixel margin of its surroundings
// through the model's fixed 112 x 112 input, and only the inner part of
// each result is kept.
#include <cstdint>
#include <functional>
#include <vector>

#include "core/result.h"
#include "engines/image/dnn_model.h"
#include "engines/picture/picture.h"

namespace velk {

inline constexpr uint32_t kUpscaleLongestSide = 2000;

// Called before each model run with the tiles done and their number; false
// stops the work with Cancelled.
using TileProgress = std::function<bool(size_t done, size_t total)>;

// The start offsets of the tiles along one side: steps of 96, the last one
// moved back so that it ends at the edge.
std::vector<uint32_t> tile_offsets(uint32_t length);

// The model loaded with input 0 of [1, 3, 112, 112].
Result<DnnModel> load_upscale_model(const std::filesystem::path& file);

// The picture enlarged by `factor` (2 or 4): 8-bit RGB, or RGBA when it has
// alpha (the alpha resized with the triangle filter).
Result<Picture> upscale_image(Picture picture, DnnModel& model, uint32_t factor, const TileProgress& tiles = {});

}  // namespace velk
