// Dates and times. A TDateTime counts days since 30 December 1899 (day 0) with the time of day as
// the fraction. Before that day the value is negative and, by convention, its fraction still
// holds the time of day in absolute value: -1.25 is 29 December 1899, 06:00.
//
// The time stamp counts days from 1 January 0001 (day 1) and milliseconds of the day; day 693594
// is 30 December 1899.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qx {

using TDateTime = double;

constexpr int32_t DateDelta = 693594;  // time-stamp day number of 30 December 1899
constexpr int32_t MSecsPerDay = 86400000;

struct TTimeStamp {
  int32_t Time;  // milliseconds since midnight
  int32_t Date;  // days since 1 January 0001, that day being 1
};

// Years 1 to 9999. An invalid date or time raises EConvertError
// ("Invalid argument to date encode" / "Invalid argument to time encode").
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int msec);
bool TryEncodeDate(int year, int month, int day, TDateTime& value);
bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& value);
bool IsLeapYear(int year);

// Both decode through the time stamp, so the value is first taken to the nearest millisecond.
void DecodeDate(TDateTime value, uint16_t& year, uint16_t& month, uint16_t& day);
void DecodeTime(TDateTime value, uint16_t& hour, uint16_t& minute, uint16_t& second,
                uint16_t& msec);

// value × 86400000 to the nearest whole millisecond (ties to even), split into the day and the
// (absolute) milliseconds of the day.
TTimeStamp DateTimeToTimeStamp(TDateTime value);
TDateTime TimeStampToDateTime(const TTimeStamp& stamp);
// Milliseconds on the time stamp's day numbering: Date × 86400000 + Time.
double TimeStampToMSecs(const TTimeStamp& stamp);
TTimeStamp MSecsToTimeStamp(double msecs);

// The local date and time now.
TDateTime Now();
TDateTime Date();
TDateTime Time();

// Fixed text forms: date "YYYY-MM-DD", time "HH:MM:SS", date and time "YYYY-MM-DD HH:MM:SS"
// (only the date when the time is exactly midnight).
std::string DateToStr(TDateTime value);
std::string TimeToStr(TDateTime value);
std::string DateTimeToStr(TDateTime value);
// Reads the forms above; the time may also be "HH:MM" or carry milliseconds "HH:MM:SS.mmm", and a
// time alone gives a value on day 0. Anything else raises EConvertError
// ("'x' is not a valid date and time").
TDateTime StrToDateTime(std::string_view s);
bool TryStrToDateTime(std::string_view s, TDateTime& value);

}  // namespace qx
