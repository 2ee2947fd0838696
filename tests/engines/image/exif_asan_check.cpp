// Damaged EXIF blocks, each in a heap buffer of exactly its length, through
// the reader under AddressSanitizer: any read past a block ends the program.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engines/picture/exif_block.h"

int main() {
  std::string good("II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0\x06\0\0\0\0\0\0\0", 26);
  // Every cut that loses part of the directory (its 12-byte entry ends at 22).
  std::vector<std::string> damaged;
  for (size_t cut = 0; cut < 22; ++cut) damaged.push_back(good.substr(0, cut));
  std::string past_end = good;
  past_end[4] = char(0xF0);
  std::string too_many = good;
  too_many[8] = char(0xFF);
  std::string far_value = good;
  far_value[12] = 2, far_value[15] = 4;
  damaged.insert(damaged.end(), {past_end, too_many, far_value});
  auto in_exact_buffer = [](const std::string& b) {
    auto buf = std::make_unique<char[]>(b.size() ? b.size() : 1);
    std::memcpy(buf.get(), b.data(), b.size());
    return buf;
  };
  int bad = 0;
  {
    auto buf = in_exact_buffer(good);
    const std::string_view view(buf.get(), good.size());
    const auto upright = velk::exif_upright(std::string(view));
    if (velk::exif_orientation(view) != 6 || !upright || velk::exif_orientation(*upright) != 1) ++bad;
  }
  for (const auto& b : damaged) {
    auto buf = in_exact_buffer(b);
    const std::string_view view(buf.get(), b.size());
    if (velk::exif_block_sound(view) || velk::exif_orientation(view) || velk::exif_upright(std::string(view))) ++bad;
  }
  // Resolutions are rationals stored past the directory: a block cut
  // anywhere in them gives no density, and reads nothing past its end.
  const auto le = [](uint32_t v, int n) {
    std::string b;
    for (int i = 0; i < n; ++i) b += char(v >> (8 * i));
    return b;
  };
  const auto entry = [&](uint16_t tag, uint16_t type, uint32_t value) {
    return le(tag, 2) + le(type, 2) + le(1, 4) + le(value, 4);
  };
  const std::string dense = std::string("II*\0\x08\0\0\0", 8) + le(3, 2) + entry(282, 5, 50) + entry(283, 5, 58) +
                            entry(296, 3, 2) + le(0, 4) + le(300, 4) + le(1, 4) + le(200, 4) + le(1, 4);
  int density_cases = 1;
  {
    auto buf = in_exact_buffer(dense);
    const auto d = velk::exif_density(std::string_view(buf.get(), dense.size()));
    if (!d || d->x != 300 || d->y != 200) ++bad;
  }
  for (size_t cut = 0; cut < dense.size(); ++cut, ++density_cases) {
    auto buf = in_exact_buffer(dense.substr(0, cut));
    if (velk::exif_density(std::string_view(buf.get(), cut))) ++bad;
  }
  // A camera's block whose second directory points to its thumbnail at the
  // end: taken off whole; cut anywhere, or with offsets past its end, the
  // block is read no further than its length.
  const uint32_t thumb_at = 8 + 2 + 12 + 4 + 2 + 2 * 12 + 4;
  const std::string thumb = "\xFF\xD8 a thumbnail \xFF\xD9";
  const std::string camera = std::string("II*\0\x08\0\0\0", 8) + le(1, 2) + entry(274, 3, 1) + le(26, 4) + le(2, 2) +
                             entry(0x0201, 4, thumb_at) + entry(0x0202, 4, uint32_t(thumb.size())) + le(0, 4) + thumb;
  int thumbnail_cases = 1;
  {
    auto buf = in_exact_buffer(camera);
    const auto without = velk::exif_without_thumbnail(std::string(buf.get(), camera.size()));
    if (!velk::exif_has_thumbnail(std::string_view(buf.get(), camera.size())) || !without ||
        velk::exif_has_thumbnail(*without) || without->size() != 26 || velk::exif_orientation(*without) != 1)
      ++bad;
  }
  std::vector<std::string> odd;
  for (size_t cut = 0; cut < camera.size(); ++cut) odd.push_back(camera.substr(0, cut));
  for (size_t at : {size_t(22), size_t(36), size_t(48)}) {  // the link, the thumbnail's offset and its length
    std::string far = camera;
    far[at + 3] = char(0x7F);
    odd.push_back(far);
  }
  for (const auto& b : odd) {
    ++thumbnail_cases;
    auto buf = in_exact_buffer(b);
    const auto without = velk::exif_without_thumbnail(std::string(buf.get(), b.size()));
    if (without && velk::exif_has_thumbnail(*without)) ++bad;
  }
  const int total = int(damaged.size()) + 1 + density_cases + thumbnail_cases;
  std::printf("%d passed, %d failed\n", total - bad, bad);
  return bad == 0 ? 0 : 1;
}
