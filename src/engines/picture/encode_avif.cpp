// AVIF output through libavif with the aom encoder.
#include <avif/avif.h>
#include <fmt/format.h>

#include <memory>

#include "engines/picture/image_encode.h"

namespace velk {

// Turns an 8-bit RGB or RGBA picture into AVIF bytes, storing `exif` as the file's Exif metadata
// when it is not empty; every failure comes back as a message that starts with "AVIF encoding
// failed".
Result<std::string> encode_avif(const Picture& pic, int quality, std::string_view exif) {
  auto fail = [](std::string_view why) { return AppError::message(fmt::format("AVIF encoding failed: {}", why)); };
  // The picture is refused before any libavif call when it has another channel count or depth, an
  // empty size, or fewer pixel bytes than `height` rows of row_bytes().
  if ((pic.channels != 3 && pic.channels != 4) || pic.bit_depth != 8 || pic.width == 0 || pic.height == 0 ||
      pic.pixels.size() < pic.row_bytes() * pic.height)
    return fail("the picture's pixels are incomplete");
  // The unique_ptr destroys the image on every return below.
  std::unique_ptr<avifImage, decltype(&avifImageDestroy)> image(
      avifImageCreate(pic.width, pic.height, 8, AVIF_PIXEL_FORMAT_YUV420), avifImageDestroy);
  if (!image) return fail("out of memory");
  avifRGBImage rgb;
  avifRGBImageSetDefaults(&rgb, image.get());
  rgb.format = pic.channels == 4 ? AVIF_RGB_FORMAT_RGBA : AVIF_RGB_FORMAT_RGB;
  rgb.depth = 8;
  // The cast is only there because avifRGBImage holds a non-const pointer; the conversion only
  // reads from it.
  rgb.pixels = const_cast<uint8_t*>(pic.pixels.data());
  rgb.rowBytes = uint32_t(pic.row_bytes());
  // Converts the RGB rows into the image's own 4:2:0 YUV planes.
  if (avifResult r = avifImageRGBToYUV(image.get(), &rgb); r != AVIF_RESULT_OK) return fail(avifResultToString(r));
  if (!exif.empty()) avifImageSetMetadataExif(image.get(), reinterpret_cast<const uint8_t*>(exif.data()), exif.size());

  std::unique_ptr<avifEncoder, decltype(&avifEncoderDestroy)> encoder(avifEncoderCreate(), avifEncoderDestroy);
  if (!encoder) return fail("out of memory");
  encoder->codecChoice = AVIF_CODEC_CHOICE_AOM;
  encoder->speed = 8;
  encoder->maxThreads = 1;
  // This libavif has no quality field: the quantizer later versions derive from it.
  const int q = ((100 - quality) * 63 + 50) / 100;
  // Equal minimum and maximum pin every frame to that one quantizer.
  encoder->minQuantizer = encoder->maxQuantizer = q;
  encoder->minQuantizerAlpha = encoder->maxQuantizerAlpha = q;
  avifRWData out = AVIF_DATA_EMPTY;
  const avifResult r = avifEncoderWrite(encoder.get(), image.get(), &out);
  std::string bytes;
  // The bytes are copied out before `out` is freed, and `out` is freed whether or not the write
  // succeeded.
  if (r == AVIF_RESULT_OK) bytes.assign(reinterpret_cast<const char*>(out.data), out.size);
  avifRWDataFree(&out);
  if (r != AVIF_RESULT_OK) return fail(avifResultToString(r));
  return bytes;
}

}  // namespace velk
