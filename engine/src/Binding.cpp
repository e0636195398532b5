// Binding descriptor variables to a statement's parameters: each host type's data area read as
// the value SQLite takes (integers, numbers, packed decimals and date-time records as their text,
// text and bytes where they lie or copied). A packed decimal that SQLite would not keep exactly
// as a number is refused.
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "engine/src/Errors.h"
#include "engine/src/Values.h"

namespace qx::engine {

namespace {

template <typename T>
T Read(const void* p) {
  T t;
  std::memcpy(&t, p, sizeof t);
  return t;
}

[[gnu::cold, gnu::noinline]] void BindFailed(int rc) {
  if (rc == SQLITE_NOMEM) Raise(Err::OutOfMemory);
  if (rc == SQLITE_TOOBIG) Raise(Err::ValueOutOfRange, "of the value's length");
}

// A number of a double or single variable: NaN is none, and SQLite would bind it as NULL.
double Number(double d) {
  if (std::isnan(d)) [[unlikely]]
    Raise(Err::ConversionError, "NaN to a number");
  return d;
}

// A packed decimal that SQLite would change on its way into a number (a column of numeric type, or
// a comparison with one) is refused rather than bound as another number: as the column's check
// refuses such a real number, which it can no longer tell from one written so once SQLite has made
// a whole number of it.
[[noreturn, gnu::cold]] void DecimalNotKept(const std::string& text, int index, int precision,
                                            int scale) {
  Raise(Err::ValueOutOfRange, "'" + text + "' of variable " + std::to_string(index) + " (NUMERIC(" +
                                  std::to_string(precision) + "," + std::to_string(scale) +
                                  ")): " + DigitsNotKept());
}

void Check(int rc) {
  if (rc != SQLITE_OK) [[unlikely]]
    BindFailed(rc);
}

}  // namespace

void BindVariable(sqlite3_stmt* stmt, int index, const SQLVAR& var, BindAs as) {
  const sqlite3_destructor_type kept = as == BindAs::Copy ? SQLITE_TRANSIENT : SQLITE_STATIC;
  if (var.sqlind && *var.sqlind < 0) {
    Check(sqlite3_bind_null(stmt, index));
    return;
  }
  const char* area = static_cast<const char*>(var.sqldata);
  if (area == nullptr) {
    if ((var.sqltype & 1) && var.sqlind == nullptr) {
      Check(sqlite3_bind_null(stmt, index));
      return;
    }
    Raise(Err::InvalidDescriptor, "variable " + std::to_string(index) + " has no data area");
  }
  size_t len = static_cast<size_t>(std::max<int16_t>(var.sqllen, 0));
  switch (var.sqltype & ~1) {
    case SQLT_INT:
      Check(sqlite3_bind_int64(stmt, index, Read<int32_t>(area)));
      break;
    case SQLT_SMALLINT:
      Check(sqlite3_bind_int64(stmt, index, Read<int16_t>(area)));
      break;
    case SQLT_TINYINT:
      Check(sqlite3_bind_int64(stmt, index, Read<int8_t>(area)));
      break;
    case SQLT_BIGINT:
    case SQLT_UNSBIGINT:
      Check(sqlite3_bind_int64(stmt, index, Read<int64_t>(area)));
      break;
    case SQLT_UNSINT:
      Check(sqlite3_bind_int64(stmt, index, Read<uint32_t>(area)));
      break;
    case SQLT_UNSSMALLINT:
      Check(sqlite3_bind_int64(stmt, index, Read<uint16_t>(area)));
      break;
    case SQLT_BIT:
      Check(sqlite3_bind_int64(stmt, index, Read<uint8_t>(area) ? 1 : 0));
      break;
    case SQLT_DOUBLE:
      Check(sqlite3_bind_double(stmt, index, Number(Read<double>(area))));
      break;
    case SQLT_FLOAT:
      Check(sqlite3_bind_double(stmt, index, Number(Read<float>(area))));
      break;
    case SQLT_DECIMAL: {
      int precision = std::max(var.sqllen & 0xFF, 1);
      int scale = (var.sqllen >> 8) & 0xFF;
      std::string text = PackedToText(reinterpret_cast<const uint8_t*>(area), precision, scale);
      if (!KeptAsNumber(text)) DecimalNotKept(text, index, precision, scale);
      Check(sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()),
                              SQLITE_TRANSIENT));
      break;
    }
    case SQLT_DATETIME: {
      auto rec = Read<SQLDATETIME>(area);
      DateTime dt;
      dt.year = rec.year;
      dt.month = rec.month + 1;
      dt.day = rec.day;
      dt.hour = rec.hour;
      dt.minute = rec.minute;
      dt.second = rec.second;
      if (!ValidDate(dt.year, dt.month, dt.day) || dt.hour > 23 || dt.minute > 59 || dt.second > 59)
        Raise(Err::ConversionError, "date-time record to TIMESTAMP");
      std::string text = CanonicalDateTimeText(dt);
      Check(sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()),
                              SQLITE_TRANSIENT));
      break;
    }
    case SQLT_VARCHAR:
    case SQLT_LONGVARCHAR: {
      uint16_t n = Read<uint16_t>(area);
      Check(sqlite3_bind_text(stmt, index, area + 2, n, kept));
      break;
    }
    case SQLT_BINARY:
    case SQLT_LONGBINARY: {
      uint16_t n = Read<uint16_t>(area);
      Check(sqlite3_bind_blob(stmt, index, area + 2, n, kept));
      break;
    }
    case SQLT_FIXCHAR:
      Check(sqlite3_bind_text(stmt, index, area, static_cast<int>(len), kept));
      break;
    case SQLT_STRING:
    case SQLT_DATE:
    case SQLT_TIME:
    case SQLT_TIMESTAMP: {
      // Text ended within its area goes to SQLite as ended text (-1), which SQLite then hands to
      // the functions that read it (the checks of written values) without a copy.
      const void* end = len ? std::memchr(area, 0, len) : area;
      int n = end ? -1 : static_cast<int>(len);
      Check(sqlite3_bind_text(stmt, index, len ? area : "", n, kept));
      break;
    }
    default:
      Raise(Err::InvalidDescriptor, "unknown type " + std::to_string(var.sqltype));
  }
}

}  // namespace qx::engine
