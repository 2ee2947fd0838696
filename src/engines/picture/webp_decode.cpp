// WebP pictures through libwebp, as RGB or RGBA: the first frame of an
// animation (or every frame, drawn whole), the EXIF chunk when asked for and
// the ICC profile.
#include <webp/decode.h>
#include <webp/demux.h>

#include <memory>
#include <vector>

#include "engines/picture/picture_readers.h"

namespace velk {

namespace {
AppError damaged() { return AppError::unsupported_file("could not read the WebP picture: the file is damaged"); }

void take_chunk(WebPDemuxer* demux, const char* name, std::string* out) {
  WebPChunkIterator chunk;
  if (WebPDemuxGetChunk(demux, name, 1, &chunk)) {
    out->assign(reinterpret_cast<const char*>(chunk.chunk.bytes), chunk.chunk.size);
    WebPDemuxReleaseChunkIterator(&chunk);
  }
}
void take_exif(WebPDemuxer* demux, std::string* exif) { take_chunk(demux, "EXIF", exif); }
}  // namespace

bool webp_header(std::string_view bytes, uint32_t* width, uint32_t* height, std::string* exif) {
  WebPData data{reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
  std::unique_ptr<WebPDemuxer, decltype(&WebPDemuxDelete)> demux(WebPDemux(&data), WebPDemuxDelete);
  if (!demux || WebPDemuxGetI(demux.get(), WEBP_FF_FRAME_COUNT) > 1) return false;
  take_exif(demux.get(), exif);
  WebPIterator frame;
  if (!WebPDemuxGetFrame(demux.get(), 1, &frame)) return false;
  *width = uint32_t(frame.width);
  *height = uint32_t(frame.height);
  WebPDemuxReleaseIterator(&frame);
  return true;
}

Result<Picture> decode_webp(std::string_view bytes, std::string* exif, MinSize min, std::string* icc) {
  WebPData data{reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
  std::unique_ptr<WebPDemuxer, decltype(&WebPDemuxDelete)> demux(WebPDemux(&data), WebPDemuxDelete);
  if (!demux) return damaged();
  if (exif) take_exif(demux.get(), exif);
  if (icc) take_chunk(demux.get(), "ICCP", icc);
  WebPIterator frame;
  if (!WebPDemuxGetFrame(demux.get(), 1, &frame)) return damaged();
  const WebPData one = frame.fragment;
  const bool alpha = frame.has_alpha;
  WebPDemuxReleaseIterator(&frame);
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return damaged();
  if (WebPGetFeatures(one.bytes, one.size, &config.input) != VP8_STATUS_OK) return damaged();
  const uint32_t full_w = uint32_t(config.input.width), full_h = uint32_t(config.input.height);
  // The decoder's own rescaler, by the same steps as JPEG's.
  const uint32_t d = shrink_denominator(full_w, full_h, min);
  Picture pic;
  pic.width = (full_w + d - 1) / d;
  pic.height = (full_h + d - 1) / d;
  pic.channels = alpha ? 4 : 3;
  // A lossless picture is decoded whole into a full-size ARGB buffer first;
  // a lossy one's alpha plane is kept at full size.
  const uint64_t full = uint64_t(full_w) * full_h;
  const uint64_t working = config.input.format == 2 ? full * 4 : alpha ? full : 0;
  VELK_TRY(check_decoded_size(pic.width, pic.height, pic.channels, working));
  pic.pixels.resize(pic.row_bytes() * pic.height);
  if (d > 1) {
    config.options.use_scaling = 1;
    config.options.scaled_width = int(pic.width);
    config.options.scaled_height = int(pic.height);
  }
  config.output.colorspace = alpha ? MODE_RGBA : MODE_RGB;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = pic.pixels.data();
  config.output.u.RGBA.stride = int(pic.row_bytes());
  config.output.u.RGBA.size = pic.pixels.size();
  const VP8StatusCode status = WebPDecode(one.bytes, one.size, &config);
  WebPFreeDecBuffer(&config.output);
  if (status != VP8_STATUS_OK) return damaged();
  return pic;
}

Status decode_webp_frames(std::string_view bytes, const std::function<Status(Picture, const std::string& icc)>& frame,
                          bool* animated) {
  *animated = false;
  WebPData data{reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
  std::string icc;
  {
    std::unique_ptr<WebPDemuxer, decltype(&WebPDemuxDelete)> demux(WebPDemux(&data), WebPDemuxDelete);
    if (!demux) return damaged();
    if (WebPDemuxGetI(demux.get(), WEBP_FF_FRAME_COUNT) <= 1) return {};
    take_chunk(demux.get(), "ICCP", &icc);
  }
  *animated = true;
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) return damaged();
  options.color_mode = MODE_RGBA;
  options.use_threads = 0;
  std::unique_ptr<WebPAnimDecoder, decltype(&WebPAnimDecoderDelete)> anim(WebPAnimDecoderNew(&data, &options),
                                                                          WebPAnimDecoderDelete);
  WebPAnimInfo info;
  if (!anim || !WebPAnimDecoderGetInfo(anim.get(), &info)) return damaged();
  const uint32_t w = info.canvas_width, h = info.canvas_height;
  while (WebPAnimDecoderHasMoreFrames(anim.get())) {
    // The decoder keeps the canvas and the one before it beside the frame given out.
    VELK_TRY(check_decoded_size(w, h, 4, uint64_t(w) * h * 8));
    uint8_t* canvas = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(anim.get(), &canvas, &timestamp) || !canvas) return damaged();
    Picture pic{w, h, 4, std::vector<uint8_t>(canvas, canvas + size_t(w) * h * 4)};
    VELK_TRY(frame(std::move(pic), icc));
  }
  return {};
}

}  // namespace velk
