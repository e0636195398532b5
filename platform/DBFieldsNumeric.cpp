// The numeric field classes: integer fields of every width (smallint, word, integer,
// auto-increment, large integer) with their range checks, the float field and the BCD fields, each
// with its conversions to and from the other types. Kept apart from DBFields.cpp, which holds the
// field definitions, the field list, TField itself and the string, boolean, date-time and blob
// fields.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "platform/DBFields.h"

namespace qx {

// ---- Integer fields.

TIntegerField::TIntegerField(TComponent* owner)
    : TIntegerField(owner, ftInteger, std::numeric_limits<int32_t>::min(),
                    std::numeric_limits<int32_t>::max()) {}

// MinValue and MaxValue can narrow the type limits passed in here but not widen them, see
// LowestValue and HighestValue.
TIntegerField::TIntegerField(TComponent* owner, TFieldType type, int64_t minValue, int64_t maxValue)
    : TField(owner), typeMin_(minValue), typeMax_(maxValue) {
  SetDataType(type);
  TFieldChars chars;
  // The cast keeps the bitset index within 0 to 255 where char is signed. The set serves editing
  // controls; the setters below do not consult it.
  for (char c : std::string_view("+-0123456789")) chars.set(static_cast<uint8_t>(c));
  SetValidChars(chars);
}

TSmallintField::TSmallintField(TComponent* owner)
    : TIntegerField(owner, ftSmallint, std::numeric_limits<int16_t>::min(),
                    std::numeric_limits<int16_t>::max()) {}

TWordField::TWordField(TComponent* owner)
    : TIntegerField(owner, ftWord, 0, std::numeric_limits<uint16_t>::max()) {}

// Built as an int32 field and then given another type, so the range stays that of int32 and the
// switches in GetValue and SetAsLargeIntValue take their default branch with a 4-byte buffer.
TAutoIncField::TAutoIncField(TComponent* owner) : TIntegerField(owner) {
  SetDataType(ftAutoInc);
}

TLargeintField::TLargeintField(TComponent* owner)
    : TIntegerField(owner, ftLargeint, std::numeric_limits<int64_t>::min(),
                    std::numeric_limits<int64_t>::max()) {}

// Widens the native value to int64 so that the getters need not know the buffer's width. The local
// passed to GetData must match the width stored for the type, or the copy would overrun it. For
// NULL the result is false and value stays untouched.
bool TIntegerField::GetValue(int64_t& value) const {
  switch (DataType()) {
    case ftSmallint: {
      int16_t v = 0;
      if (!GetData(&v)) return false;
      value = v;
      return true;
    }
    case ftWord: {
      uint16_t v = 0;
      if (!GetData(&v)) return false;
      value = v;
      return true;
    }
    case ftLargeint: {
      int64_t v = 0;
      if (!GetData(&v)) return false;
      value = v;
      return true;
    }
    default: {
      int32_t v = 0;
      if (!GetData(&v)) return false;
      value = v;
      return true;
    }
  }
}

// Two zeros mean that no limit is set. Once either is nonzero both count, and a 0 becomes a real
// bound: MinValue 0 with MaxValue 100 gives 0 to 100.
int64_t TIntegerField::LowestValue() const {
  return minValue_ == 0 && maxValue_ == 0 ? typeMin_ : std::max(typeMin_, minValue_);
}

// The type's own limit still wins: a smallint field with MaxValue 100000 answers 32767.
int64_t TIntegerField::HighestValue() const {
  return minValue_ == 0 && maxValue_ == 0 ? typeMax_ : std::min(typeMax_, maxValue_);
}

void TIntegerField::RangeError(const std::string& text) const {
  DatabaseErrorFmt(dbmsg::FieldRangeError,
                   {text, DisplayName(), IntToStr(LowestValue()), IntToStr(HighestValue())});
}

// The other setters end here when they have a value to store, so this is where the field's range
// is enforced for them.
void TIntegerField::SetAsLargeIntValue(int64_t v) {
  // Has to precede the casts below: 70000 cast to int16_t would be stored as 4464 without an
  // error.
  if (v < LowestValue() || v > HighestValue()) RangeError(IntToStr(v));
  switch (DataType()) {
    case ftSmallint: {
      auto n = static_cast<int16_t>(v);
      SetData(&n);
      break;
    }
    case ftWord: {
      auto n = static_cast<uint16_t>(v);
      SetData(&n);
      break;
    }
    case ftLargeint:
      SetData(&v);
      break;
    default: {
      auto n = static_cast<int32_t>(v);
      SetData(&n);
      break;
    }
  }
}

// NULL reads as 0 here. GetAsString and GetAsVariant call GetValue themselves because they must
// tell the two apart.
int64_t TIntegerField::GetAsLargeInt() const {
  int64_t v = 0;
  return GetValue(v) ? v : 0;
}

int32_t TIntegerField::GetAsInteger() const {
  int64_t v = GetAsLargeInt();
  // Matters for large integer fields: 3000000000 raises instead of wrapping to a negative number.
  // The narrower types pass this test.
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
    AccessError("Integer");
  return static_cast<int32_t>(v);
}

std::string TIntegerField::GetAsString() const {
  int64_t v = 0;
  return GetValue(v) ? IntToStr(v) : std::string();
}

// Empty text stores NULL, not 0. Text that does not parse gets the field's own message in place of
// EConvertError, while a parsed number out of range is left to SetAsLargeIntValue.
void TIntegerField::SetAsStringValue(const std::string& v) {
  if (v.empty()) {
    Clear();
    return;
  }
  int64_t n = 0;
  try {
    n = StrToInt64(v);
  } catch (const EConvertError&) {
    InvalidValue(dbmsg::InvalidIntegerValue, v);
  }
  SetAsLargeIntValue(n);
}

double TIntegerField::GetAsFloat() const {
  return static_cast<double>(GetAsLargeInt());
}

void TIntegerField::SetAsFloatValue(double v) {
  int64_t n = 0;
  // The bounds go in with the double because C++ leaves the conversion of one beyond int64
  // undefined. The message quotes the number as it was given.
  if (!TryRoundToRange(v, LowestValue(), HighestValue(), n)) RangeError(FloatToStr(v));
  SetAsLargeIntValue(n);
}

TBcd TIntegerField::GetAsBCD() const {
  return IntegerToBcd(GetAsLargeInt());
}

void TIntegerField::SetAsBCDValue(const TBcd& v) {
  int64_t n = 0;
  // This catches what does not convert to int64; the field's narrower range is tested afterwards
  // in SetAsLargeIntValue.
  if (!TryBcdToInt64(v, n)) RangeError(BcdToStr(v));
  SetAsLargeIntValue(n);
}

Variant TIntegerField::GetAsVariant() const {
  int64_t v = 0;
  if (!GetValue(v)) return Null();
  // The cast loses nothing for the types of 32 bits or less that use this version; TLargeintField
  // overrides it to return the full int64.
  return Variant(static_cast<int32_t>(v));
}

Variant TLargeintField::GetAsVariant() const {
  int64_t v = 0;
  if (!GetValue(v)) return Null();
  return Variant(v);
}

void TIntegerField::SetAsVariant(const Variant& v) {
  if (VarIsClear(v)) {
    Clear();
    return;
  }
  // Text takes the string setter, so an empty string clears the field and bad text raises the
  // field's own error.
  if (VarIsStr(v)) {
    SetAsStringValue(v.AsString());
    return;
  }
  // A number that is no integer is checked as itself: beyond int64 it is out of the field's range.
  switch (v.Type()) {
    case varSingle:
    case varDouble:
    case varCurrency:
      SetAsFloatValue(v.AsDouble());
      return;
    // BCD values avoid the double route above, since a double carries only 15 to 17 significant
    // decimal digits and a long integer would change.
    case varFMTBcd:
      SetAsBCDValue(v.AsBcd());
      return;
    default:
      SetAsLargeIntValue(v.AsInt64());
  }
}

// ---- TFloatField: a double.

TFloatField::TFloatField(TComponent* owner) : TField(owner) {
  SetDataType(ftFloat);
  TFieldChars chars;
  for (char c : std::string_view("+-0123456789.Ee")) chars.set(static_cast<uint8_t>(c));
  SetValidChars(chars);
}

bool TFloatField::GetValue(double& value) const {
  return GetData(&value);
}

double TFloatField::GetAsFloat() const {
  double v = 0;
  return GetValue(v) ? v : 0;
}

void TFloatField::SetAsFloatValue(double v) {
  // NaN is no number a column can hold: the engine would store it as NULL.
  if (std::isnan(v)) InvalidValue(dbmsg::InvalidFloatValue, FloatToStr(v));
  SetData(&v);
}

// NULL counts as 0, since GetAsFloat supplies the number. One that does not fit int32, such as
// 3e9, raises instead of being cut.
int32_t TFloatField::GetAsInteger() const {
  int64_t n = 0;
  if (!TryRoundToRange(GetAsFloat(), std::numeric_limits<int32_t>::min(),
                       std::numeric_limits<int32_t>::max(), n))
    AccessError("Integer");
  return static_cast<int32_t>(n);
}

int64_t TFloatField::GetAsLargeInt() const {
  int64_t n = 0;
  if (!TryRoundToRange(GetAsFloat(), std::numeric_limits<int64_t>::min(),
                       std::numeric_limits<int64_t>::max(), n))
    AccessError("LargeInt");
  return n;
}

// An EConvertError from DoubleToBcd reaches the caller as it is, unlike in
// TBCDField::SetAsFloatValue, which translates it.
TBcd TFloatField::GetAsBCD() const {
  return DoubleToBcd(GetAsFloat());
}

std::string TFloatField::GetAsString() const {
  double v = 0;
  return GetValue(v) ? FloatToStr(v) : std::string();
}

// Blank text stores NULL. Parsing uses the trimmed copy, but the error quotes the text as entered.
void TFloatField::SetAsStringValue(const std::string& v) {
  std::string t = Trim(v);
  if (t.empty()) {
    Clear();
    return;
  }
  double d = 0;
  if (!TryStrToFloat(t, d)) InvalidValue(dbmsg::InvalidFloatValue, v);
  SetAsFloatValue(d);
}

Variant TFloatField::GetAsVariant() const {
  double v = 0;
  if (!GetValue(v)) return Null();
  return Variant(v);
}

void TFloatField::SetAsVariant(const Variant& v) {
  if (VarIsClear(v)) {
    Clear();
    return;
  }
  if (VarIsStr(v)) {
    SetAsStringValue(v.AsString());
    return;
  }
  SetAsFloatValue(v.AsDouble());
}

// ---- BCD fields: a TBcd.

TBCDField::TBCDField(TComponent* owner) : TBCDField(owner, ftBCD) {}

TBCDField::TBCDField(TComponent* owner, TFieldType type) : TField(owner) {
  SetDataType(type);
  TFieldChars chars;
  // No exponent letters here, unlike the float field's set.
  for (char c : std::string_view("+-0123456789.")) chars.set(static_cast<uint8_t>(c));
  SetValidChars(chars);
}

TFMTBCDField::TFMTBCDField(TComponent* owner) : TBCDField(owner, ftFMTBcd) {}

bool TBCDField::GetValue(TBcd& value) const {
  return GetData(&value);
}

TBcd TBCDField::GetAsBCD() const {
  TBcd v{};
  // NULL is answered with a zero built by IntegerToBcd, so callers do not depend on a
  // value-initialised TBcd being a proper number.
  if (!GetValue(v)) return IntegerToBcd(0);
  return v;
}

void TBCDField::SetAsBCDValue(const TBcd& v) {
  SetData(&v);
}

// Goes through int64 first, so that a value too large for int32 is noticed before the cast.
int32_t TBCDField::GetAsInteger() const {
  int64_t v = GetAsLargeInt();
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
    AccessError("Integer");
  return static_cast<int32_t>(v);
}

int64_t TBCDField::GetAsLargeInt() const {
  TBcd v{};
  return GetValue(v) ? BcdToInt64(v) : 0;
}

double TBCDField::GetAsFloat() const {
  TBcd v{};
  return GetValue(v) ? BcdToDouble(v) : 0;
}

void TBCDField::SetAsFloatValue(double v) {
  TBcd bcd{};
  try {
    bcd = DoubleToBcd(v);
  } catch (const EConvertError&) {
    // InvalidValue does not return, so SetAsBCDValue below is reached only with a converted
    // number.
    InvalidValue(dbmsg::InvalidBcdValue, FloatToStr(v));  // NaN, infinity, beyond 64 digits
  }
  SetAsBCDValue(bcd);
}

std::string TBCDField::GetAsString() const {
  TBcd v{};
  return GetValue(v) ? BcdToStr(v) : std::string();
}

void TBCDField::SetAsStringValue(const std::string& v) {
  std::string t = Trim(v);
  if (t.empty()) {
    Clear();
    return;
  }
  TBcd bcd{};
  if (!TryStrToBcd(t, bcd)) InvalidValue(dbmsg::InvalidBcdValue, v);
  SetAsBCDValue(bcd);
}

Variant TBCDField::GetAsVariant() const {
  TBcd v{};
  if (!GetValue(v)) return Null();
  // Hands out the decimal itself, not a double, so no digits are lost on the way to the caller.
  return VarFMTBcdCreate(v);
}

void TBCDField::SetAsVariant(const Variant& v) {
  if (VarIsClear(v)) {
    Clear();
    return;
  }
  if (VarIsStr(v)) {
    SetAsStringValue(v.AsString());
    return;
  }
  SetAsBCDValue(VarToBcd(v));
}

}  // namespace qx
