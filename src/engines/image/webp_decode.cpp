// WebP pictures through libwebp, as RGB or RGBA: the first frame of an
// animation, and the EXIF chunk when asked for.
#include <webp/decode.h>
#include <webp/demux.h>

#include <memory>

#include "engines/image/picture_readers.h"

namespace velk {

namespace {
AppError damaged() { return AppError::unsupported_file("could not read the WebP picture: the file is damaged"); }
}  // namespace

Result<Picture> decode_webp(std::string_view bytes, std::string* exif) {
  WebPData data{reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
  std::unique_ptr<WebPDemuxer, decltype(&WebPDemuxDelete)> demux(WebPDemux(&data), WebPDemuxDelete);
  if (!demux) return damaged();
  if (exif) {
    WebPChunkIterator chunk;
    if (WebPDemuxGetChunk(demux.get(), "EXIF", 1, &chunk)) {
      exif->assign(reinterpret_cast<const char*>(chunk.chunk.bytes), chunk.chunk.size);
      WebPDemuxReleaseChunkIterator(&chunk);
    }
  }
  WebPIterator frame;
  if (!WebPDemuxGetFrame(demux.get(), 1, &frame)) return damaged();
  const WebPData one = frame.fragment;
  const bool alpha = frame.has_alpha;
  WebPDemuxReleaseIterator(&frame);
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(one.bytes, one.size, &features) != VP8_STATUS_OK) return damaged();
  VELK_TRY(check_decoded_size(uint32_t(features.width), uint32_t(features.height), alpha ? 4 : 3));
  Picture pic;
  pic.width = uint32_t(features.width);
  pic.height = uint32_t(features.height);
  pic.channels = alpha ? 4 : 3;
  pic.pixels.resize(pic.row_bytes() * pic.height);
  const int stride = int(pic.row_bytes());
  const uint8_t* out = alpha ? WebPDecodeRGBAInto(one.bytes, one.size, pic.pixels.data(), pic.pixels.size(), stride)
                             : WebPDecodeRGBInto(one.bytes, one.size, pic.pixels.data(), pic.pixels.size(), stride);
  if (!out) return damaged();
  return pic;
}

}  // namespace velk
