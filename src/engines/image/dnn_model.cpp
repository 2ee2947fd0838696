#include "engines/image/dnn_model.h"

#include <fmt/format.h>

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

#include "core/file_utils.h"
#include "engines/image/onnx_graph.h"

namespace velk {

namespace {

// The library's own description, without the source file and line it adds,
// on one line.
std::string text_of(const cv::Exception& e) {
  std::string text = e.err.empty() ? std::string(e.what()) : std::string(e.err);
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  while (!text.empty() && (text.back() == ' ' || text.back() == '>')) text.pop_back();
  const size_t start = text.find_first_not_of("> ");
  return start == std::string::npos ? std::string() : text.substr(start);
}

}  // namespace

struct DnnModel::Impl {
  cv::dnn::Net net;
  std::vector<int64_t> shape;
  std::vector<cv::String> outputs;  // declared order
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
  if (!graph) {
    // Not a model we can read: the library's own reading says why.
    try {
      (void)cv::dnn::readNetFromONNX(bytes->data(), bytes->size());
    } catch (const cv::Exception& e) {
      return impl->failed(text_of(e));
    } catch (const std::exception&) {
    }
    return impl->failed("the file is not an ONNX model with an input");
  }
  bytes = std::string();
  try {
    impl->net = cv::dnn::readNetFromONNX(graph->model.data(), graph->model.size());
    if (impl->net.empty()) return impl->failed("the model has no layers");
    impl->net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    impl->net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
  } catch (const cv::Exception& e) {
    return impl->failed(text_of(e));
  } catch (const std::exception& e) {
    return impl->failed(e.what());
  }
  for (auto& name : graph->outputs) impl->outputs.emplace_back(std::move(name));
  return DnnModel(std::move(impl));
}

Result<std::vector<std::vector<float>>> DnnModel::run(std::span<const float> input, size_t count) {
  Impl& m = *impl_;
  if (m.outputs.size() < count) return unexpected_output();
  std::vector<int> dims(m.shape.begin(), m.shape.end());
  size_t total = 1;
  for (int d : dims) total *= size_t(d);
  if (input.size() != total) return m.failed("the input does not fit the model");
  try {
    // The blob wraps the caller's floats; setInput copies them.
    const cv::Mat blob(int(dims.size()), dims.data(), CV_32F, const_cast<float*>(input.data()));
    m.net.setInput(blob);
    const std::vector<cv::String> names(m.outputs.begin(), m.outputs.begin() + ptrdiff_t(count));
    std::vector<cv::Mat> outs;
    m.net.forward(outs, names);
    std::vector<std::vector<float>> result;
    result.reserve(outs.size());
    for (const cv::Mat& o : outs) {
      if (o.depth() != CV_32F) return m.failed("the model's output is not 32-bit floats");
      const cv::Mat flat = o.isContinuous() ? o : o.clone();
      const float* p = flat.ptr<float>();
      result.emplace_back(p, p + flat.total() * size_t(flat.channels()));
    }
    return result;
  } catch (const cv::Exception& e) {
    return m.failed(text_of(e));
  } catch (const std::exception& e) {
    return m.failed(e.what());
  }
}

}  // namespace velk
