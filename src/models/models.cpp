#include "models/models.h"

#include <fmt/format.h>

#include "models/model_store.h"

namespace velk {

std::string_view model_name(ModelId id) { return describe(opts::Tag<ModelId>{}).name_of(id); }

std::string_view model_label(ModelId id) {
  switch (id) {
    case ModelId::SpeechStandard:
    case ModelId::SpeechBetter: return "speech model";
    case ModelId::Background: return "background model";
    case ModelId::Faces: return "face model";
    case ModelId::Upscale: return "upscaling model";
    case ModelId::Assistant: return "AI text model";
  }
  return "model";
}

Result<std::filesystem::path> models_dir() { return ModelStore::standard()->folder(); }

std::optional<std::filesystem::path> model_path(ModelId id) {
  const auto& store = ModelStore::standard();
  const ModelEntry* e = store->find(model_name(id));
  if (!e) return std::nullopt;
  return store->installed_path(*e);
}

Result<std::filesystem::path> require_model(ModelId id) {
  if (auto p = model_path(id)) return *p;
  return AppError::invalid_options(fmt::format("download the {} first (it is needed once)", model_label(id)));
}

}  // namespace velk
