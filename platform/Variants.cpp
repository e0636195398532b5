// Variant, implemented: construction, the conversions between its types, comparison and the
// variant arrays.
#include "platform/Variants.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "platform/SysUtils.h"

namespace qx {
namespace {

// Holds one run-time typed value and turns it into the type a caller asks for. The type code
// decides which storage is live: integers of every width, and currency scaled by 10000, sit in one
// 64-bit field that shares its space with the floating-point and Boolean fields, while texts,
// exact decimals and array elements have their own. Each conversion switches on that code, and
// equality is built on the same conversions, so a change to one of them can change what compares
// equal. Where a helper's EConvertError is caught, it becomes an EVariantError naming both types,
// or a second reading of the text is tried.
bool IsIntegerType(TVarType t) {
  switch (t) {
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
      return true;
    default:
      return false;
  }
}

bool IsStringType(TVarType t) {
  return t == varString || t == varOleStr;
}

// For a value that does not fit the target; CastError covers types and texts that cannot be read
// as the target at all. It never returns, so switch branches ending in it do not fall into the
// next case.
[[noreturn]] void Overflow(TVarType from, TVarType to) {
  throw EVariantError("Arithmetic overflow converting variant of type (" + VarTypeAsText(from) +
                      ") into type (" + VarTypeAsText(to) + ")");
}

// Nearest integer, ties to even, or false outside int64.
bool RoundToInt64(double v, int64_t& out) {
  return TryRoundToRange(v, INT64_MIN, INT64_MAX, out);
}

// Currency (value × 10000) to the nearest integer, ties to even.
int64_t RoundCurrency(int64_t scaled) {
  // Division truncates toward zero, so r carries the sign of the amount and q is the candidate
  // nearer to zero. Exactly half moves away from zero only when q is odd: 25000 (2.5) stays 2,
  // 35000 (3.5) goes to 4, and -15000 (-1.5) has q = -1 and goes to -2.
  int64_t q = scaled / 10000;
  int64_t r = scaled % 10000;
  if (r > 5000 || (r == 5000 && q % 2 != 0)) return q + 1;
  if (r < -5000 || (r == -5000 && q % 2 != 0)) return q - 1;
  return q;
}

std::string CurrencyToStr(int64_t scaled) {
  // Negating in unsigned arithmetic also gives the right magnitude for INT64_MIN, which has no
  // positive int64 counterpart.
  uint64_t magnitude = scaled < 0 ? 0 - static_cast<uint64_t>(scaled) : scaled;
  std::string text = (scaled < 0 ? "-" : "") + std::to_string(magnitude / 10000);
  std::string fraction = std::to_string(magnitude % 10000);
  // Leading zeros give the fraction its place value: 10005 leaves a remainder of 5, padded to
  // "0005", and the result is "1.0005". For a whole amount the search finds no other digit, npos +
  // 1 wraps to 0 and the entire fraction is erased.
  fraction.insert(0, 4 - fraction.size(), '0');
  fraction.erase(fraction.find_last_not_of('0') + 1);
  return fraction.empty() ? text : text + "." + fraction;
}

// The whole milliseconds of a date-time, kept a double: a date-time far beyond any calendar
// date has no integer count.
double ToMSecs(TDateTime v) {
  return std::nearbyint(v * MSecsPerDay);
}

}  // namespace

// Rounds to the fourth decimal: 1.23456 scales to about 12345.6 and is stored as 12346. NaN,
// infinities and amounts whose scaled value leaves int64 raise EVariantError.
Currency Currency::FromDouble(double value) {
  int64_t scaled = 0;
  if (!std::isfinite(value) || !RoundToInt64(value * 10000.0, scaled))
    throw EVariantError("Arithmetic overflow converting " + FloatToStr(value) + " to Currency");
  return Currency{scaled};
}

// Every integer width is widened into i_, so the conversions read a single field and type_ alone
// remembers the original width. An unsigned 4294967295 therefore stays positive.
Variant::Variant(int8_t v) : type_(varShortInt), i_(v) {}
Variant::Variant(uint8_t v) : type_(varByte), i_(v) {}
Variant::Variant(int16_t v) : type_(varSmallint), i_(v) {}
Variant::Variant(uint16_t v) : type_(varWord), i_(v) {}
Variant::Variant(int32_t v) : type_(varInteger), i_(v) {}
Variant::Variant(uint32_t v) : type_(varLongWord), i_(v) {}
Variant::Variant(int64_t v) : type_(varInt64), i_(v) {}
Variant::Variant(long long v) : type_(varInt64), i_(static_cast<int64_t>(v)) {}
Variant::Variant(float v) : type_(varSingle) {
  f_ = v;
}
Variant::Variant(double v) : type_(varDouble) {
  d_ = v;
}
Variant::Variant(bool v) : type_(varBoolean) {
  b_ = v;
}
Variant::Variant(Currency v) : type_(varCurrency), i_(v.Scaled) {}
Variant::Variant(const TBcd& v) : type_(varFMTBcd), bcd_(v) {}
Variant::Variant(std::string v) : type_(varString), str_(std::move(v)) {}
Variant::Variant(std::string_view v) : type_(varString), str_(v) {}
Variant::Variant(const char* v) : type_(varString), str_(v) {}

Variant Variant::NullValue() {
  Variant v;
  v.type_ = varNull;
  return v;
}

Variant Variant::FromDateTime(TDateTime value) {
  Variant v(value);
  v.type_ = varDate;
  return v;
}

Variant Variant::FromOleStr(std::string value) {
  Variant v(std::move(value));
  v.type_ = varOleStr;
  return v;
}

void Variant::CastError(TVarType to) const {
  throw EVariantError("Could not convert variant of type (" + VarTypeAsText(type_) +
                      ") into type (" + VarTypeAsText(to) + ")");
}

int64_t Variant::AsInt64() const {
  if (IsIntegerType(type_)) return i_;
  int64_t out = 0;
  switch (type_) {
    case varEmpty:
      return 0;
    case varBoolean:
      return b_ ? -1 : 0;
    case varCurrency:
      return RoundCurrency(i_);
    case varSingle:
    case varDouble:
    case varDate:
      if (!RoundToInt64(type_ == varSingle ? f_ : d_, out)) Overflow(type_, varInt64);
      return out;
    case varFMTBcd:
      try {
        return BcdToInt64(bcd_);
      } catch (const EConvertError&) {
        Overflow(type_, varInt64);
      }
    case varString:
    case varOleStr: {
      double d = 0;
      try {
        // Integer parsing comes first because a double keeps only 53 bits: "9007199254740993"
        // would come out one lower. Text that fails here is tried as a decimal number, so "2.5"
        // gives 2 and "1E30" ends in the overflow error below, not in a cast error.
        return StrToInt64(str_);
      } catch (const EConvertError&) {
        if (!TryStrToFloat(str_, d)) CastError(varInt64);
      }
      if (!RoundToInt64(d, out)) Overflow(type_, varInt64);
      return out;
    }
    default:
      CastError(varInt64);
  }
}

int32_t Variant::AsInteger() const {
  int64_t v = AsInt64();
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
    Overflow(type_, varInteger);
  return static_cast<int32_t>(v);
}

double Variant::AsDouble() const {
  if (IsIntegerType(type_)) return static_cast<double>(i_);
  double d = 0;
  switch (type_) {
    case varEmpty:
      return 0;
    case varBoolean:
      return b_ ? -1 : 0;
    case varCurrency:
      return static_cast<double>(i_) / 10000.0;
    case varSingle:
      return f_;
    case varDouble:
    case varDate:
      return d_;
    case varFMTBcd:
      return BcdToDouble(bcd_);
    case varString:
    case varOleStr:
      if (!TryStrToFloat(str_, d)) CastError(varDouble);
      return d;
    default:
      CastError(varDouble);
  }
}

Currency Variant::AsCurrency() const {
  if (type_ == varCurrency) return Currency{i_};
  if (IsIntegerType(type_)) {
    // Checked before multiplying, as signed overflow is undefined. The largest whole amount
    // accepted is 922337203685477.
    if (i_ > std::numeric_limits<int64_t>::max() / 10000 ||
        i_ < std::numeric_limits<int64_t>::min() / 10000)
      Overflow(type_, varCurrency);
    return Currency{i_ * 10000};
  }
  // Called outside the try, so a cast error keeps its own text; only the range error of FromDouble
  // is reworded to name the source type.
  double d = AsDouble();
  try {
    return Currency::FromDouble(d);
  } catch (const EVariantError&) {
    Overflow(type_, varCurrency);
  }
}

bool Variant::AsBool() const {
  if (IsIntegerType(type_)) return i_ != 0;
  double d = 0;
  switch (type_) {
    case varEmpty:
      return false;
    case varBoolean:
      return b_;
    case varCurrency:
      return i_ != 0;
    case varSingle:
      return f_ != 0;
    case varDouble:
    case varDate:
      return d_ != 0;
    case varFMTBcd:
      return !IsBcdZero(bcd_);
    case varString:
    case varOleStr:
      // The words come first because they are no numbers. Otherwise any nonzero number is true:
      // "0.0" gives false and "-3" true.
      if (SameText(Trim(str_), "True")) return true;
      if (SameText(Trim(str_), "False")) return false;
      if (!TryStrToFloat(str_, d)) CastError(varBoolean);
      return d != 0;
    default:
      CastError(varBoolean);
  }
}

std::string Variant::AsString() const {
  if (IsIntegerType(type_)) return IntToStr(i_);
  switch (type_) {
    case varEmpty:
      return "";
    case varBoolean:
      return b_ ? "True" : "False";
    case varCurrency:
      return CurrencyToStr(i_);
    case varSingle:
      return FloatToStr(f_, 7);
    case varDouble:
      return FloatToStr(d_);
    case varDate:
      try {
        return DateTimeToStr(d_);
      } catch (const EConvertError&) {
        CastError(varString);
      }
    case varFMTBcd:
      return BcdToStr(bcd_);
    case varString:
    case varOleStr:
      return str_;
    default:
      CastError(varString);
  }
}

TDateTime Variant::AsDateTime() const {
  TDateTime v = 0;
  switch (type_) {
    case varDate:
      return d_;
    case varString:
    case varOleStr:
      if (!TryStrToDateTime(str_, v)) CastError(varDate);
      return v;
    case varEmpty:
      return 0;
    default:
      // Booleans are refused here although AsDouble would turn them into 0 or -1. Numbers pass
      // through as day counts, so 1.5 is day 1 at noon.
      if (type_ == varNull || type_ == varBoolean || IsArray()) CastError(varDate);
      return AsDouble();
  }
}

TBcd Variant::AsBcd() const {
  if (IsIntegerType(type_)) return IntegerToBcd(i_);
  TBcd bcd{};
  switch (type_) {
    case varFMTBcd:
      return bcd_;
    case varEmpty:
      return IntegerToBcd(0);
    case varBoolean:
      return IntegerToBcd(b_ ? -1 : 0);
    case varCurrency:
      // Going through the text keeps all four decimals exact, which a detour over double would not
      // for large amounts.
      return StrToBcd(CurrencyToStr(i_));
    case varSingle:
    case varDouble:
    case varDate:
      try {
        // A single goes through its own 7 digits, so 0.1f becomes 0.1.
        return type_ == varSingle ? StrToBcd(FloatToStr(f_, 7)) : DoubleToBcd(d_);
      } catch (const EConvertError&) {
        Overflow(type_, varFMTBcd);
      }
    case varString:
    case varOleStr:
      if (!TryStrToBcd(str_, bcd)) CastError(varFMTBcd);
      return bcd;
    default:
      CastError(varFMTBcd);
  }
}

int32_t Variant::ElementIndex(int32_t index) const {
  if (!IsArray()) throw EVariantError("Variant is not an array");
  // Subtracted in 64 bits, since an index and a low bound at opposite ends of int32 would
  // overflow. With low bound 5 and three elements, index 7 gives offset 2 and index 8 gives 3,
  // which is refused.
  int64_t offset = static_cast<int64_t>(index) - low_bound_;
  if (offset < 0 || offset >= static_cast<int64_t>(elements_.size()))
    throw EVariantError("Variant or safe array index out of bounds");
  return static_cast<int32_t>(offset);
}

int32_t Variant::LowBound() const {
  if (!IsArray()) throw EVariantError("Variant is not an array");
  return low_bound_;
}

int32_t Variant::HighBound() const {
  if (!IsArray()) throw EVariantError("Variant is not an array");
  // An array without elements has a high bound one below its low bound, so a loop from low to high
  // runs zero times.
  return low_bound_ + static_cast<int32_t>(elements_.size()) - 1;
}

Variant& Variant::operator[](int32_t index) {
  return elements_[ElementIndex(index)];
}
const Variant& Variant::operator[](int32_t index) const {
  return elements_[ElementIndex(index)];
}

bool operator==(const Variant& a, const Variant& b) {
  if (a.IsArray() || b.IsArray()) {
    // An array against a plain value raises instead of comparing unequal. Array elements are
    // compared with this same operator, so a pair that cannot be converted raises as well.
    if (!a.IsArray()) a.CastError(b.type_);
    if (!b.IsArray()) b.CastError(a.type_);
    return a.low_bound_ == b.low_bound_ && a.elements_ == b.elements_;
  }
  // Null is settled before Empty, so Null against Empty is false, and the code below can rely on
  // both sides holding a value.
  if (a.IsNull() || b.IsNull()) return a.IsNull() && b.IsNull();
  if (a.IsEmpty() || b.IsEmpty()) return a.IsEmpty() && b.IsEmpty();
  bool a_str = IsStringType(a.type_);
  bool b_str = IsStringType(b.type_);
  if (a_str && b_str) return a.str_ == b.str_;
  if (a_str || b_str) {
    const Variant& text = a_str ? a : b;
    const Variant& other = a_str ? b : a;
    if (other.type_ == varBoolean) return text.AsBool() == other.b_;
    // Both sides are rounded to whole milliseconds, because a date parsed from text and a computed
    // one can differ in the last bits of the double.
    if (other.type_ == varDate) return ToMSecs(text.AsDateTime()) == ToMSecs(other.d_);
    if (other.type_ == varFMTBcd) return BcdCompare(text.AsBcd(), other.bcd_) == 0;
    if (IsIntegerType(other.type_)) {
      try {
        return StrToInt64(text.str_) == other.i_;
      } catch (const EConvertError&) {
        return text.AsDouble() == static_cast<double>(other.i_);
      }
    }
    if (other.type_ == varCurrency) return text.AsCurrency().Scaled == other.i_;
    return text.AsDouble() == other.AsDouble();
  }
  // Truth values decide, so true equals 5 as well as -1.
  if (a.type_ == varBoolean || b.type_ == varBoolean) return a.AsBool() == b.AsBool();
  if (IsIntegerType(a.type_) && IsIntegerType(b.type_)) return a.i_ == b.i_;
  if (a.type_ == varFMTBcd || b.type_ == varFMTBcd) {
    const Variant& other = a.type_ == varFMTBcd ? b : a;
    const TBcd& bcd = a.type_ == varFMTBcd ? a.bcd_ : b.bcd_;
    // The other side is brought to exact decimal, not the decimal to double, so digits beyond a
    // double's precision still count.
    return BcdCompare(bcd, other.AsBcd()) == 0;
  }
  if (a.type_ == varCurrency && b.type_ == varCurrency) return a.i_ == b.i_;
  return a.AsDouble() == b.AsDouble();
}

bool VarIsStr(const Variant& v) {
  return IsStringType(v.Type());
}

bool VarIsNumeric(const Variant& v) {
  TVarType t = v.Type();
  return IsIntegerType(t) || t == varSingle || t == varDouble || t == varCurrency || t == varFMTBcd;
}

bool VarIsOrdinal(const Variant& v) {
  return IsIntegerType(v.Type()) || v.Type() == varBoolean;
}

std::string VarToStr(const Variant& v) {
  return v.IsNull() ? std::string() : v.AsString();
}

std::string VarTypeAsText(TVarType type) {
  // The mask strips the array flag, so the recursion ends after one step: 0x200C becomes "Array
  // Variant".
  if (type & varArray) return "Array " + VarTypeAsText(type & varTypeMask);
  switch (type) {
    case varEmpty:
      return "Empty";
    case varNull:
      return "Null";
    case varSmallint:
      return "Smallint";
    case varInteger:
      return "Integer";
    case varSingle:
      return "Single";
    case varDouble:
      return "Double";
    case varCurrency:
      return "Currency";
    case varDate:
      return "Date";
    case varOleStr:
      return "OleStr";
    case varDispatch:
      return "Dispatch";
    case varError:
      return "Error";
    case varBoolean:
      return "Boolean";
    case varVariant:
      return "Variant";
    case varUnknown:
      return "Unknown";
    case varDecimal:
      return "Decimal";
    case varShortInt:
      return "ShortInt";
    case varByte:
      return "Byte";
    case varWord:
      return "Word";
    case varLongWord:
      return "LongWord";
    case varInt64:
      return "Int64";
    case varString:
      return "String";
    case varFMTBcd:
      return "FMTBcd";
    default:
      return "$" + IntToHex(static_cast<int32_t>(type), 4);
  }
}

Variant VarArrayCreate(int32_t low, int32_t high, TVarType element_type) {
  // Counted in 64 bits, as the full int32 range has 2^32 elements. Bounds 0 and -1 give a count of
  // 0, a valid empty array; the second test refuses a code that already carries the array flag.
  // The element type is recorded but not enforced on later assignments.
  int64_t count = static_cast<int64_t>(high) - low + 1;
  if (count < 0 || (element_type & ~varTypeMask) != 0)
    throw EVariantError("Error creating variant or safe array");
  Variant v;
  v.type_ = static_cast<TVarType>(varArray | element_type);
  v.low_bound_ = low;
  v.elements_.resize(static_cast<size_t>(count));
  return v;
}

Variant VarArrayOf(const std::vector<Variant>& values) {
  Variant v;
  v.type_ = varArray | varVariant;
  v.elements_ = values;
  return v;
}

Variant VarArrayOf(std::initializer_list<Variant> values) {
  return VarArrayOf(std::vector<Variant>(values));
}

int32_t VarArrayDimCount(const Variant& v) {
  return v.IsArray() ? 1 : 0;
}

int32_t VarArrayLowBound(const Variant& v, int dim) {
  if (dim != 1) throw EVariantError("Variant array bounds: dimension " + std::to_string(dim));
  return v.LowBound();
}

int32_t VarArrayHighBound(const Variant& v, int dim) {
  if (dim != 1) throw EVariantError("Variant array bounds: dimension " + std::to_string(dim));
  return v.HighBound();
}

}  // namespace qx
