#pragma once
// The cameras of the computer: V4L2 video-capture devices.
#include <filesystem>
#include <string>
#include <vector>

namespace velk::platform {

struct Camera {
  std::string name;             // the driver's card name
  std::filesystem::path device; // /dev/videoN
};

// /dev/video* in number order that capture video; a device that cannot be
// opened or asked is left out.
std::vector<Camera> list_cameras(const std::filesystem::path& dev = "/dev");

}  // namespace velk::platform
