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

using datetime_detail::kDaysIn;
using datetime_detail::kMaxDay;

// Peels off blocks of 400, 100, 4 and 1 years, then whole months. Day 1 is 1 January of year 1,
// and number must be at least 1, which DecodeDate checks. For day 60, t starts at 59, January
// takes 31 and February 28, leaving 0: 1 March.
void DayNumberToDate(int32_t number, int& year, int& month, int& day) {
  int32_t t = number - 1;
  year = 1 + 400 * (t / 146097);
  t %= 146097;
  // The cap is for the last day of a 400-year block: there t is 146096, and 146096 / 36524 is 4,
  // which would step into the next block.
  int32_t n = std::min(t / 36524, 3);
  year += 100 * n;
  t -= 36524 * n;
  year += 4 * (t / 1461);
  t %= 1461;
  // Same cap for the last day of a leap year, where t is 1460 and 1460 / 365 is 4.
  n = std::min(t / 365, 3);
  year += n;
  t -= 365 * n;  // day of the year from 0
  bool leap = IsLeapYear(year);
  month = 1;
  while (t >= kDaysIn[leap][month]) t -= kDaysIn[leap][month++];
  day = t + 1;
}

// Whole digits of the text as a number; -1 when the text is not all digits.
int Digits(std::string_view s) {
  int v = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // from_chars takes a leading minus, hence the test of the first character. Comparing ptr with
  // the end refuses "12a", and a number too big for int sets ec.
  return ec == std::errc() && ptr == s.data() + s.size() && !s.empty() && s[0] != '-' ? v : -1;
}

// Empty parts are kept, so "10::30" gives three and Digits turns the middle one into -1. The views
// point into the text of s, which must outlive them.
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
    // The fraction is read directly as milliseconds, so it needs exactly three digits: ".500" is
    // 500, while ".5" would be taken as 5 and is refused.
    if (sec.size() > 2 || (sec.size() == 2 && sec[1].size() != 3)) return false;
    second = Digits(sec[0]);
    msec = sec.size() == 2 ? Digits(sec[1]) : 0;
  }
  return TryEncodeTime(Digits(parts[0]), Digits(parts[1]), second, msec, time);
}

}  // namespace

namespace datetime_detail {

void EncodeFailed(bool date) {
  throw EConvertError(date ? "Invalid argument to date encode" : "Invalid argument to time encode");
}

void InvalidValue(TDateTime value) {
  throw EConvertError("Invalid date/time value " + FloatToStr(value));
}

void InvalidTimeStamp(const TTimeStamp& stamp) {
  throw EConvertError("'" + std::to_string(stamp.Date) + "." + std::to_string(stamp.Time) +
                      "' is not a valid timestamp");
}

void InvalidMSecs(double msecs) {
  throw EConvertError("Invalid time stamp milliseconds " + FloatToStr(msecs));
}

}  // namespace datetime_detail

void DecodeDate(TDateTime value, uint16_t& year, uint16_t& month, uint16_t& day) {
  TTimeStamp stamp = DateTimeToTimeStamp(value);
  // DayNumberToDate does no checking, so the day number is tested first.
  if (stamp.Date < 1 || stamp.Date > kMaxDay) datetime_detail::InvalidValue(value);
  int y = 0, m = 0, d = 0;
  DayNumberToDate(stamp.Date, y, m, d);
  year = static_cast<uint16_t>(y);
  month = static_cast<uint16_t>(m);
  day = static_cast<uint16_t>(d);
}

void DecodeTime(TDateTime value, uint16_t& hour, uint16_t& minute, uint16_t& second,
                uint16_t& msec) {
  // Time counts milliseconds since midnight: 3723004 gives 1 hour, 2 minutes, 3 seconds and 4
  // milliseconds.
  int32_t t = DateTimeToTimeStamp(value).Time;
  hour = static_cast<uint16_t>(t / 3600000);
  minute = static_cast<uint16_t>(t / 60000 % 60);
  second = static_cast<uint16_t>(t / 1000 % 60);
  msec = static_cast<uint16_t>(t % 1000);
}

TDateTime Now() {
  // Both halves come from one clock reading; adding Date() and Time() could straddle midnight and
  // be a day off.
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
  // Midnight is left out of the text. The test sees milliseconds that TimeToStr drops, so half a
  // second past midnight still shows "00:00:00".
  if (DateTimeToTimeStamp(value).Time != 0) text += " " + TimeToStr(value);
  return text;
}

bool TryStrToDateTime(std::string_view s, TDateTime& value) {
  std::string text = Trim(s);
  // A second space between date and time makes a third, empty part, and the text is refused.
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
  // Before day 0 the fraction still counts forward through the day but is written with the date's
  // sign: day -1 at 06:00 is -1.25, not -0.75.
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
