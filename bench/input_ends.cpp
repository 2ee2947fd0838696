// The rule an input's own marks give (input_end_state) for each file named,
// one line each: "whole", "cut" or "unknown", a tab, the path; and how long
// the look took, for the ordinary files a person keeps beside cut copies.
//
//   velk-bench-input-ends FILE...
#include <chrono>
#include <cstdio>

#include "core/whole_file.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    const velk::FileEnd end = velk::input_end_state(std::filesystem::path(argv[i]));
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    const char* said = end == velk::FileEnd::Whole ? "whole" : end == velk::FileEnd::Cut ? "cut" : "unknown";
    std::printf("%s\t%.2f ms\t%s\n", said, ms, argv[i]);
  }
  return 0;
}
