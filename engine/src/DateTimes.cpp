// The texts of dates and times: the forms the engine reads ("YYYY-MM-DD", "HH:MM[:SS[.f]]" and
// both, with blanks around or a 'T' between), the text a date-time record is bound as, and the
// one form each date-time type stores.
#include <cstdio>
#include <string>
#include <string_view>

#include "engine/src/Values.h"

namespace qx::engine {

namespace {

// Takes exactly `count` decimal digits at `at`, with no sign or blank. The bounds test lets
// callers pass offsets past the end, and `out` is written only on success.
bool Digits(std::string_view s, size_t at, size_t count, int& out) {
  if (at + count > s.size()) return false;
  int v = 0;
  for (size_t k = 0; k < count; ++k) {
    char c = s[at + k];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  out = v;
  return true;
}

// Fields go into `dt` as they are read, so a false return can leave some of them set.
bool ParseTime(std::string_view s, DateTime& dt) {
  if (!Digits(s, 0, 2, dt.hour) || s.size() < 5 || s[2] != ':' || !Digits(s, 3, 2, dt.minute))
    return false;
  size_t at = 5;
  dt.second = 0;
  dt.microsecond = 0;
  if (at < s.size() && s[at] == ':') {
    if (!Digits(s, at + 1, 2, dt.second)) return false;
    at += 3;
    if (at < s.size() && s[at] == '.') {
      ++at;
      // The first fraction digit is worth 100000 microseconds: ".25" gives 200000 + 50000 =
      // 250000. After six digits the scale is 0, so further digits are accepted but add nothing.
      int scale = 100000;
      while (at < s.size() && s[at] >= '0' && s[at] <= '9') {
        dt.microsecond += (s[at] - '0') * scale;
        scale /= 10;
        ++at;
      }
    }
  }
  while (at < s.size() && s[at] == ' ') ++at;
  // Ranges are tested only here, since two digits can read as up to 99; anything left after the
  // blanks refuses the text.
  return at == s.size() && dt.hour < 24 && dt.minute < 60 && dt.second < 60;
}

}  // namespace

bool ValidDate(int y, int m, int d) {
  // February has 29 here, so only that day needs the leap year test below: 1900 fails it, 2000
  // passes.
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 || d > kDays[m - 1]) return false;
  if (m != 2 || d <= 28) return true;
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;  // 29 February
}

bool ParseDateTime(std::string_view s, DateTime& dt) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  // Clears what the caller's record held, so parts the text does not give keep their defaults.
  dt = DateTime{};
  // A ':' at index 2 tells a time from a date, which has a year digit there.
  if (s.size() >= 5 && s[2] == ':') return ParseTime(s, dt);
  if (s.size() < 10 || s[4] != '-' || s[7] != '-' || !Digits(s, 0, 4, dt.year) ||
      !Digits(s, 5, 2, dt.month) || !Digits(s, 8, 2, dt.day) ||
      !ValidDate(dt.year, dt.month, dt.day))
    return false;
  if (s.size() == 10) return true;
  if (s[10] != ' ' && s[10] != 'T') return false;
  // For "2024-01-05T" the rest is empty and ParseTime refuses it.
  return ParseTime(s.substr(11), dt);
}

std::string CanonicalDateTimeText(const DateTime& dt) {
  char buf[40];
  // 30 December 1899 stands for "no date". It is tested before midnight, so that day at midnight
  // gives "00:00:00".
  bool no_date = dt.year == 1899 && dt.month == 12 && dt.day == 30;
  bool no_time = dt.hour == 0 && dt.minute == 0 && dt.second == 0 && dt.microsecond == 0;
  int n;
  if (no_date)
    n = snprintf(buf, sizeof buf, "%02d:%02d:%02d", dt.hour, dt.minute, dt.second);
  else if (no_time)
    n = snprintf(buf, sizeof buf, "%04d-%02d-%02d", dt.year, dt.month, dt.day);
  else
    n = snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", dt.year, dt.month, dt.day,
                 dt.hour, dt.minute, dt.second);
  std::string out(buf, static_cast<size_t>(n));
  // A nonzero fraction has a nonzero digit, where the stripping of zeros stops: 250000 becomes
  // ".250000", then ".25".
  if (dt.microsecond != 0 && !no_time) {
    n = snprintf(buf, sizeof buf, ".%06d", dt.microsecond);
    out.append(buf, static_cast<size_t>(n));
    while (out.back() == '0') out.pop_back();
  }
  return out;
}

// Any type but SQLT_DATE and SQLT_TIME gets both parts; microseconds are left out.
std::string DateTimeForm(const DateTime& dt, int16_t type) {
  char buf[40];
  int n = 0;
  if (type != SQLT_TIME) n = snprintf(buf, sizeof buf, "%04d-%02d-%02d", dt.year, dt.month, dt.day);
  if (type != SQLT_DATE) {
    if (n > 0) buf[n++] = ' ';
    n += snprintf(buf + n, sizeof buf - static_cast<size_t>(n), "%02d:%02d:%02d", dt.hour,
                  dt.minute, dt.second);
  }
  return std::string(buf, static_cast<size_t>(n));
}

}  // namespace qx::engine
