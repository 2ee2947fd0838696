#pragma once
// The model stages of the image job: the models one job loads once, and the
// chain every picture goes through after loading (upscaling, face blurring,
// background removal, then the watermark).
#include <optional>

#include "core/result.h"
#include "engines/image/dnn_model.h"
#include "engines/image/face_blur.h"
#include "engines/image/image_options.h"
#include "engines/image/upscale.h"
#include "engines/picture/picture.h"

namespace velk {

struct ImageModels {
  std::optional<DnnModel> upscale;
  std::optional<FaceModel> faces;
  std::optional<DnnModel> background;
  // A picture watermark, read once for every picture of the job: a logo
  // saved again meanwhile never gives two pictures two different logos.
  std::optional<Picture> logo;
};

// Loads what the options ask for: the background model, then the face model,
// then the upscaling model, then the watermark picture. A missing model is
// InvalidOptions "download the ... first (it is needed once)".
Result<ImageModels> load_image_models(const ImageOptions& options);

// One picture through the chain; the first stage that fails ends it.
// `tiles` follows (and may stop) the upscaling.
Result<Picture> run_image_models(Picture picture, ImageModels& models, const ImageOptions& options,
                                 const TileProgress& tiles = {});

}  // namespace velk
