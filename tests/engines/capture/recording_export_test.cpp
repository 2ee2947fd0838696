// The recording export's options, filter graph, arguments and title font,
// and the timeline's sound peaks, as tables.
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/json.h"
#include "engines/capture/export_args.h"
#include "engines/capture/export_options.h"
#include "engines/capture/recording_timeline.h"
#include "engines/capture/title_font.h"
#include "support/test_support.h"

namespace velk {
namespace {
using json = velk::Json;
using Args = std::vector<std::string>;

// Turns a validation result into its error sentence, or into the empty string when the options
// pass, so one table column can hold both passing and failing cases.
std::string validation_error(const json& options) {
  auto r = validate_export_options(options);
  return r.ok() ? "" : r.error().text();
}

TEST(ExportOptions, ChecksInOrderWithTheirSentences) {
  const std::string card = "Invalid options: a title card needs 1-200 characters on up to 4 lines";
  const std::string lasts = "Invalid options: a title card lasts 1-10 seconds";
  const std::string part = "Invalid options: a timeline part is invalid";
  std::string amharic200, amharic201;
  // The 200-character limit counts characters, not bytes: these 600 bytes still pass, and one more
  // character fails.
  for (int i = 0; i < 200; ++i) amharic200 += "ሀ";  // three bytes each
  amharic201 = amharic200 + "ሀ";
  // A valid five-second part, reused in the rows where only the card is under test.
  const json seg = {{"start", 0}, {"end", 5}};
  struct Case {
    json options;
    std::string error;
  };
  // Line breaks written as \r\n, and a trailing break, still make four lines. Text that is only
  // spaces and tabs counts as empty. A null intro or outro means no card.
  const Case cases[] = {
      {{{"segments", json::array()}, {"intro", {{"text", "Hi"}}}},
       "Invalid options: keep at least one part of the recording"},
      {json::parse(R"({"segments":[{"start":0,"end":5}]})"), ""},
      {json::parse(R"({"segments":[{"start":0,"end":0.05}]})"), ""},
      {json::parse(R"({"segments":[{"start":0,"end":0.04}]})"), part},
      {json::parse(R"({"segments":[{"start":3,"end":3.04}]})"), part},
      {json::parse(R"({"segments":[{"start":-1,"end":3}]})"), part},
      {json::parse(R"({"segments":[{"start":0,"end":5,"speed":0.5},{"start":5,"end":6,"speed":2}]})"), ""},
      {json::parse(R"({"segments":[{"start":0,"end":5,"speed":2.01}]})"), part},
      {json::parse(R"({"segments":[{"start":0,"end":5,"speed":0.25}]})"), part},
      {json::parse(R"({"segments":[{"start":0,"end":5,"speed":4}]})"), part},
      {json::parse(R"({"segments":[{"start":0,"end":5,"speed":null}]})"),
       "Invalid options: invalid type: null, expected f64"},
      {{{"segments", {seg}}, {"intro", {{"text", amharic200}}}}, ""},
      {{{"segments", {seg}}, {"intro", {{"text", amharic201}}}}, card},
      {{{"segments", {seg}}, {"intro", {{"text", "a\nb\nc\nd"}}}}, ""},
      {{{"segments", {seg}}, {"intro", {{"text", "a\r\nb\r\nc\r\nd\r\n"}}}}, ""},
      {{{"segments", {seg}}, {"intro", {{"text", "a\nb\nc\nd\ne"}}}}, card},
      {{{"segments", {seg}}, {"outro", {{"text", "  \n \t\n"}}}}, card},
      {{{"segments", {seg}}, {"intro", {{"text", "Hi"}, {"seconds", 10}}}}, ""},
      {{{"segments", {seg}}, {"intro", {{"text", "Hi"}, {"seconds", 0.5}}}}, lasts},
      {{{"segments", {seg}}, {"outro", {{"text", "Hi"}, {"seconds", 11}}}}, lasts},
      {{{"segments", {seg}}, {"intro", nullptr}, {"outro", nullptr}}, ""},
      {json::parse(R"({})"), "Invalid options: missing field `segments`"},
      {json::parse(R"({"segments":[{"start":0}]})"), "Invalid options: missing field `end`"},
      {{{"segments", {seg}}, {"intro", {{"seconds", 3}}}}, "Invalid options: missing field `text`"},
      // The card is checked before the parts.
      {{{"segments", {{{"start", 0}, {"end", 0.01}}}}, {"intro", {{"text", " "}}}}, card},
      {{{"segments", {seg}}, {"quality", "best"}},
       "Invalid options: unknown variant `best`, expected one of `high`, `medium`, `low`"},
  };
  // The dumped options name the row that failed.
  for (const auto& c : cases) EXPECT_EQ(validation_error(c.options), c.error) << c.options.dump();
}

// Only the parts and the intro's text are given. A part then plays at speed 1 with its sound,
// quality is Medium, the intro lasts 3 s and there is no outro.
TEST(ExportOptions, DefaultsFillIn) {
  auto r = validate_export_options(json::parse(R"({"segments":[{"start":0,"end":5}],"intro":{"text":"Hi"}})"));
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->segments[0].speed, 1.0);
  EXPECT_FALSE(r->segments[0].muted);
  EXPECT_EQ(r->quality, QualityLevel::Medium);
  EXPECT_EQ(r->intro->seconds, 3.0);
  EXPECT_FALSE(r->outro);
}

// Two parts in the recording's order: 0 to 5 s at speed 1 with sound, and 8 to 12.5 s at speed 2
// and muted. The fields are start, end, speed and muted.
ExportOptions parts_of_example() {
  ExportOptions o;
  o.segments = {{0, 5, 1, false}, {8, 12.5, 2, true}};
  return o;
}

// Each part is trimmed from input 0. Its picture times are moved back by the part's start and
// divided by its speed. Its sound restarts at zero, gets atempo for the speed and volume=0 when
// muted. One concat joins all parts. Without sound only the picture chains are written, and concat
// takes a=0.
TEST(ExportGraph, TwoPartsAsWritten) {
  const auto o = parts_of_example();
  EXPECT_EQ(build_export_filtergraph(o.segments, true),
            "[0:v]trim=start=0.000:end=5.000,setpts=(PTS-0.000/TB)/1[v0];"
            "[0:a]atrim=start=0.000:end=5.000,asetpts=PTS-STARTPTS[a0];"
            "[0:v]trim=start=8.000:end=12.500,setpts=(PTS-8.000/TB)/2[v1];"
            "[0:a]atrim=start=8.000:end=12.500,asetpts=PTS-STARTPTS,atempo=2,volume=0[a1];"
            "[v0][a0][v1][a1]concat=n=2:v=1:a=1[parts][aout]");
  EXPECT_EQ(build_export_filtergraph(o.segments, false),
            "[0:v]trim=start=0.000:end=5.000,setpts=(PTS-0.000/TB)/1[v0];"
            "[0:v]trim=start=8.000:end=12.500,setpts=(PTS-8.000/TB)/2[v1];"
            "[v0][v1]concat=n=2:v=1:a=0[parts]");
  // Played length is the trimmed span over the speed: 5/1 plus 4.5/2 = 2.25, so 7.25 s.
  EXPECT_DOUBLE_EQ(parts_length(o.segments), 5 + 2.25);
}

// Each row gives the parts, the seek of each opening of the recording, and which opening each part
// reads. A part that starts earlier than where its opening has read needs an opening of its own.
// In the fourth row, {0,5} opens at 0 and {5,8} goes on with it. {20,30} goes on with the first
// opening, which has read to 20. {1,2} finds no opening at or before 1, so a third one seeks at 1.
// A start of 2.0004 gives a seek of exactly 2.
TEST(ExportGraph, OneOpeningOfTheRecordingPerForwardRunOfParts) {
  struct Case {
    std::vector<Segment> parts;
    std::vector<double> seek;
    std::vector<size_t> input_of;
  };
  const std::vector<Case> table = {
      {{{0, 5}, {8, 12.5}}, {0}, {0, 0}},
      {{{2, 3.5}, {0, 1.5}}, {2, 0}, {0, 1}},
      {{{0, 5}, {3, 6}}, {0, 3}, {0, 1}},
      // A later part goes on with the opening read furthest that has not passed its start.
      {{{10, 20}, {0, 5}, {5, 8}, {20, 30}, {1, 2}}, {10, 0, 1}, {0, 1, 1, 0, 2}},
      {{{2.0004, 3}}, {2}, {0}},
  };
  for (const auto& c : table) {
    const auto plan = plan_recording_inputs(c.parts);
    EXPECT_EQ(plan.seek, c.seek) << c.parts.size();
    EXPECT_EQ(plan.input_of, c.input_of) << c.parts.size();
  }
  // Times are those of the opening, which starts at its seek.
  const std::vector<Segment> back = {{2, 3.5, 2, true}, {0, 1.5}};
  // The muted double-speed part 2 to 3.5 reads opening 0, which seeks at 2, so it is trimmed at 0
  // to 1.5. Part 0 to 1.5 reads opening 1, which seeks at 0.
  EXPECT_EQ(build_export_filtergraph(back, true),
            "[0:v]trim=start=0.000:end=1.500,setpts=(PTS-0.000/TB)/2[v0];"
            "[0:a]atrim=start=0.000:end=1.500,asetpts=PTS-STARTPTS,atempo=2,volume=0[a0];"
            "[1:v]trim=start=0.000:end=1.500,setpts=(PTS-0.000/TB)/1[v1];"
            "[1:a]atrim=start=0.000:end=1.500,asetpts=PTS-STARTPTS[a1];"
            "[v0][a0][v1][a1]concat=n=2:v=1:a=1[parts][aout]");
}

// The picture is width, height, rate as number and text, whether there is sound, and the video
// bitrate in kbps. The card reads its text from a file with expansion=none, so characters such as
// % are drawn as written. The label is the card's name plus v.
TEST(ExportGraph, CardFilterFor1080p) {
  ExportPicture pic{1920, 1080, {30, "30"}, true, 4355};
  EXPECT_EQ(card_filter(1, "fontfile='/f/LiberationSans-Regular.ttf':", "intro", pic),
            "[1:v]drawtext=fontfile='/f/LiberationSans-Regular.ttf':textfile=intro.txt:expansion=none:"
            "fontcolor=white:fontsize=h/12:line_spacing=27:x=(w-text_w)/2:y=(h-text_h)/2,"
            "scale=1920:1080,setsar=1,format=yuv420p[introv]");
  // On Windows paths, backslashes become forward slashes and the drive's colon is escaped, because
  // drawtext takes colons as option separators. With no font, nothing goes before textfile.
  EXPECT_EQ(drawtext_font_option(std::filesystem::path("C:\\Windows\\Fonts\\arial.ttf")),
            "fontfile='C\\:/Windows/Fonts/arial.ttf':");
  EXPECT_EQ(drawtext_font_option(std::nullopt), "");
}

// The cards' inputs follow the recording: the intro picture at 1, its silence at 2, the outro at 3
// and 4. Every sound is brought to float, 48 kHz and stereo before the final concat, so the pieces
// match.
TEST(ExportGraph, CardsAroundThePartsWithAndWithoutSound) {
  auto o = parts_of_example();
  o.segments.resize(1);
  o.intro = TitleCard{"Hi", 2};
  o.outro = TitleCard{"Bye", 3};
  ExportPicture pic{1280, 720, {30, "30"}, true, 2000};
  // The parts end at their length, at the output's rate and size.
  const std::string parts = "[0:v]trim=start=0.000:end=5.000,setpts=(PTS-0.000/TB)/1[v0];";
  // The joined parts are brought to the output's rate, cut at their played length (5 s here) and
  // scaled to the output size.
  const std::string main = ";[parts]fps=30:start_time=0,trim=end=5.000,scale=1280:720,setsar=1,format=yuv420p";
  EXPECT_EQ(build_export_graph(o, pic, ""),
            parts +
                "[0:a]atrim=start=0.000:end=5.000,asetpts=PTS-STARTPTS[a0];"
                "[v0][a0]concat=n=1:v=1:a=1[parts][mainraw]" +
                main + "[mainv];" + card_filter(1, "", "intro", pic) +
                ";[2:a]aformat=sample_fmts=fltp:sample_rates=48000:channel_layouts=stereo[introa];" +
                card_filter(3, "", "outro", pic) +
                ";[4:a]aformat=sample_fmts=fltp:sample_rates=48000:channel_layouts=stereo[outroa]"
                ";[mainraw]aformat=sample_fmts=fltp:sample_rates=48000:channel_layouts=stereo[maina]"
                ";[introv][introa][mainv][maina][outrov][outroa]concat=n=3:v=1:a=1[vout][aout]");
  // Without sound there are no silence inputs. With the intro gone as well, the outro card becomes
  // input 1.
  pic.audio = false;
  o.intro.reset();
  EXPECT_EQ(build_export_graph(o, pic, ""), parts + "[v0]concat=n=1:v=1:a=0[parts]" + main + "[mainv];" +
                                                card_filter(1, "", "outro", pic) +
                                                ";[mainv][outrov]concat=n=2:v=1:a=0[vout]");
  o.outro.reset();
  // With no cards the main picture is the output itself.
  EXPECT_EQ(build_export_graph(o, pic, ""), parts + "[v0]concat=n=1:v=1:a=0[parts]" + main + "[vout]");
  pic.audio = true;
  // With sound and no cards, the parts' own [aout] is the final sound, so the graph is the parts
  // graph plus the main chain.
  EXPECT_EQ(build_export_graph(o, pic, ""), build_export_filtergraph(o.segments, true) + main + "[vout]");
}

TEST(ExportArgs, PictureRateAndInputs) {
  struct Case {
    VideoInfo video;
    QualityLevel q;
    uint32_t w, h, kbps;
    const char* rate;
  };
  // Rates: {average, nominal}. A variable-rate recording gets one fixed,
  // sane rate: its nominal one, else its average rounded.
  const Case cases[] = {
      {{"h264", 1920, 1080, 30, 30}, QualityLevel::Medium, 1920, 1080, 4355, "30"},
      {{"h264", 1281, 721, std::nullopt, std::nullopt}, QualityLevel::High, 1280, 720, 2765, "30"},
      {{"h264", 160, 120, 30, 30}, QualityLevel::Low, 160, 120, 300, "30"},
      {{"h264", 7680, 4320, 60, 60}, QualityLevel::High, 7680, 4320, 50000, "60"},
      {{"h264", 1280, 720, 704000.0 / 23817, 30}, QualityLevel::Medium, 1280, 720, 1935, "30"},
      {{"h264", 1280, 720, 704000.0 / 23817, 1000}, QualityLevel::Medium, 1280, 720, 1935, "30"},
      {{"h264", 1280, 720, 24.5, std::nullopt}, QualityLevel::Medium, 1280, 720, 1613, "25"},
      {{"h264", 1280, 720, 30000.0 / 1001, 30000.0 / 1001}, QualityLevel::Medium, 1280, 720, 1933, "30000/1001"},
      {{"h264", 1280, 720, 0.2, std::nullopt}, QualityLevel::Low, 1280, 720, 300, "1"},
  };
  for (const auto& c : cases) {
    const auto p = export_picture(c.video, false, c.q);
    EXPECT_EQ(std::tie(p.width, p.height, p.video_kbps), std::tie(c.w, c.h, c.kbps)) << c.video.width;
    EXPECT_EQ(p.rate.text, c.rate) << c.video.fps.value_or(0);
  }

  // The intro of 2.5 s becomes two lavfi inputs of that length: a colour picture at the output's
  // size and rate, then stereo silence. Both come after the recording.
  auto o = parts_of_example();
  o.intro = TitleCard{"Hi", 2.5};
  const ExportPicture pic{1280, 720, {30000.0 / 1001, "30000/1001"}, true, 2000};
  const Args with_sound = export_args("/r/in.mkv", "/o/.x.part", o, pic, "", H264Encoder::Openh264);
  const Args head = {"-hide_banner", "-nostdin", "-y", "-protocol_whitelist", "file", "-i", "/r/in.mkv", "-f", "lavfi", "-t", "2.500", "-i",
                     "color=c=0x0B1524:s=1280x720:r=30000/1001", "-f", "lavfi", "-t", "2.500", "-i",
                     "anullsrc=r=48000:cl=stereo", "-filter_complex", build_export_graph(o, pic, "")};
  const Args tail = {"-map", "[vout]", "-map", "[aout]", "-c:a", "aac", "-b:a", "192k", "-c:v", "libx264",
                     "-pix_fmt", "yuv420p", "-b:v", "2000k", "-movflags", "+faststart", "-f", "mp4",
                     "-progress", "pipe:1", "-nostats", "/o/.x.part"};
  Args expected = head;
  expected.insert(expected.end(), tail.begin(), tail.end());
  EXPECT_EQ(with_sound, expected);

  // Without sound the card gets no silence input, and no sound is mapped or encoded.
  const Args silent = export_args("/r/in.mkv", "/o/.x.part", o, {1280, 720, {30, "30"}, false, 2000}, "",
                                    H264Encoder::Openh264);
  for (const char* word : {"anullsrc=r=48000:cl=stereo", "[aout]", "aac"})
    EXPECT_EQ(std::count(silent.begin(), silent.end(), word), 0) << word;
  EXPECT_EQ(silent.front(), "-hide_banner");
  // Card plus parts: 2.5 + 5 + 2.25 s.
  EXPECT_DOUBLE_EQ(export_length(o), 2.5 + 5 + 2.25);

  // Parts out of the recording's order: the recording twice, the first
  // opening seeking to its part; the card's inputs come after them.
  std::swap(o.segments[0], o.segments[1]);
  // After the swap the parts are 8 to 12.5 then 0 to 5. The second starts before the first's end,
  // so the recording is opened twice. The -ss 8.000 goes before the first -i, so that opening
  // starts at 8. The intro's picture is then input 2 and its silence input 3.
  const Args reordered = export_args("/r/in.mkv", "/o/.x.part", o, pic, "", H264Encoder::Openh264);
  const Args inputs = {"-hide_banner", "-nostdin", "-y", "-ss", "8.000", "-protocol_whitelist", "file", "-i", "/r/in.mkv", "-protocol_whitelist", "file", "-i", "/r/in.mkv",
                       "-f", "lavfi", "-t", "2.500", "-i", "color=c=0x0B1524:s=1280x720:r=30000/1001"};
  EXPECT_TRUE(std::equal(inputs.begin(), inputs.end(), reordered.begin())) << fmt::format("{}", fmt::join(reordered, " "));
  const std::string graph = build_export_graph(o, pic, "");
  EXPECT_NE(graph.find(card_filter(2, "", "intro", pic)), std::string::npos) << graph;
  EXPECT_NE(graph.find("[3:a]aformat="), std::string::npos) << graph;
}

// The font is chosen from the text. The test is skipped on a system without a card font, and the
// Ethiopic check runs only when a font for it is found.
TEST(TitleFont, LatinAndEthiopicTexts) {
  const auto latin = title_font_for_text("Save 100% now");
  const auto ethiopic = title_font_for_text("ሰላም");
  if (!latin) GTEST_SKIP() << "no card font installed";
  EXPECT_NE(latin->filename().string().find("LiberationSans"), std::string::npos) << *latin;
  if (ethiopic) EXPECT_NE(ethiopic->filename().string().find("Abyssinica"), std::string::npos) << *ethiopic;
}

// Packs each 16-bit sample as two bytes, low byte first.
std::string samples(const std::vector<int16_t>& v) {
  std::string bytes;
  for (int16_t s : v) {
    bytes += char(uint16_t(s) & 0xFF);
    bytes += char(uint16_t(s) >> 8);
  }
  return bytes;
}

// sound_peaks always gives 600 values. Empty input, or a single byte that makes no whole sample,
// gives all zeros. A peak is the largest magnitude in its stretch over 32768.
TEST(SoundPeaks, StretchesOfTheSound) {
  EXPECT_EQ(sound_peaks(""), std::vector<float>(600, 0.0f));
  EXPECT_EQ(sound_peaks("x"), std::vector<float>(600, 0.0f));  // no whole sample

  // 300 samples: each stretch holds one, stretches 2k and 2k+1 the same.
  std::vector<int16_t> few(300);
  for (int i = 0; i < 300; ++i) few[i] = int16_t(i * 100 - 15000);
  const auto p = sound_peaks(samples(few));
  ASSERT_EQ(p.size(), 600u);
  for (int k = 0; k < 300; ++k) {
    EXPECT_EQ(p[2 * k], p[2 * k + 1]) << k;
    EXPECT_FLOAT_EQ(p[2 * k], std::abs(k * 100 - 15000) / 32768.0f) << k;
  }

  // Full-scale negative is exactly 1.0; each stretch keeps its own loudest.
  std::vector<int16_t> many(6000, 0);
  many[0] = -32768;
  many[15] = 16384;
  many[5999] = 32767;
  const auto q = sound_peaks(samples(many));
  EXPECT_EQ(q[0], 1.0f);
  EXPECT_EQ(q[1], 0.5f);
  EXPECT_EQ(q[2], 0.0f);
  EXPECT_FLOAT_EQ(q[599], 32767 / 32768.0f);
}

}  // namespace
}  // namespace velk
