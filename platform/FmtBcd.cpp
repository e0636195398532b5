// The exact decimal record, implemented: conversions from and to text, doubles and integers,
// comparison, and the decimal variant.
#include "platform/FmtBcd.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "platform/SysUtils.h"
#include "platform/Variants.h"

namespace qx {
namespace {

// A decimal as digit texts: integer digits without leading zeros, fraction digits as stored.
struct Decimal {
  // Kept apart from the digits, so it may be set on a zero; Pack, BcdToStr and BcdCompare each
  // deal with that case themselves.
  bool negative = false;
  // Empty for a value below one: 0.5 is held as integer "" and fraction "5".
  std::string integer;
  std::string fraction;
};

[[noreturn]] void NotABcd(std::string_view s) {
  throw EConvertError("'" + std::string(s) + "' is not a valid BCD value");
}

// Unpacks the nibbles into digit texts, the form the other functions work on. Precision 4 and
// scale 2 with digits 1, 2, 5, 0 gives integer "12" and fraction "50".
Decimal Split(const TBcd& bcd) {
  int precision = bcd.Precision;
  int scale = BcdScale(bcd);
  // Checked before a digit is read: the precision limit keeps BcdDigit inside the 32 bytes of
  // Fraction, and a scale above the precision would leave a negative count of integer digits.
  if (precision > MaxFMTBcdDigits || scale > precision)
    throw EConvertError("Invalid BCD value: precision " + std::to_string(precision) + ", scale " +
                        std::to_string(scale));
  Decimal d;
  d.negative = IsBcdNegative(bcd);
  for (int i = 0; i < precision; ++i) {
    char digit = static_cast<char>('0' + BcdDigit(bcd, i));
    if (i < precision - scale)
      d.integer += digit;
    else
      d.fraction += digit;
  }
  // For an empty or all-zero text the search gives npos; the minimum turns that into the whole
  // length, so everything is erased.
  d.integer.erase(0, std::min(d.integer.find_first_not_of('0'), d.integer.size()));
  return d;
}

// Expects leading integer zeros to be stripped already, since an integer text of "0" does not
// count as empty here.
bool IsZero(const Decimal& d) {
  return d.integer.empty() && d.fraction.find_first_not_of('0') == std::string::npos;
}

// Packs the digits; the caller has checked the limits. Zero carries no sign.
TBcd Pack(Decimal d) {
  // Needed although Split strips too, because TryStrToBcd passes the digits as written. Stripping
  // after Fits is sound, as Fits leaves leading zeros out of its count.
  d.integer.erase(0, std::min(d.integer.find_first_not_of('0'), d.integer.size()));
  // Gives a bare zero one digit, so that the precision is never 0.
  if (d.integer.empty() && d.fraction.empty()) d.integer = "0";
  TBcd bcd{};
  std::string digits = d.integer + d.fraction;
  bcd.Precision = static_cast<uint8_t>(digits.size());
  // A scale of at most 63 fills bits 0 to 5 only, which leaves bit 7 free for the sign.
  bcd.SignSpecialPlaces = static_cast<uint8_t>(d.fraction.size());
  if (d.negative && !IsZero(d)) bcd.SignSpecialPlaces |= 0x80;
  for (size_t i = 0; i < digits.size(); ++i) {
    uint8_t digit = static_cast<uint8_t>(digits[i] - '0');
    // Combining with OR relies on the record having been zeroed above. Digits 1, 2, 5 become the
    // bytes 0x12 and 0x50.
    bcd.Fraction[i / 2] |= static_cast<uint8_t>(i % 2 == 0 ? digit << 4 : digit);
  }
  return bcd;
}

// Counts the digits as Pack will store them: leading integer zeros are free, and a value without
// any digits left still takes one.
bool Fits(const Decimal& d) {
  size_t integer = d.integer.find_first_not_of('0') == std::string::npos
                       ? 0
                       : d.integer.size() - d.integer.find_first_not_of('0');
  return d.fraction.size() <= MaxFMTBcdScale &&
         std::max<size_t>(integer + d.fraction.size(), 1) <= MaxFMTBcdDigits;
}

// An empty text passes, so a caller that needs at least one digit must test for that itself.
bool AllDigits(std::string_view s) {
  return s.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

// Does no range check: index must lie within 0 to 63, the nibbles of Fraction.
uint8_t BcdDigit(const TBcd& bcd, int index) {
  uint8_t b = bcd.Fraction[index / 2];
  return index % 2 == 0 ? b >> 4 : b & 0x0F;
}

bool IsBcdZero(const TBcd& bcd) {
  return IsZero(Split(bcd));
}

std::string BcdToStr(const TBcd& bcd) {
  Decimal d = Split(bcd);
  // When all the digits are zeros, npos + 1 wraps to 0 and the whole fraction goes.
  d.fraction.erase(d.fraction.find_last_not_of('0') + 1);
  if (d.integer.empty() && d.fraction.empty()) return "0";
  std::string out = d.negative ? "-" : "";
  out += d.integer.empty() ? "0" : d.integer;
  if (!d.fraction.empty()) out += "." + d.fraction;
  return out;
}

// Leaves bcd untouched when it answers false.
bool TryStrToBcd(std::string_view text, TBcd& bcd) {
  std::string s = Trim(text);
  Decimal d;
  std::string_view rest = s;
  if (!rest.empty() && (rest[0] == '-' || rest[0] == '+')) {
    d.negative = rest[0] == '-';
    rest.remove_prefix(1);
  }
  // Only the first separator splits the text. A second one stays in the fraction and fails the
  // digit test, so "1,234.5" is refused.
  size_t point = rest.find_first_of(".,");
  std::string_view integer = rest.substr(0, point);
  std::string_view fraction = point == std::string_view::npos ? "" : rest.substr(point + 1);
  // Digits on one side are enough: "5." and ".5" are read, a lone "." or sign is not.
  if ((integer.empty() && fraction.empty()) || !AllDigits(integer) || !AllDigits(fraction))
    return false;
  d.integer = integer;
  d.fraction = fraction;
  if (!Fits(d)) return false;
  bcd = Pack(d);
  return true;
}

TBcd StrToBcd(std::string_view s) {
  TBcd bcd{};
  if (!TryStrToBcd(s, bcd)) NotABcd(s);
  return bcd;
}

TBcd DoubleToBcd(double value) {
  if (!std::isfinite(value)) throw EConvertError("Invalid BCD value: " + FloatToStr(value));
  if (value == 0) return Pack(Decimal{});
  // 15 significant digits: d.dddddddddddddde[+-]x
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.14e", std::fabs(value));
  // Skips buf[1], the decimal separator. 1234.5 prints as 1.23450000000000e+03, so the mantissa
  // becomes "12345" after stripping and point is 4, which splits it into "1234" and "5".
  std::string mantissa = std::string(1, buf[0]) + std::string(buf + 2, 14);
  int exponent = std::atoi(std::strchr(buf, 'e') + 1);
  mantissa.erase(mantissa.find_last_not_of('0') + 1);
  Decimal d;
  d.negative = value < 0;
  int point = exponent + 1;  // digits of the mantissa before the decimal point
  // Bounds the zeros appended below: 1e63 needs 64 digits and passes, 1e64 needs 65 and raises.
  if (point > MaxFMTBcdDigits) throw EConvertError("Invalid BCD value: " + FloatToStr(value));
  // The point lies at or past the end of the mantissa: 1200 has mantissa "12" and point 4, so two
  // zeros are appended.
  if (point >= static_cast<int>(mantissa.size())) {
    d.integer = mantissa + std::string(point - mantissa.size(), '0');
  } else if (point > 0) {
    d.integer = mantissa.substr(0, point);
    d.fraction = mantissa.substr(point);
  } else {
    // No integer digits: 0.00123 has exponent -3 and point -2, so two zeros go before "123".
    d.fraction = std::string(-point, '0') + mantissa;
  }
  // Cuts without rounding. A tiny value such as -1e-70 keeps only zeros, and Pack then drops its
  // sign.
  if (d.fraction.size() > MaxFMTBcdScale) d.fraction.resize(MaxFMTBcdScale);
  if (d.integer.size() + d.fraction.size() > MaxFMTBcdDigits)
    d.fraction.resize(MaxFMTBcdDigits - d.integer.size());
  return Pack(d);
}

// Going through the text lets std::from_chars do the rounding to the nearest double, independent
// of the locale.
double BcdToDouble(const TBcd& bcd) {
  std::string s = BcdToStr(bcd);
  double v = 0;
  std::from_chars(s.data(), s.data() + s.size(), v);
  return v;
}

TBcd IntegerToBcd(int64_t value) {
  Decimal d;
  d.negative = value < 0;
  // Negates in unsigned arithmetic, where wrapping is defined; negating the smallest int64_t
  // directly would overflow. The result has at most 19 digits, so Pack needs no check by Fits.
  uint64_t magnitude = d.negative ? 0 - static_cast<uint64_t>(value) : value;
  d.integer = std::to_string(magnitude);
  return Pack(d);
}

bool TryBcdToInt64(const TBcd& bcd, int64_t& value) {
  Decimal d = Split(bcd);
  // The magnitude may reach 2^63 for a negative value; it is counted without wrapping, so that
  // 18446744073709551615.5 is out of range rather than zero.
  const uint64_t limit =
      static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + (d.negative ? 1 : 0);
  uint64_t magnitude = 0;
  // An empty integer part means 0 and must skip the parse, which would report an error for a text
  // without digits.
  if (!d.integer.empty()) {
    auto [ptr, ec] =
        std::from_chars(d.integer.data(), d.integer.data() + d.integer.size(), magnitude);
    if (ec != std::errc()) return false;  // more than 20 digits: far beyond
  }
  if (magnitude > limit) return false;
  // The first fraction digit alone decides whether a half is reached: 2.49 gives 2, 2.5 gives 3
  // and -2.5 gives -3. The limit is tested before the increment, so the result cannot leave the
  // range.
  if (!d.fraction.empty() && d.fraction[0] >= '5') {
    if (magnitude == limit) return false;
    ++magnitude;
  }
  value = d.negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

int64_t BcdToInt64(const TBcd& bcd) {
  int64_t value = 0;
  if (!TryBcdToInt64(bcd, value))
    throw EConvertError(BcdToStr(bcd) + " is outside the 64-bit integer range");
  return value;
}

int BcdCompare(const TBcd& a, const TBcd& b) {
  Decimal x = Split(a);
  Decimal y = Split(b);
  x.fraction.erase(x.fraction.find_last_not_of('0') + 1);
  y.fraction.erase(y.fraction.find_last_not_of('0') + 1);
  bool x_zero = x.integer.empty() && x.fraction.empty();
  bool y_zero = y.integer.empty() && y.fraction.empty();
  int x_sign = x_zero ? 0 : x.negative ? -1 : 1;
  int y_sign = y_zero ? 0 : y.negative ? -1 : 1;
  // Settles differing signs first, with zero as a sign of its own, so below this line both values
  // are non-zero and share a sign.
  if (x_sign != y_sign) return x_sign < y_sign ? -1 : 1;
  if (x_sign == 0) return 0;
  int magnitude = 0;
  // Without leading zeros, the longer integer part is the larger, and at equal length text order
  // is numeric order. Fractions align at the point, so text order fits them at any length: "5" is
  // above "45".
  if (x.integer.size() != y.integer.size())
    magnitude = x.integer.size() < y.integer.size() ? -1 : 1;
  else if (int c = x.integer.compare(y.integer); c != 0)
    magnitude = c < 0 ? -1 : 1;
  else if (int f = x.fraction.compare(y.fraction); f != 0)
    magnitude = f < 0 ? -1 : 1;
  // Turns the order round for negative values: for -2 and -1 the magnitude result 1 becomes -1.
  return magnitude * x_sign;
}

Variant VarFMTBcdCreate(const TBcd& bcd) {
  return Variant(bcd);
}
Variant VarFMTBcdCreate(std::string_view text) {
  return Variant(StrToBcd(text));
}
Variant VarFMTBcdCreate(double value) {
  return Variant(DoubleToBcd(value));
}
// Looks at the type code only; a variant holding a number or a numeric text answers false even
// though VarToBcd may convert it.
bool VarIsFMTBcd(const Variant& v) {
  return v.Type() == varFMTBcd;
}
TBcd VarToBcd(const Variant& v) {
  return v.AsBcd();
}

}  // namespace qx
