// Dates and times. A TDateTime counts days since 30 December 1899 (day 0) with the time of day as
// the fraction. Before that day the value is negative and, by convention, its fraction still
// holds the time of day in absolute value: -1.25 is 29 December 1899, 06:00.
//
// The time stamp counts days from 1 January 0001 (day 1) and milliseconds of the day; day 693594
// is 30 December 1899.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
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

// The conversions between numbers that every row read through a dataset makes are defined here,
// inline, so that a column's value costs no calls; what they raise is built out of line.
namespace datetime_detail {
constexpr int kDaysBefore[2][13] = {
    {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334},
    {0, 0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335},
};
constexpr int kDaysIn[2][13] = {
    {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
    {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
};
// Time-stamp day number of 31 December 9999, the last day a TDateTime may name.
constexpr int32_t kMaxDay = 3652059;
[[noreturn]] void EncodeFailed(bool date);
[[noreturn]] void InvalidValue(TDateTime value);
[[noreturn]] void InvalidTimeStamp(const TTimeStamp& stamp);
[[noreturn]] void InvalidMSecs(double msecs);
}  // namespace datetime_detail

inline bool IsLeapYear(int year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// Years 1 to 9999. An invalid date or time raises EConvertError
// ("Invalid argument to date encode" / "Invalid argument to time encode").
inline bool TryEncodeDate(int year, int month, int day, TDateTime& value) {
  using namespace datetime_detail;
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > kDaysIn[IsLeapYear(year)][month])
    return false;
  // Day number of the date, 1 January 0001 being 1.
  int y = year - 1;
  value =
      y * 365 + y / 4 - y / 100 + y / 400 + kDaysBefore[IsLeapYear(year)][month] + day - DateDelta;
  return true;
}

inline bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& value) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 ||
      msec > 999)
    return false;
  value = (((hour * 60 + minute) * 60 + second) * 1000 + msec) / static_cast<double>(MSecsPerDay);
  return true;
}

inline TDateTime EncodeDate(int year, int month, int day) {
  TDateTime v = 0;
  if (!TryEncodeDate(year, month, day, v)) datetime_detail::EncodeFailed(true);
  return v;
}

inline TDateTime EncodeTime(int hour, int minute, int second, int msec) {
  TDateTime v = 0;
  if (!TryEncodeTime(hour, minute, second, msec, v)) datetime_detail::EncodeFailed(false);
  return v;
}

// Both decode through the time stamp, so the value is first taken to the nearest millisecond.
void DecodeDate(TDateTime value, uint16_t& year, uint16_t& month, uint16_t& day);
void DecodeTime(TDateTime value, uint16_t& hour, uint16_t& minute, uint16_t& second,
                uint16_t& msec);

// value × 86400000 to the nearest whole millisecond (ties to even), split into the day and the
// (absolute) milliseconds of the day.
inline TTimeStamp DateTimeToTimeStamp(TDateTime value) {
  // Beyond year 9999 either way there is no date; checked before the multiplication can overflow.
  if (!std::isfinite(value) || std::fabs(value) > datetime_detail::kMaxDay)
    datetime_detail::InvalidValue(value);
  auto msecs = static_cast<int64_t>(std::nearbyint(value * MSecsPerDay));
  TTimeStamp stamp;
  stamp.Date = static_cast<int32_t>(DateDelta + msecs / MSecsPerDay);  // toward zero
  stamp.Time = static_cast<int32_t>(std::llabs(msecs) % MSecsPerDay);
  return stamp;
}

inline TDateTime TimeStampToDateTime(const TTimeStamp& stamp) {
  if (stamp.Time < 0 || stamp.Time >= MSecsPerDay || stamp.Date <= 0)
    datetime_detail::InvalidTimeStamp(stamp);
  double days = stamp.Date - DateDelta;
  double fraction = stamp.Time / static_cast<double>(MSecsPerDay);
  return days < 0 ? days - fraction : days + fraction;
}

// Milliseconds on the time stamp's day numbering: Date × 86400000 + Time.
inline double TimeStampToMSecs(const TTimeStamp& stamp) {
  return static_cast<double>(stamp.Date) * MSecsPerDay + stamp.Time;
}

inline TTimeStamp MSecsToTimeStamp(double msecs) {
  if (!std::isfinite(msecs) || msecs < 0 || msecs > (datetime_detail::kMaxDay + 1.0) * MSecsPerDay)
    datetime_detail::InvalidMSecs(msecs);
  auto whole = static_cast<int64_t>(std::nearbyint(msecs));
  return TTimeStamp{static_cast<int32_t>(whole % MSecsPerDay),
                    static_cast<int32_t>(whole / MSecsPerDay)};
}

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
