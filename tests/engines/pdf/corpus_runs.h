#pragma once
// What every corpus test of the "pdf" operations checks: each run succeeds
// with files, or fails with a plain sentence (never a crash report), and
// leaves no hidden output or work folder behind.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/json.h"
#include "engines/pdf/pdf_driver.h"
#include "engines/pdf/qpdf_fixtures.h"

namespace velk::test {

inline void expect_plain_outcomes(const std::filesystem::path& input, const std::filesystem::path& out,
                                  const std::filesystem::path& tmp, const std::vector<velk::Json>& operations) {
  for (const auto& op : operations) {
    auto options = parse_pdf_options(op);
    ASSERT_TRUE(options.ok()) << op.dump();
    // The comparison reads two files: the file against itself.
    const std::vector<std::filesystem::path> inputs =
        op["op"] == "compare" ? std::vector<std::filesystem::path>{input, input}
                              : std::vector<std::filesystem::path>{input};
    auto r = run_pdf_operation(inputs, out, *options, {}, {});
    if (r) {
      for (const auto& p : *r) EXPECT_TRUE(std::filesystem::is_regular_file(p)) << op.dump();
    } else {
      const std::string text = r.error().text();
      EXPECT_FALSE(text.empty()) << op.dump();
      EXPECT_EQ(text.find("worker crashed"), std::string::npos) << op.dump() << ": " << text;
      // An engine's own report names the file and the library's internals.
      EXPECT_EQ(text.find(input.string()), std::string::npos) << op.dump() << ": " << text;
      EXPECT_EQ(text.find("::"), std::string::npos) << op.dump() << ": " << text;
    }
    EXPECT_EQ(part_files_in(out), 0) << op.dump();
    EXPECT_EQ(work_dirs_in(tmp), 0) << op.dump();
  }
}

// A test name from a corpus file: "hang_" for the files that make PDFium loop.
inline std::string corpus_test_name(const ::testing::TestParamInfo<std::filesystem::path>& info) {
  const auto hang = pdf_hang_corpus_dir();
  std::string n = hang && info.param.parent_path() == *hang ? "hang_" : "";
  for (char c : info.param.filename().string()) n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return n;
}

}  // namespace velk::test
