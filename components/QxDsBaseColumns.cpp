// Unit QxDsBase, implemented: record-buffer columns (their sizes and long values' VLRecs), the
// column descriptors made from an output descriptor, the integers each integer type holds, and
// the rescaling of decimals for a descriptor variable.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "components/QxDsBase.h"
#include "components/QxDsBaseInternal.h"
#include "components/QxUtils.h"
#include "platform/DB.h"
#include "platform/SysUtils.h"

namespace qx {

using dsbase_detail::RaiseSqlType;
using dsbase_detail::Var;

// ---- Record-buffer columns -------------------------------------------------------------------

bool IsVLRec(int32_t t, int32_t d, const SQLVAR& var) {
  // Decides whether a column's data lives in a separately allocated VLRec instead of inside the
  // record buffer. Both types must come without their nullable bit, as GetBufSize passes them. The
  // sqllen of a VARCHAR or BINARY counts 3 bytes beyond the data, so 258 (255 bytes) still stays
  // in the buffer and 259 does not. A column declared long is a VLRec whatever its length.
  try {
    const int32_t len = var.sqllen;
    if ((t == SQLT_VARCHAR || t == SQLT_BINARY) && len - 3 > 255) return true;
    if ((t == SQLT_FIXCHAR || t == SQLT_STRING) && len > 255) return true;
    return t == SQLT_LONGVARCHAR || t == SQLT_LONGBINARY || d == SQLT_LONGVARCHAR ||
           d == SQLT_LONGBINARY;
  }
  QX_TRAIL_END("IsVLRec")
}

// The result carries two facts: its magnitude is the column's room including the status byte, and
// a negative sign marks a VLRec column. A VARCHAR with sqllen 23 gives 23 + 1 + 1 = 25, an INT
// gives 5, a long value gives -VLColumnSize. An index outside the descriptor gives 0.
int32_t GetBufSize(const SQLDA* da, int32_t i) {
  try {
    if (da == nullptr || i < 0 || i >= da->sqld) return 0;
    const SQLVAR& var = Var(da, i);
    const int32_t t = var.sqltype & ~1;
    const int32_t d = GetDeclType(var) & ~1;
    int32_t size;
    switch (t) {
      case SQLT_DATETIME:
      case SQLT_DOUBLE:
      case SQLT_FLOAT:
      case SQLT_BIGINT:
      case SQLT_UNSBIGINT:
      case SQLT_UNSINT:  // held as a large integer: its whole range
        size = 8;
        break;
      case SQLT_VARCHAR:
      case SQLT_FIXCHAR:
      case SQLT_LONGVARCHAR:
      case SQLT_STRING:
      case SQLT_BINARY:
      case SQLT_LONGBINARY:
        size = IsVLRec(t, d, var) ? -(VLColumnSize - 1) : var.sqllen + 1;
        break;
      case SQLT_DECIMAL:
        size = sizeof(TBcd);
        break;
      case SQLT_INT:
        size = 4;
        break;
      case SQLT_SMALLINT:
      // One-byte integers get two bytes, which matches the ftSmallint that AllocateFldDescs gives
      // them.
      case SQLT_TINYINT:
      case SQLT_UNSSMALLINT:
        size = 2;
        break;
      case SQLT_BIT:
        size = 1;
        break;
      default:
        RaiseSqlType(t);
    }
    // The status byte, away from zero.
    return size < 0 ? size - 1 : size + 1;
  }
  QX_TRAIL_END("GetBufSize")
}

// Replaces or releases the heap block that v owns. Besides an explicit free, a length of zero or
// less or null data also releases it, so an empty value ends as a null pointer with length 0.
void DoVLRec(bool free, VLRec& v, int32_t length, const void* data) {
  try {
    if (!free && length > 0 && data != nullptr) {
      // The result goes to a local first: when realloc fails the old block stays allocated, and v
      // must still own it with its old length.
      void* block = std::realloc(v.Data, static_cast<size_t>(length));
      if (block == nullptr) throw std::bad_alloc();
      v.Data = static_cast<uint8_t*>(block);
      v.Length = length;
      std::memmove(v.Data, data, static_cast<size_t>(length));
      return;
    }
    std::free(v.Data);
    v.Length = 0;
    v.Data = nullptr;
  }
  QX_TRAIL_END("DoVLRec")
}

// ---- Integer ranges --------------------------------------------------------------------------

bool IntegerRangeOf(int32_t t, int64_t& lo, int64_t& hi) {
  // Expects the type without its nullable bit. For a type that is not an integer, lo and hi stay
  // as the caller set them.
  switch (t) {
    case SQLT_INT:
      lo = INT32_MIN, hi = INT32_MAX;
      return true;
    case SQLT_SMALLINT:
      lo = INT16_MIN, hi = INT16_MAX;
      return true;
    case SQLT_TINYINT:
      lo = INT8_MIN, hi = INT8_MAX;  // the byte is read with its sign: 200 would read as -56
      return true;
    case SQLT_BIGINT:
      lo = INT64_MIN, hi = INT64_MAX;
      return true;
    case SQLT_UNSBIGINT:
      // The bounds are signed 64-bit numbers, so the upper half of the unsigned range is left out.
      lo = 0, hi = INT64_MAX;
      return true;
    case SQLT_UNSINT:
      lo = 0, hi = UINT32_MAX;
      return true;
    case SQLT_UNSSMALLINT:
      lo = 0, hi = UINT16_MAX;
      return true;
    default:
      return false;
  }
}

// Narrows the field to the overlap of its own range and the column's: a TINYINT column in an
// ftSmallint field is limited to -128..127. A field that the column's type does not narrow keeps
// its present limits.
void LimitToColumn(TIntegerField& field, const TQxFldDesc& desc) {
  int64_t lo = 0, hi = 0;
  if (!IntegerRangeOf(desc.SqlTypeLen[0] & ~1, lo, hi)) return;
  lo = std::max(lo, field.LowestValue());
  hi = std::min(hi, field.HighestValue());
  if (lo == field.LowestValue() && hi == field.HighestValue()) return;
  field.SetMinValue(lo);
  field.SetMaxValue(hi);
}

// ---- Decimals --------------------------------------------------------------------------------

void TQxDsBase::RescaleBcd(const TBcd& src, uint8_t precision, uint8_t scale, TBcd& dst) {
  const uint8_t srcScale = BcdScale(src);
  // The source's shape is checked before its digits are read, because the nibble positions below
  // are computed from it.
  if (src.Precision > MaxFMTBcdDigits || srcScale > src.Precision)
    throw EConvertError("Invalid BCD value: precision " + IntToStr(src.Precision) + ", scale " +
                        IntToStr(srcScale));
  if (precision > MaxFMTBcdDigits || scale > precision || scale > MaxFMTBcdScale)
    throw EConvertError("Invalid BCD precision " + IntToStr(precision) + ", scale " +
                        IntToStr(scale));
  if (scale == srcScale && precision == src.Precision) {
    dst = src;
    return;
  }
  TBcd r{};
  r.Precision = precision;
  // Keeps the sign bit and puts the new scale in the low bits.
  r.SignSpecialPlaces = static_cast<uint8_t>((src.SignSpecialPlaces & 0x80) | scale);
  // Digits are stored from the most significant on, so these counts locate the decimal point in
  // each number. Going from 123.456 (precision 6, scale 3) to precision 7, scale 2, the point
  // moves from position 3 to 5 and the digits become 0012345.
  const int srcInt = src.Precision - srcScale;
  const int dstInt = precision - scale;
  // Fraction digits beyond the target scale are cut toward zero (123.456 becomes 123.45).
  for (int i = 0; i < std::min<int>(scale, srcScale); ++i)
    SetNibble(r.Fraction, static_cast<uint8_t>(dstInt + i),
              GetNibble(src.Fraction, static_cast<uint8_t>(srcInt + i)));
  // Integer digits are copied leftward from the point; leading positions not reached keep the
  // zeros of the initialization.
  const int kept = std::min(dstInt, srcInt);
  for (int i = 1; i <= kept; ++i)
    SetNibble(r.Fraction, static_cast<uint8_t>(dstInt - i),
              GetNibble(src.Fraction, static_cast<uint8_t>(srcInt - i)));
  // Integer digits that do not fit must be zeros: dropping any other would change the number.
  for (int i = kept + 1; i <= srcInt; ++i)
    if (GetNibble(src.Fraction, static_cast<uint8_t>(srcInt - i)) != 0)
      throw EConvertError("BCD overflow: " + BcdToStr(src) + " does not fit precision " +
                          IntToStr(precision) + ", scale " + IntToStr(scale));
  // Assigned only after the overflow check, so a raised error leaves dst unchanged.
  dst = r;
}

// ---- Column descriptors ----------------------------------------------------------------------

int32_t TQxDsBase::AllocateFldDescs(std::vector<TQxFldDesc>& descs) {
  try {
    const SQLDA* da = FSqldaOut;
    // Returning 0 here or in the loop below leaves descs as it was; it is refilled only once the
    // output is known to be a row.
    if (da == nullptr || da->sqld <= 0) return 0;
    // Negative indicators after the describe mark output parameters of a procedure call.
    for (int32_t i = 0; i < da->sqld; ++i) {
      const SQLVAR& var = Var(da, i);
      if (var.sqlind != nullptr && *var.sqlind < 0) return 0;
    }
    const int32_t n = da->sqld;
    descs.assign(n, TQxFldDesc{});
    int32_t offset = 0;
    for (int32_t i = 0; i < n; ++i) {
      const SQLVAR& var = Var(da, i);
      TQxFldDesc& f = descs[i];
      f.SqlTypeLen = {var.sqltype, var.sqllen};
      f.Index = i;
      // The length is bounded by the array, since a name that fills it may have no terminating
      // NUL.
      f.Name.assign(var.sqlname.data, strnlen(var.sqlname.data, sizeof var.sqlname.data));
      // Columns are packed without alignment gaps: an INT followed by a DOUBLE gives offsets 0 and
      // 5, and the next column starts at 14.
      f.Offset = offset;
      f.Nullable = (var.sqltype & 1) != 0;
      int32_t size = GetBufSize(da, i);
      // The sign from GetBufSize becomes the IsVL flag, so Size and the offsets stay positive.
      if (size < 0) {
        f.IsVL = true;
        size = -size;
      }
      f.Size = size;
      f.DefSize = 0;
      f.FieldType = ftUnknown;
      offset += size;

      // The field type follows the declared type, whereas the buffer size above follows the type
      // the value is fetched as.
      const int32_t d = GetDeclType(var) & ~1;
      const int32_t len = var.sqllen;
      // Narrower than IsVL: a VARCHAR with sqllen 303 is held as a VLRec but is not IsLong.
      f.IsLong = d == SQLT_LONGVARCHAR || d == SQLT_LONGBINARY;
      switch (d) {
        case SQLT_DATE:
          f.FieldType = ftDate;
          break;
        case SQLT_TIME:
          f.FieldType = ftTime;
          break;
        case SQLT_TIMESTAMP:
          f.FieldType = ftDateTime;
          break;
        case SQLT_VARCHAR:
          f.FieldType = len - 3 <= 255 ? ftString : ftBlob;
          f.DefSize = len - 3;
          break;
        case SQLT_FIXCHAR:
          f.FieldType = len <= 255 ? ftString : ftMemo;
          // Fetched as SQLT_STRING, the length includes the terminating NUL: sqllen 11 means 10
          // characters.
          f.DefSize = (var.sqltype & ~1) == SQLT_STRING ? len - 1 : len;
          break;
        case SQLT_LONGVARCHAR:
          f.FieldType = ftMemo;
          f.DefSize = 65535;
          break;
        case SQLT_DOUBLE:
        case SQLT_FLOAT:
          f.FieldType = ftFloat;
          break;
        case SQLT_DECIMAL: {
          // The length packs precision in the low byte and scale in the high one: 522 is 2 * 256 +
          // 10, precision 10 and scale 2. The unsigned cast keeps a set top bit from making the
          // scale negative.
          const auto shape = static_cast<uint16_t>(len);
          const int32_t p = shape & 0xFF;
          const int32_t s = shape >> 8;
          // Scale 4 with precision 19 is the largest shape given to ftBCD, which carries its scale
          // in DefSize. Precision 20 with scale 2 becomes ftFMTBcd, with DefSize 0.
          const bool bcd = s <= 4 && p <= 19;
          f.FieldType = bcd ? ftBCD : ftFMTBcd;
          f.DefSize = bcd ? s : 0;
          f.Precision = p;
          break;
        }
        case SQLT_INT:
          f.FieldType = ftInteger;
          break;
        case SQLT_SMALLINT:
        case SQLT_TINYINT:
          f.FieldType = ftSmallint;
          break;
        case SQLT_BINARY:
          f.FieldType = len - 3 <= 255 ? ftVarBytes : ftBlob;
          f.DefSize = len - 3;
          break;
        case SQLT_LONGBINARY:
          f.FieldType = ftBlob;
          f.DefSize = 65535;
          break;
        case SQLT_BIGINT:
        case SQLT_UNSBIGINT:
        case SQLT_UNSINT:  // beyond an ftInteger from 2147483648 on
          f.FieldType = ftLargeint;
          break;
        case SQLT_UNSSMALLINT:
          f.FieldType = ftWord;
          break;
        case SQLT_BIT:
          f.FieldType = ftBoolean;
          break;
        default:
          RaiseSqlType(d);
      }
    }
    return n;
  }
  QX_TRAIL_END("TQxDsBase.AllocateFldDescs")
}

}  // namespace qx
