// Locate keys, implemented: building the key list of a client-side locate from field names and
// values, and testing one record buffer against it.
#include "components/QxUtilsLocate.h"

#include <cstring>

#include "components/QxConsts.h"
#include "components/QxDsBase.h"
#include "components/QxUtils.h"
#include "platform/SysUtils.h"

namespace qx {

namespace {

[[noreturn]] void RaiseFieldType(TFieldType fieldType) {
  QxRaise(2, 0, Format(QxLoadStr(SQxUnsupportedType), {std::string(FieldTypeNames[fieldType])}));
}

// The whole text or bytes of a string or binary column that holds a value.
std::string ColumnBytes(const uint8_t* column) {
  // Passing ftString is enough for binary columns too, since BufferToVar reads all text and byte
  // types the same way; -1 means no length cap.
  return TQxLocate::BufferToVar(column, ftString, -1).AsString();
}

// NULL is settled first, on the column and then on the key, so the comparisons below see two real
// values. It also means that an unsupported field type raises only when neither side is NULL.
bool KeyMatches(const TQxLocateKey& key, const uint8_t* column, bool caseSensitive, uint8_t opts) {
  const TQxFieldKind kind = QxFieldKind(key.FieldType);
  if ((column[0] & csNull) != 0) {
    // QxVarToStr turns a Null key into an empty text, so with this option a NULL string field
    // matches both a Null key and an empty one.
    if (kind == fkString && (opts & xloEmptyIsNull) != 0) return QxVarToStr(key.Value).empty();
    return key.Value.IsNull();
  }
  if (key.Value.IsNull()) return false;
  switch (kind) {
    case fkUnsupported:
      RaiseFieldType(key.FieldType);
    case fkString: {
      std::string k = QxVarToStr(key.Value);
      if ((opts & xloAnyWhere) != 0) {
        std::string f = ColumnBytes(column);
        if (!caseSensitive) {
          f = AnsiUpperCase(f);
          k = AnsiUpperCase(k);
        }
        return AnsiPos(k, f) > 0;
      }
      // A partial match cuts the field to the key's length in bytes and then tests for equality.
      // For the key "Iva", "Ivanov" is read as "Iva" and matches, while "Iv" stays shorter and
      // does not. An empty key gives a cap of 0 and matches every string that is not NULL.
      const int32_t maxLen = (opts & xloPartial) != 0 ? static_cast<int32_t>(k.size()) : -1;
      const std::string f = TQxLocate::BufferToVar(column, key.FieldType, maxLen).AsString();
      return caseSensitive ? CompareStr(f, k) == 0 : CompareText(f, k) == 0;
    }
    case fkBinary:
      // Bytes are compared exactly; case sensitivity and the partial and anywhere options have no
      // effect here.
      return ColumnBytes(column) == QxVarToStr(key.Value);
    case fkDecimal: {
      const TBcd f = LoadUnaligned<TBcd>(column + 1);
      // Two decimals are compared exactly. With a key of another type the column is first
      // converted to double, so that comparison has only the precision of a double.
      if (VarIsFMTBcd(key.Value)) return BcdCompare(f, key.Value.AsBcd()) == 0;
      return Variant(BcdToDouble(f)) == key.Value;
    }
    default:
      return TQxLocate::BufferToVar(column, key.FieldType, -1) == key.Value;
  }
}

}  // namespace

// The keys and their values go with the object.
TQxLocate::~TQxLocate() = default;

void TQxLocate::Add(int32_t offset, TFieldType fieldType, const Variant& value) {
  try {
    TQxLocateKey key;
    key.Offset = offset;
    key.FieldType = fieldType;
    key.Value = value;
    FItems.push_back(std::move(key));
    // CompareRec loops up to FCount, not to the size of FItems, so the two must change together.
    FCount = static_cast<int32_t>(FItems.size());
  }
  QX_TRAIL_END("TQxLocate.Add")
}

Variant TQxLocate::BufferToVar(const uint8_t* column, TFieldType fieldType, int32_t maxLen) {
  try {
    if (column == nullptr || (column[0] & csNull) != 0) return Null();
    const uint8_t* value = column + 1;
    switch (fieldType) {
      case ftString:
      case ftMemo:
      case ftVarBytes:
      case ftBlob: {
        const uint8_t* bytes;
        int32_t n;
        // Text and bytes come in two layouts. With csVL set, the column holds a record with a
        // pointer and a length; otherwise a length byte is followed by the data, so 3, "a", "b",
        // "c" gives "abc" and the length cannot exceed 255.
        if ((column[0] & csVL) != 0) {
          const VLRec& v = ColumnVLRec(column);
          bytes = v.Data;
          n = v.Data != nullptr ? v.Length : 0;
        } else {
          n = value[0];
          bytes = value + 1;
        }
        if (maxLen >= 0 && n > maxLen) n = maxLen;
        // A negative length would become a huge size in the string constructor, so it is read as
        // empty.
        if (n < 0) n = 0;
        return Variant(std::string(reinterpret_cast<const char*>(bytes), n));
      }
      case ftSmallint:
        return Variant(LoadUnaligned<int16_t>(value));
      case ftInteger:
        return Variant(LoadUnaligned<int32_t>(value));
      case ftWord:
        return Variant(LoadUnaligned<uint16_t>(value));
      case ftBoolean:
        return Variant(value[0] != 0);
      case ftFloat:
        return Variant(LoadUnaligned<double>(value));
      case ftDate:
      case ftTime:
      case ftDateTime:
        return Variant::FromDateTime(LoadUnaligned<double>(value));
      case ftLargeint:
        return Variant(LoadUnaligned<int64_t>(value));
      case ftBCD:
      case ftFMTBcd:
        // The value starts one byte after the status byte and may be unaligned, hence
        // LoadUnaligned here and for the other multi-byte types.
        return VarFMTBcdCreate(LoadUnaligned<TBcd>(value));
      default:
        RaiseFieldType(fieldType);
    }
  }
  QX_TRAIL_END("TQxLocate.BufferToVar")
}

bool TQxLocate::CompareRec(const uint8_t* rec, bool caseSensitive, uint8_t opts) const {
  try {
    for (int32_t i = 0; i < FCount; ++i) {
      const TQxLocateKey& key = FItems[i];
      // The first key that fails ends the test, so a later key with an unsupported field type
      // raises only for records that match all keys before it.
      if (!KeyMatches(key, rec + key.Offset, caseSensitive, opts)) return false;
    }
    return true;
  }
  QX_TRAIL_END("TQxLocate.CompareRec")
}

}  // namespace qx
