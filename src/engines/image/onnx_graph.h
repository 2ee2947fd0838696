#pragma once
// Just enough of the ONNX file format (protocol buffers) to fix the size of
// a model's input and to learn its output names in declared order, before
// the inference library sees the file.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velk {

struct OnnxGraph {
  std::string model;                 // the file's bytes, input 0 rewritten
  std::string input;                 // name of input 0
  std::vector<std::string> outputs;  // graph outputs, in declared order
};

// Rewrites input 0 (the first graph input that is not an initializer) as
// 32-bit floats of the shape `dims`. Nothing when the bytes are not a model
// with such an input.
std::optional<OnnxGraph> fix_onnx_input(std::string_view model, const std::vector<int64_t>& dims);

}  // namespace velk
