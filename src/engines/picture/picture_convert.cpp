/*
 * Brings a Picture of any layout down to 8 bits with a chosen channel count, and blends
 * transparency over a colour. convert_picture sizes the output and picks the template by the
 * source's bit depth. The template reads each pixel into r, g, b and a, then writes the target
 * layout. flatten_alpha converts to RGBA first, so its blend only ever sees 8-bit samples.
 */
#include "engines/picture/picture_convert.h"

namespace velk {

namespace {

template <class T>
void convert(const Picture& pic, Picture& out) {
  const T* s = reinterpret_cast<const T*>(pic.pixels.data());
  uint8_t* d = out.pixels.data();
  const uint32_t sc = pic.channels, dc = out.channels;
  const size_t n = size_t(pic.width) * pic.height;
  const auto to8 = [](T v) -> uint32_t {
    // Rounds to nearest: 32768 gives (32768 * 255 + 32767) / 65535 = 128.
    if constexpr (sizeof(T) == 2) return (uint32_t(v) * 255 + 32767) / 65535;
    else return v;
  };
  for (size_t i = 0; i < n; ++i, s += sc, d += dc) {
    uint32_t r, g, b, a = 255;
    if (sc <= 2) {
      r = g = b = to8(s[0]);
      if (sc == 2) a = to8(s[1]);
    } else {
      r = to8(s[0]), g = to8(s[1]), b = to8(s[2]);
      if (sc == 4) a = to8(s[3]);
    }
    if (dc <= 2) {
      // The weights sum to 1000 and +500 rounds, so white (255, 255, 255) stays 255.
      d[0] = sc <= 2 ? uint8_t(r) : uint8_t((r * 299 + g * 587 + b * 114 + 500) / 1000);
      if (dc == 2) d[1] = uint8_t(a);
    } else {
      d[0] = uint8_t(r), d[1] = uint8_t(g), d[2] = uint8_t(b);
      if (dc == 4) d[3] = uint8_t(a);
    }
  }
}

}  // namespace

Picture convert_picture(const Picture& pic, uint32_t channels) {
  // An 8-bit picture already in the asked layout comes back as a copy; a 16-bit one is always
  // converted.
  if (pic.channels == channels && pic.bit_depth == 8) return pic;
  Picture out;
  out.width = pic.width;
  out.height = pic.height;
  out.channels = channels;
  out.pixels.resize(out.row_bytes() * out.height);
  if (pic.bit_depth == 16) convert<uint16_t>(pic, out);
  else convert<uint8_t>(pic, out);
  return out;
}

Picture flatten_alpha(const Picture& pic, RgbColor bg) {
  if (!pic.has_alpha()) return to_rgb8(pic);
  const Picture rgba = to_rgba8(pic);
  Picture out{rgba.width, rgba.height, 3, std::vector<uint8_t>(size_t(rgba.width) * rgba.height * 3)};
  const uint32_t b[3] = {bg.r, bg.g, bg.b};
  const uint8_t* s = rgba.pixels.data();
  uint8_t* d = out.pixels.data();
  for (size_t i = 0, n = size_t(rgba.width) * rgba.height; i < n; ++i, s += 4, d += 3) {
    const uint32_t a = s[3];
    for (int c = 0; c < 3; ++c) d[c] = uint8_t((s[c] * a + b[c] * (255 - a) + 127) / 255);
  }
  return out;
}

}  // namespace velk
