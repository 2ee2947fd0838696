#pragma once
// The small ONNX models of the model-stage tests, written by
// make_test_models.py (beside this file) into a models folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace velk::test {

// The prior that the "faces-one" model makes a face (the generator's FACE_PRIOR).
inline constexpr size_t kOneFacePrior = 3600 + 600 + (3 * 10 + 4) * 2;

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
