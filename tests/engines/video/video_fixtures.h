#pragma once
// Short clips made by ffmpeg's test sources, for the tests of the video tools.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/test_support.h"

namespace velk::test {

struct ClipSpec {
  double seconds = 2;
  int width = 160;
  int height = 120;
  int fps = 30;
  bool sound = true;
  bool picture = true;
};

// Writes the clip with the build's ffmpeg; the container follows the name.
inline void make_clip(const std::filesystem::path& out, const ClipSpec& s = {}, const std::string& extra = "") {
  std::string cmd = shell_quote((build_dir() / "ffmpeg").string()) + " -hide_banner -v error -y";
  if (s.picture)
    cmd += " -f lavfi -i testsrc2=size=" + std::to_string(s.width) + "x" + std::to_string(s.height) +
           ":rate=" + std::to_string(s.fps) + ":duration=" + std::to_string(s.seconds);
  if (s.sound) cmd += " -f lavfi -i sine=frequency=440:sample_rate=44100:duration=" + std::to_string(s.seconds);
  cmd += " " + extra + " " + shell_quote(out.string());
  const auto r = run_shell(cmd);
  ASSERT_EQ(r.exit_code, 0) << cmd << "\n" << r.err;
}

// ffprobe's one value of a stream or the format, e.g. ("v:0", "stream=codec_name").
inline std::string probe_value(const std::filesystem::path& file, const std::string& stream,
                               const std::string& entry) {
  std::string cmd = shell_quote((build_dir() / "ffprobe").string()) + " -v error";
  if (!stream.empty()) cmd += " -select_streams " + stream;
  cmd += " -show_entries " + entry + " -of default=nw=1:nk=1 " + shell_quote(file.string());
  auto r = run_shell(cmd);
  while (!r.out.empty() && (r.out.back() == '\n' || r.out.back() == '\r')) r.out.pop_back();
  return r.out;
}

}  // namespace velk::test
