// The exact decimal record: conversions, comparison and rounding.
#include "platform/FmtBcd.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "platform/SysUtils.h"
#include "platform/Variants.h"

namespace qx {
namespace {

TEST(Bcd, RecordLayoutOfATextValue) {
  TBcd bcd = StrToBcd("-123.45");
  EXPECT_EQ(bcd.Precision, 5);
  // The top bit holds the sign and the low bits the number of decimal places, so minus with two
  // places is 0x82. Precision counts all five digits, on both sides of the point.
  EXPECT_EQ(bcd.SignSpecialPlaces, 0x80 | 2);
  // Digits are packed two to a byte, the first in the high half. The fifth digit therefore sits
  // alone in the high half of the third byte, which reads 0x50.
  EXPECT_EQ(bcd.Fraction[0], 0x12);
  EXPECT_EQ(bcd.Fraction[1], 0x34);
  EXPECT_EQ(bcd.Fraction[2], 0x50);
  for (int i = 3; i < 32; ++i) EXPECT_EQ(bcd.Fraction[i], 0) << i;
  EXPECT_EQ(BcdPrecision(bcd), 5);
  EXPECT_EQ(BcdScale(bcd), 2);
  EXPECT_TRUE(IsBcdNegative(bcd));
  EXPECT_EQ(BcdDigit(bcd, 4), 5);
}

TEST(Bcd, TextRoundTrips) {
  struct Case {
    const char* in;
    const char* out;
    int precision, scale;
  };
  // Leading zeros are dropped, but trailing decimals stay in the record: "0012.50" has precision 4
  // and scale 2, and only its text shortens to "12.5". Zeros right after the point count as
  // digits, so "0.05" has precision 2. The longest case fills all 64 digits.
  const Case cases[] = {
      {"0", "0", 1, 0},
      {"-0", "0", 1, 0},
      {"0012.50", "12.5", 4, 2},
      {"0.05", "0.05", 2, 2},
      {".5", "0.5", 1, 1},
      {"7.", "7", 1, 0},
      {" +42 ", "42", 2, 0},
      {"1,25", "1.25", 3, 2},
      {"-99999999999999999999.999", "-99999999999999999999.999", 23, 3},
      {"1234567890123456789012345678901234567890123456789012345678901234",
       "1234567890123456789012345678901234567890123456789012345678901234", 64, 0},
  };
  for (const Case& c : cases) {
    TBcd bcd = StrToBcd(c.in);
    EXPECT_EQ(BcdToStr(bcd), c.out) << c.in;
    EXPECT_EQ(bcd.Precision, c.precision) << c.in;
    EXPECT_EQ(BcdScale(bcd), c.scale) << c.in;
    // The check is by value because the records may differ: 12.50 holds four digits, while its
    // text "12.5" parses to three.
    EXPECT_EQ(BcdCompare(StrToBcd(BcdToStr(bcd)), bcd), 0) << c.in;
  }
}

TEST(Bcd, BadTextRaisesConvertError) {
  // Blanks may surround a number but not follow its sign, exponents are refused, and the last text
  // has 65 digits, one more than a record holds.
  for (const char* bad : {"", "-", ".", "1.2.3", "12a", "1e5", "- 1",
                          "12345678901234567890123456789012345678901234567890123456789012345"}) {
    EXPECT_THROW(StrToBcd(bad), EConvertError) << bad;
  }
  try {
    StrToBcd("abc");
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "'abc' is not a valid BCD value");
  }
}

TEST(Bcd, ZeroedAndMalformedRecords) {
  // A zero-filled record has precision 0, which no parsed text gives, yet it reads as the number
  // zero.
  TBcd zero{};
  EXPECT_EQ(BcdToStr(zero), "0");
  EXPECT_TRUE(IsBcdZero(zero));
  TBcd bad{};
  bad.Precision = 2;
  bad.SignSpecialPlaces = 5;  // scale above precision
  EXPECT_THROW(BcdToStr(bad), EConvertError);
  // Precision 70 is beyond the 64 digits that fit in the record's 32 bytes, so it is refused
  // before any digit is read out of range.
  bad.Precision = 70;
  bad.SignSpecialPlaces = 0;
  EXPECT_THROW(BcdToStr(bad), EConvertError);
}

TEST(Bcd, DoubleConversions) {
  struct Case {
    double value;
    const char* text;
  };
  // A double is taken at 15 significant digits. That hides its binary tail, so 0.1 stays "0.1",
  // and it rounds 123456789.123456789 to nine whole digits and six decimals.
  const Case cases[] = {
      {0, "0"},
      {1.5, "1.5"},
      {-123.45, "-123.45"},
      {0.1, "0.1"},
      {1e20, "100000000000000000000"},
      {1.25e-10, "0.000000000125"},
      {123456789.123456789, "123456789.123457"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BcdToStr(DoubleToBcd(c.value)), c.text) << c.value;
  }
  EXPECT_DOUBLE_EQ(BcdToDouble(StrToBcd("-123.45")), -123.45);
  // 1e70 needs 71 digits and cannot be stored, so it raises. A value too small for the places
  // available becomes zero instead.
  EXPECT_THROW(DoubleToBcd(1e70), EConvertError);
  EXPECT_THROW(DoubleToBcd(std::numeric_limits<double>::infinity()), EConvertError);
  EXPECT_EQ(BcdToStr(DoubleToBcd(1e-70)), "0");  // beyond 63 places
}

TEST(Bcd, IntegerConversions) {
  EXPECT_EQ(BcdToStr(IntegerToBcd(INT64_MIN)), "-9223372036854775808");
  EXPECT_EQ(BcdToInt64(IntegerToBcd(INT64_MIN)), INT64_MIN);
  // Halves round away from zero on both sides: 2.5 gives 3 and -2.5 gives -3.
  EXPECT_EQ(BcdToInt64(StrToBcd("2.5")), 3);
  EXPECT_EQ(BcdToInt64(StrToBcd("-2.5")), -3);
  EXPECT_EQ(BcdToInt64(StrToBcd("2.49")), 2);
  EXPECT_THROW(BcdToInt64(StrToBcd("9223372036854775808")), EConvertError);
  // Beyond int64 by rounding, by a magnitude that fills 64 bits, or by more digits than 64 bits
  // hold: out of range, never wrapped.
  const std::string beyond[] = {"9223372036854775807.5", "-9223372036854775808.5",
                                "18446744073709551615.5", "18446744073709551616",
                                "1" + std::string(30, '0')};
  for (const std::string& text : beyond) {
    SCOPED_TRACE(text);
    // The 7 is a marker: a failed Try call must leave the output variable as it was.
    int64_t v = 7;
    EXPECT_FALSE(TryBcdToInt64(StrToBcd(text), v));
    EXPECT_EQ(v, 7);
    try {
      BcdToInt64(StrToBcd(text));
      ADD_FAILURE();
    } catch (const EConvertError& e) {
      EXPECT_EQ(std::string(e.what()), text + " is outside the 64-bit integer range");
    }
  }
  // The fraction .4 rounds back to the lowest int64 and fits, while .5 in the list above rounds
  // away from zero and falls one below it.
  EXPECT_EQ(BcdToInt64(StrToBcd("-9223372036854775808.4")), INT64_MIN);
}

TEST(Bcd, CompareByValue) {
  struct Case {
    const char* a;
    const char* b;
    int result;
  };
  // Comparison ignores how a number is stored: trailing zeros, leading zeros and the sign of zero
  // make no difference. The results are exactly -1, 0 or 1, so swapping the operands must negate
  // them.
  const Case cases[] = {
      {"1.50", "1.5", 0}, {"-0.00", "0", 0},   {"1", "2", -1},      {"10", "9", 1},
      {"-10", "-9", -1},  {"-1", "1", -1},     {"0.5", "0.51", -1}, {"123.45", "123.4", 1},
      {"0", "-0.001", 1}, {"007", "7.000", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BcdCompare(StrToBcd(c.a), StrToBcd(c.b)), c.result) << c.a << " vs " << c.b;
    EXPECT_EQ(BcdCompare(StrToBcd(c.b), StrToBcd(c.a)), -c.result) << c.b << " vs " << c.a;
  }
}

TEST(Bcd, VariantCarriesTheRecord) {
  TBcd bcd = StrToBcd("1.50");
  Variant v = VarFMTBcdCreate(bcd);
  EXPECT_EQ(VarType(v), varFMTBcd);
  EXPECT_TRUE(VarIsFMTBcd(v));
  TBcd back = VarToBcd(v);
  // The variant keeps the record byte for byte, including the trailing zero of 1.50 that the text
  // form leaves out.
  EXPECT_EQ(std::memcmp(&bcd, &back, sizeof bcd), 0);
  EXPECT_EQ(VarToStr(v), "1.5");
  EXPECT_EQ(BcdToStr(VarToBcd(Variant("0012.50"))), "12.5");
  EXPECT_EQ(BcdToStr(VarToBcd(Variant(int32_t{-7}))), "-7");
  // Widened to double, 0.1f is about 0.10000000149, so a float has to be converted with fewer
  // digits to give "0.1".
  EXPECT_EQ(BcdToStr(VarToBcd(Variant(0.1f))), "0.1");
  // Currency counts ten-thousandths, so 12345 means 1.2345.
  EXPECT_EQ(BcdToStr(VarToBcd(Variant(Currency{12345}))), "1.2345");
  EXPECT_THROW(VarToBcd(Null()), EVariantError);
  EXPECT_THROW(VarToBcd(Variant("x")), EVariantError);
  EXPECT_EQ(BcdToStr(VarFMTBcdCreate("3.25").AsBcd()), "3.25");
  EXPECT_EQ(BcdToStr(VarFMTBcdCreate(2.5).AsBcd()), "2.5");
}

}  // namespace
}  // namespace qx
