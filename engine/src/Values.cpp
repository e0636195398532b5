// Engine types and values, implemented: declared types, packed decimals, and the conversions of
// SQLite values into the data areas of descriptor variables (the other way, binding those areas
// to a statement, is Binding.cpp's; the texts of dates and times are DateTimes.cpp's).
#include "engine/src/Values.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/src/Errors.h"
#include "engine/src/Text.h"

namespace qx::engine {
namespace {

// Splits a declared type into its words and the numbers in its brackets.
struct TypeWords {
  std::vector<std::string> words;
  std::vector<long> args;
};

TypeWords SplitType(std::string_view declared) {
  TypeWords t;
  std::string u = AsciiUpper(declared);
  size_t i = 0;
  while (i < u.size()) {
    char c = u[i];
    if (c == '(') {
      size_t close = u.find(')', i);
      std::string inside =
          u.substr(i + 1, close == std::string::npos ? std::string::npos : close - i - 1);
      size_t start = 0;
      while (start <= inside.size()) {
        size_t comma = inside.find(',', start);
        std::string part =
            inside.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        long v = 0;
        const char* b = part.data();
        const char* e = b + part.size();
        while (b < e && *b == ' ') ++b;
        if (std::from_chars(b, e, v).ec == std::errc()) t.args.push_back(v);
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
      i = close == std::string::npos ? u.size() : close + 1;
    } else if ((c >= 'A' && c <= 'Z') || c == '_') {
      size_t j = i;
      while (j < u.size() &&
             ((u[j] >= 'A' && u[j] <= 'Z') || u[j] == '_' || (u[j] >= '0' && u[j] <= '9')))
        ++j;
      t.words.push_back(u.substr(i, j - i));
      i = j;
    } else {
      ++i;
    }
  }
  return t;
}

int16_t Clamp16(long v) {
  return static_cast<int16_t>(std::clamp<long>(v, 0, kLongLength));
}

}  // namespace

DeclaredType ParseDeclaredType(std::string_view declared) {
  TypeWords t = SplitType(declared);
  DeclaredType out;
  if (t.words.empty()) return out;
  auto arg = [&](size_t k, long def) { return k < t.args.size() ? t.args[k] : def; };
  bool is_unsigned = t.words[0] == "UNSIGNED";
  std::string w = is_unsigned && t.words.size() > 1 ? t.words[1] : t.words[0];
  std::string w2 = t.words.size() > (is_unsigned ? 2u : 1u) ? t.words[is_unsigned ? 2 : 1] : "";
  auto set = [&](int16_t type, long len) {
    out.sql = {type, Clamp16(len)};
    out.known = true;
  };
  if (w == "INTEGER" || w == "INT") {
    set(is_unsigned ? SQLT_UNSINT : SQLT_INT, 4);
  } else if (w == "SMALLINT") {
    set(is_unsigned ? SQLT_UNSSMALLINT : SQLT_SMALLINT, 2);
  } else if (w == "BIGINT") {
    set(is_unsigned ? SQLT_UNSBIGINT : SQLT_BIGINT, 8);
  } else if (w == "TINYINT") {
    set(SQLT_TINYINT, 1);
  } else if (w == "BIT") {
    set(SQLT_BIT, 1);
  } else if (w == "DOUBLE" || w == "FLOAT" || w == "REAL") {
    // SQLite keeps every real number in 8 bytes: a REAL column is read in as many, so that a
    // value reads back as it was stored (16777217 has no 4-byte form).
    set(SQLT_DOUBLE, 8);
  } else if (w == "NUMERIC" || w == "DECIMAL" || w == "DEC") {
    long p = std::clamp<long>(arg(0, 30), 1, 127);
    long s = std::clamp<long>(arg(1, t.args.empty() ? 6 : 0), 0, p);
    out.sql = {SQLT_DECIMAL, static_cast<int16_t>(p + 256 * s)};
    out.known = true;
  } else if (w == "CHAR" || w == "CHARACTER") {
    if (w2 == "VARYING")
      set(SQLT_VARCHAR, arg(0, 1) + 3);
    else
      set(SQLT_FIXCHAR, arg(0, 1));
  } else if (w == "VARCHAR") {
    set(SQLT_VARCHAR, arg(0, 1) + 3);
  } else if (w == "BINARY" || w == "VARBINARY") {
    set(SQLT_BINARY, arg(0, 1) + 3);
  } else if (w == "LONG") {
    set(w2 == "BINARY" || w2 == "VARBINARY" ? SQLT_LONGBINARY : SQLT_LONGVARCHAR, kLongLength);
  } else if (w == "TEXT" || w == "CLOB") {
    set(SQLT_LONGVARCHAR, kLongLength);
  } else if (w == "BLOB" || w == "IMAGE") {
    set(SQLT_LONGBINARY, kLongLength);
  } else if (w == "DATE") {
    set(SQLT_DATE, 10);
  } else if (w == "TIME") {
    set(SQLT_TIME, 8);
  } else if (w == "TIMESTAMP" || w == "DATETIME") {
    set(SQLT_TIMESTAMP, 26);
  }
  return out;
}

IntegerRange AreaRange(int16_t type) {
  switch (type) {
    case SQLT_INT:
      return {INT32_MIN, INT32_MAX};
    case SQLT_SMALLINT:
      return {INT16_MIN, INT16_MAX};
    case SQLT_TINYINT:
      return {-128, 255};
    case SQLT_BIGINT:
    case SQLT_UNSBIGINT:
      return {INT64_MIN, INT64_MAX};
    case SQLT_UNSINT:
      return {0, UINT32_MAX};
    case SQLT_UNSSMALLINT:
      return {0, UINT16_MAX};
    case SQLT_BIT:
      return {0, 1};
    default:
      return {};
  }
}

bool IsIntegerType(int16_t type) {
  const IntegerRange range = AreaRange(type);
  return range.lo <= range.hi;
}

// ---------------------------------------------------------------- packed decimals

namespace {

constexpr int PackedBytes(int precision) {
  return precision / 2 + 1;
}

// Writes `digits` (precision digits, most significant first) and the sign into the area.
void PackDigits(const uint8_t* digits, int precision, bool negative, uint8_t* area) {
  int n = PackedBytes(precision);
  std::memset(area, 0, static_cast<size_t>(n));
  int start = precision % 2 == 0 ? 1 : 0;
  for (int k = 0; k < precision; ++k) {
    int nib = start + k;
    uint8_t d = digits[k] & 0xF;
    if (nib % 2 == 0)
      area[nib / 2] |= static_cast<uint8_t>(d << 4);
    else
      area[nib / 2] |= d;
  }
  area[n - 1] = static_cast<uint8_t>((area[n - 1] & 0xF0) | (negative ? 0xD : 0xC));
}

// Decimal text of an int64 scaled by 10^scale, into precision digits; false when it overflows.
constexpr uint64_t kPow10Table[] = {1ULL,
                                    10ULL,
                                    100ULL,
                                    1000ULL,
                                    10000ULL,
                                    100000ULL,
                                    1000000ULL,
                                    10000000ULL,
                                    100000000ULL,
                                    1000000000ULL,
                                    10000000000ULL,
                                    100000000000ULL,
                                    1000000000000ULL,
                                    10000000000000ULL,
                                    100000000000000ULL,
                                    1000000000000000ULL,
                                    10000000000000000ULL,
                                    100000000000000000ULL,
                                    1000000000000000000ULL};

// The eight decimal digits of a number below 10^8 as four packed bytes, most significant first
// (the first in the lowest byte). The digits are split in halves, quarters and single digits
// side by side in the lanes of one 64-bit word, dividing by multiplying with a reciprocal.
uint32_t PackedEight(uint32_t v) {
  uint64_t x = (v / 10000) | uint64_t{v % 10000} << 32;            // two lanes below 10^4
  uint64_t hundreds = ((x * 5243) >> 19) & 0x0000007F0000007FULL;  // each lane / 100
  uint64_t y = hundreds | (x - hundreds * 100) << 16;              // four lanes below 100
  uint64_t tens = ((y * 103) >> 10) & 0x000F000F000F000FULL;       // each lane / 10
  uint64_t packed = tens << 4 | (y - tens * 10);                   // a packed byte a lane
  packed = (packed | packed >> 8) & 0x0000FFFF0000FFFFULL;
  return static_cast<uint32_t>(packed | packed >> 16);
}

// A magnitude already scaled to an integer, packed straight into the area (precision up to
// 18); false when it has more digits than the precision.
bool ScaledToPacked(uint64_t magnitude, bool negative, int precision, uint8_t* area) {
  if (precision > 18 || magnitude >= kPow10Table[precision]) return false;
  if (magnitude == 0) negative = false;  // no negative zero
  int n = PackedBytes(precision);
  area[n - 1] = static_cast<uint8_t>(((magnitude % 10) << 4) | (negative ? 0xD : 0xC));
  magnitude /= 10;  // below 10^17: nine bytes of digit pairs, of which the area takes the last
  uint8_t pairs[9] = {};
  size_t bytes = static_cast<size_t>(n - 1);
  uint32_t packed = PackedEight(static_cast<uint32_t>(magnitude % 100000000));
  std::memcpy(pairs + 5, &packed, 4);
  if (magnitude >= 100000000) {
    auto high = static_cast<uint32_t>(magnitude / 100000000);  // below 10^9
    pairs[0] = static_cast<uint8_t>(high / 100000000);
    packed = PackedEight(high % 100000000);
    std::memcpy(pairs + 1, &packed, 4);
  }
  std::memcpy(area, pairs + 9 - bytes, bytes);
  return true;
}

// The precision and scale of a packed decimal's area length.
struct DecimalShape {
  int precision, scale;
};
DecimalShape ShapeOf(int16_t sqllen) {
  const int precision = std::max(sqllen & 0xFF, 1);
  return {precision, std::min((sqllen >> 8) & 0xFF, precision)};
}

}  // namespace

DecimalFit DecimalFitOf(int16_t sqllen) {
  const auto [precision, scale] = ShapeOf(sqllen);
  DecimalFit fit;
  // The table of powers reaches 10^18: a wider type (scale up to its precision, 127) takes the
  // other way, as StoreDecimal does.
  fit.quick = precision <= 18;
  if (!fit.quick) return fit;
  fit.factor = static_cast<double>(kPow10Table[scale]);
  fit.power = kPow10Table[scale];
  fit.limit = kPow10Table[precision];
  return fit;
}

namespace {

// The significant digits of a number, without the zeros before the first or after the last, and
// the place of the first (10^exponent); zero is "0" at 10^0.
struct Significant {
  std::string digits = "0";
  int exponent = 0;
  bool operator==(const Significant&) const = default;
};

// Of the shortest text that reads back as a real number: the number the engine reads it as.
Significant SignificantOf(double d) {
  Significant out;
  if (d == 0) return out;
  // As d.ddde[+-]x.
  char buf[40];
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string_view text(buf, static_cast<size_t>(r.ptr - buf));
  if (text.front() == '-') text.remove_prefix(1);
  const size_t e = text.find('e');
  out.digits.clear();
  for (char ch : text.substr(0, e))
    if (ch != '.') out.digits += ch;
  while (out.digits.size() > 1 && out.digits.back() == '0') out.digits.pop_back();
  std::string_view ex = text.substr(e + 1);
  if (!ex.empty() && ex.front() == '+') ex.remove_prefix(1);
  std::from_chars(ex.data(), ex.data() + ex.size(), out.exponent);
  return out;
}

// Of a decimal's text in PackedToText's form ("-123.450").
Significant SignificantOf(std::string_view decimal) {
  Significant out;
  if (!decimal.empty() && decimal.front() == '-') decimal.remove_prefix(1);
  const size_t point = std::min(decimal.find('.'), decimal.size());
  std::string all(decimal.substr(0, point));
  if (point < decimal.size()) all += decimal.substr(point + 1);
  const size_t first = all.find_first_not_of('0');
  if (first == std::string::npos) return out;
  const size_t last = all.find_last_not_of('0');
  out.digits = all.substr(first, last - first + 1);
  out.exponent = static_cast<int>(point) - 1 - static_cast<int>(first);
  return out;
}

}  // namespace

bool RealKeptExactly(double d, int scale) {
  if (!std::isfinite(d) || d == 0) return true;
  const Significant s = SignificantOf(d);
  // Rounded to the scale, the digits run from 10^exponent down to 10^-scale at most.
  const int last = std::max(s.exponent - static_cast<int>(s.digits.size()) + 1, -scale);
  return s.exponent - last + 1 <= kExactRealDigits;
}

bool KeptAsNumber(std::string& decimal) {
  // Up to 15 characters: at most 15 significant digits, told at a glance.
  if (decimal.size() <= kExactRealDigits) return true;
  const Significant written = SignificantOf(decimal);
  if (written.digits.size() <= kExactRealDigits) return true;
  // A whole number of the int64 range as the integer it is: the zeros of a fraction would make
  // SQLite read it through a real number (123456789012345678.00 as 123456789012345680).
  const size_t point = decimal.find('.');
  if (point == std::string::npos ||
      decimal.find_first_not_of('0', point + 1) == std::string::npos) {
    const std::string_view whole(decimal.data(), std::min(point, decimal.size()));
    int64_t i = 0;
    const auto r = std::from_chars(whole.data(), whole.data() + whole.size(), i);
    if (r.ec == std::errc() && r.ptr == whole.data() + whole.size()) {
      decimal.resize(whole.size());
      return true;
    }
  }
  // Any other number through the real number nearest it, which may read back as the number
  // written (a value fetched from a real number and bound back does).
  double d = 0;
  std::from_chars(decimal.data(), decimal.data() + decimal.size(), d);
  return SignificantOf(d) == written;
}

std::string DigitsNotKept() {
  return "more than " + std::to_string(kExactRealDigits) +
         " significant digits are not kept exactly";
}

double RoundedToScale(double d, int16_t sqllen) {
  if (!std::isfinite(d)) return d;
  const auto [precision, scale] = ShapeOf(sqllen);
  // Most numbers are at their scale already: their magnitude scaled and divided back (exactly
  // once, which gives the real number nearest a decimal) is themselves.
  if (scale <= 18) {
    uint64_t magnitude = 0;
    bool negative = false;
    if (ScaledReal(d, static_cast<double>(kPow10Table[scale]), magnitude, negative) &&
        magnitude < (uint64_t{1} << 53) &&
        static_cast<double>(magnitude) / static_cast<double>(kPow10Table[scale]) ==
            (negative ? -d : d))
      return d;
  }
  // The others are rounded as the decimal that was written, the shortest text of the number
  // (1.005, which the real number holds as 1.00499..., is 1.01 at two places).
  uint8_t area[PackedBytes(127)];
  char text[40];
  auto r = std::to_chars(text, text + sizeof text, d);
  try {
    TextToPacked(std::string_view(text, static_cast<size_t>(r.ptr - text)), precision, scale, area);
  } catch (const EngineError&) {
    return d;  // beyond the type: the check refuses it
  }
  const std::string rounded = PackedToText(area, precision, scale);
  double out = d;
  std::from_chars(rounded.data(), rounded.data() + rounded.size(), out);
  return out;
}

void TextToPacked(std::string_view text, int precision, int scale, uint8_t* area) {
  std::string_view s = text;
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  bool negative = false;
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  std::string int_part, frac_part;
  int exponent = 0;
  size_t k = 0;
  while (k < s.size() && s[k] >= '0' && s[k] <= '9') int_part += s[k++];
  if (k < s.size() && s[k] == '.') {
    ++k;
    while (k < s.size() && s[k] >= '0' && s[k] <= '9') frac_part += s[k++];
  }
  if (k < s.size() && (s[k] == 'e' || s[k] == 'E')) {
    ++k;
    const char* b = s.data() + k;
    if (b < s.data() + s.size() && *b == '+') ++b;
    auto r = std::from_chars(b, s.data() + s.size(), exponent);
    if (r.ec != std::errc()) Raise(Err::ConversionError, "'" + std::string(text) + "' to NUMERIC");
    k = static_cast<size_t>(r.ptr - s.data());
  }
  if (k != s.size() || (int_part.empty() && frac_part.empty()))
    Raise(Err::ConversionError, "'" + std::string(text) + "' to NUMERIC");
  // Shift by the exponent.
  std::string all = int_part + frac_part;
  long point = static_cast<long>(int_part.size()) + exponent;
  if (point < 0) {
    all.insert(0, static_cast<size_t>(-point), '0');
    point = 0;
  }
  if (point > static_cast<long>(all.size()))
    all.append(static_cast<size_t>(point) - all.size(), '0');
  int_part = all.substr(0, static_cast<size_t>(point));
  frac_part = all.substr(static_cast<size_t>(point));
  size_t lead = int_part.find_first_not_of('0');
  int_part = lead == std::string::npos ? "" : int_part.substr(lead);
  // Round the fraction to the scale, half away from zero.
  bool round_up = static_cast<int>(frac_part.size()) > scale && frac_part[scale] >= '5';
  frac_part.resize(static_cast<size_t>(scale), '0');
  std::string digits = int_part + frac_part;
  if (round_up) {
    int at = static_cast<int>(digits.size()) - 1;
    while (at >= 0 && digits[at] == '9') digits[at--] = '0';
    if (at < 0)
      digits = "1" + digits;
    else
      ++digits[at];
  }
  size_t lead2 = digits.find_first_not_of('0');
  size_t significant = lead2 == std::string::npos ? 0 : digits.size() - lead2;
  if (static_cast<int>(significant) > precision)
    Raise(Err::ValueOutOfRange, "'" + std::string(text) + "'");
  uint8_t packed[130] = {};
  int offset = precision - static_cast<int>(digits.size());
  for (size_t d = 0; d < digits.size(); ++d)
    if (offset + static_cast<int>(d) >= 0)
      packed[offset + d] = static_cast<uint8_t>(digits[d] - '0');
  if (significant == 0) negative = false;
  PackDigits(packed, precision, negative, area);
}

std::string PackedToText(const uint8_t* area, int precision, int scale) {
  int n = PackedBytes(precision);
  int start = precision % 2 == 0 ? 1 : 0;
  std::string digits;
  for (int k = 0; k < precision; ++k) {
    int nib = start + k;
    uint8_t b = area[nib / 2];
    int d = nib % 2 == 0 ? b >> 4 : b & 0xF;
    if (d > 9) Raise(Err::ConversionError, "packed decimal with an invalid digit");
    digits += static_cast<char>('0' + d);
  }
  bool negative = (area[n - 1] & 0xF) == 0xD;
  scale = std::min(scale, precision);
  std::string int_part = digits.substr(0, static_cast<size_t>(precision - scale));
  std::string frac_part = digits.substr(static_cast<size_t>(precision - scale));
  size_t lead = int_part.find_first_not_of('0');
  int_part = lead == std::string::npos ? "0" : int_part.substr(lead);
  std::string out = negative ? "-" : "";
  out += int_part;
  if (!frac_part.empty()) out += "." + frac_part;
  if (negative && out.find_first_not_of("-0.") == std::string::npos) out.erase(0, 1);
  return out;
}

// ---------------------------------------------------------------- storing into a variable

namespace {

std::string ValueText(const Value& v) {
  char buf[64];
  switch (v.kind) {
    case Value::Int: {
      auto r = std::to_chars(buf, buf + sizeof buf, v.i);
      return std::string(buf, r.ptr);
    }
    case Value::Real: {
      auto r = std::to_chars(buf, buf + sizeof buf, v.d);
      return std::string(buf, r.ptr);
    }
    case Value::Text:
    case Value::Blob:
      return std::string(v.p ? v.p : "", static_cast<size_t>(v.n));
    default:
      return {};
  }
}

std::string Describe(const Value& v) {
  std::string t = ValueText(v);
  if (t.size() > 40) t = t.substr(0, 40) + "...";
  return "'" + t + "'";
}

const char* TypeName(int type) {
  switch (type) {
    case SQLT_INT:
      return "INTEGER";
    case SQLT_SMALLINT:
      return "SMALLINT";
    case SQLT_TINYINT:
      return "TINYINT";
    case SQLT_BIGINT:
      return "BIGINT";
    case SQLT_UNSINT:
      return "UNSIGNED INT";
    case SQLT_UNSSMALLINT:
      return "UNSIGNED SMALLINT";
    case SQLT_UNSBIGINT:
      return "UNSIGNED BIGINT";
    case SQLT_BIT:
      return "BIT";
    case SQLT_DOUBLE:
      return "DOUBLE";
    case SQLT_FLOAT:
      return "REAL";
    case SQLT_DECIMAL:
      return "NUMERIC";
    case SQLT_DATETIME:
      return "TIMESTAMP";
    default:
      return "the variable's type";
  }
}

}  // namespace

std::string QuotedValue(const Value& v) {
  return Describe(v);
}

namespace {

[[noreturn]] void ConversionFailed(const Value& v, int type) {
  Raise(Err::ConversionError, Describe(v) + " to " + TypeName(type));
}

// Whether a number's integer part is an int64: from -2^63 up to, not including, 2^63 (2^63 - 1
// has no double).
bool WithinInt64(double d) {
  return d >= -9223372036854775808.0 && d < 9223372036854775808.0;
}

// Integer value of a stored value for an integer target.
int64_t ToInteger(const Value& v, int type) {
  switch (v.kind) {
    case Value::Int:
      return v.i;
    case Value::Real:
      if (!WithinInt64(v.d)) Raise(Err::ValueOutOfRange, Describe(v));
      return static_cast<int64_t>(v.d);
    case Value::Text: {
      std::string_view s(v.p, static_cast<size_t>(v.n));
      while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
      while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
      const char* b = s.data();
      const char* e = b + s.size();
      if (b < e && *b == '+') ++b;
      int64_t out = 0;
      auto r = std::from_chars(b, e, out);
      if (r.ec == std::errc() && r.ptr == e) return out;
      double d = 0;
      auto r2 = std::from_chars(s.data(), e, d);
      if (r2.ec == std::errc() && r2.ptr == e && WithinInt64(d)) return static_cast<int64_t>(d);
      ConversionFailed(v, type);
    }
    default:
      ConversionFailed(v, type);
  }
}

double ToDouble(const Value& v, int type) {
  switch (v.kind) {
    case Value::Int:
      return static_cast<double>(v.i);
    case Value::Real:
      return v.d;
    case Value::Text: {
      std::string_view s(v.p, static_cast<size_t>(v.n));
      while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
      while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
      const char* b = s.data();
      if (!s.empty() && *b == '+') ++b;
      double d = 0;
      auto r = std::from_chars(b, s.data() + s.size(), d);
      if (r.ec == std::errc() && r.ptr == s.data() + s.size() && !s.empty()) return d;
      ConversionFailed(v, type);
    }
    default:
      ConversionFailed(v, type);
  }
}

template <typename T>
void PutInteger(const Value& v, SQLVAR& var) {
  const int type = var.sqltype & ~1;
  int64_t x = ToInteger(v, type);
  if (!AreaRange(static_cast<int16_t>(type)).Holds(x)) Raise(Err::ValueOutOfRange, Describe(v));
  T t = static_cast<T>(x);
  std::memcpy(var.sqldata, &t, sizeof t);
}

// Eight bytes as a little-endian word: byte k of the word is text[k].
constexpr uint64_t Word8(const char (&text)[9]) {
  uint64_t w = 0;
  for (int k = 7; k >= 0; --k) w = w << 8 | static_cast<uint8_t>(text[k]);
  return w;
}

// "YYYY-MM-DD HH:MM:SS", the stored form of most date-times, read at fixed places eight bytes at
// a time (bytes 0, 8 and 11 on). Each word is compared with its pattern, which turns a digit into
// its value and a matching separator into 0; a byte above 9, or a separator that is not 0, means
// another form. Ten times each byte plus the next then gives the two-digit numbers.
bool ParseCanonicalTimestamp(const char* p, DateTime& dt) {
  constexpr uint64_t kHighBits = 0x8080808080808080ULL, kUpToNine = 0x7676767676767676ULL;
  constexpr uint64_t kDateSeparators = 0xFF0000FF00000000ULL;  // bytes 4 and 7
  constexpr uint64_t kTimeSeparators = 0x0000FF0000FF0000ULL;  // bytes 2 and 5
  auto read = [p](int at, uint64_t pattern) {
    uint64_t w;
    std::memcpy(&w, p + at, 8);
    return w ^ pattern;
  };
  const uint64_t date = read(0, Word8("0000-00-"));
  const uint64_t day_time = read(8, Word8("00 00:00"));
  const uint64_t time = read(11, Word8("00:00:00"));
  const uint64_t above_nine =
      ((date + kUpToNine) | date | (day_time + kUpToNine) | day_time | (time + kUpToNine) | time) &
      kHighBits;
  if (above_nine || (date & kDateSeparators) || ((day_time | time) & kTimeSeparators)) return false;
  auto pairs = [](uint64_t x) { return x * 10 + (x >> 8); };  // byte k: 10 * digit k + digit k+1
  auto byte = [](uint64_t x, int k) { return static_cast<int>((x >> (8 * k)) & 0xFF); };
  const uint64_t d = pairs(date), dt8 = pairs(day_time), t = pairs(time);
  dt.year = byte(d, 0) * 100 + byte(d, 2);
  dt.month = byte(d, 5);
  dt.day = byte(dt8, 0);
  dt.hour = byte(dt8, 3);
  dt.minute = byte(dt8, 6);
  dt.second = byte(t, 6);
  dt.microsecond = 0;
  return ValidDate(dt.year, dt.month, dt.day) && dt.hour < 24 && dt.minute < 60 && dt.second < 60;
}

void SetTruncated(SQLVAR& var, size_t full) {
  if (var.sqlind) *var.sqlind = static_cast<int16_t>(std::min<size_t>(full, 32767));
}

// Bytes of a value for a character or binary target; for numbers their text.
void PutBytes(const Value& v, SQLVAR& var, int type) {
  std::string tmp;
  const char* p = v.p;
  size_t n = static_cast<size_t>(v.n);
  if (v.kind == Value::Int || v.kind == Value::Real) {
    tmp = ValueText(v);
    p = tmp.data();
    n = tmp.size();
  }
  auto* area = static_cast<char*>(var.sqldata);
  size_t len = static_cast<size_t>(std::max<int16_t>(var.sqllen, 0));
  switch (type) {
    case SQLT_VARCHAR:
    case SQLT_BINARY:
    case SQLT_LONGVARCHAR:
    case SQLT_LONGBINARY: {
      size_t room = len >= 3 ? len - 3 : 0;
      size_t take = std::min(n, room);
      uint16_t l16 = static_cast<uint16_t>(take);
      std::memcpy(area, &l16, 2);
      if (take) std::memcpy(area + 2, p, take);
      if (take < n) SetTruncated(var, n);
      break;
    }
    case SQLT_FIXCHAR: {
      size_t take = std::min(n, len);
      if (take) std::memcpy(area, p, take);
      if (take < len) std::memset(area + take, ' ', len - take);
      if (take < n) SetTruncated(var, n);
      break;
    }
    default: {  // NUL-terminated: 460 and the date/time string forms
      if (len == 0) {
        if (n) SetTruncated(var, n);
        break;
      }
      size_t take = std::min(n, len - 1);
      if (take) std::memcpy(area, p, take);
      area[take] = '\0';
      if (take < n) SetTruncated(var, n);
      break;
    }
  }
}

}  // namespace

void StoreDecimal(const Value& v, SQLVAR& var) {
  const auto [precision, scale] = ShapeOf(var.sqllen);
  auto* area = static_cast<uint8_t*>(var.sqldata);
  if (precision <= 18 && (v.kind == Value::Int || (v.kind == Value::Real && std::isfinite(v.d)))) {
    uint64_t magnitude = 0;
    bool negative = false;
    if ((v.kind == Value::Real
             ? ScaledReal(v.d, static_cast<double>(kPow10Table[scale]), magnitude, negative)
             : ScaledInt(v.i, kPow10Table[scale], magnitude, negative)) &&
        ScaledToPacked(magnitude, negative, precision, area))
      return;
    Raise(Err::ValueOutOfRange, Describe(v));
  }
  if (v.kind == Value::Blob) ConversionFailed(v, SQLT_DECIMAL);
  TextToPacked(ValueText(v), precision, scale, area);
}

namespace {

// A date-time in any other form than the canonical one, or a value that is none.
[[gnu::noinline]] DateTime OtherDateTime(const Value& v) {
  DateTime dt;
  if (v.kind != Value::Text || !ParseDateTime(std::string_view(v.p, static_cast<size_t>(v.n)), dt))
    ConversionFailed(v, SQLT_DATETIME);
  return dt;
}

}  // namespace

bool IsCanonicalTimestamp(const Value& v) {
  DateTime dt;
  return v.kind == Value::Text && v.n == 19 && ParseCanonicalTimestamp(v.p, dt);
}

void StoreDateTime(const Value& v, SQLVAR& var) {
  DateTime dt;
  if (v.kind != Value::Text || v.n != 19 || !ParseCanonicalTimestamp(v.p, dt))
    dt = OtherDateTime(v);
  // Written in place, field by field (the unused bytes as 0).
  auto* a = static_cast<uint8_t*>(var.sqldata);
  uint16_t year = static_cast<uint16_t>(dt.year);
  std::memcpy(a + offsetof(SQLDATETIME, year), &year, 2);
  a[offsetof(SQLDATETIME, month)] = static_cast<uint8_t>(dt.month - 1);
  std::memset(a + offsetof(SQLDATETIME, unused1), 0, sizeof(SQLDATETIME::unused1));
  a[offsetof(SQLDATETIME, day)] = static_cast<uint8_t>(dt.day);
  a[offsetof(SQLDATETIME, hour)] = static_cast<uint8_t>(dt.hour);
  a[offsetof(SQLDATETIME, minute)] = static_cast<uint8_t>(dt.minute);
  a[offsetof(SQLDATETIME, second)] = static_cast<uint8_t>(dt.second);
  std::memset(a + offsetof(SQLDATETIME, unused2), 0, sizeof(SQLDATETIME::unused2));
}

void StoreNull(SQLVAR& var) {
  if (var.sqlind == nullptr) Raise(Err::NullWithoutIndicator);
  *var.sqlind = -1;
}

void StoreConverted(const Value& v, SQLVAR& var) {
  int type = var.sqltype & ~1;
  switch (type) {
    case SQLT_INT:
      PutInteger<int32_t>(v, var);
      break;
    case SQLT_SMALLINT:
      PutInteger<int16_t>(v, var);
      break;
    case SQLT_TINYINT:
      PutInteger<int8_t>(v, var);
      break;
    case SQLT_BIGINT:
    case SQLT_UNSBIGINT:
      PutInteger<int64_t>(v, var);
      break;
    case SQLT_UNSINT:
      PutInteger<uint32_t>(v, var);
      break;
    case SQLT_UNSSMALLINT:
      PutInteger<uint16_t>(v, var);
      break;
    case SQLT_BIT:
      PutInteger<uint8_t>(v, var);
      break;
    case SQLT_DOUBLE: {
      double d = ToDouble(v, type);
      std::memcpy(var.sqldata, &d, 8);
      break;
    }
    case SQLT_FLOAT: {
      double d = ToDouble(v, type);
      if (std::isfinite(d) && std::fabs(d) > std::numeric_limits<float>::max())
        Raise(Err::ValueOutOfRange, Describe(v));
      float f = static_cast<float>(d);
      std::memcpy(var.sqldata, &f, 4);
      break;
    }
    case SQLT_DECIMAL:
      StoreDecimal(v, var);
      break;
    case SQLT_DATETIME:
      StoreDateTime(v, var);
      break;
    case SQLT_VARCHAR:
    case SQLT_FIXCHAR:
    case SQLT_STRING:
    case SQLT_BINARY:
    case SQLT_LONGVARCHAR:
    case SQLT_LONGBINARY:
    case SQLT_DATE:
    case SQLT_TIME:
    case SQLT_TIMESTAMP:
      PutBytes(v, var, type);
      break;
    default:
      Raise(Err::InvalidDescriptor, "unknown type " + std::to_string(var.sqltype));
  }
}

size_t DataAreaSize(int16_t sqltype, int16_t sqllen) {
  size_t len = static_cast<size_t>(std::max<int16_t>(sqllen, 0));
  switch (sqltype & ~1) {
    case SQLT_INT:
    case SQLT_UNSINT:
    case SQLT_FLOAT:
      return 4;
    case SQLT_SMALLINT:
    case SQLT_UNSSMALLINT:
      return 2;
    case SQLT_TINYINT:
    case SQLT_BIT:
      return 1;
    case SQLT_BIGINT:
    case SQLT_UNSBIGINT:
    case SQLT_DOUBLE:
      return 8;
    case SQLT_DECIMAL:
      return static_cast<size_t>(PackedBytes(std::max(sqllen & 0xFF, 1)));
    case SQLT_DATETIME:
      return sizeof(SQLDATETIME);
    case SQLT_VARCHAR:
    case SQLT_BINARY:
    case SQLT_LONGVARCHAR:
    case SQLT_LONGBINARY:
      return std::max<size_t>(len, 3);
    default:
      return std::max<size_t>(len, 1);
  }
}

}  // namespace qx::engine
