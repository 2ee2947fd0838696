#pragma once
// Small pictures for the image tests, made with ImageMagick or our encoders.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engines/picture/image_encode.h"
#include "support/test_support.h"

namespace velk::test {

// Runs `convert ARGS OUT`; OUT in `args` stands for the quoted path.
inline void magick(const std::string& args, const std::filesystem::path& out) {
  std::string cmd = "convert " + args;
  cmd.replace(cmd.find("OUT"), 3, shell_quote(out.string()));
  const auto r = run_shell(cmd);
  ASSERT_EQ(r.exit_code, 0) << cmd << "\n" << r.err;
}

// A little-endian EXIF block (TIFF structure) with one directory holding
// the orientation.
inline std::string exif_with_orientation(uint16_t value) {
  std::string b("II*\0\x08\0\0\0", 8);
  b += std::string("\x01\0", 2);
  b += std::string("\x12\x01\x03\0\x01\0\0\0", 8);
  b += char(value), b += std::string("\0\0\0", 3);
  b += std::string("\0\0\0\0", 4);
  return b;
}

// A w x h picture of one colour.
inline Picture flat(uint32_t w, uint32_t h, std::vector<uint8_t> px) {
  Picture p{w, h, uint32_t(px.size()), {}};
  p.pixels.reserve(size_t(w) * h * px.size());
  for (size_t i = 0; i < size_t(w) * h; ++i) p.pixels.insert(p.pixels.end(), px.begin(), px.end());
  return p;
}

}  // namespace velk::test
