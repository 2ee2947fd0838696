// GIF through giflib: the frames drawn on the logical screen, each over
// what the ones before it left.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <optional>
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

namespace {

// Reads the frames in order, handing each to `frame` (while it answers
// true) as the screen shows it once the frame is drawn.
Status read_frames(std::string_view bytes, const std::function<Result<bool>(Picture)>& frame) {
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

  // The screen, RGBA, transparent where no frame has drawn yet; the copy a
  // frame disposed of "to previous" restores.
  std::vector<uint8_t> screen, saved;
  struct Rect {
    int64_t left = 0, top = 0, width = 0, height = 0;
  };
  std::optional<Rect> clear_after;  // the last frame's rectangle, disposed of to the background
  bool restore_after = false;
  int transparent = -1, disposal = 0;
  bool first = true;
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) return gif_failure(gif->Error);
    if (type == TERMINATE_RECORD_TYPE) {
      if (first) return AppError::unsupported_file("the GIF file holds no picture");
      return {};
    }
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) return gif_failure(gif->Error);
      // The graphics control of the next frame: its transparent index and
      // what becomes of it once shown.
      if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) {
        transparent = (ext[1] & 1) ? ext[4] : -1;
        disposal = (ext[1] >> 2) & 7;
      }
      while (ext)
        if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) return gif_failure(gif->Error);
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif) == GIF_ERROR) return gif_failure(gif->Error);
    const GifImageDesc& d = gif->Image;
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    if (!map || d.Width <= 0 || d.Height <= 0) return AppError::unsupported_file("damaged GIF data (no colour table)");
    // The first frame is RGB unless it leaves part of the screen bare or
    // names a transparent colour; a later one is RGBA where the screen
    // shows through anywhere.
    const bool bare = transparent >= 0 || d.Left > 0 || d.Top > 0 || uint64_t(d.Width) < w || uint64_t(d.Height) < h;
    const uint64_t indexes = uint64_t(d.Width) * uint64_t(d.Height);
    const bool keep = disposal == 3;
    VELK_TRY(check_decoded_cap(uint64_t(d.Width), uint64_t(d.Height), 1));
    // The frame's indexes, the screen and its saved copy beside the picture given out.
    VELK_TRY(check_decoded_size(w, h, 4, indexes + w * h * 4 + (keep || restore_after ? w * h * 4 : 0)));
    std::vector<GifPixelType> idx(indexes);
    if (d.Interlace) {
      static constexpr int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass)
        for (int y = start[pass]; y < d.Height; y += step[pass])
          if (DGifGetLine(gif, &idx[size_t(y) * d.Width], d.Width) == GIF_ERROR) return gif_failure(gif->Error);
    } else {
      for (int y = 0; y < d.Height; ++y)
        if (DGifGetLine(gif, &idx[size_t(y) * d.Width], d.Width) == GIF_ERROR) return gif_failure(gif->Error);
    }

    // What the previous frame asked to leave behind it.
    if (screen.empty()) screen.assign(size_t(w * h * 4), 0);
    if (restore_after && saved.size() == screen.size()) screen = saved;
    if (clear_after)
      for (int64_t y = std::max<int64_t>(clear_after->top, 0); y < std::min<int64_t>(clear_after->top + clear_after->height, int64_t(h)); ++y)
        for (int64_t x = std::max<int64_t>(clear_after->left, 0); x < std::min<int64_t>(clear_after->left + clear_after->width, int64_t(w)); ++x)
          std::fill_n(&screen[(size_t(y) * w + size_t(x)) * 4], 4, uint8_t(0));
    if (keep) saved = screen;
    for (int y = 0; y < d.Height; ++y) {
      const int64_t py = int64_t(d.Top) + y;
      if (py < 0 || uint64_t(py) >= h) continue;
      for (int x = 0; x < d.Width; ++x) {
        const int64_t px = int64_t(d.Left) + x;
        if (px < 0 || uint64_t(px) >= w) continue;
        const int i = idx[size_t(y) * d.Width + x];
        if (i == transparent) continue;
        uint8_t* p = &screen[(size_t(py) * w + size_t(px)) * 4];
        const GifColorType c = i < map->ColorCount ? map->Colors[i] : GifColorType{0, 0, 0};
        p[0] = c.Red, p[1] = c.Green, p[2] = c.Blue, p[3] = 255;
      }
    }
    bool alpha = bare;
    if (!first && !alpha)
      for (size_t i = 3; i < screen.size() && !alpha; i += 4) alpha = screen[i] != 255;
    Picture pic;
    pic.width = uint32_t(w), pic.height = uint32_t(h), pic.channels = alpha ? 4 : 3;
    if (alpha) {
      pic.pixels = screen;
    } else {
      pic.pixels.resize(size_t(w * h * 3));
      for (size_t i = 0, n = size_t(w * h); i < n; ++i) std::copy_n(&screen[i * 4], 3, &pic.pixels[i * 3]);
    }
    VELK_TRY_ASSIGN(more, frame(std::move(pic)));
    if (!more) return {};
    clear_after = disposal == 2 ? std::optional<Rect>(Rect{d.Left, d.Top, d.Width, d.Height}) : std::nullopt;
    restore_after = keep;
    if (!keep) saved.clear();
    transparent = -1, disposal = 0, first = false;
  }
}

}  // namespace

Result<Picture> decode_gif(std::string_view bytes) { return first_picture<Picture>(read_frames, bytes); }

Status decode_gif_frames(std::string_view bytes, const std::function<Status(Picture)>& frame) {
  return every_picture<Picture>(read_frames, bytes, frame);
}

}  // namespace velk
