// Dates as the workbook formats hold them: serial numbers under date
// formats in both date systems, OpenDocument's ISO texts, and the texts and
// numbers they are written as.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engines/office/ooxml_package.h"
#include "engines/office/sheet_dates.h"

namespace velk {
namespace {

// shown maps an empty optional to "none" and a date to its iso_date text, so every case below
// compares one string whether or not a date came back.
std::string shown(std::optional<DateCell> d) { return d ? iso_date(*d) : "none"; }

// The 1900 and 1904 systems are 1462 days apart: 45366 and 43904 both give 2024-03-15. In the 1900
// system 59 is 1900-02-28 and 61 is 1900-03-01. 2958465 (9999-12-31) is the last serial read;
// 2958466, negatives and NaN give none, as do the Elapsed and None styles.
TEST(DateFromSerial, BothDateSystemsAndEveryKind) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double serial;
    DateStyle style;
    bool date1904;
    std::string expected;
  };
  const Case cases[] = {
      {45366, DateStyle::Date, false, "2024-03-15"},
      {45366.5, DateStyle::Date, false, "2024-03-15T12:00:00"},
      {45366.5, DateStyle::Time, false, "2024-03-15T12:00:00"},  // a time format over a whole date keeps the day
      {0.5, DateStyle::Time, false, "12:00:00"},
      {0.75 + 0.25 / 86400, DateStyle::Time, false, "18:00:00.250"},
      {0, DateStyle::Time, false, "00:00:00"},
      {43904, DateStyle::Date, true, "2024-03-15"},  // the same day counted from 1904
      {0, DateStyle::Date, true, "1904-01-01"},
      {1, DateStyle::Date, false, "1900-01-01"},
      {59, DateStyle::Date, false, "1900-02-28"},
      {61, DateStyle::Date, false, "1900-03-01"},
      {2958465, DateStyle::Date, false, "9999-12-31"},
      {1 - 0.4 / 86'400'000, DateStyle::Time, false, "1900-01-01"},  // rounds up to a whole day
      {2958466, DateStyle::Date, false, "none"},
      {-1, DateStyle::Date, false, "none"},
      {nan, DateStyle::Date, false, "none"},
      {1.5, DateStyle::Elapsed, false, "none"},
      {45366, DateStyle::None, false, "none"},
  };
  // Each failure prints the serial and the date system, so the failing row can be found.
  for (const auto& c : cases)
    EXPECT_EQ(shown(date_from_serial(c.serial, c.style, c.date1904)), c.expected) << c.serial << " 1904 " << c.date1904;
}

// Serials below one go through the Time style, as a time of day alone; the rest go through Date.
TEST(DateFromSerial, WritesBackAsThe1900Serial) {
  for (double serial : {1.0, 59.0, 61.0, 45366.0, 45366.5, 0.25, 2958465.0}) {
    const auto date = date_from_serial(serial, serial < 1 ? DateStyle::Time : DateStyle::Date, false);
    ASSERT_TRUE(date) << serial;
    EXPECT_EQ(serial_1900(*date), serial);
  }
  // A 1904 workbook's day is the same day in a 1900 one.
  EXPECT_EQ(serial_1900(*date_from_serial(43904.5, DateStyle::Date, true)), 45366.5);
  // A day before 1900-01-01 has no serial in the 1900 system, so serial_1900 gives nullopt rather
  // than a number.
  EXPECT_EQ(serial_1900(*parse_iso_date("1899-12-31")), std::nullopt);
}

// Reading is strict. Month and day need two digits, seconds are required, and the only separator
// is T, with no zone. A midnight date-time is written as the date alone, and fractions are written
// in milliseconds: .5 becomes .500.
TEST(IsoDates, OpenDocumentValuesReadAndWrite) {
  const std::pair<const char*, const char*> dates[] = {
      {"2024-03-15", "2024-03-15"},
      {"2024-03-15T12:00:00", "2024-03-15T12:00:00"},
      {"2024-03-15T00:00:00", "2024-03-15"},
      {"2024-03-15T08:30:05.5", "2024-03-15T08:30:05.500"},
      {"2024-02-29", "2024-02-29"},
      {"2023-02-29", "none"},
      {"2024-3-15", "none"},
      {"2024-03-15T12:00", "none"},
      {"2024-03-15T12:00:00Z", "none"},
      {"2024-03-15 12:00:00", "none"},
      {"", "none"},
  };
  for (const auto& [text, expected] : dates) EXPECT_EQ(shown(parse_iso_date(text)), expected) << text;
  // A duration must stay under one day. A days part is accepted only as 0D. Negative and empty
  // durations give none, and so does a clock text with no P.
  const std::pair<const char*, const char*> times[] = {
      {"PT12H00M00S", "12:00:00"},   {"PT08H30M05.25S", "08:30:05.250"}, {"P0DT1H", "01:00:00"},
      {"PT45M", "00:45:00"},         {"PT23H59M59S", "23:59:59"},        {"PT24H00M00S", "none"},
      {"P1DT00H00M00S", "none"},     {"-PT01H00M00S", "none"},           {"PT", "none"},
      {"12:00:00", "none"},
  };
  for (const auto& [text, expected] : times) EXPECT_EQ(shown(parse_iso_duration(text)), expected) << text;
  // Written back, hours, minutes and seconds always take two digits each, missing parts become 00,
  // and a fraction is padded to milliseconds.
  EXPECT_EQ(iso_duration(*parse_iso_duration("PT08H30M05.25S")), "PT08H30M05.250S");
  EXPECT_EQ(iso_duration(*parse_iso_duration("PT12H")), "PT12H00M00S");
}

// Ids 14, 20, 22, 45 and 46 decide the style with an empty code; ids 0 and 2 give None. For id 164
// the code decides, with letters in either case. A date with a time is Date, and mm beside ss
// counts as minutes. [h] means Elapsed, but a colour bracket does not, and quoted or
// backslash-escaped letters are not date parts.
TEST(DateFormatStyle, BuiltInIdsAndFormatCodes) {
  struct Case {
    unsigned id;
    const char* code;
    DateStyle expected;
  };
  const Case cases[] = {
      {14, "", DateStyle::Date},           {22, "", DateStyle::Date},
      {20, "", DateStyle::Time},           {45, "", DateStyle::Time},
      {46, "", DateStyle::Elapsed},        {0, "", DateStyle::None},
      {2, "", DateStyle::None},            {164, "yyyy-mm-dd", DateStyle::Date},
      {164, "YYYY-MM-DD", DateStyle::Date}, {164, "mmm", DateStyle::Date},
      {164, "yyyy-mm-dd hh:mm:ss", DateStyle::Date},
      {164, "h:mm", DateStyle::Time},      {164, "mm:ss", DateStyle::Time},
      {164, "h:mm AM/PM", DateStyle::Time}, {164, "[h]:mm:ss", DateStyle::Elapsed},
      {164, "[Red]0.00", DateStyle::None}, {164, "0.00\" days\"", DateStyle::None},
      {164, "#,##0;[Red]-#,##0", DateStyle::None}, {164, "General", DateStyle::None},
      {164, "\\d0", DateStyle::None},
  };
  for (const auto& c : cases) EXPECT_EQ(date_format_style(c.id, c.code), c.expected) << c.id << " " << c.code;
}

}  // namespace
}  // namespace velk
