#pragma once
// The video filter chain and the encoder arguments of a conversion.
#include <cstdint>
#include <string>
#include <vector>

#include "engines/media/h264_encoder.h"
#include "engines/media/media_probe.h"
#include "engines/video/video_options.h"

namespace velk {

// The largest video rate asked of an encoder, in kbit/s. ffmpeg takes
// "-maxrate" and "-bufsize" only up to 2^31-1 bit/s; 1.5 and 2 times this
// stay far inside that, and far above what any picture size needs.
inline constexpr uint32_t kMaxVideoKbps = 50000;

// The H.264 rate of a quality level: fps × w × h × bpp / 1000 kbit/s, held
// within 300..kMaxVideoKbps and rounded.
uint32_t h264_quality_kbps(double fps, double width, double height, double bits_per_pixel);

enum class Av1Mode { Bitrate, ConstantQuality };
std::vector<std::string> av1_args(Av1Mode mode, uint32_t kbps, uint32_t crf);

// "-vf" with the chain, then the encoder's arguments. Only for video formats.
std::vector<std::string> video_encoder_args(const VideoOptions& o, const MediaInfo& source, H264Encoder encoder);

// "-c:a" and the codec, and "-b:a" for the formats with a rate. Not for gif.
std::vector<std::string> audio_codec_args(VideoFormat format, uint32_t kbps);

// The most a sound output of `format` can hold where its size follows the
// decoded length rather than a bit rate: `seconds` of `channels` at
// `sample_rate` as WAV's 16-bit samples, or as FLAC's frames stored
// verbatim at worst (up to 32 bits a sample), with room for headers and
// tags. 0 for the formats encoded at a bit rate, whose size follows it.
uint64_t decoded_sound_bytes(VideoFormat format, double seconds, uint32_t sample_rate, uint32_t channels);

}  // namespace velk
