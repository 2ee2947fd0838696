// TIFF through libtiff: the first directory as RGBA, with its Orientation.
#include <fmt/format.h>

#include <algorithm>
#include <memory>

#include "engines/picture/picture_readers.h"
#include "engines/picture/tiff_memory.h"

namespace velk {

Result<TiffPicture> decode_tiff(std::string_view bytes) {
  TiffMemory mem;
  mem.bytes.assign(bytes);
  auto fail = [&] {
    return AppError::unsupported_file(fmt::format("damaged TIFF data ({})", mem.error.empty() ? "unreadable" : mem.error));
  };
  std::unique_ptr<TIFF, decltype(&TIFFClose)> tif(open_tiff_memory(mem, "rm"), TIFFClose);
  if (!tif) return fail();
  uint32_t w = 0, h = 0;
  uint16_t orientation = ORIENTATION_TOPLEFT, extra = 0;
  uint16_t* extra_types = nullptr;
  TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &h);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_ORIENTATION, &orientation);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_EXTRASAMPLES, &extra, &extra_types);
  if (w == 0 || h == 0) return fail();
  VELK_TRY(check_decoded_size(w, h, 4));
  TiffPicture out;
  out.orientation = orientation >= 1 && orientation <= 8 ? orientation : 1;
  Picture& pic = out.picture;
  pic.width = w, pic.height = h, pic.channels = 4;
  pic.pixels.resize(pic.row_bytes() * h);
  // Asking for the file's own orientation gives the rows exactly as stored,
  // unflipped: the orientation is applied once, by the caller.
  if (!TIFFReadRGBAImageOriented(tif.get(), w, h, reinterpret_cast<uint32_t*>(pic.pixels.data()),
                                 out.orientation, 0))
    return fail();
  // TIFFReadRGBAImage packs ABGR in a native 32-bit word: bytes R, G, B, A on
  // this little-endian machine, colour premultiplied by alpha. Without an
  // alpha sample the picture is RGB.
  bool alpha = false;
  for (uint16_t i = 0; i < extra && extra_types; ++i)
    alpha |= extra_types[i] == EXTRASAMPLE_ASSOCALPHA || extra_types[i] == EXTRASAMPLE_UNASSALPHA;
  if (alpha) {
    for (size_t i = 0, n = size_t(w) * h; i < n; ++i) {
      uint8_t* p = &pic.pixels[i * 4];
      if (p[3] == 0 || p[3] == 255) continue;
      for (int c = 0; c < 3; ++c) p[c] = uint8_t(std::min(255u, (uint32_t(p[c]) * 255 + p[3] / 2) / p[3]));
    }
  } else {
    Picture rgb{w, h, 3, std::vector<uint8_t>(size_t(w) * h * 3)};
    for (size_t i = 0, n = size_t(w) * h; i < n; ++i)
      for (int c = 0; c < 3; ++c) rgb.pixels[i * 3 + c] = pic.pixels[i * 4 + c];
    pic = std::move(rgb);
  }
  return out;
}

}  // namespace velk
