// The platform's record-buffer protocol served from the record window: the platform's buffers are
// local records filled by copying window records; navigation moves the window's current slot;
// bookmarks carry a record number and the bookmark generation; field values cross between a
// record's columns and the platform's native field buffers.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "components/QxConsts.h"
#include "components/QxDb/QxDbInternal.h"
#include "platform/DateTime.h"

namespace qx {

namespace {

uint8_t* Rec(TRecordBuffer buffer) {
  return reinterpret_cast<uint8_t*>(buffer);
}

// The platform's time stamp of a stored TDateTime, and back.
TTimeStamp StampOf(const uint8_t* value) {
  return DateTimeToTimeStamp(LoadUnaligned<double>(value));
}

// A value of T in the column compared with the new one, then stored; true when they differ.
template <typename T>
bool StorePlain(uint8_t* value, const void* buffer) {
  const T v = LoadUnaligned<T>(buffer);
  const bool changed = LoadUnaligned<T>(value) != v;
  StoreUnaligned(value, v);
  return changed;
}

// Bytes after a length byte: room is what the column holds, never more than 255.
bool StoreShort(uint8_t* value, const void* bytes, size_t length, int32_t room) {
  if (room > 255) room = 255;
  if (room < 0) room = 0;
  if (length > static_cast<size_t>(room)) length = static_cast<size_t>(room);
  const bool changed = value[0] != length || std::memcmp(value + 1, bytes, length) != 0;
  value[0] = static_cast<uint8_t>(length);
  std::memcpy(value + 1, bytes, length);
  return changed;
}

}  // namespace

// ---- Record buffers -------------------------------------------------------------------------

TRecordBuffer TQxDs::AllocRecordBuffer() {
  try {
    uint8_t* rec = nullptr;
    DoAllocateRec(false, true, rec);
    return reinterpret_cast<TRecordBuffer>(rec);
  }
  QX_TRAIL_END("TQxDs.AllocRecordBuffer")
}

void TQxDs::FreeRecordBuffer(TRecordBuffer& buffer) {
  try {
    uint8_t* rec = Rec(buffer);
    DoAllocateRec(false, false, rec);
    buffer = nullptr;
  }
  QX_TRAIL_END("TQxDs.FreeRecordBuffer")
}

uint32_t TQxDs::GetRecordSize() {
  try {
    return static_cast<uint32_t>(FRecDataSize);
  }
  QX_TRAIL_END("TQxDs.GetRecordSize")
}

// A window slot's state and shown record, read on every move: kept beside the navigation that
// reads them, so that it takes them inline.
uint8_t TQxDs::GetGlState(int32_t slot) {
  try {
    if (slot < 0 || slot >= FGlCount) return 0;
    uint8_t* rec = FGlBuf[static_cast<size_t>(slot)];
    if (rec == nullptr) return 0;
    // A row that the cursor no longer finds (another user deleted it) is not shown either: its
    // values are unknown.
    return (LoadUnaligned<int32_t>(rec + FRecDataSize) & (rfDeleted | rfRowMissing)) != 0 ? 1 : 2;
  }
  QX_TRAIL_END("TQxDs.GetGlState")
}

uint8_t* TQxDs::GetGlRec(int32_t slot) {
  try {
    if (slot < 0 || slot >= FGlCount) return nullptr;
    uint8_t* rec = FGlBuf[static_cast<size_t>(slot)];
    if (rec == nullptr) return nullptr;
    auto* link = LoadUnaligned<uint8_t*>(rec + FRecDataSize + offsetof(TQxGlobTitle, Link));
    return link != nullptr ? link : rec;
  }
  QX_TRAIL_END("TQxDs.GetGlRec")
}

TGetResult TQxDs::InternalGetRecord(TRecordBuffer buffer, TGetMode getMode, bool doCheck) {
  try {
    (void)doCheck;
    // A window that a failed fill left is read afresh first: its empty slots may not be the end.
    if ((FGlFlags & glRefill) != 0) [[unlikely]]
      RefillWindow();
    // An empty or deleted current slot gives the next live record.
    if (getMode == gmCurrent && GetGlState(FGlTop) < 2) getMode = gmNext;
    if (getMode == gmNext) {
      // Deleted rows are passed over; at the window's last slot the next chunk comes in.
      for (;;) {
        const uint8_t state = GetGlState(FGlTop + 1);
        if (state == 1) {
          ++FGlTop;
          continue;
        }
        if (state == 0 && FGlCount > 0 && FGlTop == FGlCount - 1 &&
            FGlBuf[static_cast<size_t>(FGlTop)] != nullptr) {
          DoGlBuf(gbNextChunk, false, 0, nullptr);
          continue;
        }
        if (state == 0) {
          SetBookmarkFlag(buffer, bfEOF);
          return grEOF;
        }
        break;
      }
      ++FGlTop;
    } else if (getMode == gmPrior) {
      for (;;) {
        const uint8_t state = GetGlState(FGlTop - 1);
        if (state == 1) {
          --FGlTop;
          continue;
        }
        if (state == 0 && FGlCount > 0 && FGlTop == 0 && FGlBuf[0] != nullptr) {
          DoGlBuf(gbPriorChunk, false, 0, nullptr);
          continue;
        }
        if (state == 0) {
          SetBookmarkFlag(buffer, bfBOF);
          return grBOF;
        }
        break;
      }
      --FGlTop;
    }
    // The slot is live.
    if (buffer != nullptr) CopySlotToBuffer(FGlTop, Rec(buffer));
    return grOK;
  }
  QX_TRAIL_END("TQxDs.InternalGetRecord")
}

void TQxDs::CopySlotToBuffer(int32_t slot, uint8_t* buffer) {
  uint8_t* rec = GetGlRec(slot);
  CopyRecord(rec, buffer);
  TQxLocTitle* title = GetLocTitle(buffer);
  title->Flags = GetGlobTitle(rec)->Flags;
  title->RecNo = FGlBase + slot;
  title->BookmarkFlag = bfCurrent;
}

bool TQxDs::SlotShown(int32_t slot) {
  try {
    if (GetGlState(slot) != 2) return false;
    if (!Filtered() || !OnFilterRecord) return true;
    // The filter judges the record in the spare buffer, as it does while the records are read.
    uint8_t* spare = Rec(TempBuffer());
    if (spare == nullptr) return true;
    CopySlotToBuffer(slot, spare);
    return FilterAccepts();
  }
  QX_TRAIL_END("TQxDs.SlotShown")
}

TGetResult TQxDs::GetRecord(TRecordBuffer buffer, TGetMode getMode, bool doCheck) {
  try {
    for (;;) {
      const TGetResult result = InternalGetRecord(buffer, getMode, doCheck);
      if (result != grOK || !Filtered() || FilterAccepts()) return result;
      if (getMode == gmCurrent) getMode = gmNext;
    }
  }
  QX_TRAIL_END("TQxDs.GetRecord")
}

uint8_t* TQxDs::GetBufferForData() {
  try {
    // Browsing without a cache entry being applied, the common case, comes first.
    if (FCacheIndex == 0 && State() != dsFilter) return IsEmpty() ? nullptr : Rec(ActiveBuffer());
    if (State() == dsFilter) return Rec(TempBuffer());
    if (FCacheIndex > 0 && FCacheList && FCacheIndex <= static_cast<int32_t>(FCacheList->size())) {
      uint8_t* copy = (*FCacheList)[static_cast<size_t>(FCacheIndex - 1)];
      if (State() == dsNewValue) return copy;
      if (State() == dsOldValue) return GetGlobTitle(copy)->Link;
    }
    if (!IsEmpty()) return Rec(ActiveBuffer());
    return nullptr;
  }
  QX_TRAIL_END("TQxDs.GetBufferForData")
}

const TQxFldDesc& TQxDs::FieldDesc(TField* field) {
  const int32_t no = field->FieldNo();
  if (no < 1 || no > FFldCount) [[unlikely]]
    NoFieldDesc();
  return FFldDescs[static_cast<size_t>(no - 1)];
}

void TQxDs::NoFieldDesc() {
  QxRaise(1, 0, Format(QxLoadStr(SQxNotImplemented), {"calculated and lookup fields"}));
}

// ---- Field data -----------------------------------------------------------------------------

namespace {

// The native form of a date, time or date-time column's TDateTime (Value); it raises what the
// time stamp raises for a value that is no date.
void NativeDateTime(TFieldType type, const uint8_t* value, uint8_t* out) {
  const TTimeStamp stamp = StampOf(value);
  switch (type) {
    case ftDate:
      StoreUnaligned<int32_t>(out, stamp.Date);
      break;
    case ftTime:
      StoreUnaligned<int32_t>(out, stamp.Time);
      break;
    default:
      StoreUnaligned<double>(out, TimeStampToMSecs(stamp));
      break;
  }
}

[[noreturn, gnu::noinline, gnu::cold]] void UnsupportedType(TFieldType type) {
  QxRaise(2, 0,
          Format(QxLoadStr(SQxUnsupportedType),
                 {std::string(FieldTypeNames[static_cast<size_t>(type)])}));
}

}  // namespace

bool TQxDs::GetFieldData(TField* field, void* buffer) {
  try {
    const uint8_t* rec = GetBufferForData();
    if (rec == nullptr) return false;
    const TQxFldDesc& d = FieldDesc(field);
    const uint8_t* column = rec + d.Offset;
    if ((column[0] & csNull) != 0) return false;
    if (buffer == nullptr) return true;
    const uint8_t* value = column + 1;
    auto* out = static_cast<uint8_t*>(buffer);
    switch (d.FieldType) {
      case ftString: {
        // The field's buffer holds Size characters and the NUL.
        const size_t n = std::min<size_t>(value[0], static_cast<size_t>(field->Size()));
        std::memcpy(out, value + 1, n);
        out[n] = 0;
        break;
      }
      case ftSmallint:
      case ftWord:
        std::memcpy(out, value, 2);
        break;
      case ftInteger:
      case ftAutoInc:
        std::memcpy(out, value, 4);
        break;
      case ftBoolean:
        StoreUnaligned<int16_t>(out, value[0] != 0 ? -1 : 0);
        break;
      case ftFloat:
      case ftLargeint:
        std::memcpy(out, value, 8);
        break;
      case ftBCD:
      case ftFMTBcd:
        std::memcpy(out, value, sizeof(TBcd));
        break;
      case ftDate:
      case ftTime:
      case ftDateTime:
        NativeDateTime(d.FieldType, value, out);
        break;
      case ftVarBytes: {
        const size_t n = std::min<size_t>(value[0], static_cast<size_t>(field->Size()));
        StoreUnaligned<uint16_t>(out, static_cast<uint16_t>(n));
        std::memcpy(out + 2, value + 1, n);
        break;
      }
      default:
        UnsupportedType(d.FieldType);
    }
    return true;
  }
  QX_TRAIL_END("TQxDs.GetFieldData")
}

bool TQxDs::GetFieldText(TField* field, std::string& value) {
  try {
    const uint8_t* rec = GetBufferForData();
    if (rec == nullptr) return false;
    const TQxFldDesc& d = FieldDesc(field);
    if (d.FieldType == ftString) {
      // A short string column: the text is made from its length byte and characters, cut as the
      // field's buffer would cut it.
      const uint8_t* column = rec + d.Offset;
      if ((column[0] & csNull) != 0) return false;
      const auto* chars = reinterpret_cast<const char*>(column + 2);
      value.assign(chars, strnlen(chars, std::min<size_t>(column[1], field->Size())));
      return true;
    }
  }
  // It reads field data, and a failure says so as a read through the field's buffer does.
  QX_TRAIL_END("TQxDs.GetFieldData")
  return TDataSet::GetFieldText(field, value);
}

bool TQxDs::GetFieldDateTime(TField* field, TDateTime& value) {
  // The time stamp the field's buffer would carry, when the column holds the field's type.
  bool direct = false;
  TTimeStamp stamp{};
  try {
    const uint8_t* rec = GetBufferForData();
    if (rec == nullptr) return false;
    const TQxFldDesc& d = FieldDesc(field);
    if (d.FieldType == field->DataType() &&
        (d.FieldType == ftDate || d.FieldType == ftTime || d.FieldType == ftDateTime)) {
      const uint8_t* column = rec + d.Offset;
      if ((column[0] & csNull) != 0) return false;
      stamp = StampOf(column + 1);
      direct = stamp.Date >= 1 && stamp.Date <= datetime_detail::kMaxDay;
    }
  }
  // It reads field data, and a failure says so as a read through the field's buffer does.
  QX_TRAIL_END("TQxDs.GetFieldData")
  // Any other column, and a day outside the calendar, take the buffer's way, so that they give
  // or fail just as they do there.
  if (!direct) return TDataSet::GetFieldDateTime(field, value);
  switch (field->DataType()) {
    case ftDate:
      value = TimeStampToDateTime(TTimeStamp{0, stamp.Date});
      break;
    case ftTime:
      value = TimeStampToDateTime(TTimeStamp{stamp.Time, DateDelta});
      break;
    default:
      value = TimeStampToDateTime(stamp);
      break;
  }
  return true;
}

void TQxDs::SetFieldData(TField* field, const void* buffer) {
  try {
    uint8_t* rec = GetBufferForData();
    if (rec == nullptr) return;
    const TQxFldDesc& d = FieldDesc(field);
    uint8_t* column = rec + d.Offset;
    bool changed;
    if (buffer == nullptr) {
      changed = (column[0] & csNull) == 0;
      column[0] |= csNull;
    } else {
      changed = (column[0] & csNull) != 0;
      column[0] &= static_cast<uint8_t>(~csNull);
      uint8_t* value = column + 1;
      // Room for a short value's bytes: what the column holds after its status and length bytes,
      // and no more than the field's size, which is what a field buffer carries.
      const int32_t room = std::min(d.Size - 2, field->Size());
      bool differs = false;
      switch (d.FieldType) {
        case ftString: {
          const auto* text = static_cast<const char*>(buffer);
          differs = StoreShort(value, text, strnlen(text, 255), room);
          break;
        }
        case ftVarBytes: {
          const auto* in = static_cast<const uint8_t*>(buffer);
          differs = StoreShort(value, in + 2, LoadUnaligned<uint16_t>(in), room);
          break;
        }
        case ftSmallint:
          differs = StorePlain<int16_t>(value, buffer);
          break;
        case ftWord:
          differs = StorePlain<uint16_t>(value, buffer);
          break;
        case ftInteger:
        case ftAutoInc:
          differs = StorePlain<int32_t>(value, buffer);
          break;
        case ftLargeint:
          differs = StorePlain<int64_t>(value, buffer);
          break;
        case ftFloat:
          differs = StorePlain<double>(value, buffer);
          break;
        case ftBoolean: {
          const uint8_t v = LoadUnaligned<int16_t>(buffer) != 0 ? 1 : 0;
          differs = (value[0] != 0) != (v != 0);
          value[0] = v;
          break;
        }
        case ftBCD:
        case ftFMTBcd: {
          const TBcd v = LoadUnaligned<TBcd>(buffer);
          differs = BcdCompare(LoadUnaligned<TBcd>(value), v) != 0;
          StoreUnaligned(value, v);
          break;
        }
        case ftDate: {
          const int32_t day = LoadUnaligned<int32_t>(buffer);
          differs = std::trunc(LoadUnaligned<double>(value)) != day - DateDelta;
          StoreUnaligned<double>(value, day - DateDelta);
          break;
        }
        case ftTime: {
          const int32_t ms = LoadUnaligned<int32_t>(buffer);
          const double old = LoadUnaligned<double>(value);
          differs = std::llround(std::fabs(old - std::trunc(old)) * MSecsPerDay) != ms;
          StoreUnaligned<double>(value, static_cast<double>(ms) / MSecsPerDay);
          break;
        }
        case ftDateTime: {
          const TTimeStamp stamp = MSecsToTimeStamp(std::nearbyint(LoadUnaligned<double>(buffer)));
          const TTimeStamp old = StampOf(value);
          differs = old.Date != stamp.Date || old.Time != stamp.Time;
          StoreUnaligned<double>(value, TimeStampToDateTime(stamp));
          break;
        }
        default:
          break;
      }
      changed = changed || differs;
    }
    if (changed) DataEvent(deFieldChange, reinterpret_cast<intptr_t>(field));
  }
  QX_TRAIL_END("TQxDs.SetFieldData")
}

void TQxDs::DataEvent(TDataEvent event, intptr_t info) {
  try {
    TDataSet::DataEvent(event, info);
  }
  QX_TRAIL_END("TQxDs.DataEvent")
}

// ---- Navigation ------------------------------------------------------------------------------

void TQxDs::InternalFirst() {
  try {
    DoGlBuf(gbFirst, false, 0, nullptr);
  }
  QX_TRAIL_END("TQxDs.InternalFirst")
}

void TQxDs::InternalLast() {
  try {
    DoGlBuf(gbLast, false, 0, nullptr);
  }
  QX_TRAIL_END("TQxDs.InternalLast")
}

void TQxDs::InternalSetToRecord(TRecordBuffer buffer) {
  try {
    DoGlBuf(gbGotoRecNo, false, GetLocTitle(Rec(buffer))->RecNo, nullptr);
  }
  QX_TRAIL_END("TQxDs.InternalSetToRecord")
}

// ---- Bookmarks -------------------------------------------------------------------------------

TBookmarkFlag TQxDs::GetBookmarkFlag(TRecordBuffer buffer) {
  try {
    if (buffer == nullptr) return bfCurrent;
    return static_cast<TBookmarkFlag>(GetLocTitle(Rec(buffer))->BookmarkFlag);
  }
  QX_TRAIL_END("TQxDs.GetBookmarkFlag")
}

void TQxDs::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag value) {
  try {
    if (buffer == nullptr) return;
    GetLocTitle(Rec(buffer))->BookmarkFlag = value;
  }
  QX_TRAIL_END("TQxDs.SetBookmarkFlag")
}

void TQxDs::GetBookmarkData(TRecordBuffer buffer, TBookmark data) {
  try {
    const uint8_t* rec = Rec(buffer);
    StoreUnaligned(data,
                   TQxBookmark{GetLocTitle(Rec(buffer))->RecNo, FBookmarkGen, FBookmarkOpening});
    auto* key = reinterpret_cast<uint8_t*>(data) + sizeof(TQxBookmark);
    for (const int32_t i : FBookmarkKeys) {
      const TQxFldDesc& d = FFldDescs[static_cast<size_t>(i)];
      std::memcpy(key, rec + d.Offset, static_cast<size_t>(d.Size));
      key += d.Size;
    }
  }
  QX_TRAIL_END("TQxDs.GetBookmarkData")
}

void TQxDs::SetBookmarkData(TRecordBuffer buffer, TBookmark data) {
  try {
    GetLocTitle(Rec(buffer))->RecNo = LoadUnaligned<TQxBookmark>(data).RecNo;
  }
  QX_TRAIL_END("TQxDs.SetBookmarkData")
}

bool TQxDs::BookmarkValid(TBookmark bookmark) {
  try {
    if (bookmark == nullptr) return false;
    const TQxBookmark b = LoadUnaligned<TQxBookmark>(bookmark);
    if (b.Opening != FBookmarkOpening) return false;
    if (b.Generation == FBookmarkGen) return true;
    // Numbered afresh since: valid while its key finds the row.
    return !FBookmarkKeys.empty() && FindBookmarkedRow(bookmark, false);
  }
  QX_TRAIL_END("TQxDs.BookmarkValid")
}

int32_t TQxDs::CompareBookmarks(TBookmark bookmark1, TBookmark bookmark2) {
  try {
    if (bookmark1 == nullptr || bookmark2 == nullptr) return 0;
    return LoadUnaligned<TQxBookmark>(bookmark1).RecNo -
           LoadUnaligned<TQxBookmark>(bookmark2).RecNo;
  }
  QX_TRAIL_END("TQxDs.CompareBookmarks")
}

void TQxDs::InternalGotoBookmark(TBookmark bookmark) {
  try {
    if (bookmark == nullptr) return;
    // Record numbers mean something only within the numbering the bookmark was taken in; a
    // keyed dataset's bookmark finds its row by its key beyond that. A bookmark never leads to
    // another row.
    const TQxBookmark b = LoadUnaligned<TQxBookmark>(bookmark);
    if (b.Opening == FBookmarkOpening) {
      if (b.Generation == FBookmarkGen && DoGlBuf(gbGotoRecNo, false, b.RecNo, nullptr) == 0 &&
          BookmarkedRowAt(FGlTop, bookmark))
        return;
      if (!FBookmarkKeys.empty() && FindBookmarkedRow(bookmark, true)) return;
    }
    CursorPosChanged();
    DatabaseError(dbmsg::RecordNotFound, this);
  }
  QX_TRAIL_END("TQxDs.InternalGotoBookmark")
}

void TQxDs::BookmarkKeyToRecord(TBookmark bookmark, uint8_t* rec) {
  const auto* key = reinterpret_cast<const uint8_t*>(bookmark) + sizeof(TQxBookmark);
  for (const int32_t i : FBookmarkKeys) {
    const TQxFldDesc& d = FFldDescs[static_cast<size_t>(i)];
    std::memcpy(rec + d.Offset, key, static_cast<size_t>(d.Size));
    key += d.Size;
  }
}

bool TQxDs::BookmarkedRowAt(int32_t slot, TBookmark bookmark) {
  try {
    const uint8_t* rec = GetGlState(slot) == 2 ? GetGlRec(slot) : nullptr;
    if (rec == nullptr) return false;
    if (FBookmarkKeys.empty()) return true;
    TQxKeptRecord key(*this, nullptr, 0, 0);
    BookmarkKeyToRecord(bookmark, key.Rec());
    for (const int32_t i : FBookmarkKeys)
      if (ColumnChanged(FFldDescs[static_cast<size_t>(i)], key.Rec(), rec)) return false;
    return true;
  }
  QX_TRAIL_END("TQxDs.BookmarkedRowAt")
}

bool TQxDs::FindBookmarkedRow(TBookmark bookmark, bool go) {
  try {
    // A new window would drop the pending changes.
    if (go && IsCacheHasChanges()) return false;
    TQxKeptRecord row(*this, nullptr, 0, 0);
    BookmarkKeyToRecord(bookmark, row.Rec());
    if (!ReadRowByKey(FBookmarkKeys, row.Rec(), go ? row.Rec() : nullptr, false)) return false;
    // The window re-opens at the row, numbered afresh from it.
    if (go) OpenFromRecord(row.Rec());
    return true;
  }
  QX_TRAIL_END("TQxDs.FindBookmarkedRow")
}

}  // namespace qx
