#pragma once
// What the OpenCV module ("velk-dnn.so") offers the program. OpenCV and the
// libraries under it are loaded only when a model is first used, so the
// program starts without them. Both sides are built together by the same
// compiler, so C++ types cross the boundary; only the entry point is C.
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velk::dnn {

inline constexpr const char* kModuleName = "velk-dnn.so";
inline constexpr const char* kEntryName = "velk_dnn_library";

class Net {
 public:
  virtual ~Net() = default;
  // Runs one input of `dims` and answers the named outputs, flattened, in
  // `out`; the reason on failure, empty on success.
  virtual std::string forward(const std::vector<int>& dims, std::span<const float> input,
                              const std::vector<std::string>& names, std::vector<std::vector<float>>& out) = 0;
};

struct ReadResult {
  std::unique_ptr<Net> net;
  std::string error;            // why there is no net
  bool library_error = false;   // the error is the library's own reading of the model
};

struct Library {
  // Reads an ONNX model for the CPU.
  ReadResult (*read_onnx)(std::string_view model);
};

using Entry = const Library* (*)();

}  // namespace velk::dnn
