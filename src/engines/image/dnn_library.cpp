// The OpenCV module ("velk-dnn.so"): ONNX inference through OpenCV's dnn
// module, loaded by dnn_model.cpp on first use.
#include "engines/image/dnn_library.h"

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

namespace velk::dnn {
namespace {

// The library's own description, without the source file and line it adds,
// on one line.
std::string text_of(const cv::Exception& e) {
  // e.err holds the bare message; what() is used only when err is empty.
  std::string text = e.err.empty() ? std::string(e.what()) : std::string(e.err);
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  while (!text.empty() && (text.back() == ' ' || text.back() == '>')) text.pop_back();
  // Leading '>' and spaces are cut as well; text made only of these becomes empty.
  const size_t start = text.find_first_not_of("> ");
  return start == std::string::npos ? std::string() : text.substr(start);
}

// Wraps a loaded network behind the Net interface. forward reports failure as a non-empty string
// instead of throwing, so no exception leaves the module.
class OpenCvNet final : public Net {
 public:
  explicit OpenCvNet(cv::dnn::Net net) : net_(std::move(net)) {}

  std::string forward(const std::vector<int>& dims, std::span<const float> input,
                      const std::vector<std::string>& names, std::vector<std::vector<float>>& out) override {
    try {
      // The blob wraps the caller's floats; setInput copies them.
      const cv::Mat blob(int(dims.size()), dims.data(), CV_32F, const_cast<float*>(input.data()));
      net_.setInput(blob);
      const std::vector<cv::String> wanted(names.begin(), names.end());
      std::vector<cv::Mat> outs;
      net_.forward(outs, wanted);
      out.clear();
      out.reserve(outs.size());
      for (const cv::Mat& o : outs) {
        if (o.depth() != CV_32F) return "the model's output is not 32-bit floats";
        // A non-continuous output is cloned so its floats can be read as one run; total times
        // channels counts every float.
        const cv::Mat flat = o.isContinuous() ? o : o.clone();
        const float* p = flat.ptr<float>();
        out.emplace_back(p, p + flat.total() * size_t(flat.channels()));
      }
      return {};
    } catch (const cv::Exception& e) {
      return text_of(e);
    } catch (const std::exception& e) {
      return e.what();
    }
  }

 private:
  cv::dnn::Net net_;
};

// Parses the ONNX bytes from memory. OpenCV exceptions set library_error, while other exceptions
// and an empty network leave it false. r.net stays null whenever error is set.
ReadResult read_onnx(std::string_view model) {
  ReadResult r;
  try {
    cv::dnn::Net net = cv::dnn::readNetFromONNX(model.data(), model.size());
    if (net.empty()) {
      r.error = "the model has no layers";
      return r;
    }
    // Inference runs on OpenCV's own backend, on the CPU.
    net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
    r.net = std::make_unique<OpenCvNet>(std::move(net));
  } catch (const cv::Exception& e) {
    r.error = text_of(e);
    r.library_error = true;
  } catch (const std::exception& e) {
    r.error = e.what();
  }
  return r;
}

// The single table the exported function hands out; it is a namespace-scope constant, so it lives
// as long as the library stays loaded.
const Library kLibrary{&read_onnx};

}  // namespace
}  // namespace velk::dnn

// Exported unmangled and with default visibility, so the loader can look it up by name.
extern "C" __attribute__((visibility("default"))) const velk::dnn::Library* velk_dnn_library() {
  return &velk::dnn::kLibrary;
}
