// Upscaling beside bare OpenCV in one run: upscale_image on a W x H picture
// (one model run per tile), then as many bare `forward` calls of the same
// model on the same 112 x 112 input size. Prints both times, the ratio and
// the seconds per tile.
//
//   velk-bench-upscale MODEL.onnx [WIDTH HEIGHT]
#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

#include "core/file_utils.h"
#include "engines/image/onnx_graph.h"
#include "engines/image/upscale.h"

using namespace velk;

namespace {

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 4) {
    fmt::print(stderr, "usage: {} MODEL.onnx [WIDTH HEIGHT]\n", argv[0]);
    return 2;
  }
  const uint32_t w = argc == 4 ? uint32_t(std::atoi(argv[2])) : 2000, h = argc == 4 ? uint32_t(std::atoi(argv[3])) : 1500;
  Picture pic{w, h, 3, {}};
  pic.pixels.resize(size_t(w) * h * 3);
  uint32_t s = 1;
  for (auto& v : pic.pixels) v = uint8_t((s = s * 1103515245u + 12345u) >> 24);

  auto model = load_upscale_model(argv[1]);
  if (!model) {
    fmt::print(stderr, "{}\n", model.error().text());
    return 1;
  }
  size_t tiles = 0;
  auto t0 = std::chrono::steady_clock::now();
  auto up = upscale_image(std::move(pic), *model, 4, [&](size_t, size_t total) {
    tiles = total;
    return true;
  });
  const double ours = seconds_since(t0);
  if (!up) {
    fmt::print(stderr, "{}\n", up.error().text());
    return 1;
  }

  // The same model, fixed the same way, run bare.
  auto bytes = read_whole_file(argv[1]);
  auto graph = fix_onnx_input(*bytes, {1, 3, 112, 112});
  cv::dnn::Net net = cv::dnn::readNetFromONNX(graph->model.data(), graph->model.size());
  net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
  net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
  const int dims[] = {1, 3, 112, 112};
  cv::Mat blob(4, dims, CV_32F);
  cv::randu(blob, 0.f, 1.f);
  // One warm-up run, as upscale_image's first tile also pays for setting up.
  net.setInput(blob);
  cv::Mat out = net.forward(graph->outputs[0]);
  t0 = std::chrono::steady_clock::now();
  for (size_t i = 0; i < tiles; ++i) {
    net.setInput(blob);
    out = net.forward(graph->outputs[0]);
  }
  const double bare = seconds_since(t0);
  fmt::print("picture {} x {}, {} tiles, {} threads\n", w, h, tiles, cv::getNumThreads());
  fmt::print("upscale_image   {:8.2f} s  ({:.4f} s a tile)\n", ours, ours / double(tiles));
  fmt::print("bare forward    {:8.2f} s  ({:.4f} s a tile)\n", bare, bare / double(tiles));
  fmt::print("ratio           {:8.3f}  (target <= 1.1)\n", ours / bare);
  return 0;
}
