#pragma once
// The downloadable models by name, where an installed one is, and the
// "download the ... first" refusal of jobs that need a missing one. The
// table itself (file names, exact sizes, addresses) is the model store's.
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/result.h"
#include "jobs/options_decoder.h"

namespace velk {

enum class ModelId { SpeechStandard, SpeechBetter, Background, Faces, Upscale, Assistant };

inline const auto& describe(opts::Tag<ModelId>) {
  static const auto d = opts::enumeration<ModelId>({{"speechStandard", ModelId::SpeechStandard},
                                                    {"speechBetter", ModelId::SpeechBetter},
                                                    {"background", ModelId::Background},
                                                    {"faces", ModelId::Faces},
                                                    {"upscale", ModelId::Upscale},
                                                    {"assistant", ModelId::Assistant}});
  return d;
}

// "speechStandard", "faces", ...
std::string_view model_name(ModelId id);
// How messages name the model: "speech model", "face model", ...
std::string_view model_label(ModelId id);

// The models folder: VELK_MODELS_DIR when set, else the one recorded at start.
Result<std::filesystem::path> models_dir();
// The model's file when it is installed (exactly the table's size); never fails.
std::optional<std::filesystem::path> model_path(ModelId id);
// The installed model's file, or InvalidOptions "download the {label} first (it is needed once)".
Result<std::filesystem::path> require_model(ModelId id);

}  // namespace velk
