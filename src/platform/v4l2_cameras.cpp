#include "platform/v4l2_cameras.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <system_error>

namespace velk::platform {
namespace fs = std::filesystem;

std::vector<Camera> list_cameras(const fs::path& dev) {
  std::vector<std::pair<unsigned, fs::path>> nodes;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dev, ec)) {
    const std::string n = e.path().filename().string();
    if (n.rfind("video", 0) != 0) continue;
    unsigned num = 0;
    auto [p, err] = std::from_chars(n.data() + 5, n.data() + n.size(), num);
    if (err != std::errc() || p != n.data() + n.size() || n.size() == 5) continue;
    nodes.emplace_back(num, e.path());
  }
  std::sort(nodes.begin(), nodes.end());
  std::vector<Camera> out;
  for (const auto& [num, path] : nodes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    v4l2_capability cap{};
    const bool ok = ::ioctl(fd, VIDIOC_QUERYCAP, &cap) == 0;
    ::close(fd);
    if (!ok) continue;
    const uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
    if (!(caps & V4L2_CAP_VIDEO_CAPTURE)) continue;
    const char* card = reinterpret_cast<const char*>(cap.card);
    out.push_back({std::string(card, strnlen(card, sizeof cap.card)), path});
  }
  return out;
}

}  // namespace velk::platform
