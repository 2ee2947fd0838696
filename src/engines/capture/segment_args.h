#pragma once
// The ffmpeg command line of one recording segment: x11grab of an area of
// the X screen or of one window, an optional V4L2 camera laid over it, H.264
// into Matroska, "-progress" on standard output for the first frame.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engines/capture/record_options.h"
#include "engines/media/h264_encoder.h"

namespace velk {

struct SegmentGrab {
  std::string display;              // the X display name, as in DISPLAY
  std::optional<ScreenArea> area;   // a screen or region source (inside the X screen)
  uint32_t window_id = 0;           // a window source
  // A window's size at the segment's start, or the screen's where larger:
  // the most its frames may show.
  uint32_t window_width = 0, window_height = 0;
};

struct SegmentSpec {
  SegmentGrab grab;
  uint32_t fps = 30;
  bool cursor = true;
  std::optional<std::filesystem::path> camera;  // /dev/videoN
  H264Encoder encoder = H264Encoder::Openh264;
  std::filesystem::path output;
};

// "seg001.mkv" ... "seg999.mkv", "seg1000.mkv".
std::string segment_file_name(size_t number);

// x11grab refuses an area reaching past the screen: the size is capped to the
// screen and the position moved left and up until it fits.
ScreenArea fit_to_screen(const ScreenArea& a, uint32_t screen_width, uint32_t screen_height);

// The camera picture's height: 240 over a window, else a quarter of the
// (even) area height, rounded down to even, at least 96.
uint32_t camera_height(const std::optional<ScreenArea>& area);

std::vector<std::string> segment_args(const SegmentSpec& s);

// The most a segment's ffmpeg can honestly write a second: the frames it
// grabs uncompressed, 4 bytes a pixel at its frame rate. Its encoded frames
// and their container take far less. (It records no sound: the program
// writes that itself.)
uint64_t segment_written_per_second(const SegmentSpec& s);

// The frame count of a "-progress" line "frame=N"; nothing for other lines.
std::optional<uint64_t> progress_frame(std::string_view line);

}  // namespace velk
