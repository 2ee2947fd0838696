// TIFF output through libtiff with its defaults (uncompressed strips).
#include <fmt/format.h>

#include <memory>

#include "engines/picture/image_encode.h"
#include "engines/picture/tiff_memory.h"

namespace velk {

// Writes through TiffMemory, where libtiff's output collects in mem.bytes and its error text in
// mem.error.
Result<std::string> encode_tiff(const Picture& pic) {
  auto fail = [](const std::string& why) { return AppError::message(fmt::format("TIFF encoding failed: {}", why)); };
  if ((pic.channels != 3 && pic.channels != 4) || pic.bit_depth != 8 || pic.width == 0 || pic.height == 0 ||
      pic.pixels.size() < pic.row_bytes() * pic.height)
    return fail("the picture's pixels are incomplete");
  TiffMemory mem;
  std::unique_ptr<TIFF, decltype(&TIFFClose)> tif(open_tiff_memory(mem, "w"), TIFFClose);
  // When opening fails, mem.error holds the reason.
  if (!tif) return fail(mem.error);
  TIFF* t = tif.get();
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, pic.width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, pic.height);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, pic.channels);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  if (pic.channels == 4) {
    // The fourth sample is declared as unassociated alpha, meaning the colours are not
    // premultiplied by it.
    const uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, extra);
  }
  // Passing 0 to TIFFDefaultStripSize lets libtiff choose how many rows go in each strip.
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
  const size_t row = pic.row_bytes();
  for (uint32_t y = 0; y < pic.height; ++y)
    if (TIFFWriteScanline(t, const_cast<uint8_t*>(pic.pixels.data() + row * y), y, 0) < 0) return fail(mem.error);
  if (!TIFFFlush(t)) return fail(mem.error);
  // Closing the file finishes it before its bytes are moved out; an error raised while closing
  // still shows up in mem.error.
  tif.reset();
  if (!mem.error.empty()) return fail(mem.error);
  return std::move(mem.bytes);
}

}  // namespace velk
