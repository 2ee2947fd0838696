/*
 * Loads ONNX models through the OpenCV module, which is opened at most once per process and kept
 * for the whole run. DnnModel::load reads the file, has fix_onnx_input pin input 0 to the
 * requested shape, and hands the rewritten graph to the module's read_onnx. The resulting Net, the
 * shape and the output names live in Impl. run checks the input against that shape and asks the
 * Net for the first outputs by name. Every failure carries the stage text given at load as its
 * prefix.
 */
#include "engines/image/dnn_model.h"

#include <fmt/format.h>

#include "core/app_dirs.h"
#include "core/file_utils.h"
#include "core/shared_library.h"
#include "engines/image/dnn_library.h"
#include "engines/image/onnx_graph.h"
#include "sandbox/sidecar.h"

namespace velk {
namespace fs = std::filesystem;

namespace {

// The OpenCV module, loaded once for the run from beside the program or the
// engines' folder; it stays loaded, as nets it made may live until the end.
Result<const dnn::Library*> load_dnn_library() {
  // The program's own folder is tried first, and the sidecar location only when locate_sidecar
  // finds one. Only the last failure's text reaches the message.
  std::vector<fs::path> candidates{executable_dir() / dnn::kModuleName};
  if (auto found = locate_sidecar(dnn::kModuleName)) candidates.push_back(*found);
  std::string why;
  for (const fs::path& path : candidates) {
    auto module = SharedLibrary::open(path.string());
    dnn::Entry entry = nullptr;
    // A failed open is turned into a Status, so both kinds of failure share one path to the next
    // candidate.
    if (Status bound = module ? module->bind(entry, dnn::kEntryName) : Status(module.error()); !bound) {
      why = bound.error().text();
      continue;
    }
    new SharedLibrary(std::move(*module));  // lives as long as the process
    return entry();
  }
  return AppError::message(fmt::format("the image model library {} could not be loaded: {}", dnn::kModuleName, why));
}

const Result<const dnn::Library*>& dnn_library() {
  // Initialised once, on first use. A failed load is kept too, so later models fail with the same
  // text without retrying.
  static const Result<const dnn::Library*> library = load_dnn_library();
  return library;
}

}  // namespace

struct DnnModel::Impl {
  std::unique_ptr<dnn::Net> net;
  std::vector<int64_t> shape;
  std::vector<std::string> outputs;  // declared order
  std::string stage;

  AppError failed(std::string_view text) const { return AppError::message(fmt::format("{} failed: {}", stage, text)); }
};

DnnModel::DnnModel(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
DnnModel::DnnModel(DnnModel&&) noexcept = default;
DnnModel& DnnModel::operator=(DnnModel&&) noexcept = default;
DnnModel::~DnnModel() = default;

const std::vector<int64_t>& DnnModel::input_shape() const { return impl_->shape; }

AppError DnnModel::unexpected_output() const { return impl_->failed("unexpected model output"); }

Result<DnnModel> DnnModel::load(const std::filesystem::path& file, std::vector<int64_t> input_shape,
                                std::string stage) {
  auto impl = std::make_unique<Impl>();
  impl->shape = std::move(input_shape);
  impl->stage = std::move(stage);
  auto bytes = read_whole_file(file);
  if (!bytes) return impl->failed(bytes.error().text());
  auto graph = fix_onnx_input(*bytes, impl->shape);
  auto library = dnn_library();
  if (!library) return impl->failed(library.error().text());
  // When fix_onnx_input rejects the file, the module still reads the original bytes, only to find
  // a better reason; any net it makes is dropped.
  if (!graph) {
    // Not a model we can read: the library's own reading says why.
    auto probe = (*library)->read_onnx(*bytes);
    if (!probe.net && probe.library_error) return impl->failed(probe.error);
    return impl->failed("the file is not an ONNX model with an input");
  }
  // Frees the original file bytes before the second read, so the file and its rewritten copy are
  // not both held while the net is built.
  bytes = std::string();
  auto read = (*library)->read_onnx(graph->model);
  if (!read.net) return impl->failed(read.error);
  impl->net = std::move(read.net);
  impl->outputs = std::move(graph->outputs);
  return DnnModel(std::move(impl));
}

Result<std::vector<std::vector<float>>> DnnModel::run(std::span<const float> input, size_t count) {
  Impl& m = *impl_;
  if (m.outputs.size() < count) return unexpected_output();
  std::vector<int> dims(m.shape.begin(), m.shape.end());
  size_t total = 1;
  // The product of the dims: for [1, 3, 240, 320] that is 230400 floats.
  for (int d : dims) total *= size_t(d);
  if (input.size() != total) return m.failed("the input does not fit the model");
  const std::vector<std::string> names(m.outputs.begin(), m.outputs.begin() + ptrdiff_t(count));
  std::vector<std::vector<float>> result;
  if (std::string error = m.net->forward(dims, input, names, result); !error.empty()) return m.failed(error);
  return result;
}

}  // namespace velk
