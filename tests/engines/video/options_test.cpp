// Decoding and checking of the converter's and the compressor's options.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "core/json.h"
#include "engines/video/compress_options.h"
#include "engines/video/video_options.h"

namespace velk {
namespace {
using json = velk::Json;

// One row of an options table: the JSON text to parse and the exact error text expected from
// parsing it.
struct OptionsCase {
  const char* options;
  // A non-null value is compared character for character with the whole message, including the
  // "Invalid options: " prefix.
  const char* error;  // nullptr: accepted
};

// Templated over the result type so the video and compressor parsers share one check for both
// accepted and refused input.
template <class T>
void expect_outcome(const Result<T>& r, const OptionsCase& c) {
  if (!c.error) {
    // gtest streams the message only when the check fails, so error() is read only from a refused
    // result.
    EXPECT_TRUE(r.ok()) << c.options << " -> " << r.error().text();
  } else {
    // ASSERT_FALSE returns from this helper on failure, so error() is never read from a result
    // that unexpectedly succeeded.
    ASSERT_FALSE(r.ok()) << c.options;
    EXPECT_EQ(r.error().text(), c.error) << c.options;
  }
}

// An object holding only "format" is the smallest one accepted; every other field must fall back
// to the default checked below.
TEST(VideoOptions, DefaultsOfTheSmallestObject) {
  auto r = parse_video_options(json::parse(R"({"format":"mp4"})"));
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->resolution, Resolution::Keep);
  EXPECT_FALSE(r->fps);
  ASSERT_TRUE(std::holds_alternative<quality::Level>(r->quality));
  EXPECT_EQ(std::get<quality::Level>(r->quality).level, QualityLevel::Medium);
  EXPECT_EQ(r->audio_kbps, 192u);
  // Neither trim bound is set, so no trimming is applied by default.
  EXPECT_FALSE(r->trim.start || r->trim.end);
  EXPECT_EQ(r->codec, Codec::H264);
  EXPECT_FALSE(r->remove_audio || r->merge || r->normalize || r->subtitles || r->auto_subtitles);
}

// Each bound is probed on both sides, so the cases show inclusive limits: fps 120 passes while
// 120.5 and 0.5 fail, and video bitrate 100 and 100000 pass while 99 and 100001 fail.
TEST(VideoOptions, ChecksInOrder) {
  // Trim cases show that a start of 0 or -0.0 passes, an end of 0 fails, and an end equal to its
  // start fails. Merge tolerates an empty trim object but not a set end. Subtitle extensions match
  // regardless of case (.SSA passes).
  const OptionsCase cases[] = {
      {R"({})", "Invalid options: missing field `format`"},
      {R"({"format":"mp5"})",
       "Invalid options: unknown variant `mp5`, expected one of `mp4`, `mkv`, `mov`, `webm`, `avi`, `gif`, `mp3`, "
       "`m4a`, `wav`, `flac`, `ogg`, `opus`"},
      {R"({"format":"mp4","resolution":1080})", "Invalid options: invalid type: integer `1080`, expected string or map"},
      {R"({"format":"mp4","trim":null})", "Invalid options: invalid type: null, expected struct Trim"},
      {R"({"format":"mp4","fps":120})", nullptr},
      {R"({"format":"mp4","fps":120.5})", "Invalid options: fps must be between 1 and 120"},
      {R"({"format":"mp4","fps":0.5})", "Invalid options: fps must be between 1 and 120"},
      // Only the first failing check is reported.
      {R"({"format":"mp4","fps":500,"audioKbps":7})", "Invalid options: fps must be between 1 and 120"},
      {R"({"format":"mp4","quality":{"mode":"bitrate","kbps":100}})", nullptr},
      {R"({"format":"mp4","quality":{"mode":"bitrate","kbps":100000}})", nullptr},
      {R"({"format":"mp4","quality":{"mode":"bitrate","kbps":99}})",
       "Invalid options: video bitrate must be between 100 and 100000 kbps"},
      {R"({"format":"mp4","quality":{"mode":"bitrate","kbps":100001}})",
       "Invalid options: video bitrate must be between 100 and 100000 kbps"},
      {R"({"format":"mp4","quality":{"mode":"crf"}})",
       "Invalid options: unknown variant `crf`, expected `quality` or `bitrate`"},
      {R"({"format":"mp4","quality":{"mode":"quality"}})", "Invalid options: missing field `level`"},
      // Inside the tagged record a level may come as its index.
      {R"({"format":"mp4","quality":{"mode":"quality","level":2}})", nullptr},
      {R"({"format":"mp4","quality":{"mode":"quality","level":3}})",
       "Invalid options: invalid value: integer `3`, expected variant index 0 <= i < 3"},
      {R"({"format":"mp4","audioKbps":32})", nullptr},
      {R"({"format":"mp4","audioKbps":512})", nullptr},
      {R"({"format":"mp4","audioKbps":31})", "Invalid options: audio bitrate must be between 32 and 512 kbps"},
      {R"({"format":"mp4","audioKbps":513})", "Invalid options: audio bitrate must be between 32 and 512 kbps"},
      {R"({"format":"mp4","trim":{"start":0}})", nullptr},
      {R"({"format":"mp4","trim":{"start":-0.0}})", nullptr},
      {R"({"format":"mp4","trim":{"start":-1}})", "Invalid options: trim times must be positive"},
      {R"({"format":"mp4","trim":{"end":0}})", "Invalid options: trim times must be positive"},
      {R"({"format":"mp4","trim":{"start":10,"end":10}})", "Invalid options: trim end must be after trim start"},
      {R"({"format":"mp3","removeAudio":true})", "Invalid options: cannot remove audio when extracting audio"},
      {R"({"format":"mp4","merge":true,"trim":{}})", nullptr},
      {R"({"format":"mp4","merge":true,"trim":{"end":5}})",
       "Invalid options: trimming is not available when joining files"},
      {R"({"format":"gif","subtitles":"/x/talk.srt"})", nullptr},
      {R"({"format":"mp4","subtitles":"/x/talk.SSA"})", nullptr},
      {R"({"format":"mp4","subtitles":"/x/talk.sub"})",
       "Invalid options: subtitles must be an .srt, .ass, .ssa or .vtt file"},
      {R"({"format":"mp3","subtitles":"/x/talk.srt"})",
       "Invalid options: subtitles can only be added when converting one video"},
      {R"({"format":"mp4","merge":true,"subtitles":"/x/talk.srt"})",
       "Invalid options: subtitles can only be added when converting one video"},
      {R"({"format":"mov","codec":"av1"})", "Invalid options: AV1 is available for MP4, MKV and WebM"},
      {R"({"format":"avi","codec":"av1"})", "Invalid options: AV1 is available for MP4, MKV and WebM"},
      {R"({"format":"webm","codec":"av1"})", nullptr},
  };
  for (const auto& c : cases) expect_outcome(parse_video_options(json::parse(c.options)), c);
  // The level index in the cases above is checked here for its meaning as well as for acceptance.
  auto by_index = parse_video_options(json::parse(R"({"format":"mp4","quality":{"mode":"quality","level":2}})"));
  ASSERT_TRUE(by_index);
  // Index 2 maps to Low, and index 3 is refused, so exactly three levels can be given by index.
  EXPECT_EQ(std::get<quality::Level>(by_index->quality).level, QualityLevel::Low);
}

TEST(VideoOptions, AutomaticSubtitleChecks) {
  // Parameters come as (format, lang, mode, extra), but the placeholders take mode before
  // language. Doubled braces are literal braces for fmt. For example, with("mp4","en","file","")
  // gives
  // {"format":"mp4","autoSubtitles":{"model":"standard","mode":"file","language":"en","translate":false}}.
  const auto with = [](const char* format, const char* lang, const char* mode, const char* extra) {
    // Extra is placed after the autoSubtitles object, so it must begin with a comma to stay valid
    // JSON.
    return fmt::format(R"({{"format":"{}","autoSubtitles":{{"model":"standard","mode":"{}","language":"{}",)"
                       R"("translate":false}}{}}})",
                       format, mode, lang, extra);
  };
  // The options are owned strings here because the lambda builds them, unlike the literal pointers
  // in OptionsCase.
  struct Case {
    std::string options;
    const char* error;
  };
  // The language cases accept "auto", "en" and "yue" and refuse "EN", "e" and "engl". Burn mode is
  // refused for mp3, for removed audio and next to a subtitle file, while file mode works with mp3
  // and alongside a subtitle file.
  const Case cases[] = {
      {with("mp4", "auto", "file", ""), nullptr},
      {with("mp4", "en", "file", ""), nullptr},
      {with("mp4", "yue", "file", ""), nullptr},
      {with("mp4", "EN", "file", ""), "Invalid options: unknown subtitle language"},
      {with("mp4", "e", "file", ""), "Invalid options: unknown subtitle language"},
      {with("mp4", "engl", "file", ""), "Invalid options: unknown subtitle language"},
      {with("mp4", "en", "file", R"(,"merge":true)"),
       "Invalid options: automatic subtitles are made one file at a time, not when joining"},
      {with("mp3", "en", "file", ""), nullptr},
      {with("mp3", "en", "burn", ""), "Invalid options: subtitles can only be drawn onto a video that keeps its sound"},
      {with("mp4", "en", "burn", R"(,"removeAudio":true)"),
       "Invalid options: subtitles can only be drawn onto a video that keeps its sound"},
      {with("mp4", "en", "burn", R"(,"subtitles":"/x/a.srt")"),
       "Invalid options: choose either a subtitle file or automatic subtitles"},
      {with("mp4", "en", "file", R"(,"subtitles":"/x/a.srt")"), nullptr},
  };
  // The temporary OptionsCase borrows c_str() from the array entry, which outlives the call.
  for (const auto& c : cases) expect_outcome(parse_video_options(json::parse(c.options)), {c.options.c_str(), c.error});
}

// On a match, is_subtitle_file yields the extension in lower case. The cases show that only the
// part after the last dot counts, and a bare ".srt", a trailing dot or a directory path yields
// nothing.
TEST(VideoOptions, SubtitleFileNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"/a/Movie.SRT", "srt"}, {"talk.ass", "ass"}, {"x.Vtt", "vtt"}, {"a.b.ssa", "ssa"}, {"notes.txt", nullptr},
      {"subs", nullptr},       {".srt", nullptr},   {"name.", nullptr}, {"/a/..", nullptr}, {"/a/", nullptr},
  };
  for (const auto& [path, ext] : cases) {
    const auto got = is_subtitle_file(path);
    // value_or gives a readable "(none)" in the failure message instead of reading an empty
    // optional.
    if (ext) EXPECT_EQ(got.value_or("(none)"), ext) << path;
    else EXPECT_FALSE(got) << path;
  }
  // This wrapper turns a refused name into an error result carrying its own message, not the one
  // from the video option checks.
  auto refused = require_subtitle_file("notes.txt");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "Invalid options: unsupported subtitle file");
}

// The mode is an object tagged by "kind", so a bare string or an unknown kind is refused. Bounds
// are inclusive: target 0.5 to 100000 MB, height 144 to 4320, fps cap 1 to 120, and audio 32 to
// 320 kbps, lower than the converter's 512.
TEST(CompressOptions, ChecksInOrder) {
  // The height 4321 case also carries fps 0.5 and still reports the height, so resolution is
  // checked before the fps cap.
  const OptionsCase cases[] = {
      {R"({})", "Invalid options: missing field `mode`"},
      {R"([])", "Invalid options: invalid length 0, expected struct CompressOptions with 5 elements"},
      {R"({"mode":{"kind":"size","mb":50}})", "Invalid options: unknown variant `size`, expected `target` or `quality`"},
      {R"({"mode":{"mb":50}})", "Invalid options: missing field `kind`"},
      {R"({"mode":{"kind":"target"}})", "Invalid options: missing field `mb`"},
      {R"({"mode":"target"})", "Invalid options: invalid type: string \"target\", expected internally tagged enum Mode"},
      {R"({"mode":{"kind":"target","mb":0.5}})", nullptr},
      {R"({"mode":{"kind":"target","mb":100000}})", nullptr},
      {R"({"mode":{"kind":"target","mb":0.4}})", "Invalid options: target size must be between 0.5 MB and 100 GB"},
      {R"({"mode":{"kind":"target","mb":100001}})", "Invalid options: target size must be between 0.5 MB and 100 GB"},
      // The size is checked before the caps, the caps before the sound.
      {R"({"mode":{"kind":"target","mb":0.1},"maxHeight":1,"audioKbps":1})",
       "Invalid options: target size must be between 0.5 MB and 100 GB"},
      {R"({"mode":{"kind":"quality","level":"low"},"maxHeight":144,"maxFps":120})", nullptr},
      {R"({"mode":{"kind":"quality","level":"low"},"maxHeight":4320,"maxFps":1})", nullptr},
      {R"({"mode":{"kind":"quality","level":"low"},"maxHeight":143})",
       "Invalid options: max resolution must be between 144p and 4320p"},
      {R"({"mode":{"kind":"quality","level":"low"},"maxHeight":4321,"maxFps":0.5})",
       "Invalid options: max resolution must be between 144p and 4320p"},
      {R"({"mode":{"kind":"quality","level":"low"},"maxFps":0.5})",
       "Invalid options: fps cap must be between 1 and 120"},
      {R"({"mode":{"kind":"quality","level":"low"},"audioKbps":31})",
       "Invalid options: audio bitrate must be between 32 and 320 kbps"},
      {R"({"mode":{"kind":"quality","level":"low"},"audioKbps":321})",
       "Invalid options: audio bitrate must be between 32 and 320 kbps"},
      {R"({"mode":{"kind":"quality","level":"best"}})",
       "Invalid options: unknown variant `best`, expected one of `high`, `medium`, `low`"},
  };
  for (const auto& c : cases) expect_outcome(parse_compress_options(json::parse(c.options)), c);
  // Only the mode is given, so the other fields must take their defaults.
  auto defaults = parse_compress_options(json::parse(R"({"mode":{"kind":"target","mb":5}})"));
  ASSERT_TRUE(defaults);
  // The compressor's default audio bitrate is 128 kbps, unlike the converter's 192.
  EXPECT_EQ(defaults->audio_kbps, 128u);
  EXPECT_EQ(defaults->codec, Codec::H264);
}

}  // namespace
}  // namespace velk
