/*
 * Builds the ffmpeg argument list for one recording segment from a SegmentSpec, with the helpers
 * it relies on: evening of sizes, clamping an area into the screen, the camera overlay height, an
 * upper bound on bytes a second, and parsing of ffmpeg's "-progress" lines. segment_args puts
 * input options ahead of each "-i", then the filters, encoder, bit rate and Matroska output.
 */
#include "engines/capture/segment_args.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

#include "core/text_rules.h"

namespace velk {

namespace {
// Drops one pixel from an odd width or height: 1365x767 becomes 1364x766.
constexpr const char* kEvenSize = "scale=trunc(iw/2)*2:trunc(ih/2)*2";
// Clears the lowest bit: 767 gives 766, 766 stays 766.
uint32_t even(uint32_t v) { return v & ~1u; }
}  // namespace

// {:03} pads to three digits but never truncates, so 7 gives seg007.mkv and 1000 gives
// seg1000.mkv.
std::string segment_file_name(size_t number) { return fmt::format("seg{:03}.mkv", number); }

ScreenArea fit_to_screen(const ScreenArea& a, uint32_t sw, uint32_t sh) {
  ScreenArea f = a;
  f.width = std::min(a.width, sw), f.height = std::min(a.height, sh);
  // The size is capped first, so sw - width is never negative and the clamp range is valid: an
  // area at x 1800, 300 wide, on a 1920-wide screen moves to x 1620.
  const int64_t x = std::clamp<int64_t>(a.x, 0, int64_t(sw) - f.width);
  const int64_t y = std::clamp<int64_t>(a.y, 0, int64_t(sh) - f.height);
  f.x = int32_t(x), f.y = int32_t(y);
  return f;
}

uint32_t camera_height(const std::optional<ScreenArea>& area) {
  if (!area) return 240;
  // Both steps round down to even: height 1081 gives 1080, then 270; a 300-row area gives 75, then
  // 74, raised to 96.
  return std::max<uint32_t>(even(even(area->height) / 4), 96);
}

std::vector<std::string> segment_args(const SegmentSpec& s) {
  // ffmpeg applies options written before an "-i" to that input, so the frame rate, cursor, area
  // or window options all precede the display name.
  std::vector<std::string> a{"-hide_banner", "-y",          "-f", "x11grab", "-framerate", std::to_string(s.fps),
                             "-draw_mouse",  s.cursor ? "1" : "0"};
  if (s.grab.area) {
    const ScreenArea& r = *s.grab.area;
    a.insert(a.end(), {"-grab_x", std::to_string(r.x), "-grab_y", std::to_string(r.y), "-video_size",
                       fmt::format("{}x{}", even(r.width), even(r.height))});
  } else {
    a.insert(a.end(), {"-window_id", std::to_string(s.grab.window_id)});
  }
  a.insert(a.end(), {"-i", s.grab.display});
  // The screen is input 0 and the camera input 1: the screen is evened, the camera scaled to
  // camera_height with an even width (-2), and laid 24 pixels in from the bottom-right corner,
  // ending with the shorter input.
  if (s.camera) {
    a.insert(a.end(), {"-f", "v4l2", "-i", s.camera->string(), "-filter_complex",
                       fmt::format("[0:v]{}[scr];[1:v]scale=-2:{},format=yuv420p[cam];[scr][cam]overlay=W-w-24:H-h-24:"
                                   "shortest=1[v]",
                                   kEvenSize, camera_height(s.grab.area)),
                       "-map", "[v]"});
  } else {
    a.insert(a.end(), {"-vf", kEvenSize});
  }
  a.insert(a.end(), {"-c:v", h264_encoder_name(s.encoder), "-pix_fmt", h264_pixel_format(s.encoder)});
  // The default preset drops frames of a moving screen on two cores.
  if (s.encoder == H264Encoder::Openh264) a.insert(a.end(), {"-preset", "veryfast"});
  // 60 fps gets 16000k and every other rate 10000k. "-progress pipe:1" writes key=value lines to
  // standard output, which progress_frame reads.
  a.insert(a.end(), {"-b:v", s.fps == 60 ? "16000k" : "10000k", "-f", "matroska", "-progress", "pipe:1", "-nostats",
                     s.output.string()});
  return a;
}

uint64_t segment_written_per_second(const SegmentSpec& s) {
  // Area sizes are evened as the filter evens them; a window uses its recorded size. 1920x1080 at
  // 30 fps gives 1920 * 1080 * 4 * 30 = 248,832,000 bytes a second.
  const uint64_t width = s.grab.area ? even(s.grab.area->width) : s.grab.window_width;
  const uint64_t height = s.grab.area ? even(s.grab.area->height) : s.grab.window_height;
  return width * height * 4 * s.fps;
}

std::optional<uint64_t> progress_frame(std::string_view line) {
  // The check needs at least one character after "frame="; spaces around the number are removed
  // before parsing.
  if (line.size() <= 5 || line.substr(0, 6) != "frame=") return std::nullopt;
  std::string_view v = trim_white(line.substr(6));
  uint64_t n = 0;
  auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  // The whole value must be digits: "frame=12x" or an empty value gives nothing.
  if (ec != std::errc() || p != v.data() + v.size()) return std::nullopt;
  return n;
}

}  // namespace velk
