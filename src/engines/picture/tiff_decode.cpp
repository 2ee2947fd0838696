// TIFF through libtiff: each directory (page) as RGB or RGBA, with its
// Orientation, resolution and colour profile.
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "engines/picture/colour_profile.h"
#include "engines/picture/picture_readers.h"
#include "engines/picture/tiff_memory.h"

namespace velk {

namespace {

// The stored rows of a chunky (contiguous) picture, whether the file keeps
// them in strips or in tiles; false when a part cannot be read.
bool read_contig_rows(TIFF* tif, uint32_t w, uint32_t h, std::vector<uint8_t>& rows) {
  const tmsize_t stride = TIFFScanlineSize(tif);
  if (stride <= 0) return false;
  rows.assign(size_t(stride) * h, 0);
  if (!TIFFIsTiled(tif)) {
    for (uint32_t y = 0; y < h; ++y)
      if (TIFFReadScanline(tif, rows.data() + size_t(y) * stride, y, 0) < 0) return false;
    return true;
  }
  uint32_t tw = 0, th = 0;
  TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
  TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
  const tmsize_t tile_bytes = TIFFTileSize(tif);
  if (tw == 0 || th == 0 || tile_bytes <= 0) return false;
  const size_t pixel = size_t(stride) / w, tile_row = size_t(tw) * pixel;
  std::vector<uint8_t> tile(static_cast<size_t>(tile_bytes));
  for (uint32_t y0 = 0; y0 < h; y0 += th)
    for (uint32_t x0 = 0; x0 < w; x0 += tw) {
      if (TIFFReadTile(tif, tile.data(), x0, y0, 0, 0) < 0) return false;
      // Tiles at the right and bottom edges overhang the picture.
      const size_t copy = std::min<size_t>(tw, w - x0) * pixel;
      for (uint32_t y = y0; y < std::min(h, y0 + th); ++y)
        std::memcpy(rows.data() + size_t(y) * stride + x0 * pixel, tile.data() + (y - y0) * tile_row, copy);
    }
  return true;
}

// Whether uncompressed strips or tiles hold less than the rows the header
// declares: such data cannot be compressed, so the file cannot be whole.
// Stops counting once the need passes the file's size.
bool stored_data_short(TIFF* tif, uint32_t h, uint64_t file_size) {
  uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  if (compression != COMPRESSION_NONE) return false;
  const bool tiled = TIFFIsTiled(tif);
  const uint32_t parts = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
  uint32_t rows_per_strip = h;
  TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows_per_strip);
  rows_per_strip = std::clamp<uint32_t>(rows_per_strip, 1, h);
  const uint32_t strips_per_plane = uint32_t((uint64_t(h) + rows_per_strip - 1) / rows_per_strip);
  uint64_t need = 0, have = 0;
  for (uint32_t i = 0; i < parts && need <= file_size; ++i) {
    if (tiled) {
      need += uint64_t(TIFFTileSize64(tif));
    } else {
      const uint32_t first = (i % strips_per_plane) * rows_per_strip;
      need += uint64_t(TIFFVStripSize64(tif, std::min(rows_per_strip, h - first)));
    }
    const uint64_t at = TIFFGetStrileOffset(tif, i), count = TIFFGetStrileByteCount(tif, i);
    have += at >= file_size ? 0 : std::min(count, file_size - at);
  }
  return have < need;
}

// CMYK read as stored and turned to 8-bit RGB: through the page's CMYK
// profile when it has one, else the way libtiff's RGBA reader turns 8-bit
// CMYK. 16-bit CMYK, common from print work, that reader does not take at
// all. Nothing when the page is not such a picture, or is 8-bit CMYK without
// a profile (left to that reader).
Result<std::optional<Picture>> read_cmyk(TIFF* tif, uint32_t w, uint32_t h, const std::string& icc,
                                         const std::function<Status()>& whole, const std::function<AppError()>& fail) {
  uint16_t photometric = 0, bits = 0, samples = 0, planar = PLANARCONFIG_CONTIG, inks = INKSET_CMYK;
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inks);
  const bool profiled = is_cmyk_profile(icc);
  if (photometric != PHOTOMETRIC_SEPARATED || (bits != 16 && !(bits == 8 && profiled)) || samples < 4 ||
      planar != PLANARCONFIG_CONTIG || inks != INKSET_CMYK)
    return std::optional<Picture>();
  const size_t sample_bytes = bits / 8;
  // The stored samples and the picture are held at once.
  VELK_TRY(check_decoded_size(w, h, 4, uint64_t(w) * h * samples * sample_bytes));
  VELK_TRY(whole());
  std::vector<uint8_t> rows;
  if (!read_contig_rows(tif, w, h, rows)) return fail();
  Picture cmyk{w, h, 4, std::vector<uint8_t>(size_t(w) * h * 4)};
  for (size_t i = 0, n = size_t(w) * h; i < n; ++i)
    for (size_t c = 0; c < 4; ++c) {
      const size_t at = (i * samples + c) * sample_bytes;
      cmyk.pixels[i * 4 + c] =
          sample_bytes == 1 ? rows[at] : uint8_t(reinterpret_cast<const uint16_t*>(rows.data())[at / 2] >> 8);
    }
  std::vector<uint8_t>().swap(rows);
  if (profiled && cmyk_profile_to_srgb(cmyk, icc, false)) return std::optional<Picture>(std::move(cmyk));
  Picture rgb{w, h, 3, std::vector<uint8_t>(size_t(w) * h * 3)};
  for (size_t i = 0, n = size_t(w) * h; i < n; ++i) {
    const uint32_t k = 255 - cmyk.pixels[i * 4 + 3];
    for (int c = 0; c < 3; ++c) rgb.pixels[i * 3 + c] = uint8_t(k * (255 - cmyk.pixels[i * 4 + c]) / 255);
  }
  return std::optional<Picture>(std::move(rgb));
}

// A 16-bit grey or RGB page, with or without a straight alpha sample, kept
// at 16 bits (libtiff's RGBA reading gives 8); nothing when the page is of
// another kind.
Result<std::optional<Picture>> read_deep(TIFF* tif, uint32_t w, uint32_t h, uint16_t extra, const uint16_t* extra_types,
                                        const std::function<Status()>& whole, const std::function<AppError()>& fail) {
  uint16_t photometric = 0, bits = 0, samples = 0, planar = PLANARCONFIG_CONTIG, format = SAMPLEFORMAT_UINT;
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
  const uint16_t colour = photometric == PHOTOMETRIC_RGB ? 3 : photometric == PHOTOMETRIC_MINISBLACK ? 1 : 0;
  const bool straight_alpha = extra == 1 && extra_types && extra_types[0] == EXTRASAMPLE_UNASSALPHA;
  if (bits != 16 || colour == 0 || planar != PLANARCONFIG_CONTIG || format != SAMPLEFORMAT_UINT ||
      (!(samples == colour && extra == 0) && !(samples == colour + 1 && straight_alpha)))
    return std::optional<Picture>();
  Picture pic;
  pic.width = w, pic.height = h, pic.channels = samples, pic.bit_depth = 16;
  VELK_TRY(check_decoded_size(w, h, samples * 2, pic.row_bytes() * h));
  VELK_TRY(whole());
  std::vector<uint8_t> rows;
  if (!read_contig_rows(tif, w, h, rows) || rows.size() < pic.row_bytes() * h) return fail();
  // Samples come in the machine's byte order; scanlines hold nothing more.
  pic.pixels.resize(pic.row_bytes() * h);
  const size_t stride = rows.size() / h;
  for (uint32_t y = 0; y < h; ++y)
    std::memcpy(pic.pixels.data() + y * pic.row_bytes(), rows.data() + y * stride, pic.row_bytes());
  return std::optional<Picture>(std::move(pic));
}

}  // namespace

namespace {

// The directory libtiff is on, as far as its readers go.
Result<TiffPicture> read_page_data(TIFF* tif, std::string_view bytes, const std::function<AppError()>& fail) {
  uint32_t w = 0, h = 0;
  uint16_t orientation = ORIENTATION_TOPLEFT, extra = 0;
  uint16_t* extra_types = nullptr;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
  TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
  TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extra, &extra_types);
  if (w == 0 || h == 0) return fail();
  // Checked once the size is known to fit, before anything is allocated for it.
  const auto whole = [&]() -> Status {
    if (stored_data_short(tif, h, bytes.size())) return fail();
    return {};
  };
  TiffPicture out;
  out.orientation = orientation >= 1 && orientation <= 8 ? orientation : 1;
  float per_x = 0, per_y = 0;
  uint16_t unit = RESUNIT_INCH;
  TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
  if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &per_x) && TIFFGetField(tif, TIFFTAG_YRESOLUTION, &per_y) &&
      (unit == RESUNIT_INCH || unit == RESUNIT_CENTIMETER)) {
    const double per_inch = unit == RESUNIT_CENTIMETER ? kCmPerInch : 1;
    out.density = PixelDensity{per_x * per_inch, per_y * per_inch};
  }
  uint32_t profile_size = 0;
  void* profile = nullptr;
  if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &profile_size, &profile) && profile && profile_size)
    out.icc.assign(static_cast<const char*>(profile), profile_size);
  VELK_TRY_ASSIGN(cmyk, read_cmyk(tif, w, h, out.icc, whole, fail));
  if (cmyk) {
    out.picture = std::move(*cmyk);
    out.icc.clear();  // used
    return out;
  }
  // TIFFReadRGBAImage packs ABGR in a native 32-bit word: bytes R, G, B, A on
  // this little-endian machine, colour premultiplied by alpha. Without an
  // alpha sample the picture is RGB, made in place from that raster.
  VELK_TRY_ASSIGN(deep, read_deep(tif, w, h, extra, extra_types, whole, fail));
  if (deep) {
    out.picture = std::move(*deep);
    return out;
  }
  bool alpha = false;
  for (uint16_t i = 0; i < extra && extra_types; ++i)
    alpha |= extra_types[i] == EXTRASAMPLE_ASSOCALPHA || extra_types[i] == EXTRASAMPLE_UNASSALPHA;
  const size_t n = size_t(w) * h;
  VELK_TRY(check_decoded_size(w, h, alpha ? 4 : 3, alpha ? 0 : n));
  VELK_TRY(whole());
  Picture& pic = out.picture;
  pic.width = w, pic.height = h, pic.channels = 4;
  pic.pixels.resize(pic.row_bytes() * h);
  // Asking for the file's own orientation gives the rows exactly as stored,
  // unflipped: the orientation is applied once, by the caller.
  if (!TIFFReadRGBAImageOriented(tif, w, h, reinterpret_cast<uint32_t*>(pic.pixels.data()), out.orientation, 1))
    return fail();
  if (alpha) {
    for (size_t i = 0; i < n; ++i) {
      uint8_t* p = &pic.pixels[i * 4];
      if (p[3] == 0 || p[3] == 255) continue;
      for (int c = 0; c < 3; ++c) p[c] = uint8_t(std::min(255u, (uint32_t(p[c]) * 255 + p[3] / 2) / p[3]));
    }
  } else {
    // Forward: each pixel's new place is at or before its old one.
    for (size_t i = 0; i < n; ++i)
      for (int c = 0; c < 3; ++c) pic.pixels[i * 3 + c] = pic.pixels[i * 4 + c];
    pic.channels = 3;
    pic.pixels.resize(n * 3);
  }
  return out;
}

// The directory libtiff is on. Any error libtiff reports while reading its
// data fails the page: its readers otherwise go on past a strip they could
// not read, repeating the last row decoded.
Result<TiffPicture> read_page(TIFF* tif, std::string_view bytes, TiffMemory& mem, const std::function<AppError()>& fail) {
  mem.error.clear();
  VELK_TRY_ASSIGN(out, read_page_data(tif, bytes, fail));
  if (!mem.error.empty()) return fail();
  return out;
}

// Opens the file and hands its pages to `page` while it answers true.
Status read_pages(std::string_view bytes, const std::filesystem::path& name,
                  const std::function<Result<bool>(TiffPicture)>& page) {
  TiffMemory mem;
  mem.bytes.assign(bytes);
  // libtiff's own words ("TIFFFillStrip: Read error at scanline ...") tell
  // the person nothing: the file is named instead.
  auto fail = [&] {
    const std::string shown = name.empty() ? "the TIFF picture" : path_display(name.filename());
    return AppError::unsupported_file(shown + " is cut off or damaged");
  };
  std::unique_ptr<TIFF, decltype(&TIFFClose)> tif(open_tiff_memory(mem, "rm"), TIFFClose);
  if (!tif) return fail();
  for (bool first = true;; first = false) {
    // A reduced copy of a page (a thumbnail) is not a page of its own.
    uint32_t kind = 0;
    if (first || !TIFFGetField(tif.get(), TIFFTAG_SUBFILETYPE, &kind) || !(kind & FILETYPE_REDUCEDIMAGE)) {
      VELK_TRY_ASSIGN(one, read_page(tif.get(), bytes, mem, fail));
      VELK_TRY_ASSIGN(more, page(std::move(one)));
      if (!more) return {};
    }
    if (TIFFLastDirectory(tif.get())) return {};
    // A later page that cannot be read is damage, not the end of the file.
    if (!TIFFReadDirectory(tif.get())) return fail();
  }
}

}  // namespace

Result<TiffPicture> decode_tiff(std::string_view bytes, const std::filesystem::path& name) {
  return first_picture<TiffPicture>([&](auto b, const auto& page) { return read_pages(b, name, page); }, bytes);
}

Status decode_tiff_pages(std::string_view bytes, const std::filesystem::path& name,
                         const std::function<Status(TiffPicture)>& page) {
  return every_picture<TiffPicture>([&](auto b, const auto& each) { return read_pages(b, name, each); }, bytes, page);
}

}  // namespace velk
