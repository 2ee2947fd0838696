// GIF through giflib: the first frame drawn on the logical screen.
#include <gif_lib.h>

#include <cstring>
#include <fmt/format.h>

#include "engines/picture/picture_readers.h"

namespace velk {

namespace {
struct Source {
  std::string_view bytes;
  size_t pos = 0;
};
int read_gif(GifFileType* gif, GifByteType* buf, int n) {
  auto* s = static_cast<Source*>(gif->UserData);
  const size_t take = std::min<size_t>(size_t(std::max(n, 0)), s->bytes.size() - s->pos);
  std::memcpy(buf, s->bytes.data() + s->pos, take);
  s->pos += take;
  return int(take);
}
AppError gif_failure(int code) {
  const char* text = GifErrorString(code);
  return AppError::unsupported_file(fmt::format("damaged GIF data ({})", text ? text : "unknown error"));
}
}  // namespace

Result<Picture> decode_gif(std::string_view bytes) {
  Source src{bytes};
  int err = 0;
  GifFileType* gif = DGifOpen(&src, read_gif, &err);
  if (!gif) return gif_failure(err);
  struct Closer {
    GifFileType* g;
    ~Closer() {
      int e = 0;
      DGifCloseFile(g, &e);
    }
  } closer{gif};
  const uint64_t w = uint64_t(std::max(gif->SWidth, 0)), h = uint64_t(std::max(gif->SHeight, 0));
  if (w == 0 || h == 0) return AppError::unsupported_file("the GIF picture has no pixels");

  // Read up to the first image, keeping its graphics control (transparency).
  int transparent = -1;
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) return gif_failure(gif->Error);
    if (type == TERMINATE_RECORD_TYPE) return AppError::unsupported_file("the GIF file holds no picture");
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) return gif_failure(gif->Error);
      if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4 && (ext[1] & 1)) transparent = ext[4];
      while (ext)
        if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) return gif_failure(gif->Error);
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif) == GIF_ERROR) return gif_failure(gif->Error);
    break;
  }
  const GifImageDesc& d = gif->Image;
  const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
  if (!map || d.Width <= 0 || d.Height <= 0) return AppError::unsupported_file("damaged GIF data (no colour table)");
  // The picture is the screen; the frame's indexes, of its own declared
  // size (which may exceed the screen's), are held beside it.
  const bool alpha = transparent >= 0 || d.Left > 0 || d.Top > 0 || uint64_t(d.Width) < w || uint64_t(d.Height) < h;
  const uint64_t frame = uint64_t(d.Width) * uint64_t(d.Height);
  VELK_TRY(check_decoded_cap(uint64_t(d.Width), uint64_t(d.Height), 1));
  VELK_TRY(check_decoded_size(w, h, alpha ? 4 : 3, frame));
  std::vector<GifPixelType> idx(frame);
  if (d.Interlace) {
    static constexpr int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
      for (int y = start[pass]; y < d.Height; y += step[pass])
        if (DGifGetLine(gif, &idx[size_t(y) * d.Width], d.Width) == GIF_ERROR) return gif_failure(gif->Error);
  } else {
    for (int y = 0; y < d.Height; ++y)
      if (DGifGetLine(gif, &idx[size_t(y) * d.Width], d.Width) == GIF_ERROR) return gif_failure(gif->Error);
  }

  Picture pic;
  pic.width = uint32_t(w), pic.height = uint32_t(h), pic.channels = alpha ? 4 : 3;
  pic.pixels.assign(pic.row_bytes() * h, 0);  // outside the frame: transparent
  for (int y = 0; y < d.Height; ++y) {
    const int64_t py = int64_t(d.Top) + y;
    if (py < 0 || uint64_t(py) >= h) continue;
    for (int x = 0; x < d.Width; ++x) {
      const int64_t px = int64_t(d.Left) + x;
      if (px < 0 || uint64_t(px) >= w) continue;
      const int i = idx[size_t(y) * d.Width + x];
      uint8_t* p = &pic.pixels[(size_t(py) * w + size_t(px)) * pic.channels];
      if (i == transparent) continue;
      const GifColorType c = i < map->ColorCount ? map->Colors[i] : GifColorType{0, 0, 0};
      p[0] = c.Red, p[1] = c.Green, p[2] = c.Blue;
      if (alpha) p[3] = 255;
    }
  }
  return pic;
}

}  // namespace velk
