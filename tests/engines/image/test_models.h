#pragma once
// The small ONNX models of the model-stage tests, written by
// make_test_models.py (beside this file) into a models folder.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace velk::test {

// The one face of the "faces-one" model (the generator's FACE_BOX): x1, y1,
// x2, y2 as fractions of the picture.
inline constexpr std::array<float, 4> kOneFaceBox = {0.35f, 0.3f, 0.55f, 0.6f};

// Writes the models of `kinds` (see the generator) into `folder`.
inline void make_test_models(const std::filesystem::path& folder, const std::vector<std::string>& kinds) {
  std::filesystem::create_directories(folder);
  std::string cmd = "/usr/bin/python3 " + shell_quote(VELK_SOURCE_DIR "/tests/engines/image/make_test_models.py") +
                    " " + shell_quote(folder.string());
  for (const auto& k : kinds) cmd += " " + k;
  const auto r = run_shell(cmd);
  ASSERT_EQ(r.exit_code, 0) << cmd << "\n" << r.err;
}

}  // namespace velk::test
