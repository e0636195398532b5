// The blob stream: memo and blob fields hold their value in the record as a variable-length value
// (a VLRec), and the platform reads and writes them only through this stream, which the dataset
// makes on request. The stream keeps no record of its own: every Read and Write asks the dataset
// for the record that field access addresses in the present state (the active record, the filter
// buffer, a cache copy while changes are applied) and works on the field's column there.
#include <malloc.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "components/QxDb/QxDbInternal.h"

namespace qx {

namespace {

// The field size of the long character and binary types. Their values have no length limit in
// the engine; every other memo or blob field holds at most its declared size.
constexpr int32_t kLongFieldSize = 65535;

// Grows V to Length bytes; the new bytes are zeros. The block grows by at least half at a time,
// so that a value written piece by piece is not copied once per piece.
void GrowVLRec(VLRec& v, int32_t length) {
  uint8_t* block = v.Data;
  if (block == nullptr || malloc_usable_size(block) < static_cast<size_t>(length)) {
    const size_t room =
        std::max(static_cast<size_t>(length), static_cast<size_t>(v.Length) * 3 / 2);
    block = static_cast<uint8_t*>(std::realloc(v.Data, room));
    if (block == nullptr) throw std::bad_alloc();
  }
  std::memset(block + v.Length, 0, static_cast<size_t>(length - v.Length));
  v.Data = block;
  v.Length = length;
}

}  // namespace

std::unique_ptr<TStream> TQxDs::CreateBlobStream(TField* field, TBlobStreamMode mode) {
  try {
    auto* blob = dynamic_cast<TBlobField*>(field);
    if (blob == nullptr) throw EVariantError("Invalid class typecast");
    return std::make_unique<TQXBlobStream>(blob, mode);
  }
  QX_TRAIL_END("TQxDs.CreateBlobStream")
}

TQXBlobStream::TQXBlobStream(TBlobField* field, TBlobStreamMode mode)
    : FField(field), FDataSet(dynamic_cast<TQxDs*>(field->DataSet())), FMode(mode) {
  try {
    if (FMode == bmWrite) {
      // The field's value is gone as soon as a write stream exists, even if nothing is written.
      uint8_t* column = Column();
      if (column == nullptr) return;
      const bool wasNull = (column[0] & csNull) != 0;
      DoVLRec(true, ColumnVLRec(column), 0, nullptr);
      column[0] |= csNull;
      if (!wasNull) Changed();
    } else if (FMode == bmRead) {
      FSize = Read(nullptr, 0);
    }
  }
  QX_TRAIL_END("TQXBlobStream.Create")
}

uint8_t* TQXBlobStream::Column() {
  if (FDataSet == nullptr) return nullptr;
  uint8_t* rec = FDataSet->GetBufferForData();
  if (rec == nullptr) return nullptr;
  uint8_t* column = rec + FDataSet->FieldDesc(FField).Offset;
  // Memo and blob columns always hold a VLRec; anything else is not this stream's to touch.
  return (column[0] & csVL) != 0 ? column : nullptr;
}

void TQXBlobStream::Changed() {
  if (FChanged) return;
  FChanged = true;
  FDataSet->DataEvent(deFieldChange, reinterpret_cast<intptr_t>(FField));
}

int32_t TQXBlobStream::Read(void* buffer, int32_t count) {
  try {
    const uint8_t* column = Column();
    if (column == nullptr || (column[0] & csNull) != 0 || FPosition < 0) return 0;
    const VLRec& v = ColumnVLRec(column);
    if (count <= 0) return v.Length;
    const int32_t n = std::max(std::min(count, v.Length - FPosition), 0);
    if (n > 0) std::memcpy(buffer, v.Data + FPosition, static_cast<size_t>(n));
    FPosition += n;
    return n;
  }
  QX_TRAIL_END("TQXBlobStream.Read")
}

int32_t TQXBlobStream::Write(const void* buffer, int32_t count) {
  try {
    uint8_t* column = Column();
    if (column == nullptr || FPosition < 0) return 0;
    const int64_t limit = FField->Size() == kLongFieldSize ? INT32_MAX : FField->Size();
    if (FPosition > limit) return 0;
    const auto n = static_cast<int32_t>(std::min<int64_t>(std::max(count, 0), limit - FPosition));
    VLRec& v = ColumnVLRec(column);
    const bool wasNull = (column[0] & csNull) != 0;
    // A NULL value is empty, whatever bytes an earlier value left behind.
    if (wasNull) DoVLRec(true, v, 0, nullptr);
    const int32_t oldLength = v.Length;
    if (FPosition == 0) {
      // The whole value is replaced; nothing of the old one stays beyond the new end.
      DoVLRec(false, v, n, buffer);
    } else {
      if (FPosition + n > v.Length) GrowVLRec(v, FPosition + n);
      if (n > 0) std::memcpy(v.Data + FPosition, buffer, static_cast<size_t>(n));
    }
    column[0] &= static_cast<uint8_t>(~csNull);
    FPosition += n;
    if (wasNull || n > 0 || v.Length != oldLength) Changed();
    return n;
  }
  QX_TRAIL_END("TQXBlobStream.Write")
}

int64_t TQXBlobStream::Seek(int64_t offset, uint16_t origin) {
  try {
    // Offsets beyond the 32-bit range go no further than its ends.
    offset = std::clamp<int64_t>(offset, INT32_MIN, INT32_MAX);
    int64_t position = FPosition;
    switch (origin) {
      case soFromBeginning:
        position = offset;
        break;
      case soFromCurrent:
        position += offset;
        break;
      case soFromEnd:
        position = FSize + offset;
        break;
      default:
        break;
    }
    FPosition = static_cast<int32_t>(std::clamp<int64_t>(position, INT32_MIN, INT32_MAX));
    return FPosition;
  }
  QX_TRAIL_END("TQXBlobStream.Seek")
}

void TQXBlobStream::SetSize(int64_t size) {
  try {
    FSize = static_cast<int32_t>(std::clamp<int64_t>(size, INT32_MIN, INT32_MAX));
  }
  QX_TRAIL_END("TQXBlobStream.SetSize")
}

}  // namespace qx
