// Moving SRT times: the rewritten lines, the lines left alone, and times too
// large for 64 bits.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engines/video/srt_shift.h"

namespace velk {
namespace {

TEST(ShiftSrt, LinesTable) {
  struct Case {
    const char* text;
    double offset;
    const char* expected;
  };
  const Case cases[] = {
      {"00:00:01,500 --> 00:00:03,000", 2.5, "00:00:04,000 --> 00:00:05,500"},
      {"00:00:01,500 --> 00:00:03,000", -2, "00:00:00,000 --> 00:00:01,000"},
      {"1:2:3,4 --> 1:2:5,0", 0, "01:02:03,004 --> 01:02:05,000"},
      // Not a time: no comma, two parts, a space inside a number.
      {"1:2:3.4 --> 1:2:5.0", 5, "1:2:3.4 --> 1:2:5.0"},
      {"00:01,000 --> 00:02,000", 5, "00:01,000 --> 00:02,000"},
      {"00:00: 01,000 --> 00:00:02,000", 5, "00:00: 01,000 --> 00:00:02,000"},
      {"00:00:01,000 --> 00:00:02,000 X1:10 X2:20", 5, "00:00:01,000 --> 00:00:02,000 X1:10 X2:20"},
      {"00:00:01,000-->00:00:02,000", 5, "00:00:01,000-->00:00:02,000"},
      // 100 hours take three digits; signs read; white space and a CR go.
      {"99:59:59,999 --> 100:00:00,000", 0.001, "100:00:00,000 --> 100:00:00,001"},
      {"+0:0:1,-500 --> 0:0:2,+0", 0, "00:00:00,500 --> 00:00:02,000"},
      {"  00:00:01,000 --> 00:00:02,000 \r", 1, "00:00:02,000 --> 00:00:03,000"},
      // Rounded half away from zero.
      {"00:00:01,000 --> 00:00:02,000", 0.0005, "00:00:01,001 --> 00:00:02,001"},
      {"00:00:01,000 --> 00:00:02,000", -0.0005, "00:00:00,999 --> 00:00:01,999"},
      // Text lines and cue numbers are left alone.
      {"Hello --> world", 1, "Hello --> world"},
      {"12", 1, "12"},
      {"", 1, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(shift_srt(c.text, c.offset), c.expected) << c.text << " by " << c.offset;
}

TEST(ShiftSrt, WholeTextKeepsItsLinesAndTrailingBreak) {
  EXPECT_EQ(shift_srt("1\n00:00:01,000 --> 00:00:02,000\nHi\n\n2\n00:00:03,000 --> 00:00:04,000\nYo\n", 10),
            "1\n00:00:11,000 --> 00:00:12,000\nHi\n\n2\n00:00:13,000 --> 00:00:14,000\nYo\n");
  EXPECT_EQ(shift_srt("1\r\n00:00:01,000 --> 00:00:02,000\r\nHi\r\n", 1), "1\r\n00:00:02,000 --> 00:00:03,000\nHi\r\n");
  EXPECT_EQ(shift_srt("\n\n", 1), "\n\n");
}

TEST(ShiftSrt, HugeValuesNeitherOverflowNorWrap) {
  // A time that does not fit in 64 bits does not read: the line stays.
  EXPECT_FALSE(parse_srt_time("9999999999999:00:00,000"));
  EXPECT_EQ(shift_srt("9999999999999:00:00,000 --> 00:00:01,000", 1), "9999999999999:00:00,000 --> 00:00:01,000");
  EXPECT_FALSE(parse_srt_number("99999999999999999999"));
  EXPECT_EQ(parse_srt_number("-9223372036854775808"), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(parse_srt_number("+9223372036854775807"), std::numeric_limits<int64_t>::max());
  for (const char* bad : {"", "+", "-", "+-1", "--1", " 1", "1 ", "1a", "0x10"})
    EXPECT_FALSE(parse_srt_number(bad)) << bad;

  // Time + offset saturates; the offset itself is held at the 64-bit ends.
  const char* biggest = "2562047788015:12:55,807 --> 2562047788015:12:55,807";
  EXPECT_EQ(shift_srt_line("00:00:00,000 --> 00:00:01,000", std::numeric_limits<int64_t>::max()), biggest);
  EXPECT_EQ(shift_srt_line("0:0:0,9223372036854775000 --> 0:0:0,0", 1000),
            "2562047788015:12:55,807 --> 00:00:01,000");
  EXPECT_EQ(shift_srt("00:00:00,000 --> 00:00:01,000", 1e300), biggest);
  EXPECT_EQ(shift_srt("00:00:00,000 --> 00:00:01,000", -1e300), "00:00:00,000 --> 00:00:00,000");
  EXPECT_EQ(shift_srt("00:00:01,000 --> 00:00:02,000", std::nan("")), "00:00:01,000 --> 00:00:02,000");
}

}  // namespace
}  // namespace velk
