#pragma once
// One ONNX model loaded for inference (OpenCV's dnn module on the CPU). The
// library's headers stay in dnn_model.cpp: this header is all others see.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/result.h"

namespace velk {

class DnnModel {
 public:
  // Loads `file` with input 0 fixed to 32-bit floats of `input_shape`.
  // Failures are Message "{stage} failed: {the library's text}", with stage
  // "upscaling", "face blurring" or "background removal"; runs fail the same way.
  static Result<DnnModel> load(const std::filesystem::path& file, std::vector<int64_t> input_shape,
                               std::string stage);

  DnnModel(DnnModel&&) noexcept;
  DnnModel& operator=(DnnModel&&) noexcept;
  ~DnnModel();

  // Runs the model on one input of the loaded shape and answers its first
  // `count` outputs in the order the model declares them, flattened. Fewer
  // declared outputs fail with "{stage} failed: unexpected model output".
  Result<std::vector<std::vector<float>>> run(std::span<const float> input, size_t count);

  // The model's error for an output of the wrong size.
  AppError unexpected_output() const;
  const std::vector<int64_t>& input_shape() const;

 private:
  struct Impl;
  explicit DnnModel(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace velk
