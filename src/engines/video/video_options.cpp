/*
 * Maps the video tool's enums to output extensions, ffmpeg muxer names and heights, and declares
 * the tables through which opts decodes JSON into VideoOptions and prints its JSON Schema.
 * parse_video_options decodes with those tables first, then runs check, which rejects out-of-range
 * values and combinations of options the job cannot carry out. The subtitle helpers judge a file
 * by the extension of its name alone and a language by its spelling alone.
 */
#include "engines/video/video_options.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace velk {
namespace fs = std::filesystem;

const char* video_format_extension(VideoFormat f) {
  // Indexed by the enum's value, so the order must match the declaration of VideoFormat: Gif is 5
  // and gives "gif".
  static constexpr const char* names[] = {"mp4", "mkv", "mov", "webm", "avi", "gif",
                                          "mp3", "m4a", "wav", "flac", "ogg", "opus"};
  return names[static_cast<int>(f)];
}

const char* video_format_muxer(VideoFormat f) {
  switch (f) {
    case VideoFormat::Mkv: return "matroska";
    case VideoFormat::M4a: return "ipod";
    // Every other format uses its extension as the muxer name, so Mp4 gives "mp4" for both.
    default: return video_format_extension(f);
  }
}

std::optional<uint32_t> resolution_height(Resolution r) {
  switch (r) {
    case Resolution::P1080: return 1080;
    case Resolution::P720: return 720;
    case Resolution::P480: return 480;
    case Resolution::Keep: break;
  }
  return std::nullopt;
}

// These strings are the only values the JSON "format" field accepts.
const opts::EnumDef<VideoFormat>& describe(opts::Tag<VideoFormat>) {
  static const auto d = opts::enumeration<VideoFormat>(
      {{"mp4", VideoFormat::Mp4}, {"mkv", VideoFormat::Mkv}, {"mov", VideoFormat::Mov}, {"webm", VideoFormat::Webm},
       {"avi", VideoFormat::Avi}, {"gif", VideoFormat::Gif}, {"mp3", VideoFormat::Mp3}, {"m4a", VideoFormat::M4a},
       {"wav", VideoFormat::Wav}, {"flac", VideoFormat::Flac}, {"ogg", VideoFormat::Ogg},
       {"opus", VideoFormat::Opus}});
  return d;
}

const opts::EnumDef<Codec>& describe(opts::Tag<Codec>) {
  static const auto d = opts::enumeration<Codec>({{"h264", Codec::H264}, {"av1", Codec::Av1}});
  return d;
}

// Internal describes sit in velk itself (not an unnamed namespace) so the
// decoder's argument-dependent lookup finds them.
static const auto& describe(opts::Tag<Resolution>) {
  // Heights are written as strings, so the JSON carries "720", not the number 720.
  static const auto d = opts::enumeration<Resolution>({{"keep", Resolution::Keep},
                                                        {"1080", Resolution::P1080},
                                                        {"720", Resolution::P720},
                                                        {"480", Resolution::P480}});
  return d;
}

static const auto& describe(opts::Tag<SpeechModel>) {
  static const auto d =
      opts::enumeration<SpeechModel>({{"standard", SpeechModel::Standard}, {"better", SpeechModel::Better}});
  return d;
}

static const auto& describe(opts::Tag<SubtitleMode>) {
  static const auto d = opts::enumeration<SubtitleMode>({{"file", SubtitleMode::File}, {"burn", SubtitleMode::Burn}});
  return d;
}

namespace quality {
inline const auto& describe(opts::Tag<Level>) {
  static const auto d = opts::record<Level>("Level", opts::field("level", &Level::level));
  return d;
}
inline const auto& describe(opts::Tag<Bitrate>) {
  static const auto d = opts::record<Bitrate>("Bitrate", opts::field("kbps", &Bitrate::kbps));
  return d;
}
// Quality is a std::variant of quality types, so argument-dependent lookup reaches this namespace
// through its template arguments. The tagged form names Level "quality" and Bitrate "bitrate".
static const auto& describe(opts::Tag<Quality>) {
  static const auto d = opts::tagged<Quality>("Quality", "mode", opts::alt<quality::Level>("quality", "Quality"),
                                              opts::alt<quality::Bitrate>("bitrate", "Bitrate"));
  return d;
}
}  // namespace quality

static const auto& describe(opts::Tag<Trim>) {
  static const auto d = opts::record<Trim>("Trim", opts::field("start", &Trim::start), opts::field("end", &Trim::end));
  return d;
}

static const auto& describe(opts::Tag<AutoSubtitles>) {
  static const auto d = opts::record<AutoSubtitles>(
      "AutoSubtitles", opts::field("model", &AutoSubtitles::model),
      opts::field("language", &AutoSubtitles::language, opts::with_default),
      opts::field("translate", &AutoSubtitles::translate, opts::with_default),
      opts::field("mode", &AutoSubtitles::mode));
  return d;
}

static const auto& describe(opts::Tag<VideoOptions>) {
  using V = VideoOptions;
  // The quoted names are the camelCase JSON keys, and the schema printed by video_options_schema
  // comes from this same table.
  static const auto d = opts::record<V>(
      "VideoOptions", opts::field("format", &V::format), opts::field("resolution", &V::resolution, opts::with_default),
      opts::field("fps", &V::fps), opts::field("quality", &V::quality, opts::with_default),
      opts::field("audioKbps", &V::audio_kbps, opts::with_default),
      opts::field("trim", &V::trim, opts::with_default),
      opts::field("removeAudio", &V::remove_audio, opts::with_default),
      opts::field("merge", &V::merge, opts::with_default), opts::field("subtitles", &V::subtitles),
      opts::field("normalize", &V::normalize, opts::with_default),
      opts::field("autoSubtitles", &V::auto_subtitles), opts::field("codec", &V::codec, opts::with_default));
  return d;
}

Result<velk::Json> video_options_schema() { return opts::schema_document<VideoOptions>(); }

namespace {

// Runs only on options that decoded, testing ranges before combinations. It returns the message of
// the first rule that fails.
Status check(const VideoOptions& o) {
  const auto bad = [](const char* text) { return AppError::invalid_options(text); };
  // The negated test also rejects NaN, which fails both comparisons: 0.5 and 121 fail, while 29.97
  // passes.
  if (o.fps && !(*o.fps >= 1 && *o.fps <= 120)) return bad("fps must be between 1 and 120");
  // Only bitrate mode carries a number to check, so a quality level passes as it is.
  if (const auto* b = std::get_if<quality::Bitrate>(&o.quality); b && (b->kbps < 100 || b->kbps > 100000))
    return bad("video bitrate must be between 100 and 100000 kbps");
  if (o.audio_kbps < 32 || o.audio_kbps > 512) return bad("audio bitrate must be between 32 and 512 kbps");
  const auto& [start, end] = o.trim;
  // A start of 0 is allowed but an end of 0 is not. isfinite turns away infinity and NaN in both.
  if (start && !(std::isfinite(*start) && *start >= 0)) return bad("trim times must be positive");
  if (end && !(std::isfinite(*end) && *end > 0)) return bad("trim times must be positive");
  // Equal bounds, such as start 10 and end 10, would leave nothing, so they are rejected.
  if (start && end && !(*start < *end)) return bad("trim end must be after trim start");
  const bool audio = is_audio_format(o.format);
  if (audio && o.remove_audio) return bad("cannot remove audio when extracting audio");
  if (o.merge && (start || end)) return bad("trimming is not available when joining files");
  if (o.subtitles) {
    if (!is_subtitle_file(*o.subtitles)) return bad("subtitles must be an .srt, .ass, .ssa or .vtt file");
    if (audio || o.merge) return bad("subtitles can only be added when converting one video");
  }
  // This also refuses av1 with every audio format, for example mp3, since the codec is tested
  // against the format whatever the format is.
  if (o.codec == Codec::Av1 && o.format != VideoFormat::Mp4 && o.format != VideoFormat::Mkv &&
      o.format != VideoFormat::Webm)
    return bad("AV1 is available for MP4, MKV and WebM");
  if (const auto& a = o.auto_subtitles) {
    if (!check_subtitle_language(a->language)) return bad("unknown subtitle language");
    if (o.merge) return bad("automatic subtitles are made one file at a time, not when joining");
    // Burning is refused for audio formats and when the sound is removed. File mode passes these
    // cases.
    if (a->mode == SubtitleMode::Burn && (audio || o.remove_audio))
      return bad("subtitles can only be drawn onto a video that keeps its sound");
    // A subtitle file goes with file mode only, since burn mode plus a file is rejected here.
    if (a->mode == SubtitleMode::Burn && o.subtitles) return bad("choose either a subtitle file or automatic subtitles");
  }
  return {};
}

}  // namespace

Result<VideoOptions> parse_video_options(const velk::Json& raw) {
  // A decode failure returns early, so check never sees a partly decoded value.
  VELK_TRY_ASSIGN(o, opts::decode_options<VideoOptions>(raw));
  VELK_TRY(check(o));
  return o;
}

// "en" and "deu" pass. "EN", "e" and "english" fail, because only lower-case ASCII letters count.
bool check_subtitle_language(const std::string& language) {
  if (language == "auto") return true;
  return (language.size() == 2 || language.size() == 3) &&
         std::all_of(language.begin(), language.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// Works on the name only, so the file need not exist.
std::optional<std::string> is_subtitle_file(const fs::path& path) {
  const std::string name = path.filename().string();
  if (name.empty() || name == "..") return std::nullopt;
  const auto dot = name.rfind('.');
  // Rejects a dotless name, a hidden name such as ".srt" (dot at 0) and a trailing dot such as
  // "movie.".
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return std::nullopt;
  std::string ext = name.substr(dot + 1);
  // Only ASCII letters can make one of the accepted names.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  // The lower-case form is returned, so "Film.SRT" gives "srt".
  if (ext == "srt" || ext == "ass" || ext == "ssa" || ext == "vtt") return ext;
  return std::nullopt;
}

Result<std::string> require_subtitle_file(const fs::path& path) {
  if (auto ext = is_subtitle_file(path)) return *ext;
  return AppError::invalid_options("unsupported subtitle file");
}

}  // namespace velk
