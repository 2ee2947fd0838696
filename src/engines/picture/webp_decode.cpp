// WebP pictures through libwebp, as RGB or RGBA: a still picture, or the
// frames of an animation each composed on its canvas, the EXIF chunk when
// asked for and the ICC profile.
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

using Demuxer = std::unique_ptr<WebPDemuxer, decltype(&WebPDemuxDelete)>;
Demuxer demux_of(const WebPData& data) { return Demuxer(WebPDemux(&data), WebPDemuxDelete); }

// An animation, even of one frame: its frames are rectangles placed on the
// canvas, and only the canvas is the picture.
bool is_animation(WebPDemuxer* demux) { return (WebPDemuxGetI(demux, WEBP_FF_FORMAT_FLAGS) & ANIMATION_FLAG) != 0; }

// The frames of an animation in order, each the whole canvas as shown once
// it is drawn (WebPAnimDecoder places each frame at its offset, blends it and
// disposes of it as the file says, over a transparent canvas), handed to
// `frame` while it answers true.
Status read_animation(std::string_view bytes, const std::function<Result<bool>(Picture)>& frame) {
  WebPData data{reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) return damaged();
  options.color_mode = MODE_RGBA;
  options.use_threads = 0;
  std::unique_ptr<WebPAnimDecoder, decltype(&WebPAnimDecoderDelete)> anim(WebPAnimDecoderNew(&data, &options),
                                                                          WebPAnimDecoderDelete);
  WebPAnimInfo info;
  if (!anim || !WebPAnimDecoderGetInfo(anim.get(), &info) || info.frame_count == 0) return damaged();
  const uint32_t w = info.canvas_width, h = info.canvas_height;
  while (WebPAnimDecoderHasMoreFrames(anim.get())) {
    // The decoder keeps the canvas and the one before it beside the frame given out.
    VELK_TRY(check_decoded_size(w, h, 4, uint64_t(w) * h * 8));
    uint8_t* canvas = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(anim.get(), &canvas, &timestamp) || !canvas) return damaged();
    Picture pic{w, h, 4, std::vector<uint8_t>(canvas, canvas + size_t(w) * h * 4)};
    VELK_TRY_ASSIGN(more, frame(std::move(pic)));
    if (!more) return {};
  }
  return {};
}
}  // namespace

bool webp_header(std::string_view bytes, uint32_t* width, uint32_t* height, std::string* exif) {
  WebPData data{reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
  const Demuxer demux = demux_of(data);
  if (!demux || is_animation(demux.get())) return false;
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
  const Demuxer demux = demux_of(data);
  if (!demux) return damaged();
  if (exif) take_exif(demux.get(), exif);
  if (icc) take_chunk(demux.get(), "ICCP", icc);
  // An animation's first frame as a viewer shows it first: on its canvas.
  if (is_animation(demux.get())) return first_picture<Picture>(read_animation, bytes);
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
    const Demuxer demux = demux_of(data);
    if (!demux) return damaged();
    if (!is_animation(demux.get())) return {};
    take_chunk(demux.get(), "ICCP", &icc);
  }
  *animated = true;
  return every_picture<Picture>(read_animation, bytes, [&](Picture pic) { return frame(std::move(pic), icc); });
}

}  // namespace velk
