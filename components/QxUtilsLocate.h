// Locate keys: the key list of a client-side locate, tested against one record buffer at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/FieldTypes.h"
#include "platform/Variants.h"

namespace qx {

// The locate's option byte. CompareRec reads the string bits; the direction bits steer the search
// in the dataset's record window and do not matter here.
using TQxLocateOptions = uint8_t;
enum : uint8_t {
  xloPartial = 0x01,      // a string field matches when it begins with the key
  xloAnyWhere = 0x02,     // a string field matches when it contains the key; wins over xloPartial
  xloBackward = 0x04,     // search backward from the current record, which is not tested
  xloForward = 0x08,      // search forward from the current record; xloBackward wins
  xloEmptyIsNull = 0x10,  // a NULL string field matches an empty key
};

struct TQxLocateKey {
  int32_t Offset = 0;  // of the key column's status byte in a record buffer
  TFieldType FieldType = ftUnknown;
  Variant Value;  // Null searches for NULL
};

class TQxLocate {
 public:
  TQxLocate() = default;
  ~TQxLocate();
  TQxLocate(const TQxLocate&) = delete;
  TQxLocate& operator=(const TQxLocate&) = delete;

  void Add(int32_t offset, TFieldType fieldType, const Variant& value);
  // The value of the column whose status byte is at Column; MaxLen, when not negative, caps the
  // length of string and byte values. An unsupported field type raises the unsupported-type
  // message with the field type's name.
  static Variant BufferToVar(const uint8_t* column, TFieldType fieldType, int32_t maxLen);
  // Whether the record at Rec matches every key (true for no keys). CaseSensitive is the
  // database's case sensitivity; Opts holds xloPartial, xloAnyWhere and xloEmptyIsNull.
  bool CompareRec(const uint8_t* rec, bool caseSensitive, uint8_t opts) const;

  std::vector<TQxLocateKey> FItems;
  int32_t FCount = 0;
};

}  // namespace qx
