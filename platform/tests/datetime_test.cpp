// Encoding and decoding dates, times and time stamps, on both sides of day 0.
#include "platform/DateTime.h"

#include <gtest/gtest.h>

#include "platform/SysUtils.h"

namespace qx {
namespace {

// Checks conversions between a date-time number, its calendar parts, time stamps and text. Whole
// days count from 30 December 1899, and the fraction is the time of day. Before that day the
// number is negative but the fraction still counts forward from midnight, so a time is subtracted
// from the date, not added. Most tests convert a value, compare it with a known number and convert
// it back; dates go back through one small helper that gathers the three decoded parts.
struct Ymd {
  uint16_t y, m, d;
};

Ymd Decoded(TDateTime v) {
  Ymd r{};
  DecodeDate(v, r.y, r.m, r.d);
  return r;
}

TEST(DateTime, EncodeDateCountsDaysFrom30December1899) {
  struct Case {
    int y, m, d;
    double value;
  };
  // 1 March 1900 is 61 because 1900 is not a leap year: 1 January is 2, 1 February is 33, and 28
  // more days give 61. The first and last days of the supported range are here too.
  const Case cases[] = {
      {1899, 12, 30, 0},  {1899, 12, 31, 1},       {1900, 1, 1, 2},
      {1899, 12, 29, -1}, {1900, 3, 1, 61},        {2000, 2, 29, 36585},
      {1, 1, 1, -693593}, {9999, 12, 31, 2958465}, {1850, 3, 14, -18188},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EncodeDate(c.y, c.m, c.d), c.value) << c.y << "-" << c.m << "-" << c.d;
    Ymd back = Decoded(c.value);
    EXPECT_EQ(back.y, c.y);
    EXPECT_EQ(back.m, c.m);
    EXPECT_EQ(back.d, c.d);
  }
}

TEST(DateTime, EveryDayDecodesBackToItself) {
  // A step of 7 samples one day a week across the whole range, about 520,000 dates. ASSERT stops
  // at the first mismatch and so avoids a flood of messages.
  for (int day = -693593; day <= 2958465; day += 7) {
    Ymd ymd = Decoded(day);
    ASSERT_EQ(EncodeDate(ymd.y, ymd.m, ymd.d), day) << ymd.y << "-" << ymd.m << "-" << ymd.d;
  }
}

TEST(DateTime, InvalidDatesAndTimesRaise) {
  EXPECT_THROW(EncodeDate(1900, 2, 29), EConvertError);  // not a leap year
  EXPECT_NO_THROW(EncodeDate(2000, 2, 29));
  EXPECT_THROW(EncodeDate(0, 1, 1), EConvertError);
  EXPECT_THROW(EncodeDate(2024, 13, 1), EConvertError);
  EXPECT_THROW(EncodeDate(2024, 4, 31), EConvertError);
  // Hours end at 23 and milliseconds at 999; a value one past the limit is refused, not carried
  // over.
  EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
  EXPECT_THROW(EncodeTime(0, 0, 0, 1000), EConvertError);
  uint16_t y, m, d;
  EXPECT_THROW(DecodeDate(-693594, y, m, d), EConvertError);  // the day before 1 January 0001
}

TEST(DateTime, TimeBeforeTheEpochIsTheFractionInAbsoluteValue) {
  // 29 December 1899, 06:00 is -1.25, not -0.75.
  TDateTime v = EncodeDate(1899, 12, 29) - EncodeTime(6, 0, 0, 0);
  EXPECT_DOUBLE_EQ(v, -1.25);
  uint16_t h, n, s, ms;
  DecodeTime(v, h, n, s, ms);
  EXPECT_EQ(h, 6);
  EXPECT_EQ(n, 0);
  Ymd ymd = Decoded(v);
  EXPECT_EQ(ymd.d, 29);

  // 14 March 1850, 06:00:00: the date's negative value minus a quarter of a day.
  TDateTime march = EncodeDate(1850, 3, 14) - 0.25;
  // The value is -18188.25: cutting off the fraction gives day -18188, and 0.25 without its sign
  // gives 06:00.
  DecodeTime(march, h, n, s, ms);
  EXPECT_EQ(h, 6);
  EXPECT_EQ(Decoded(march).d, 14);
  EXPECT_EQ(DateTimeToStr(march), "1850-03-14 06:00:00");
}

TEST(DateTime, TimeStampsAroundTheEpoch) {
  struct Case {
    TDateTime value;
    int32_t date, time;
  };
  // A stamp's day is the whole part plus 693594, and its time is the size of the fraction in
  // milliseconds. So -1.25 gives day 693593 and 0.25 of 86400000, which is 21600000.
  const Case cases[] = {
      {0, 693594, 0},
      {1.5, 693595, 43200000},
      {-1.25, 693593, 21600000},
      {-693593, 1, 0},  // 1 January 0001 is day 1
      {2958465 + EncodeTime(23, 59, 59, 999), 3652059, 86399999},
  };
  for (const Case& c : cases) {
    TTimeStamp ts = DateTimeToTimeStamp(c.value);
    EXPECT_EQ(ts.Date, c.date) << c.value;
    EXPECT_EQ(ts.Time, c.time) << c.value;
    EXPECT_DOUBLE_EQ(TimeStampToDateTime(ts), c.value);
    // Also goes through the single count of milliseconds, which must keep both parts exactly.
    TTimeStamp again = MSecsToTimeStamp(TimeStampToMSecs(ts));
    EXPECT_EQ(again.Date, ts.Date);
    EXPECT_EQ(again.Time, ts.Time);
  }
  // The time comes first in the braces and the day second, so this is two days and one second.
  EXPECT_EQ(TimeStampToMSecs({1000, 2}), 2.0 * MSecsPerDay + 1000);
}

TEST(DateTime, TimeStampRoundsToTheNearestMillisecond) {
  // The time is 0.4 ms short of midnight and rounds to a full day, which no stamp may hold as a
  // time; it has to carry, giving 693594 + 2 with time 0.
  TDateTime almost_midnight = 1 + (MSecsPerDay - 0.4) / MSecsPerDay;
  TTimeStamp ts = DateTimeToTimeStamp(almost_midnight);
  EXPECT_EQ(ts.Date, 693596);  // rounds into the next day
  EXPECT_EQ(ts.Time, 0);
  EXPECT_EQ(DateTimeToTimeStamp(1 + 1234.4 / MSecsPerDay).Time, 1234);
}

TEST(DateTime, InvalidTimeStampsRaise) {
  EXPECT_THROW(TimeStampToDateTime({-1, 693594}), EConvertError);
  // A full day of milliseconds is already out of range; the largest valid time is one less.
  EXPECT_THROW(TimeStampToDateTime({MSecsPerDay, 693594}), EConvertError);
  EXPECT_THROW(TimeStampToDateTime({0, 0}), EConvertError);
  EXPECT_THROW(DateTimeToTimeStamp(1e300), EConvertError);
}

TEST(DateTime, TextFormsRoundTrip) {
  TDateTime v = EncodeDate(2024, 2, 29) + EncodeTime(13, 5, 7, 0);
  EXPECT_EQ(DateTimeToStr(v), "2024-02-29 13:05:07");
  EXPECT_EQ(DateToStr(v), "2024-02-29");
  EXPECT_EQ(TimeToStr(v), "13:05:07");
  // At midnight the time is left out of the text.
  EXPECT_EQ(DateTimeToStr(EncodeDate(2024, 2, 29)), "2024-02-29");
  EXPECT_DOUBLE_EQ(StrToDateTime("2024-02-29 13:05:07"), v);
  // Seconds may be omitted, and for a day before the epoch the parser subtracts the time.
  EXPECT_DOUBLE_EQ(StrToDateTime("1850-03-14 06:00"), EncodeDate(1850, 3, 14) - 0.25);
  EXPECT_DOUBLE_EQ(StrToDateTime("06:00:00.500"), EncodeTime(6, 0, 0, 500));
  // Among the refused forms are a two-digit year, a double space and a fraction of fewer than
  // three digits.
  for (const char* bad : {"", "2024-02-30", "24-02-01", "2024-02-01 25:00", "12:60", "noon",
                          "2024-02-01  10:00", "2024-02-01 10:00:00.5"}) {
    EXPECT_THROW(StrToDateTime(bad), EConvertError) << bad;
  }
}

TEST(DateTime, NowIsTodayPlusTheTimeOfDay) {
  TDateTime before = Now();
  TDateTime today = Date();
  EXPECT_GE(before, today);
  EXPECT_LT(before, today + 1.0001);
  // A plain lower bound that catches a clock counted from the wrong day; it needs the machine's
  // own clock to be later than this date.
  EXPECT_GT(today, EncodeDate(2020, 1, 1));
}

}  // namespace
}  // namespace qx
