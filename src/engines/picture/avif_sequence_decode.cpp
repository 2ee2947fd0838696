// An AVIF image sequence ("avifs"): its frames through libavif's decoder.
// libheif gives the still picture such a file carries beside its track;
// where a format takes several pictures, each frame is one.
#include <avif/avif.h>

#include <memory>

#include "engines/picture/decode_limits.h"
#include "engines/picture/picture_readers.h"
#include "sandbox/memory_budget.h"

namespace velk {

namespace {

using Decoder = std::unique_ptr<avifDecoder, decltype(&avifDecoderDestroy)>;

// A decoder past the parse of the file's tracks; none when it holds no
// sequence of two frames or more.
Decoder sequence_decoder(std::string_view bytes) {
  Decoder decoder(avifDecoderCreate(), avifDecoderDestroy);
  if (!decoder) return decoder;
  decoder->maxThreads = 1;
  if (avifDecoderSetIOMemory(decoder.get(), reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()) !=
          AVIF_RESULT_OK ||
      avifDecoderSetSource(decoder.get(), AVIF_DECODER_SOURCE_TRACKS) != AVIF_RESULT_OK ||
      avifDecoderParse(decoder.get()) != AVIF_RESULT_OK || decoder->imageCount < 2)
    decoder.reset();
  return decoder;
}

}  // namespace

bool is_avif_sequence(std::string_view bytes) {
  // Only ISO media (a "ftyp" box first) is handed to the parser.
  return bytes.size() >= 12 && bytes.substr(4, 4) == "ftyp" && sequence_decoder(bytes) != nullptr;
}

Status decode_avif_frames(std::string_view bytes, const std::function<Status(Picture, const std::string& icc)>& frame,
                          bool* animated) {
  *animated = false;
  if (bytes.size() < 12 || bytes.substr(4, 4) != "ftyp") return {};
  const Decoder decoder = sequence_decoder(bytes);
  if (!decoder) return {};  // not a sequence: read as a still picture
  *animated = true;
  while (true) {
    const avifResult next = avifDecoderNextImage(decoder.get());
    if (next == AVIF_RESULT_NO_IMAGES_REMAINING) return {};
    if (next != AVIF_RESULT_OK)
      return AppError::unsupported_file(std::string("could not read a frame: ") + avifResultToString(next));
    const avifImage* image = decoder->image;
    const uint64_t bytes_needed = uint64_t(image->width) * image->height * 4;
    if (bytes_needed > kMaxDecodedBytes) return AppError::unsupported_file("the picture is too large");
    VELK_TRY(charge_job_memory(bytes_needed));
    Picture pic{image->width, image->height, 4, std::vector<uint8_t>(size_t(bytes_needed))};
    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, image);
    rgb.format = AVIF_RGB_FORMAT_RGBA;
    rgb.depth = 8;
    rgb.pixels = pic.pixels.data();
    rgb.rowBytes = image->width * 4;
    if (avifImageYUVToRGB(image, &rgb) != AVIF_RESULT_OK) return AppError::unsupported_file("could not read a frame");
    const std::string icc(reinterpret_cast<const char*>(image->icc.data), image->icc.size);
    VELK_TRY(frame(std::move(pic), icc));
  }
}

}  // namespace velk
