// Animated PNG: the frames its "fcTL" chunks describe, each a rectangle of
// its own image data ("IDAT" for a frame that is also the default picture,
// "fdAT" after it) laid on the canvas by its blend and dispose rules. A
// decoder that knows no animation shows the default picture, which need
// not be part of the animation at all: an APNG is read through its frames.
#include <algorithm>
#include <array>
#include <cstring>

#include "engines/picture/picture_convert.h"
#include "engines/picture/picture_readers.h"
#include "sandbox/memory_budget.h"

namespace velk {

namespace {

uint32_t be32(std::string_view b, size_t at) {
  return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 | uint32_t(uint8_t(b[at + 2])) << 8 |
         uint8_t(b[at + 3]);
}
void put_be32(std::string& b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b += char((v >> s) & 0xFF);
}

uint32_t crc32_of(std::string_view type_and_data) {
  static const auto table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char ch : type_and_data) c = table[(c ^ ch) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

void put_chunk(std::string& png, std::string_view type, std::string_view data) {
  put_be32(png, uint32_t(data.size()));
  std::string body(type);
  body += data;
  png += body;
  put_be32(png, crc32_of(body));
}

struct Chunk {
  std::string_view type;
  std::string_view data;
};

struct FrameControl {
  uint32_t width = 0, height = 0, x = 0, y = 0;
  uint8_t dispose = 0, blend = 0;
  std::string data;  // the frame's zlib stream, as IDAT would hold it
};

struct Animation {
  uint32_t width = 0, height = 0;
  std::string_view ihdr;
  std::vector<Chunk> before_data;  // palette, transparency, colour chunks: every frame's
  std::vector<FrameControl> frames;
};

// The chunks of the file, or none when it is not an animation (no "acTL"
// before the image data) or its chunks run past the end.
std::optional<Animation> read_animation(std::string_view b) {
  if (b.size() < 8 || b.substr(0, 8) != "\x89PNG\r\n\x1A\n") return std::nullopt;
  Animation a;
  bool animated = false, seen_data = false;
  FrameControl* current = nullptr;
  for (size_t at = 8; at + 12 <= b.size();) {
    const uint32_t length = be32(b, at);
    if (length > b.size() - at - 12) return std::nullopt;
    const Chunk c{b.substr(at + 4, 4), b.substr(at + 8, length)};
    at += 12 + size_t(length);
    if (c.type == "IHDR") {
      if (c.data.size() != 13) return std::nullopt;
      a.ihdr = c.data;
      a.width = be32(c.data, 0);
      a.height = be32(c.data, 4);
    } else if (c.type == "acTL") {
      animated = !seen_data;
    } else if (c.type == "fcTL") {
      if (c.data.size() != 26) return std::nullopt;
      FrameControl f{be32(c.data, 4), be32(c.data, 8), be32(c.data, 12), be32(c.data, 16),
                     uint8_t(c.data[24]), uint8_t(c.data[25]), {}};
      if (f.width == 0 || f.height == 0 || f.x > a.width || f.y > a.height || f.width > a.width - f.x ||
          f.height > a.height - f.y)
        return std::nullopt;
      a.frames.push_back(std::move(f));
      current = &a.frames.back();
    } else if (c.type == "IDAT") {
      seen_data = true;
      // Image data before any frame control is the default picture alone.
      if (current) current->data += c.data;
    } else if (c.type == "fdAT") {
      if (c.data.size() < 4) return std::nullopt;
      if (current) current->data += c.data.substr(4);
    } else if (c.type == "IEND") {
      break;
    } else if (!seen_data && (c.type == "PLTE" || c.type == "tRNS" || c.type == "gAMA" || c.type == "cHRM" ||
                              c.type == "sRGB" || c.type == "iCCP" || c.type == "sBIT")) {
      a.before_data.push_back(c);
    }
  }
  if (!animated || a.ihdr.empty()) return std::nullopt;
  std::erase_if(a.frames, [](const FrameControl& f) { return f.data.empty(); });
  if (a.frames.empty()) return std::nullopt;
  return a;
}

// One frame as a PNG of its own: the file's header at the frame's size,
// the chunks every frame shares, its data.
std::string frame_png(const Animation& a, const FrameControl& f) {
  std::string png("\x89PNG\r\n\x1A\n", 8);
  std::string ihdr;
  put_be32(ihdr, f.width);
  put_be32(ihdr, f.height);
  ihdr += a.ihdr.substr(8);
  put_chunk(png, "IHDR", ihdr);
  for (const auto& c : a.before_data) put_chunk(png, c.type, c.data);
  put_chunk(png, "IDAT", f.data);
  put_chunk(png, "IEND", {});
  return png;
}

}  // namespace

Status decode_apng_frames(std::string_view bytes, const std::function<Status(Picture, const std::string& icc)>& frame,
                          bool* animated) {
  *animated = false;
  const auto a = read_animation(bytes);
  if (!a) return {};
  *animated = true;
  VELK_TRY(charge_job_memory(uint64_t(a->width) * a->height * 4 * 2));
  Picture canvas{a->width, a->height, 4, std::vector<uint8_t>(size_t(a->width) * a->height * 4, 0)};
  for (const auto& f : a->frames) {
    std::string icc;
    VELK_TRY_ASSIGN(decoded, decode_png(frame_png(*a, f), nullptr, nullptr, &icc));
    const Picture part = to_rgba8(decoded);
    // What the frame's dispose rule gives back once it has been shown.
    std::optional<Picture> before;
    if (f.dispose == 2) before = canvas;
    for (uint32_t y = 0; y < f.height; ++y)
      for (uint32_t x = 0; x < f.width; ++x) {
        const uint8_t* s = &part.pixels[(size_t(y) * f.width + x) * 4];
        uint8_t* d = &canvas.pixels[(size_t(y + f.y) * a->width + x + f.x) * 4];
        if (f.blend == 0 || s[3] == 255) {
          std::memcpy(d, s, 4);
        } else if (s[3] != 0) {
          // Source over: the frame's colour weighted by its alpha over what is there.
          const double sa = s[3] / 255.0, da = d[3] / 255.0, oa = sa + da * (1 - sa);
          for (int k = 0; k < 3; ++k) d[k] = uint8_t(std::clamp((s[k] * sa + d[k] * da * (1 - sa)) / oa + 0.5, 0.0, 255.0));
          d[3] = uint8_t(std::clamp(oa * 255 + 0.5, 0.0, 255.0));
        }
      }
    VELK_TRY(frame(canvas, icc));
    if (f.dispose == 1)
      for (uint32_t y = 0; y < f.height; ++y)
        std::fill_n(&canvas.pixels[(size_t(y + f.y) * a->width + f.x) * 4], size_t(f.width) * 4, 0);
    else if (before)
      canvas = std::move(*before);
  }
  return {};
}

std::optional<Result<Picture>> decode_apng_first(std::string_view bytes, std::string* icc) {
  bool animated = false;
  std::optional<Picture> first;
  const Status read = decode_apng_frames(
      bytes,
      [&](Picture pic, const std::string& profile) -> Status {
        if (!first) {
          first = std::move(pic);
          if (icc) *icc = profile;
        }
        return AppError::cancelled();  // the first is enough
      },
      &animated);
  if (!animated) return std::nullopt;
  if (first) return Result<Picture>(std::move(*first));
  return Result<Picture>(read.error());
}

}  // namespace velk
