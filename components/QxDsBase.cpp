// Unit QxDsBase, implemented: long values and the conversion of values between the engine's
// descriptors and record buffers or Variants. Record-buffer columns and column descriptors are in
// QxDsBaseColumns.cpp, the statement object's own operations in QxDsBaseStatement.cpp.
#include "components/QxDsBase.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>

#include "components/QxConsts.h"
#include "components/QxDsBaseInternal.h"
#include "components/QxUtils.h"
#include "platform/DB.h"
#include "platform/DateTime.h"
#include "platform/SysUtils.h"

namespace qx {

void dsbase_detail::RaiseSqlType(int32_t t) {
  QxRaise(2, 0, Format(QxLoadStr(SQxUnsupportedType), {std::string("SQLType=") + IntToStr(t)}));
}

namespace {

using dsbase_detail::RaiseSqlType;
using dsbase_detail::Var;

// Precision and scale of a packed decimal variable: the low and high byte of sqllen. A TBcd holds
// at most 64 digits and a scale of at most 63, so a variable beyond that (or with a scale above
// its precision) is refused as an unsupported type rather than overrunning the record.
void DecimalShape(const SQLVAR& var, uint8_t& p, uint8_t& s) {
  const auto len = static_cast<uint16_t>(var.sqllen);
  p = static_cast<uint8_t>(len & 0xFF);
  s = static_cast<uint8_t>(len >> 8);
  if (p > MaxFMTBcdDigits || s > p || s > MaxFMTBcdScale) RaiseSqlType(SQLT_DECIMAL);
}

// The n bytes at p (2 <= n <= 8) as the low bytes of a little-endian word, the others zero. Two
// loads of fixed width that overlap where n is not a power of two: a copy of n bytes would be a
// call of the C library for a handful of bytes on every row.
uint64_t LoadLowBytes(const uint8_t* p, int n) {
  if (n >= 4) {
    const uint64_t low = LoadUnaligned<uint32_t>(p);
    const uint64_t high = LoadUnaligned<uint32_t>(p + n - 4);
    return low | high << (8 * (n - 4));
  }
  const uint64_t low = LoadUnaligned<uint16_t>(p);
  const uint64_t high = LoadUnaligned<uint16_t>(p + n - 2);
  return low | high << (8 * (n - 2));
}

// Copies n bytes (0 <= n) between areas that do not overlap. Values in record columns are mostly
// short, and a copy of variable length is a call of the C library that costs more than copying
// them: up to 32 bytes go as two copies of a fixed width that overlap where n is not a power of
// two, longer ones through the library.
void CopyShort(uint8_t* to, const uint8_t* from, size_t n) {
  const auto two = [&](auto width) {
    constexpr size_t w = decltype(width)::value;
    std::memcpy(to, from, w);
    std::memcpy(to + n - w, from + n - w, w);
  };
  if (n > 32)
    std::memcpy(to, from, n);
  else if (n >= 16)
    two(std::integral_constant<size_t, 16>());
  else if (n >= 8)
    two(std::integral_constant<size_t, 8>());
  else if (n >= 4)
    two(std::integral_constant<size_t, 4>());
  else if (n >= 2)
    two(std::integral_constant<size_t, 2>());
  else if (n == 1)
    to[0] = from[0];
}

// The precision, scale and sign of a packed decimal of n bytes at area into the TBcd at out.
void SetBcdShape(const uint8_t* area, int n, uint8_t p, uint8_t s, uint8_t* out) {
  if ((area[n - 1] & 0x0F) == 0x0D) s |= 0x80;
  out[offsetof(TBcd, Precision)] = p;
  out[offsetof(TBcd, SignSpecialPlaces)] = s;
}

// UnpackBcd of the packed decimals whose digits do not shift as one word: kept out of line, so
// that the common case saves no registers.
[[gnu::noinline]] void UnpackBcdBytewise(const uint8_t* area, uint8_t p, uint8_t s, uint8_t* out) {
  std::memset(out, 0, sizeof(TBcd));
  uint8_t* fraction = out + offsetof(TBcd, Fraction);
  const int n = p / 2 + 1;
  if (p % 2 == 1) {
    // The digits start in the high nibble; the sign nibble comes along after the last digit.
    CopyShort(fraction, area, static_cast<size_t>(n));
  } else {
    // The first nibble is a zero: every digit moves one nibble to the left.
    for (int i = 0; i < n - 1; ++i)
      fraction[i] = static_cast<uint8_t>(((area[i] & 0x0F) << 4) | (area[i + 1] >> 4));
  }
  SetBcdShape(area, n, p, s, out);
}

// Packed decimal of precision P (P div 2 + 1 bytes, digits then a sign nibble) into the TBcd
// whose bytes are at Out (a column's value or a TBcd). It is written in place: a TBcd made apart
// and copied over would be read back just after its digits were written one by one, and the
// processor would wait for those writes on every row.
void UnpackBcd(const uint8_t* area, uint8_t p, uint8_t s, uint8_t* out) {
  const int n = p / 2 + 1;
  if (p % 2 == 1 || n < 2 || n > 8 || std::endian::native != std::endian::little)
    return UnpackBcdBytewise(area, p, s, out);
  // An even precision of up to 14 digits: the first nibble is a zero, and the digits shift one
  // nibble to the left as one 64-bit word, which one store writes with the zeros after them.
  std::memset(out, 0, sizeof(TBcd));
  uint64_t v = __builtin_bswap64(LoadLowBytes(area, n)) << 4;
  v &= ~uint64_t{0} << (8 * (9 - n));  // the sign nibble is not a digit
  StoreUnaligned(out + offsetof(TBcd, Fraction), __builtin_bswap64(v));
  SetBcdShape(area, n, p, s, out);
}

// A TBcd already rescaled to precision P into a packed decimal.
void PackBcd(const TBcd& d, uint8_t p, uint8_t* area) {
  const int n = p / 2 + 1;
  if (p % 2 == 1) {
    std::memcpy(area, d.Fraction, n);
  } else {
    area[0] = static_cast<uint8_t>(d.Fraction[0] >> 4);
    for (int k = 1; k < n; ++k) {
      const uint8_t next = k < static_cast<int>(sizeof d.Fraction) ? d.Fraction[k] >> 4 : 0;
      area[k] = static_cast<uint8_t>(((d.Fraction[k - 1] & 0x0F) << 4) | next);
    }
  }
  area[n - 1] = static_cast<uint8_t>((area[n - 1] & 0xF0) | (IsBcdNegative(d) ? 0x0D : 0x0C));
}

// The date-time record at Area as a TDateTime. Each part is read where it lies: a copy of the
// whole packed record, read back in parts of other widths, would make the processor wait for the
// copy on every row.
TDateTime DateTimeOf(const uint8_t* area) {
  const auto part = [area](size_t offset) -> int { return area[offset]; };
  const TDateTime date =
      EncodeDate(LoadUnaligned<uint16_t>(area + offsetof(SQLDATETIME, year)),
                 part(offsetof(SQLDATETIME, month)) + 1, part(offsetof(SQLDATETIME, day)));
  const TDateTime time =
      EncodeTime(part(offsetof(SQLDATETIME, hour)), part(offsetof(SQLDATETIME, minute)),
                 part(offsetof(SQLDATETIME, second)), 0);
  // Before 30 December 1899 the time of day counts away from zero.
  return date >= 0 ? date + time : date - time;
}

// The bytes of a character or binary value of fetch type T in Var's data area, and how many of
// them there are: never more than the variable's room, whatever a length word says; fixed
// characters end before their trailing blanks and NULs, NUL-terminated ones at their NUL.
template <int32_t T>
int32_t TextOf(const SQLVAR& var, const uint8_t*& bytes) {
  const auto* area = static_cast<const uint8_t*>(var.sqldata);
  if constexpr (T == SQLT_VARCHAR || T == SQLT_BINARY) {
    bytes = area + 2;
    return Min(LoadUnaligned<uint16_t>(area), std::max(0, var.sqllen - 3));
  } else if constexpr (T == SQLT_FIXCHAR) {
    bytes = area;
    int32_t n = std::max<int32_t>(0, var.sqllen);
    while (n > 0 && (area[n - 1] == ' ' || area[n - 1] == 0)) --n;
    return n;
  } else {
    static_assert(T == SQLT_STRING);
    bytes = area;
    const auto room = static_cast<size_t>(std::max(0, var.sqllen - 1));
    return static_cast<int32_t>(strnlen(reinterpret_cast<const char*>(area), room));
  }
}

// The fetch type a value is read as: a long declared type in place of the 448 or 524 it is
// fetched as, when long values are read (GetLong).
int32_t ReadType(const SQLVAR& var, bool getLong) {
  const int32_t t = var.sqltype & ~1;
  if (getLong && (t == SQLT_VARCHAR || t == SQLT_BINARY)) {
    const int32_t d = GetDeclType(var) & ~1;
    if (d == SQLT_LONGVARCHAR || d == SQLT_LONGBINARY) return d;
  }
  return t;
}

bool IsLongType(int32_t t) {
  return t == SQLT_LONGVARCHAR || t == SQLT_LONGBINARY;
}

// ---- Values refused --------------------------------------------------------------------------
//
// A value that a variable's type cannot carry is refused with its text and the variable's name,
// never wrapped, cut to a narrower width or sent as NULL.

// The variable's column or parameter name, else its position.
std::string VarName(const SQLVAR& var, int32_t index) {
  std::string name(var.sqlname.data, strnlen(var.sqlname.data, sizeof var.sqlname.data));
  return name.empty() ? "#" + IntToStr(index + 1) : name;
}

// An integer for a variable of integer fetch type T, from a column of T's record layout (Col) or
// from a Variant (Value), within the integers T carries.
int64_t IntegerFor(int32_t t, const SQLVAR& var, int32_t index, const uint8_t* col,
                   const Variant* value) {
  int64_t lo = 0, hi = 0;
  if (!IntegerRangeOf(t, lo, hi)) RaiseSqlType(t);
  const auto refuse = [&](const std::string& text) {
    DatabaseErrorFmt(dbmsg::FieldRangeError,
                     {text, VarName(var, index), IntToStr(lo), IntToStr(hi)});
  };
  int64_t v = 0;
  if (col != nullptr) {
    switch (t) {
      case SQLT_INT:
        v = LoadUnaligned<int32_t>(col);
        break;
      case SQLT_SMALLINT:
      case SQLT_TINYINT:
        v = LoadUnaligned<int16_t>(col);
        break;
      case SQLT_UNSSMALLINT:
        v = LoadUnaligned<uint16_t>(col);
        break;
      default:  // BIGINT, UNSIGNED BIGINT, UNSIGNED INT: large-integer columns
        v = LoadUnaligned<int64_t>(col);
    }
  } else {
    switch (value->Type()) {
      case varSingle:
      case varDouble:
      case varCurrency:
        if (!TryRoundToRange(value->AsDouble(), lo, hi, v)) refuse(FloatToStr(value->AsDouble()));
        return v;
      case varFMTBcd:
        if (!TryBcdToInt64(value->AsBcd(), v)) refuse(BcdToStr(value->AsBcd()));
        break;
      default:
        v = value->AsInt64();
    }
  }
  if (v < lo || v > hi) refuse(IntToStr(v));
  return v;
}

// A decimal for a variable of precision P and scale S has at most P - S digits before its point;
// those beyond the scale are cut when it is rescaled.
void CheckDecimalFits(const SQLVAR& var, int32_t index, const TBcd& d, uint8_t p, uint8_t s) {
  const std::string text = BcdToStr(d);
  const size_t begin = text[0] == '-' ? 1 : 0;
  const size_t point = std::min(text.find('.'), text.size());
  const size_t digits = text.compare(begin, point - begin, "0") == 0 ? 0 : point - begin;
  if (digits <= static_cast<size_t>(p - s)) return;
  const std::string highest =
      (p > s ? std::string(p - s, '9') : "0") + (s > 0 ? "." + std::string(s, '9') : std::string());
  DatabaseErrorFmt(dbmsg::FieldRangeError, {text, VarName(var, index), "-" + highest, highest});
}

// A number for a variable of fetch type 480 or 482 (T): NaN is none (the engine would store NULL),
// and a single holds no number beyond its range.
double NumberFor(int32_t t, const SQLVAR& var, int32_t index, double d) {
  if (std::isnan(d))
    DatabaseErrorFmt(dbmsg::InvalidFloatValue, {FloatToStr(d), VarName(var, index)});
  constexpr double kMaxSingle = std::numeric_limits<float>::max();
  if (t == SQLT_FLOAT && std::isfinite(d) && std::fabs(d) > kMaxSingle)
    DatabaseErrorFmt(dbmsg::FieldRangeError, {FloatToStr(d), VarName(var, index),
                                              FloatToStr(-kMaxSingle), FloatToStr(kMaxSingle)});
  return d;
}

// ---- Column readers --------------------------------------------------------------------------
//
// How a value goes from an output variable into a record column. There is one reader per fetch
// type; the table in TQxDsBase::WithColumnReader picks it, once per column for a whole row
// (ReadRow) or once per call (GetSQLDABuf). A reader sets the column's NULL bit when the variable
// holds no value, else clears it and writes the value after the status byte.

// True, with the NULL bit set, when the variable holds no value: no indicator, a negative one, or
// no storage. Otherwise the NULL bit is cleared.
bool ReadNull(const SQLVAR& var, uint8_t* column) {
  if (var.sqlind == nullptr || *var.sqlind < 0 || var.sqldata == nullptr) {
    column[0] |= csNull;
    return true;
  }
  column[0] &= static_cast<uint8_t>(~csNull);
  return false;
}

// A number read as Engine from the data area and stored as Stored.
template <typename Stored, typename Engine>
void ReadNumber(TQxDsBase&, int32_t, const SQLVAR& var, uint8_t* column, int32_t) {
  if (ReadNull(var, column)) return;
  StoreUnaligned(column + 1, static_cast<Stored>(LoadUnaligned<Engine>(var.sqldata)));
}

void ReadDateTime(TQxDsBase&, int32_t, const SQLVAR& var, uint8_t* column, int32_t) {
  if (ReadNull(var, column)) return;
  StoreUnaligned(column + 1, DateTimeOf(static_cast<const uint8_t*>(var.sqldata)));
}

void ReadDecimal(TQxDsBase&, int32_t, const SQLVAR& var, uint8_t* column, int32_t) {
  if (ReadNull(var, column)) return;
  uint8_t p, s;
  DecimalShape(var, p, s);
  UnpackBcd(static_cast<const uint8_t*>(var.sqldata), p, s, column + 1);
}

// Text or bytes of fetch type T into a VLRec column (status bit 1) or a short string; text is
// translated (direction 1) after the copy, bytes never.
template <int32_t T>
void ReadText(TQxDsBase&, int32_t, const SQLVAR& var, uint8_t* column, int32_t translator) {
  if (ReadNull(var, column)) return;
  const uint8_t* bytes;
  int32_t n = TextOf<T>(var, bytes);
  const auto tr = static_cast<uint16_t>(T == SQLT_BINARY ? 0 : translator);
  if ((column[0] & csVL) != 0) {
    VLRec& v = ColumnVLRec(column);
    DoVLRec(false, v, n, bytes);
    Translate(v.Data, v.Length, 1, tr);
    return;
  }
  // A short column holds at most 255 bytes after its length byte.
  n = Min(n, 255);
  column[1] = static_cast<uint8_t>(n);
  CopyShort(column + 2, bytes, static_cast<size_t>(n));
  Translate(column + 2, n, 1, tr);
}

void ReadUnsupported(TQxDsBase&, int32_t, const SQLVAR& var, uint8_t* column, int32_t) {
  if (ReadNull(var, column)) return;
  RaiseSqlType(var.sqltype & ~1);
}

}  // namespace

// ---- Long values -----------------------------------------------------------------------------

extern "C" void GetDataCallBack(void* clientObject, const void* chunk, int32_t chunkLength,
                                int32_t offset, int32_t total, void* userData) {
  // After a failure the rest of the value is not wanted: the call raises once it returns.
  if (QxExceptionHeld()) return;
  try {
    try {
      auto* v = static_cast<VLRec*>(clientObject);
      if (total < 0) {
        std::free(v->Data);
        v->Data = nullptr;
        v->Length = -1;
        return;
      }
      if (v->Data == nullptr) {
        // One block of exactly the announced total, allocated by the first chunk.
        v->Length = total;
        if (total > 0) {
          v->Data = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(total)));
          if (v->Data == nullptr) throw std::bad_alloc();
        }
      }
      // A chunk that would reach past the announced total (the bridge sends none) is ignored
      // rather than written beyond the block.
      if (v->Data == nullptr || chunkLength <= 0 || offset < 0 || offset > v->Length - chunkLength)
        return;
      std::memcpy(v->Data + offset, chunk, static_cast<size_t>(chunkLength));
      // Translated in the block rather than in the chunk buffer, which belongs to the bridge.
      const auto translator = static_cast<int32_t>(reinterpret_cast<intptr_t>(userData));
      if (translator > 0)
        Translate(v->Data + offset, chunkLength, 1, static_cast<uint16_t>(translator));
    }
    QX_TRAIL_END("GetDataCallBack")
  } catch (...) {
    QxHoldException(std::current_exception());
  }
}

// ---- Statement object: value conversion ------------------------------------------------------

// Drops everything the object holds in the engine: its cursor, descriptors and prepared statement.
// A destructor cannot raise, so a failure while dropping (only an event hook can cause one) ends
// with the object.
TQxDsBase::~TQxDsBase() {
  try {
    PrepStatm("", false, 0, nullptr);
  } catch (...) {
  }
}

void TQxDsBase::GetLongValue(int32_t t, int32_t index, bool toBuf, uint8_t* buf, Variant* value,
                             int32_t translator) {
  if (!FQxGetData) return;
  if (t == SQLT_LONGBINARY) translator = 0;  // bytes are never translated
  VLRec v{0, nullptr};
  try {
    FQxGetData(FCursorName, index + 1, &v, &GetDataCallBack,
               reinterpret_cast<void*>(static_cast<intptr_t>(translator)));
    // The connection layer raises what the callback held; should it not, it is raised here.
    QxRaiseHeld();
  } catch (...) {
    if (v.Length < 0) v.Length = 0;
    DoVLRec(true, v, 0, nullptr);
    throw;
  }
  if (v.Length < 0) {  // NULL
    if (toBuf)
      buf[0] |= csNull;
    else
      *value = Null();
    return;
  }
  if (toBuf) {
    // The window reads into a fresh record; a block already there is freed, not leaked.
    VLRec& column = ColumnVLRec(buf);
    DoVLRec(true, column, 0, nullptr);
    column = v;
    return;
  }
  if (v.Length > 0 && v.Data != nullptr)
    *value = Variant(std::string(reinterpret_cast<const char*>(v.Data), v.Length));
  else
    *value = Null();
  DoVLRec(true, v, 0, nullptr);
}

void TQxDsBase::ReadLong(TQxDsBase& base, int32_t index, const SQLVAR& var, uint8_t* column,
                         int32_t translator) {
  // A long value read from the engine is asked for whatever the indicator says: the fetch leaves
  // long columns out of the row transfer, so their indicators tell nothing of the row.
  column[0] &= static_cast<uint8_t>(~csNull);
  base.GetLongValue(ReadType(var, true), index, true, column, nullptr, translator);
}

void TQxDsBase::ReadLongOfFetchType(TQxDsBase& base, int32_t index, const SQLVAR& var,
                                    uint8_t* column, int32_t translator) {
  // Only the indicator tells NULL here: a long value has no storage in the descriptor.
  if (var.sqlind == nullptr || *var.sqlind < 0) {
    column[0] |= csNull;
    return;
  }
  column[0] &= static_cast<uint8_t>(~csNull);
  base.GetLongValue(var.sqltype & ~1, index, true, column, nullptr, translator);
}

// The one table of readers by the type a value is read as. Visit is handed the reader:
// ColumnReader returns it for ReadRow to keep; GetSQLDABuf calls it at once, and since the table
// is inlined there, a single read calls its reader directly.
template <typename Visit>
[[gnu::always_inline]] inline decltype(auto) TQxDsBase::WithColumnReader(const SQLVAR& var,
                                                                         bool getLong,
                                                                         Visit&& visit) {
  const int32_t t = ReadType(var, getLong);
  if (IsLongType(t)) return getLong ? visit(&ReadLong) : visit(&ReadLongOfFetchType);
  switch (t) {
    case SQLT_DATETIME:
      return visit(&ReadDateTime);
    case SQLT_VARCHAR:
      return visit(&ReadText<SQLT_VARCHAR>);
    case SQLT_BINARY:
      return visit(&ReadText<SQLT_BINARY>);
    case SQLT_FIXCHAR:
      return visit(&ReadText<SQLT_FIXCHAR>);
    case SQLT_STRING:
      return visit(&ReadText<SQLT_STRING>);
    case SQLT_DOUBLE:
      return visit(&ReadNumber<double, double>);
    case SQLT_FLOAT:
      return visit(&ReadNumber<double, float>);
    case SQLT_DECIMAL:
      return visit(&ReadDecimal);
    case SQLT_INT:
      return visit(&ReadNumber<int32_t, int32_t>);
    case SQLT_SMALLINT:
      return visit(&ReadNumber<int16_t, int16_t>);
    case SQLT_TINYINT:
      return visit(&ReadNumber<int16_t, int8_t>);  // signed: 200 reads as -56
    case SQLT_BIGINT:
    case SQLT_UNSBIGINT:
      return visit(&ReadNumber<int64_t, int64_t>);
    case SQLT_UNSINT:
      return visit(&ReadNumber<int64_t, uint32_t>);  // a large-integer column
    case SQLT_UNSSMALLINT:
      return visit(&ReadNumber<uint16_t, uint16_t>);
    case SQLT_BIT:
      return visit(&ReadNumber<uint8_t, uint8_t>);
    default:
      return visit(&ReadUnsupported);
  }
}

TQxDsBase::TColumnReader TQxDsBase::ColumnReader(const SQLVAR& var, bool getLong) {
  return WithColumnReader(var, getLong, [](TColumnReader read) { return read; });
}

void TQxDsBase::ChooseRowReaders(const SQLDA* da, size_t count) {
  FRowReaders.clear();
  for (size_t j = 0; j < count; ++j)
    FRowReaders.push_back(ColumnReader(Var(da, static_cast<int32_t>(j)), true));
}

void TQxDsBase::ReadRow(uint8_t* rec, std::span<const TQxFldDesc> descs, int32_t translator) {
  try {
    const SQLDA* da = FSqldaOut;
    if (rec == nullptr || da == nullptr) return;
    // The readers are chosen once per description of the output descriptor.
    const auto count = static_cast<size_t>(std::max<int16_t>(da->sqld, 0));
    if (FRowReaders.size() != count) ChooseRowReaders(da, count);
    const size_t n = std::min(descs.size(), count);
    const TColumnReader* readers = FRowReaders.data();
    const TQxFldDesc* desc = descs.data();
    for (size_t j = 0; j < n; ++j)
      readers[j](*this, static_cast<int32_t>(j), Var(da, static_cast<int32_t>(j)),
                 rec + desc[j].Offset, translator);
  }
  // A failure carries the trail of the column conversion that raised it.
  QX_TRAIL_END("TQxDsBase.GetSQLDABuf")
}

void TQxDsBase::ReadColumn(bool out, bool getLong, int32_t index, uint8_t* buf,
                           int32_t translator) {
  try {
    if (buf == nullptr) return;
    const SQLDA* da = Descriptor(out);
    if (da == nullptr || index < 0 || index >= da->sqld) return;
    const SQLVAR& var = Var(da, index);
    WithColumnReader(var, getLong,
                     [&](TColumnReader read) { read(*this, index, var, buf, translator); });
  }
  QX_TRAIL_END("TQxDsBase.GetSQLDABuf")
}

void TQxDsBase::GetSQLDABuf(bool out, bool getLong, int32_t index, bool toBuf, uint8_t* buf,
                            Variant* value, int32_t translator) {
  if (toBuf)
    ReadColumn(out, getLong, index, buf, translator);
  else
    ReadValue(out, getLong, index, value, translator);
}

void TQxDsBase::ReadValue(bool out, bool getLong, int32_t index, Variant* value,
                          int32_t translator) {
  try {
    if (value == nullptr) return;
    const SQLDA* da = Descriptor(out);
    if (da == nullptr || index < 0 || index >= da->sqld) return;
    const SQLVAR& var = Var(da, index);
    const int32_t t = ReadType(var, getLong);
    const bool isLong = IsLongType(t);
    if (isLong && getLong) {
      GetLongValue(t, index, false, nullptr, value, translator);
      return;
    }
    // A variable without storage holds no value either (long columns are read apart from it).
    if (var.sqlind == nullptr || *var.sqlind < 0 || (var.sqldata == nullptr && !isLong)) {
      *value = Null();
      return;
    }
    const auto* area = static_cast<const uint8_t*>(var.sqldata);
    const auto text = [&](auto textOf, bool translate) {
      const uint8_t* bytes;
      const int32_t n = textOf(var, bytes);
      std::string s(reinterpret_cast<const char*>(bytes), n);
      if (translate) Translate(s.data(), n, 1, static_cast<uint16_t>(translator));
      *value = Variant(std::move(s));
    };

    switch (t) {
      case SQLT_DATETIME:
        *value = Variant::FromDateTime(DateTimeOf(area));
        break;
      case SQLT_VARCHAR:
        text(TextOf<SQLT_VARCHAR>, true);
        break;
      case SQLT_BINARY:
        text(TextOf<SQLT_BINARY>, false);
        break;
      case SQLT_FIXCHAR:
        text(TextOf<SQLT_FIXCHAR>, true);
        break;
      case SQLT_STRING:
        text(TextOf<SQLT_STRING>, true);
        break;
      case SQLT_LONGVARCHAR:
      case SQLT_LONGBINARY:
        GetLongValue(t, index, false, nullptr, value, translator);
        break;
      case SQLT_DOUBLE:
        *value = Variant(LoadUnaligned<double>(area));
        break;
      case SQLT_FLOAT:
        *value = Variant(LoadUnaligned<float>(area));
        break;
      case SQLT_DECIMAL: {
        uint8_t p, s;
        DecimalShape(var, p, s);
        TBcd bcd;
        UnpackBcd(area, p, s, reinterpret_cast<uint8_t*>(&bcd));
        *value = VarFMTBcdCreate(bcd);
        break;
      }
      case SQLT_INT:
        *value = Variant(LoadUnaligned<int32_t>(area));
        break;
      case SQLT_SMALLINT:
        *value = Variant(LoadUnaligned<int16_t>(area));
        break;
      case SQLT_TINYINT:
        *value = Variant(static_cast<int8_t>(area[0]));  // signed: 200 reads as -56
        break;
      case SQLT_BIGINT:
      case SQLT_UNSBIGINT:
        *value = Variant(LoadUnaligned<int64_t>(area));
        break;
      case SQLT_UNSINT:
        *value = Variant(LoadUnaligned<uint32_t>(area));
        break;
      case SQLT_UNSSMALLINT:
        *value = Variant(LoadUnaligned<uint16_t>(area));
        break;
      case SQLT_BIT:
        *value = Variant(area[0] != 0);
        break;
      default:
        RaiseSqlType(t);
    }
  }
  QX_TRAIL_END("TQxDsBase.GetSQLDABuf")
}

void TQxDsBase::SetSQLDABuf(bool out, int32_t index, bool fromBuf, const uint8_t* buf,
                            const Variant* value, int32_t translator) {
  try {
    SQLDA* da = Descriptor(out);
    if (da == nullptr || index < 0 || index >= da->sqld) return;
    SQLVAR& var = Var(da, index);

    const bool isNull =
        fromBuf ? buf == nullptr || (buf[0] & csNull) != 0 : value == nullptr || VarIsClear(*value);
    // A variable without storage cannot take a value: it is sent as NULL.
    if (isNull || var.sqldata == nullptr) {
      if (var.sqlind != nullptr) *var.sqlind = -1;
      return;
    }
    if (var.sqlind != nullptr) *var.sqlind = 0;
    const int32_t t = var.sqltype & ~1;
    auto* area = static_cast<uint8_t*>(var.sqldata);
    const uint8_t* col = fromBuf ? buf + 1 : nullptr;
    const auto tr = static_cast<uint16_t>(translator);

    // Source bytes of character and binary values.
    std::string text;
    const uint8_t* src = nullptr;
    int32_t n = 0;
    auto takeBytes = [&] {
      if (!fromBuf) {
        text = value->AsString();
        src = reinterpret_cast<const uint8_t*>(text.data());
        n = static_cast<int32_t>(text.size());
      } else if ((buf[0] & csVL) != 0) {
        const VLRec& v = ColumnVLRec(buf);
        src = v.Data;
        n = v.Data != nullptr ? v.Length : 0;
      } else {
        n = buf[1];
        src = buf + 2;
      }
      if (n < 0) n = 0;
    };

    switch (t) {
      case SQLT_DATETIME: {
        const TDateTime dt = fromBuf ? LoadUnaligned<double>(col) : value->AsDouble();
        uint16_t year, month, day, hour, minute, second, msec;
        DecodeDate(dt, year, month, day);
        DecodeTime(dt, hour, minute, second, msec);  // the milliseconds are dropped
        SQLDATETIME r{};
        r.year = year;
        r.month = static_cast<uint8_t>(month - 1);
        r.day = static_cast<uint8_t>(day);
        r.hour = static_cast<uint8_t>(hour);
        r.minute = static_cast<uint8_t>(minute);
        r.second = static_cast<uint8_t>(second);
        std::memcpy(area, &r, sizeof r);
        break;
      }
      case SQLT_VARCHAR:
      case SQLT_BINARY: {
        takeBytes();
        n = Min(n, std::max(0, var.sqllen - 3));
        StoreUnaligned(area, static_cast<uint16_t>(n));
        if (n > 0) std::memcpy(area + 2, src, n);
        if (t == SQLT_VARCHAR) Translate(area + 2, n, 0, tr);
        break;
      }
      case SQLT_FIXCHAR: {
        takeBytes();
        const int32_t room = std::max<int32_t>(0, var.sqllen);
        std::memset(area, 0, room);
        n = Min(n, room);
        var.sqllen = static_cast<int16_t>(n);  // put back by RestoreLength
        if (n > 0) std::memcpy(area, src, n);
        Translate(area, n, 0, tr);
        break;
      }
      case SQLT_STRING: {
        takeBytes();
        const int32_t room = std::max<int32_t>(0, var.sqllen);
        std::memset(area, 0, room);
        n = Min(n, std::max(0, room - 1));  // a NUL always follows
        if (n > 0) std::memcpy(area, src, n);
        Translate(area, n, 0, tr);
        break;
      }
      case SQLT_DOUBLE:
      case SQLT_FLOAT: {
        const double d =
            NumberFor(t, var, index, fromBuf ? LoadUnaligned<double>(col) : value->AsDouble());
        if (t == SQLT_DOUBLE)
          StoreUnaligned(area, d);
        else
          StoreUnaligned(area, static_cast<float>(d));
        break;
      }
      case SQLT_DECIMAL: {
        uint8_t p, s;
        DecimalShape(var, p, s);
        const TBcd source = fromBuf ? LoadUnaligned<TBcd>(col) : VarToBcd(*value);
        CheckDecimalFits(var, index, source, p, s);
        TBcd fitted;
        RescaleBcd(source, p, s, fitted);
        PackBcd(fitted, p, area);
        break;
      }
      case SQLT_INT:
        StoreUnaligned(area, static_cast<int32_t>(IntegerFor(t, var, index, col, value)));
        break;
      case SQLT_SMALLINT:
        StoreUnaligned(area, static_cast<int16_t>(IntegerFor(t, var, index, col, value)));
        break;
      case SQLT_TINYINT:
        if (!fromBuf && FQxVersion && FQxVersion() == qx50 && value->Type() == varBoolean)
          area[0] = value->AsBool() ? 1 : 0;
        else
          area[0] = static_cast<uint8_t>(IntegerFor(t, var, index, col, value));
        break;
      case SQLT_BIGINT:
      case SQLT_UNSBIGINT:
        StoreUnaligned(area, IntegerFor(t, var, index, col, value));
        break;
      case SQLT_UNSINT:
        StoreUnaligned(area, static_cast<uint32_t>(IntegerFor(t, var, index, col, value)));
        break;
      case SQLT_UNSSMALLINT:
        StoreUnaligned(area, static_cast<uint16_t>(IntegerFor(t, var, index, col, value)));
        break;
      case SQLT_BIT:
        area[0] = fromBuf ? col[0] : (*value == Variant(true) ? 1 : 0);
        break;
      default:
        RaiseSqlType(t);
    }
  }
  QX_TRAIL_END("TQxDsBase.SetSQLDABuf")
}

}  // namespace qx
