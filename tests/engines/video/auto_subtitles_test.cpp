// The automatic subtitles' pure parts: whisper's progress lines and kept
// error lines, its command line and that of the sound extraction.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/json.h"
#include "engines/video/auto_subtitles.h"

namespace velk {
namespace {
using Args = std::vector<std::string>;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Each line goes to a fresh reader whose progress callback is progress_within(..., scale); the
// table's reported values fit scale × (0.05 + 0.95 × p), with p the percentage clamped to 0..1.
// For example, 40% at scale 0.5 gives 0.5 × (0.05 + 0.38) = 0.215, 140% gives 1.0, and -20% gives
// 0.05.
TEST(WhisperErrorReader, ProgressLinesTable) {
  struct Case {
    const char* line;
    double scale;       // mode file 1, mode burn 0.5
    double reported;    // -1: nothing reported, the line is kept
  };
  const Case cases[] = {
      {"whisper_print_progress_callback: progress =  40%", 1, 0.43},
      {"whisper_print_progress_callback: progress =  40%", 0.5, 0.215},
      {"whisper_print_progress_callback: progress = 140%", 1, 1.0},
      {"whisper_print_progress_callback: progress = 0%", 1, 0.05},
      {"progress = -20 %", 1, 0.05},
      {"progress = 12.5%% ", 1, 0.05 + 0.95 * 0.125},
      {"progress = +50%", 1, 0.525},
      {"progress = 30% progress = 90%", 1, 0.05 + 0.95 * 0.3},
      {"progress = abc", 1, -1},
      {"progress = 40% done", 1, -1},
      {"progress =", 1, -1},
      {"whisper_init_state: kv self size  =    0.52 MB", 1, -1},
  };
  for (const auto& c : cases) {
    std::vector<double> seen;
    // A new reader per case keeps one case's reports and kept lines out of the next.
    WhisperErrorReader reader(progress_within([&](double f) { seen.push_back(f); }, c.scale));
    reader.line(c.line);
    // A negative expectation means the line is not progress: nothing is reported and the line is
    // kept word for word.
    if (c.reported < 0) {
      EXPECT_TRUE(seen.empty()) << c.line;
      EXPECT_THAT(reader.kept(), ElementsAre(c.line));
    } else {
      // Exactly one report per progress line; "30% progress = 90%" reports only its first
      // percentage, while trailing text such as "done" makes the line count as not progress.
      ASSERT_EQ(seen.size(), 1u) << c.line;
      EXPECT_NEAR(seen[0], c.reported, 1e-6) << c.line;
      EXPECT_TRUE(reader.kept().empty()) << c.line;
    }
  }
}

TEST(WhisperErrorReader, KeepsTheLast30OtherLines) {
  // A null progress callback is accepted; progress lines are still left out of kept().
  WhisperErrorReader reader(nullptr);
  for (int i = 1; i <= 50; ++i) {
    reader.line("line " + std::to_string(i));
    reader.line("whisper_print_progress_callback: progress = 10%");
  }
  const auto kept = reader.kept();
  ASSERT_EQ(kept.size(), 30u);
  EXPECT_EQ(kept.front(), "line 21");
  EXPECT_EQ(kept.back(), "line 50");
}

TEST(WhisperArgs, CommandLine) {
  AutoSubtitles subs;
  subs.language = "auto";
  // The argument order is model, sound file, SRT output and its base name, language, thread count,
  // then -pp -ml 60 -sow; whisper_thread_count(16) gives 8 threads.
  const Args plain = whisper_args("/m/ggml-base.bin", "/w/speech.wav", "/w/subs", subs, whisper_thread_count(16));
  EXPECT_THAT(plain, ElementsAreArray<std::string>({"-m", "/m/ggml-base.bin", "-f", "/w/speech.wav", "-osrt", "-of",
                                                     "/w/subs", "-l", "auto", "-t", "8", "-pp", "-ml", "60", "-sow"}));
  subs.language = "de";
  subs.translate = true;
  // With translate set, -tr is appended after everything else.
  const Args translated = whisper_args("/m", "/s.wav", "/b", subs, whisper_thread_count(2));
  EXPECT_EQ(translated.back(), "-tr");
  EXPECT_EQ(translated[std::size_t(std::find(translated.begin(), translated.end(), "-t") - translated.begin()) + 1], "2");
  // Index 8 is the language value: -m, model, -f, wav, -osrt, -of, base and -l come before it.
  EXPECT_EQ(translated[8], "de");
  // A count of 0 gives 4 threads, and a count of 1 gives 1 thread.
  EXPECT_EQ(whisper_thread_count(0), 4u);
  EXPECT_EQ(whisper_thread_count(1), 1u);
}

// The trim start becomes -ss before -i, and the length end minus start becomes -t after it, both
// with three decimals: 10..20 gives -ss 10.000 and -t 10.000. A start of 0 or none adds no -ss,
// and no end adds no -t.
TEST(SpeechExtractArgs, TrimTable) {
  struct Case {
    Trim trim;
    Args head;  // what comes between "-y" and "-map"
  };
  const Case cases[] = {
      {{}, {"-protocol_whitelist", "file", "-i", "/in/a b.mp4"}},
      {{10.0, 20.0}, {"-ss", "10.000", "-protocol_whitelist", "file", "-i", "/in/a b.mp4", "-t", "10.000"}},
      {{0.0, 5.5}, {"-protocol_whitelist", "file", "-i", "/in/a b.mp4", "-t", "5.500"}},
      {{std::nullopt, 7.25}, {"-protocol_whitelist", "file", "-i", "/in/a b.mp4", "-t", "7.250"}},
      {{90.0, std::nullopt}, {"-ss", "90.000", "-protocol_whitelist", "file", "-i", "/in/a b.mp4"}},
  };
  for (const auto& c : cases) {
    // Every command opens with these flags and ends by taking the first audio stream, without
    // video, as 16 kHz mono 16-bit PCM.
    Args expected = {"-hide_banner", "-nostdin", "-y"};
    expected.insert(expected.end(), c.head.begin(), c.head.end());
    expected.insert(expected.end(),
                    {"-map", "0:a:0", "-vn", "-ar", "16000", "-ac", "1", "-c:a", "pcm_s16le", "/w/speech.wav"});
    EXPECT_EQ(speech_extract_args("/in/a b.mp4", "/w/speech.wav", c.trim), expected);
  }
}

}  // namespace
}  // namespace velk
