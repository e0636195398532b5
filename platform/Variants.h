// Variant: a value with a run-time type code. The codes are those of the platform's variants, so
// that a code can be shown or stored as a number ("VarType=00000014").
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/DateTime.h"
#include "platform/FmtBcd.h"

namespace qx {

using TVarType = uint16_t;

constexpr TVarType varEmpty = 0x0000;
constexpr TVarType varNull = 0x0001;
constexpr TVarType varSmallint = 0x0002;  // int16
constexpr TVarType varInteger = 0x0003;   // int32
constexpr TVarType varSingle = 0x0004;
constexpr TVarType varDouble = 0x0005;
constexpr TVarType varCurrency = 0x0006;  // fixed point, 4 decimals
constexpr TVarType varDate = 0x0007;      // TDateTime
constexpr TVarType varOleStr = 0x0008;    // wide string; held here as 8-bit program text
constexpr TVarType varDispatch = 0x0009;
constexpr TVarType varError = 0x000A;
constexpr TVarType varBoolean = 0x000B;
constexpr TVarType varVariant = 0x000C;  // element type of an array of variants
constexpr TVarType varUnknown = 0x000D;
constexpr TVarType varDecimal = 0x000E;
constexpr TVarType varShortInt = 0x0010;  // int8
constexpr TVarType varByte = 0x0011;      // uint8
constexpr TVarType varWord = 0x0012;      // uint16
constexpr TVarType varLongWord = 0x0013;  // uint32
constexpr TVarType varInt64 = 0x0014;
constexpr TVarType varString = 0x0100;  // 8-bit program text
// The exact-decimal variant carrying a TBcd: the first code of the custom variant types.
constexpr TVarType varFMTBcd = 0x010F;
constexpr TVarType varTypeMask = 0x0FFF;
constexpr TVarType varArray = 0x2000;

// The currency type: the value × 10000 as a 64-bit integer.
struct Currency {
  int64_t Scaled = 0;
  static Currency FromDouble(double value);
  double ToDouble() const { return static_cast<double>(Scaled) / 10000.0; }
};

class Variant {
 public:
  Variant() = default;  // empty (Unassigned)
  Variant(int8_t v);
  Variant(uint8_t v);
  Variant(int16_t v);
  Variant(uint16_t v);
  Variant(int32_t v);
  Variant(uint32_t v);
  Variant(int64_t v);
  Variant(long long v);
  Variant(float v);
  Variant(double v);
  Variant(bool v);
  Variant(Currency v);
  Variant(const TBcd& v);
  Variant(std::string v);
  Variant(std::string_view v);
  Variant(const char* v);
  template <typename T>
  Variant(T*) = delete;  // no pointer turns into a Boolean
  Variant(std::nullptr_t) = delete;

  static Variant NullValue();
  static Variant FromDateTime(TDateTime v);
  static Variant FromOleStr(std::string v);

  TVarType Type() const { return type_; }
  bool IsNull() const { return type_ == varNull; }
  bool IsEmpty() const { return type_ == varEmpty; }
  bool IsArray() const { return (type_ & varArray) != 0; }

  // Conversions. Empty converts to 0, false, "" and day 0; Null and any impossible conversion
  // (text that is no number, an array, a value outside the target type) raise EVariantError.
  // Floating point goes to integers to the nearest value, ties to even. Boolean true is -1 as a
  // number and "True" as text; text converts to Boolean from "True"/"False" (any case) or a number.
  int32_t AsInteger() const;
  int64_t AsInt64() const;
  double AsDouble() const;
  Currency AsCurrency() const;
  bool AsBool() const;
  std::string AsString() const;
  TDateTime AsDateTime() const;
  TBcd AsBcd() const;

  // Arrays (one dimension): elements by index from the low bound to the high bound.
  int32_t LowBound() const;
  int32_t HighBound() const;
  Variant& operator[](int32_t index);
  const Variant& operator[](int32_t index) const;

  // Variant equality: Null equals only Null and Empty only Empty; texts compare byte for byte;
  // numbers of any kind (integers, floating point, currency, date, exact decimal) compare by
  // value; a Boolean and a number compare as truth values; text against a number, date or
  // Boolean is first converted to the other kind, and text that does not convert raises
  // EVariantError. Arrays are equal when bounds and elements are.
  friend bool operator==(const Variant& a, const Variant& b);
  friend bool operator!=(const Variant& a, const Variant& b) { return !(a == b); }

 private:
  [[noreturn]] void CastError(TVarType to) const;
  int32_t ElementIndex(int32_t index) const;

  TVarType type_ = varEmpty;
  union {
    int64_t i_ = 0;
    uint64_t u_;
    double d_;
    float f_;
    bool b_;
  };
  std::string str_;
  TBcd bcd_{};
  std::vector<Variant> elements_;  // arrays: the elements from the low bound on
  int32_t low_bound_ = 0;

  friend Variant VarArrayCreate(int32_t low, int32_t high, TVarType element_type);
  friend Variant VarArrayOf(std::initializer_list<Variant> values);
  friend Variant VarArrayOf(const std::vector<Variant>& values);
};

inline Variant Null() {
  return Variant::NullValue();
}
inline Variant Unassigned() {
  return Variant();
}

inline TVarType VarType(const Variant& v) {
  return v.Type();
}
inline bool VarIsNull(const Variant& v) {
  return v.IsNull();
}
inline bool VarIsEmpty(const Variant& v) {
  return v.IsEmpty();
}
inline bool VarIsArray(const Variant& v) {
  return v.IsArray();
}
// Null or Empty.
inline bool VarIsClear(const Variant& v) {
  return v.IsNull() || v.IsEmpty();
}
bool VarIsStr(const Variant& v);      // varString or varOleStr
bool VarIsNumeric(const Variant& v);  // integer, floating point, currency or exact decimal
bool VarIsOrdinal(const Variant& v);  // integer or Boolean

// Null gives an empty text; otherwise AsString.
std::string VarToStr(const Variant& v);
// The type's name, as used in conversion errors ("Integer", "String", "Null", "FMTBcd", ...).
std::string VarTypeAsText(TVarType type);

// A one-dimensional array of `high - low + 1` elements of element_type (varVariant for mixed
// values), each starting as Empty; elements hold whatever is assigned to them. high < low - 1
// raises EVariantError.
Variant VarArrayCreate(int32_t low, int32_t high, TVarType element_type);
// An array of variants with bounds 0 to size - 1.
Variant VarArrayOf(std::initializer_list<Variant> values);
Variant VarArrayOf(const std::vector<Variant>& values);
// 1 for an array, 0 for any other value. The bounds exist for dimension 1 only; another dimension,
// or a value that is no array, raises EVariantError.
int32_t VarArrayDimCount(const Variant& v);
int32_t VarArrayLowBound(const Variant& v, int dim);
int32_t VarArrayHighBound(const Variant& v, int dim);

}  // namespace qx
