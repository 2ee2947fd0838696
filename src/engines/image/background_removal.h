#pragma once
// Background removal: the background model's salient-object mask, stretched
// to 0..255 and resized to the picture, is multiplied into its alpha.
#include <cstdint>
#include <filesystem>

#include "core/result.h"
#include "engines/image/dnn_model.h"
#include "engines/picture/picture.h"

namespace velk {

// A pixel's alpha under the mask, in integer arithmetic (cut toward zero).
inline uint8_t masked_alpha(uint8_t alpha, uint8_t mask) { return uint8_t(unsigned(alpha) * mask / 255u); }

// The model loaded with input 0 of [1, 3, 320, 320].
Result<DnnModel> load_background_model(const std::filesystem::path& file);

// The picture as 8-bit RGBA with alpha = floor(alpha x mask / 255); colour
// is kept under transparent pixels.
Result<Picture> remove_background(Picture picture, DnnModel& model);

}  // namespace velk
