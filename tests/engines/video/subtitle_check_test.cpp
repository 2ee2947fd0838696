// What a user's subtitle file must be before ffmpeg draws it, on tiny texts
// with small limits.
#include "engines/video/subtitle_check.h"

#include <gtest/gtest.h>

#include <string>

namespace velk {
namespace {

TEST(SubtitleCheck, FormsAndLimits) {
  const SubtitleLimits small{.max_bytes = 400, .max_cues = 3, .max_at_once = 2, .max_line_bytes = 80};
  const std::string two = "1\n00:00:01,000 --> 00:00:02,000\nHello\n\n2\n00:00:02,000 --> 00:00:03,500\nWorld\n";
  const std::string ass =
      "[Script Info]\nScriptType: v4.00+\n\n[Events]\nFormat: Layer, Start, End, Style, Text\n"
      "Dialogue: 0,0:00:01.00,0:00:02.50,Default,,0,0,0,,Hi, there\n";
  // UTF-16 with its byte-order mark, as some editors save subtitles.
  const auto utf16 = [](std::string_view ascii, bool big_endian) {
    std::string out = big_endian ? "\xFE\xFF" : "\xFF\xFE";
    // Each ASCII byte gets a zero byte beside it: before it for big-endian, after it for
    // little-endian, following the mark.
    for (char c : ascii) big_endian ? (out += '\0', out += c) : (out += c, out += '\0');
    return out;
  };
  struct Case {
    const char* what;
    std::string text;
    const char* ext;
    const char* error;  // nullptr: accepted
  };
  const Case cases[] = {
      {"srt", two, "srt", nullptr},
      {"srt with a byte-order mark and CR LF", "\xEF\xBB\xBF" "1\r\n00:00:01.000 --> 00:00:02.000\r\nHi\r\n", "srt",
       nullptr},
      {"srt opening with its time line", "00:00:01,000 --> 00:00:02,000\nHi\n", "srt", nullptr},
      {"vtt with cue settings and short times", "WEBVTT\n\n00:01.000 --> 00:02.000 line:0\nHi\n", "vtt", nullptr},
      {"ass", ass, "ass", nullptr},
      {"ssa", ass, "ssa", nullptr},
      {"srt in UTF-16 LE", utf16(two, false), "srt", nullptr},
      {"srt in UTF-16 BE", utf16(two, true), "srt", nullptr},
      {"plain text in UTF-16", utf16("just some words\n", false), "srt", "this is not a readable SRT subtitle file"},
      {"plain text", "just some words\nand more\n", "srt", "this is not a readable SRT subtitle file"},
      {"binary", std::string("1\n\0\0\x01", 5), "srt", "this is not a readable SRT subtitle file"},
      {"no cue", "1\n", "srt", "this is not a readable SRT subtitle file"},
      {"empty", "", "vtt", "this is not a readable WebVTT subtitle file"},
      {"bad time", "1\n00:00:01,000 --> soon\nHi\n", "srt", "this is not a readable SRT subtitle file"},
      {"vtt without its header", "00:01.000 --> 00:02.000\nHi\n", "vtt", "this is not a readable WebVTT subtitle file"},
      {"ass without its header", "Dialogue: 0,0:00:01.00,0:00:02.50,Default,,0,0,0,,Hi\n", "ass",
       "this is not a readable ASS/SSA subtitle file"},
      {"ass with a bad dialogue", "[Script Info]\nDialogue: 0,later,0:00:02.50\n", "ass",
       "this is not a readable ASS/SSA subtitle file"},
      {"Latin-1", "1\n00:00:01,000 --> 00:00:02,000\nCaf\xE9\n", "srt",
       "the subtitle file is not UTF-8 text; save it as UTF-8 and try again"},
      {"too large", two + std::string(400, '\n'), "srt", "the subtitle file is larger than 0.0004 MB"},
      {"line too long", "1\n00:00:01,000 --> 00:00:02,000\n" + std::string(81, 'a') + "\n", "srt",
       "the subtitle file has a line longer than 80 bytes"},
      {"too many cues", two + "\n3\n00:00:04,000 --> 00:00:05,000\nA\n\n4\n00:00:06,000 --> 00:00:07,000\nB\n", "srt",
       "the subtitle file has more than 3 subtitles"},
      {"three at once", "1\n00:00:01,000 --> 00:00:09,000\nA\n\n2\n00:00:02,000 --> 00:00:09,000\nB\n\n"
                        "3\n00:00:03,000 --> 00:00:04,000\nC\n", "srt",
       "the subtitle file shows more than 2 subtitles at once"},
      {"back to back is not at once", "1\n00:00:01,000 --> 00:00:02,000\nA\n\n2\n00:00:01,000 --> 00:00:02,000\nB\n\n"
                                      "3\n00:00:02,000 --> 00:00:03,000\nC\n", "srt", nullptr},
  };
  for (const auto& c : cases) {
    const auto r = check_subtitle_text(c.text, c.ext, small);
    if (!c.error) {
      EXPECT_TRUE(r.ok()) << c.what << ": " << r.error().text();
    } else {
      ASSERT_FALSE(r.ok()) << c.what;
      EXPECT_EQ(r.error().text(), std::string("Unsupported or damaged file: ") + c.error) << c.what;
    }
  }
  // The size limit is inclusive: exactly 400 bytes passes and 401 fails.
  EXPECT_FALSE(check_subtitle_size(401, small).ok());
  EXPECT_TRUE(check_subtitle_size(400, small).ok());
}

// ffmpeg is handed the text as checked, in UTF-8: its own reading of UTF-16
// (and of UTF-16 without a byte-order mark at all) fails on a file whose first cue starts with a letter past ASCII.
TEST(SubtitleCheck, GivesTheCheckedTextInUtf8) {
  // The text mixes Latin, CJK and Greek letters with an emoji outside the 16-bit range. The emoji
  // is held as a surrogate pair.
  const std::u16string wide =
      u"1\n00:00:00,000 --> 00:00:02,000\n¿Qué tal?\n\n2\n00:00:02,000 --> 00:00:04,000\n你好 Ωμέγα 😀\n";
  const std::string utf8 = "1\n00:00:00,000 --> 00:00:02,000\n¿Qué tal?\n\n2\n00:00:02,000 --> 00:00:04,000\n你好 Ωμέγα 😀\n";
  const auto utf16 = [&](bool big_endian) {
    std::string out = big_endian ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t u : wide) {
      // Each 16-bit unit, surrogates included, is split into its high and low byte.
      const char hi = char(u >> 8), lo = char(u & 0xFF);
      big_endian ? (out += hi, out += lo) : (out += lo, out += hi);
    }
    return out;
  };
  // With its mark or without, as some programs save it.
  for (const std::string& text :
       {utf16(false), utf16(true), utf16(false).substr(2), utf16(true).substr(2), "\xEF\xBB\xBF" + utf8, utf8}) {
    const auto checked = check_subtitle_text(text, "srt");
    ASSERT_TRUE(checked.ok()) << checked.error().text();
    // Every form comes back as the same UTF-8 text, with any byte-order mark removed.
    EXPECT_EQ(*checked, utf8);
  }
}

}  // namespace
}  // namespace velk
