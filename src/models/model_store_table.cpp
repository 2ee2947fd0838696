// The program's own model store: the model table's names and sizes with the
// addresses and digests of the build settings.
#include <cstdlib>

#include "core/app_dirs.h"
#include "models/model_sources.h"
#include "models/model_store.h"

namespace velk {
namespace fs = std::filesystem;

namespace {
Result<fs::path> program_models_dir() {
  if (const char* env = std::getenv("VELK_MODELS_DIR")) return fs::path(env);
  if (!app_dirs().models_dir.empty()) return app_dirs().models_dir;
  return AppError::message("the models folder is not set");
}

ModelEntry row(const char* id, const char* file, uint64_t bytes, model_sources::Source src) {
  return ModelEntry{id, file, bytes, src.url, src.sha256};
}
}  // namespace

std::shared_ptr<const ModelStore> ModelStore::standard() {
  static const auto store = [] {
    using namespace model_sources;
    std::vector<ModelEntry> table{
        row("speechStandard", "ggml-base.bin", 147951465, kSpeechStandard),
        row("speechBetter", "ggml-small.bin", 487601967, kSpeechBetter),
        row("background", "u2netp.onnx", 4574861, kBackground),
        row("faces", "ultraface-rfb-320.onnx", 1270727, kFaces),
        row("upscale", "realesr-general-x4v3.onnx", 4866417, kUpscale),
        row("assistant", "qwen2.5-1.5b-instruct-q4_k_m.gguf", 1117320736, kAssistant),
    };
    DownloadTuning tuning;
    tuning.ca_file = kTestCaFile;
    return std::make_shared<const ModelStore>(std::move(table), program_models_dir, std::move(tuning));
  }();
  return store;
}

}  // namespace velk
