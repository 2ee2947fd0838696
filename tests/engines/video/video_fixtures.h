#pragma once
// Short clips made by ffmpeg's test sources, for the tests of the video tools.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/json.h"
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

// The brightest grey level of the picture shown at `seconds`.
inline int brightest_at(const std::filesystem::path& video, double seconds) {
  auto r = run_shell(shell_quote((build_dir() / "ffmpeg").string()) + " -v error -ss " + std::to_string(seconds) +
                     " -i " + shell_quote(video.string()) + " -frames:v 1 -f rawvideo -pix_fmt gray -");
  unsigned char top = 0;
  for (unsigned char c : r.out) top = std::max(top, c);
  return int(top);
}

// An animated GIF of 8 x 8 frames, each one colour (black, red, green,
// blue in turn) shown for its delay in hundredths of a second; `loops`
// (0: for ever) when given, else no loop extension (played once).
inline void write_gif(const std::filesystem::path& out, const std::vector<int>& delays,
                      std::optional<int> loops = 0) {
  const auto u16 = [](std::string& s, int v) {
    s += char(v & 0xFF);
    s += char((v >> 8) & 0xFF);
  };
  std::string g = "GIF89a";
  u16(g, 8);
  u16(g, 8);
  g += std::string("\xF1\0\0", 3);
  g += std::string("\0\0\0\xFF\0\0\0\xFF\0\0\0\xFF", 12);
  if (loops) {
    g += std::string("\x21\xFF\x0BNETSCAPE2.0\x03\x01", 16);
    u16(g, *loops);
    g += '\0';
  }
  for (size_t k = 0; k < delays.size(); ++k) {
    g += std::string("\x21\xF9\x04\0", 4);
    u16(g, delays[k]);
    g += std::string("\0\0\x2C", 3);
    for (int v : {0, 0, 8, 8}) u16(g, v);
    g += '\0';
    // Codes of 3 bits (colours 0-3, clear 4, end 5), a clear before every
    // two pixels so the table never grows past them.
    std::string data;
    uint32_t acc = 0;
    int bits = 0;
    const auto put = [&](uint32_t code) {
      acc |= code << bits;
      for (bits += 3; bits >= 8; bits -= 8, acc >>= 8) data += char(acc & 0xFF);
    };
    for (int i = 0; i < 64; i += 2) {
      put(4);
      put(uint32_t(k % 4));
      put(uint32_t(k % 4));
    }
    put(5);
    if (bits > 0) data += char(acc & 0xFF);
    g += '\x02';
    for (size_t at = 0; at < data.size(); at += 255) {
      const std::string piece = data.substr(at, 255);
      g += char(piece.size());
      g += piece;
    }
    g += '\0';
  }
  g += '\x3B';
  write_file(out, g);
}

// An animated PNG of 8 x 8 frames, each one colour, each shown for its delay
// (numerator, denominator in seconds), played `plays` times (0: for ever).
inline void write_apng(const std::filesystem::path& out, const std::vector<std::pair<int, int>>& delays, int plays) {
  const auto be32 = [](uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
  const auto be16 = [](int v) { return std::string{char(v >> 8), char(v)}; };
  const auto chunk = [&](const std::string& type, const std::string& data) {
    const std::string body = type + data;
    return be32(uint32_t(data.size())) + body +
           be32(uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
  };
  std::string png("\x89PNG\r\n\x1A\n", 8);
  png += chunk("IHDR", be32(8) + be32(8) + std::string("\x08\x02\0\0\0", 5));
  png += chunk("acTL", be32(uint32_t(delays.size())) + be32(uint32_t(plays)));
  uint32_t seq = 0;
  for (size_t k = 0; k < delays.size(); ++k) {
    png += chunk("fcTL", be32(seq++) + be32(8) + be32(8) + be32(0) + be32(0) + be16(delays[k].first) +
                             be16(delays[k].second) + std::string(2, '\0'));
    std::string raw;
    for (int y = 0; y < 8; ++y) {
      raw += '\0';
      for (int x = 0; x < 8; ++x) raw += std::string{char(k % 3 == 0 ? 255 : 0), char(k % 3 == 1 ? 255 : 0), char(k % 3 == 2 ? 255 : 0)};
    }
    std::string packed(compressBound(uLong(raw.size())), '\0');
    uLongf size = uLongf(packed.size());
    compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()));
    packed.resize(size);
    png += k == 0 ? chunk("IDAT", packed) : chunk("fdAT", be32(seq++) + packed);
  }
  png += chunk("IEND", "");
  write_file(out, png);
}

// Jobs run through build/velk-invoke with private settings, data and models.
class InvokeJobs : public ::testing::Test {
 protected:
  using json = velk::Json;
  virtual std::string env() const { return private_env(dir_.path()); }
  // Runs one job to its end and gives its record (an empty object when the
  // job was refused at enqueue: `refusal` then holds the error).
  json run_job(const char* tool, const std::vector<std::filesystem::path>& inputs, const json& options,
               const std::filesystem::path& out, std::string* refusal = nullptr) {
    json args = {{"tool", tool}, {"options", options}, {"outputDir", out.string()}, {"inputs", json::array()}};
    for (const auto& p : inputs) args["inputs"].push_back(p.string());
    auto r = run_invoke({"--wait", "enqueue_jobs", args.dump()}, env());
    std::istringstream lines(r.out);
    std::string answer, jobs;
    std::getline(lines, answer);
    std::getline(lines, jobs);
    if (refusal) {
      *refusal = r.exit_code == 0 ? "" : json::parse(answer).get<std::string>();
      if (r.exit_code != 0) return json::object();
    }
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    const json all = json::parse(jobs.empty() ? "[{}]" : jobs);
    EXPECT_EQ(all.size(), 1u) << r.out;
    return all[0];
  }
  json convert(const std::vector<std::filesystem::path>& inputs, const json& options) {
    return run_job("video", inputs, options, out_);
  }
  static std::vector<std::filesystem::path> outputs_of(const json& job) {
    EXPECT_EQ(job["status"]["state"], "done") << job.dump();
    std::vector<std::filesystem::path> outs;
    if (job["status"].contains("outputs"))
      for (const auto& o : job["status"]["outputs"]) outs.emplace_back(o.get<std::string>());
    return outs;
  }
  static std::filesystem::path output_of(const json& job) {
    const auto outs = outputs_of(job);
    return outs.empty() ? std::filesystem::path() : outs[0];
  }
  static std::string error_of(const json& job) {
    EXPECT_EQ(job["status"]["state"], "failed") << job.dump();
    return job["status"].value("error", "");
  }
  double duration(const std::filesystem::path& p) { return std::stod("0" + probe_value(p, "", "format=duration")); }

  TempDir dir_;
  std::filesystem::path out_ = dir_ / "out";
};

}  // namespace velk::test
