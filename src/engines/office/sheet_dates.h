#pragma once
// Dates in workbooks. The Excel formats hold a date as a serial day number
// shown through a date format, counted from 1900 (with the 29 February 1900
// that never was) or, in a workbook that says so, from 1904; OpenDocument
// holds ISO 8601 text. Both become one `DateCell`, written back as ISO text
// (CSV), an OpenDocument date or time, or an Excel serial number.
#include <optional>
#include <string>
#include <string_view>

#include "engines/office/sheet.h"

namespace velk {

// What a number format shows: no date, a date (with or without a time), a
// time of day, or a span of time ([h]:mm, which is no date).
enum class DateStyle : uint8_t { None, Date, Time, Elapsed };

// The date a serial number shows under `style` (Date or Time): a Date when
// it is a whole day, else a DateTime; a Time for a time format and a value
// within one day. None when the number is no date a workbook shows
// (negative, past the year 9999, not finite) or the style is None or Elapsed.
std::optional<DateCell> date_from_serial(double serial, DateStyle style, bool date1904);

// The serial number of the 1900 date system; none for a day before 1900.
std::optional<double> serial_1900(const DateCell& date);

// "2024-03-15", "2024-03-15T12:00:00", "12:00:00"; seconds get their
// milliseconds only when there are some ("12:00:00.250").
void append_iso_date(std::string& out, const DateCell& date);
std::string iso_date(const DateCell& date);

// An OpenDocument date-value: "2024-03-15" or "2024-03-15T12:00:00" with
// optional fractions of a second; none for anything else (a time zone too).
std::optional<DateCell> parse_iso_date(std::string_view text);

// An OpenDocument time-value of less than a day ("PT12H00M00S", fractions
// of a second allowed) as a Time; none for anything else.
std::optional<DateCell> parse_iso_duration(std::string_view text);

// A Time as an OpenDocument time-value: "PT12H00M00S".
std::string iso_duration(const DateCell& time);

}  // namespace velk
