/*
 * Loads, once, the models and the watermark picture that a job's options ask for, then runs each
 * picture through them in a fixed chain. The members that load_image_models fills decide which
 * stages run_image_models applies, so the same ImageModels serves every picture of the job.
 */
#include "engines/image/image_models.h"

#include "engines/image/background_removal.h"
#include "engines/image/watermark.h"
#include "models/models.h"

namespace velk {

// Each requested model is found by require_model and then loaded; the first failure returns its
// error and drops whatever was loaded before it.
Result<ImageModels> load_image_models(const ImageOptions& o) {
  ImageModels models;
  if (o.remove_background) {
    VELK_TRY_ASSIGN(path, require_model(ModelId::Background));
    VELK_TRY_ASSIGN(model, load_background_model(path));
    models.background = std::move(model);
  }
  if (o.blur_faces) {
    VELK_TRY_ASSIGN(path, require_model(ModelId::Faces));
    VELK_TRY_ASSIGN(model, load_face_model(path));
    models.faces = std::move(model);
  }
  if (o.upscale) {
    VELK_TRY_ASSIGN(path, require_model(ModelId::Upscale));
    VELK_TRY_ASSIGN(model, load_upscale_model(path));
    models.upscale = std::move(model);
  }
  if (o.watermark)
    if (auto* wm = std::get_if<watermark::Image>(&*o.watermark)) {
      VELK_TRY_ASSIGN(logo, read_watermark_logo(*wm));
      models.logo = std::move(logo);
    }
  return models;
}

Result<Picture> run_image_models(Picture picture, ImageModels& models, const ImageOptions& o,
                                 const TileProgress& tiles) {
  // Upscaling needs both the option, which holds the factor, and the loaded model.
  if (o.upscale && models.upscale) {
    VELK_TRY_ASSIGN(up, upscale_image(std::move(picture), *models.upscale, *o.upscale, tiles));
    picture = std::move(up);
  }
  if (models.faces) {
    VELK_TRY_ASSIGN(blurred, blur_faces(std::move(picture), *models.faces));
    picture = std::move(blurred);
  }
  if (models.background) {
    VELK_TRY_ASSIGN(cut, remove_background(std::move(picture), *models.background));
    picture = std::move(cut);
  }
  // The watermark runs whenever the option is set; a text watermark gets a null logo, since only a
  // picture watermark loads one.
  if (o.watermark) return draw_watermark(std::move(picture), *o.watermark, models.logo ? &*models.logo : nullptr);
  return picture;
}

}  // namespace velk
