#pragma once
// The options of a "video" job (the converter), decoded and checked.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "core/json.h"
#include "core/result.h"
#include "engines/media/quality_level.h"
#include "jobs/options_decoder.h"

namespace velk {

// The first six are video formats, the rest keep only the sound.
enum class VideoFormat { Mp4, Mkv, Mov, Webm, Avi, Gif, Mp3, M4a, Wav, Flac, Ogg, Opus };
inline bool is_audio_format(VideoFormat f) { return static_cast<int>(f) > static_cast<int>(VideoFormat::Gif); }
// Output extension; the ffmpeg muxer.
const char* video_format_extension(VideoFormat f);
const char* video_format_muxer(VideoFormat f);

enum class Resolution { Keep, P1080, P720, P480 };
// The largest output height, none for keep.
std::optional<uint32_t> resolution_height(Resolution r);

enum class Codec { H264, Av1 };

namespace quality {
struct Level {
  QualityLevel level = QualityLevel::Medium;
};
struct Bitrate {
  uint32_t kbps = 0;
};
}  // namespace quality
using Quality = std::variant<quality::Level, quality::Bitrate>;

struct Trim {
  std::optional<double> start;
  std::optional<double> end;
};

enum class SpeechModel { Standard, Better };
enum class SubtitleMode { File, Burn };

struct AutoSubtitles {
  SpeechModel model = SpeechModel::Standard;
  SubtitleMode mode = SubtitleMode::File;
  std::string language = "auto";
  bool translate = false;
};

struct VideoOptions {
  VideoFormat format = VideoFormat::Mp4;
  Resolution resolution = Resolution::Keep;
  std::optional<double> fps;
  Quality quality;
  uint32_t audio_kbps = 192;
  Trim trim;
  bool remove_audio = false;
  bool merge = false;
  std::optional<std::filesystem::path> subtitles;
  bool normalize = false;
  std::optional<AutoSubtitles> auto_subtitles;
  Codec codec = Codec::H264;
};

const opts::EnumDef<VideoFormat>& describe(opts::Tag<VideoFormat>);
const opts::EnumDef<Codec>& describe(opts::Tag<Codec>);

// Decodes and checks; every failure is InvalidOptions.
Result<VideoOptions> parse_video_options(const velk::Json& raw);

// The JSON Schema of these options, printed from the table that decodes them.
Result<velk::Json> video_options_schema();

// "auto" or two or three letters a-z.
bool check_subtitle_language(const std::string& language);

// The lower-case extension when the name is .srt, .ass, .ssa or .vtt.
std::optional<std::string> is_subtitle_file(const std::filesystem::path& path);
// The same as an error: InvalidOptions "unsupported subtitle file".
Result<std::string> require_subtitle_file(const std::filesystem::path& path);

}  // namespace velk
