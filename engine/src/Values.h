// Engine types and values: the type a declared column type describes as, and the conversions
// between stored SQLite values and every data-area format of a descriptor variable.
#pragma once

#include <sqlite3.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "engine/include/sqlca.h"

namespace qx::engine {

// A described type: the engine type code (bit 0 clear) and the data-area length.
struct SqlType {
  int16_t type = SQLT_LONGVARCHAR;
  int16_t len = 32767;
};

constexpr int16_t kLongLength = 32767;

// The type a declared column type ("VARCHAR(40)", "NUMERIC(12,2)", "LONG BINARY" ...) describes
// as; nullopt-like: `known` is false for a text that names no type of the engine.
struct DeclaredType {
  SqlType sql;
  bool known = false;
};
DeclaredType ParseDeclaredType(std::string_view declared);

// Whether a type code (bit 0 clear) is one of the integer types.
bool IsIntegerType(int16_t type);

// The integers the data area of an integer type (bit 0 clear) takes (a TINYINT's byte up to 255);
// none for the other types.
struct IntegerRange {
  int64_t lo = 1, hi = 0;
  bool Holds(int64_t v) const { return v >= lo && v <= hi; }
};
IntegerRange AreaRange(int16_t type);

// A stored value, not owning its bytes.
struct Value {
  enum Kind : uint8_t { Null, Int, Real, Text, Blob };
  Kind kind = Null;
  int64_t i = 0;
  double d = 0;
  const char* p = nullptr;
  int n = 0;
};

// A value SQLite hands over (a column of a row, an argument of a function); its accessors do
// no locking, which keeps row transfer close to SQLite's own speed.
inline Value ValueOf(sqlite3_value* sv) {
  Value v;
  switch (sqlite3_value_type(sv)) {
    case SQLITE_INTEGER:
      v.kind = Value::Int;
      v.i = sqlite3_value_int64(sv);
      break;
    case SQLITE_FLOAT:
      v.kind = Value::Real;
      v.d = sqlite3_value_double(sv);
      break;
    case SQLITE_TEXT:
      v.kind = Value::Text;
      v.p = reinterpret_cast<const char*>(sqlite3_value_text(sv));
      v.n = sqlite3_value_bytes(sv);
      break;
    case SQLITE_BLOB:
      v.kind = Value::Blob;
      v.p = static_cast<const char*>(sqlite3_value_blob(sv));
      v.n = sqlite3_value_bytes(sv);
      break;
    default:
      break;
  }
  return v;
}

// One column of the current row. sqlite3_column_value is the one call into the statement.
inline Value ColumnValue(sqlite3_stmt* stmt, int col) {
  return ValueOf(sqlite3_column_value(stmt, col));
}

// Reads a column of the current row into where it is kept. Built there in place, the value
// takes no detour through a temporary whose copy (wider loads of its narrower stores) would
// stall the processor on every value.
inline void ReadColumn(sqlite3_stmt* stmt, int col, Value* into) {
  ::new (static_cast<void*>(into)) Value(ColumnValue(stmt, col));
}

// A value for a message: quoted, long ones shortened.
std::string QuotedValue(const Value& v);

// Writes a value into a variable's data area and indicator, by the variable's sqltype and
// sqllen. A value longer than the area is cut and the indicator holds its full length. Raises
// EngineError for a value that does not convert or does not fit a numeric type. A variable
// without a data area is left alone (its column is read another way).
void StoreNull(SQLVAR& var);
void StoreConverted(const Value& v, SQLVAR& var);  // every pair of value and area
void StoreDecimal(const Value& v, SQLVAR& var);    // into a packed decimal
void StoreDateTime(const Value& v, SQLVAR& var);   // into the date-time record
// A number as StoreDecimal rounds it into a packed decimal: scaled by 10^scale (`factor` for a
// real number, `power` for an integer) and rounded half away from zero, as a magnitude and sign;
// false when that is beyond 9.2e18 (or the number is none).
inline bool ScaledReal(double d, double factor, uint64_t& magnitude, bool& negative) {
  if (!std::isfinite(d)) return false;
  // Rounded without a call into the maths library per value.
  const double scaled = d * factor;
  const double rounded = (scaled < 0 ? -scaled : scaled) + 0.5;
  if (!(rounded < 9.2e18)) return false;
  magnitude = static_cast<uint64_t>(rounded);
  negative = scaled < 0;
  return true;
}
inline bool ScaledInt(int64_t i, uint64_t power, uint64_t& magnitude, bool& negative) {
  const uint64_t m = i < 0 ? 0 - static_cast<uint64_t>(i) : static_cast<uint64_t>(i);
  if (m > UINT64_MAX / power) return false;
  magnitude = m * power;
  negative = i < 0;
  return true;
}
// What StoreDecimal does with the numbers of a packed decimal's area length, made once: a number
// fits when its rounded magnitude stays below `limit` (10^precision). Told so for precisions up to
// 18 (`quick`); the others take another way.
struct DecimalFit {
  bool quick = false;
  double factor = 1;
  uint64_t power = 1, limit = 0;
};
DecimalFit DecimalFitOf(int16_t sqllen);
// Numbers of up to 15 significant digits are all kept exactly by a real number, SQLite's form of
// a decimal that is not an integer.
constexpr int kExactRealDigits = 15;
constexpr uint64_t kExactRealLimit = 1000000000000000ULL;  // 10^15
// Whether a real number, rounded to `scale` places, keeps at most 15 significant digits: a number
// written with more has been changed on its way into the real number (1234567890123456.78 is
// 1234567890123456.8 in it), and one with fewer is the number that was written.
bool RealKeptExactly(double d, int scale);
// Whether SQLite keeps a decimal (in PackedToText's form) exactly as the number it is, when it
// reads the text into a column of numeric type or compares it with one: a number of at most 15
// significant digits, a whole number of the int64 range (the text then loses the zeros of its
// fraction, which would make SQLite read it through a real number) and any other number that the
// real number nearest it reads back as. False for the others, which SQLite would change
// (123456789012345678.123456 into 123456789012345680).
bool KeptAsNumber(std::string& decimal);
// Why a number of those digits is refused, for a message.
std::string DigitsNotKept();
// What StoreDecimal and StoreDateTime do with the commonest values, told without storing them:
// a number that a packed decimal holds, rounded to its scale; a date-time in the form
// "YYYY-MM-DD HH:MM:SS". False where they would fail, or would take another way.
inline bool NumberFitsDecimal(const Value& v, const DecimalFit& fit) {
  uint64_t magnitude = 0;
  bool negative = false;
  if (!fit.quick) return false;
  // A real number is told at a glance while its scaled magnitude has at most 15 digits, all of
  // which it holds exactly (RealKeptExactly tells the others).
  if (v.kind == Value::Real)
    return ScaledReal(v.d, fit.factor, magnitude, negative) && magnitude < fit.limit &&
           magnitude < kExactRealLimit;
  return v.kind == Value::Int && ScaledInt(v.i, fit.power, magnitude, negative) &&
         magnitude < fit.limit;
}
bool IsCanonicalTimestamp(const Value& v);
// True when the value was cut to the area (its indicator then holds the full length). Always
// inlined: it runs for every value of every row fetched, and the loops that call it stay fast
// only with it in their body.
[[gnu::always_inline]] inline bool StoreValue(const Value& v, SQLVAR& var) {
  void* const data = var.sqldata;
  if (data == nullptr) return false;
  if (v.kind == Value::Null) {
    StoreNull(var);
    return false;
  }
  if (var.sqlind) *var.sqlind = 0;
  // The usual pairs of stored value and area go straight in.
  switch (var.sqltype & ~1) {
    case SQLT_INT:
      if (v.kind == Value::Int && v.i >= INT32_MIN && v.i <= INT32_MAX) {
        int32_t x = static_cast<int32_t>(v.i);
        std::memcpy(data, &x, 4);
        return false;
      }
      break;
    case SQLT_DOUBLE:
      if (v.kind == Value::Real) {
        std::memcpy(data, &v.d, 8);
        return false;
      }
      break;
    case SQLT_VARCHAR:
      if (v.kind == Value::Text && v.n + 3 <= var.sqllen) {
        uint16_t n = static_cast<uint16_t>(v.n);
        std::memcpy(data, &n, 2);
        std::memcpy(static_cast<char*>(data) + 2, v.p, n);
        return false;
      }
      break;
    case SQLT_DECIMAL:
      StoreDecimal(v, var);
      return false;
    case SQLT_DATETIME:
      StoreDateTime(v, var);
      return false;
    default:
      break;
  }
  StoreConverted(v, var);
  return var.sqlind != nullptr && *var.sqlind > 0;
}

// How a variable's text or bytes reach SQLite: read where they lie, for a statement that is done
// with them within the request that binds them (executed, or read to its end there, and bound
// again before it runs again), or copied, for one that reads on in later requests (a cursor's
// query), when the caller's areas may have changed.
enum class BindAs { InPlace, Copy };

// Binds a variable's value (NULL when its indicator is negative) to parameter `index` (from 1).
void BindVariable(sqlite3_stmt* stmt, int index, const SQLVAR& var, BindAs as);

// Bytes of data area a variable of this type and length needs (fill_sqlda).
size_t DataAreaSize(int16_t sqltype, int16_t sqllen);

// ---- Pieces shared with the tools and tests.
struct DateTime {
  int year = 1899, month = 12, day = 30, hour = 0, minute = 0, second = 0;
  int microsecond = 0;
};
// Whether year, month and day name a day of the calendar.
bool ValidDate(int y, int m, int d);
// Parses "YYYY-MM-DD", "HH:MM[:SS[.f]]" or "YYYY-MM-DD HH:MM[:SS[.f]]" (also with 'T').
bool ParseDateTime(std::string_view text, DateTime& out);
// The text a date-time record is bound as, the type it is written to or compared with unknown:
// the time alone on 30 December 1899, the date alone at midnight, else both. A column stores it
// in its type's form (DateTimeForm) and compares it by what it names (ColumnRules.cpp), so that
// day 0 is a date in a DATE and a TIMESTAMP like any other day.
std::string CanonicalDateTimeText(const DateTime& dt);

// The one stored form of a date-time in a column of a date-time type (bit 0 clear): "YYYY-MM-DD"
// for a DATE (its time of day dropped), "HH:MM:SS" for a TIME (its day dropped), "YYYY-MM-DD
// HH:MM:SS" for a TIMESTAMP; in whole seconds, as the date-time record holds them (a fraction of
// a second is dropped, as the components drop milliseconds).
std::string DateTimeForm(const DateTime& dt, int16_t type);
// A number rounded to a packed decimal's scale (sqllen as its area length), half away from zero:
// the real number that names the rounded decimal.
double RoundedToScale(double d, int16_t sqllen);

// Packed decimal <-> decimal text ("-123.45").
std::string PackedToText(const uint8_t* area, int precision, int scale);
void TextToPacked(std::string_view text, int precision, int scale, uint8_t* area);

}  // namespace qx::engine
