// Dates and times, implemented: encoding and decoding TDateTime, time stamps, the current date
// and time, and their text forms.
#include "platform/DateTime.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/SysUtils.h"
#include "platform/WinApi.h"

namespace qx {
namespace {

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

// Day number of a valid date, 1 January 0001 being 1.
int32_t DayNumber(int year, int month, int day) {
  int y = year - 1;
  return y * 365 + y / 4 - y / 100 + y / 400 + kDaysBefore[IsLeapYear(year)][month] + day;
}

void DayNumberToDate(int32_t number, int& year, int& month, int& day) {
  int32_t t = number - 1;
  year = 1 + 400 * (t / 146097);
  t %= 146097;
  int32_t n = std::min(t / 36524, 3);
  year += 100 * n;
  t -= 36524 * n;
  year += 4 * (t / 1461);
  t %= 1461;
  n = std::min(t / 365, 3);
  year += n;
  t -= 365 * n;  // day of the year from 0
  bool leap = IsLeapYear(year);
  month = 1;
  while (t >= kDaysIn[leap][month]) t -= kDaysIn[leap][month++];
  day = t + 1;
}

[[noreturn]] void InvalidValue(TDateTime value) {
  throw EConvertError("Invalid date/time value " + FloatToStr(value));
}

// Whole digits of the text as a number; -1 when the text is not all digits.
int Digits(std::string_view s) {
  int v = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return ec == std::errc() && ptr == s.data() + s.size() && !s.empty() && s[0] != '-' ? v : -1;
}

std::vector<std::string_view> Split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  for (size_t start = 0;;) {
    size_t end = s.find(sep, start);
    parts.push_back(s.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

bool ParseDate(std::string_view s, TDateTime& date) {
  auto parts = Split(s, '-');
  return parts.size() == 3 && parts[0].size() == 4 &&
         TryEncodeDate(Digits(parts[0]), Digits(parts[1]), Digits(parts[2]), date);
}

bool ParseTime(std::string_view s, TDateTime& time) {
  auto parts = Split(s, ':');
  if (parts.size() < 2 || parts.size() > 3) return false;
  int second = 0;
  int msec = 0;
  if (parts.size() == 3) {
    auto sec = Split(parts[2], '.');
    if (sec.size() > 2 || (sec.size() == 2 && sec[1].size() != 3)) return false;
    second = Digits(sec[0]);
    msec = sec.size() == 2 ? Digits(sec[1]) : 0;
  }
  return TryEncodeTime(Digits(parts[0]), Digits(parts[1]), second, msec, time);
}

}  // namespace

bool IsLeapYear(int year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

bool TryEncodeDate(int year, int month, int day, TDateTime& value) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > kDaysIn[IsLeapYear(year)][month])
    return false;
  value = DayNumber(year, month, day) - DateDelta;
  return true;
}

bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& value) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 ||
      msec > 999)
    return false;
  value = (((hour * 60 + minute) * 60 + second) * 1000 + msec) / static_cast<double>(MSecsPerDay);
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime v = 0;
  if (!TryEncodeDate(year, month, day, v)) throw EConvertError("Invalid argument to date encode");
  return v;
}

TDateTime EncodeTime(int hour, int minute, int second, int msec) {
  TDateTime v = 0;
  if (!TryEncodeTime(hour, minute, second, msec, v))
    throw EConvertError("Invalid argument to time encode");
  return v;
}

TTimeStamp DateTimeToTimeStamp(TDateTime value) {
  // Beyond year 9999 either way there is no date; checked before the multiplication can overflow.
  if (!std::isfinite(value) || std::fabs(value) > kMaxDay) InvalidValue(value);
  auto msecs = static_cast<int64_t>(std::nearbyint(value * MSecsPerDay));
  TTimeStamp stamp;
  stamp.Date = static_cast<int32_t>(DateDelta + msecs / MSecsPerDay);  // toward zero
  stamp.Time = static_cast<int32_t>(std::llabs(msecs) % MSecsPerDay);
  return stamp;
}

TDateTime TimeStampToDateTime(const TTimeStamp& stamp) {
  if (stamp.Time < 0 || stamp.Time >= MSecsPerDay || stamp.Date <= 0)
    throw EConvertError("'" + std::to_string(stamp.Date) + "." + std::to_string(stamp.Time) +
                        "' is not a valid timestamp");
  double days = stamp.Date - DateDelta;
  double fraction = stamp.Time / static_cast<double>(MSecsPerDay);
  return days < 0 ? days - fraction : days + fraction;
}

double TimeStampToMSecs(const TTimeStamp& stamp) {
  return static_cast<double>(stamp.Date) * MSecsPerDay + stamp.Time;
}

TTimeStamp MSecsToTimeStamp(double msecs) {
  if (!std::isfinite(msecs) || msecs < 0 || msecs > (kMaxDay + 1.0) * MSecsPerDay)
    throw EConvertError("Invalid time stamp milliseconds " + FloatToStr(msecs));
  auto whole = static_cast<int64_t>(std::nearbyint(msecs));
  return TTimeStamp{static_cast<int32_t>(whole % MSecsPerDay),
                    static_cast<int32_t>(whole / MSecsPerDay)};
}

void DecodeDate(TDateTime value, uint16_t& year, uint16_t& month, uint16_t& day) {
  TTimeStamp stamp = DateTimeToTimeStamp(value);
  if (stamp.Date < 1 || stamp.Date > kMaxDay) InvalidValue(value);
  int y = 0, m = 0, d = 0;
  DayNumberToDate(stamp.Date, y, m, d);
  year = static_cast<uint16_t>(y);
  month = static_cast<uint16_t>(m);
  day = static_cast<uint16_t>(d);
}

void DecodeTime(TDateTime value, uint16_t& hour, uint16_t& minute, uint16_t& second,
                uint16_t& msec) {
  int32_t t = DateTimeToTimeStamp(value).Time;
  hour = static_cast<uint16_t>(t / 3600000);
  minute = static_cast<uint16_t>(t / 60000 % 60);
  second = static_cast<uint16_t>(t / 1000 % 60);
  msec = static_cast<uint16_t>(t % 1000);
}

TDateTime Now() {
  TSystemTime st = GetLocalTime();
  return EncodeDate(st.Year, st.Month, st.Day) +
         EncodeTime(st.Hour, st.Minute, st.Second, st.Milliseconds);
}

TDateTime Date() {
  TSystemTime st = GetLocalTime();
  return EncodeDate(st.Year, st.Month, st.Day);
}

TDateTime Time() {
  TSystemTime st = GetLocalTime();
  return EncodeTime(st.Hour, st.Minute, st.Second, st.Milliseconds);
}

std::string DateToStr(TDateTime value) {
  uint16_t y, m, d;
  DecodeDate(value, y, m, d);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04u-%02u-%02u", y, m, d);
  return buf;
}

std::string TimeToStr(TDateTime value) {
  uint16_t h, n, s, ms;
  DecodeTime(value, h, n, s, ms);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02u:%02u:%02u", h, n, s);
  return buf;
}

std::string DateTimeToStr(TDateTime value) {
  std::string text = DateToStr(value);
  if (DateTimeToTimeStamp(value).Time != 0) text += " " + TimeToStr(value);
  return text;
}

bool TryStrToDateTime(std::string_view s, TDateTime& value) {
  std::string text = Trim(s);
  auto parts = Split(text, ' ');
  TDateTime date = 0;
  TDateTime time = 0;
  if (parts.size() == 1) {
    if (ParseDate(parts[0], date)) {
      value = date;
      return true;
    }
    if (!ParseTime(parts[0], time)) return false;
    value = time;
    return true;
  }
  if (parts.size() != 2 || !ParseDate(parts[0], date) || !ParseTime(parts[1], time)) return false;
  value = date < 0 ? date - time : date + time;
  return true;
}

TDateTime StrToDateTime(std::string_view s) {
  TDateTime v = 0;
  if (!TryStrToDateTime(s, v))
    throw EConvertError("'" + std::string(s) + "' is not a valid date and time");
  return v;
}

}  // namespace qx
