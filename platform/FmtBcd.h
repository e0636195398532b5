// The exact decimal record: up to 64 decimal digits as nibbles, with a sign and a scale.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qx {

class Variant;

#pragma pack(push, 1)
// 34 bytes, as stored in a record buffer: Precision is the number of digits; SignSpecialPlaces has
// bit 7 set for a negative value and the scale (digits after the decimal point) in bits 0 to 5;
// Fraction holds the digits, most significant first, high nibble of each byte first. The last
// `scale` digits are the fraction.
struct TBcd {
  uint8_t Precision;
  uint8_t SignSpecialPlaces;
  uint8_t Fraction[32];
};
#pragma pack(pop)
static_assert(sizeof(TBcd) == 34);

constexpr int MaxFMTBcdDigits = 64;
constexpr int MaxFMTBcdScale = 63;

inline uint8_t BcdPrecision(const TBcd& bcd) {
  return bcd.Precision;
}
inline uint8_t BcdScale(const TBcd& bcd) {
  return bcd.SignSpecialPlaces & 0x3F;
}
inline bool IsBcdNegative(const TBcd& bcd) {
  return (bcd.SignSpecialPlaces & 0x80) != 0;
}
// Digit i (0 = the most significant).
uint8_t BcdDigit(const TBcd& bcd, int index);
bool IsBcdZero(const TBcd& bcd);

// Plain decimal text: "-" for a negative non-zero value, at least one integer digit, "." as
// separator, no trailing zeros in the fraction ("1.50" in gives "1.5" out; zero is "0").
std::string BcdToStr(const TBcd& bcd);
// Reads [blanks][+|-]digits[.digits][blanks] ("." or "," as separator). The result keeps the
// fraction digits as written and drops leading integer zeros: "0012.50" gives precision 4, scale 2.
// Zero is precision 1, scale 0 unless fraction digits were written. More than 64 digits or an
// invalid text raises EConvertError ("'x' is not a valid BCD value").
TBcd StrToBcd(std::string_view s);
bool TryStrToBcd(std::string_view s, TBcd& bcd);

// Through its 15-significant-digit text. Infinity, NaN or more than 64 integer digits raise
// EConvertError; fraction digits beyond 63 places are dropped.
TBcd DoubleToBcd(double value);
double BcdToDouble(const TBcd& bcd);
TBcd IntegerToBcd(int64_t value);
// The integer part; a fraction of one half or more rounds away from zero. A value outside int64
// raises EConvertError ("... is outside the 64-bit integer range"); TryBcdToInt64 answers false
// for it instead.
int64_t BcdToInt64(const TBcd& bcd);
bool TryBcdToInt64(const TBcd& bcd, int64_t& value);

// Compares values, not layouts: 1.50 equals 1.5 and -0 equals 0. Result -1, 0 or 1.
int BcdCompare(const TBcd& a, const TBcd& b);

// The exact-decimal variant (type code varFMTBcd) carrying a TBcd.
Variant VarFMTBcdCreate(const TBcd& bcd);
Variant VarFMTBcdCreate(std::string_view text);
Variant VarFMTBcdCreate(double value);
bool VarIsFMTBcd(const Variant& v);
// Any numeric, date or text variant as a decimal; anything else raises EVariantError.
TBcd VarToBcd(const Variant& v);

}  // namespace qx
