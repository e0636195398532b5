// Posting, deleting and refreshing: the dataset operations through which the platform stores an
// edited or new row, deletes the current row, prepares a new row buffer and re-reads the data.
//
// Every post and delete goes through the cache of record copies. With Cached on the change is only
// recorded. With Cached off a cache of one entry is made, applied at once, merged into the window
// and dropped again, so a change that fails to be written leaves the window as it was. A keyed
// table is refreshed after each such post, so that the row shows at its place in the key order;
// every other window is read afresh after a written post or delete, so that it shows each row
// once, except a scrollable one over a table whose key the catalogue tells: there an edited row
// that keeps its place is read again by its key, and a deleted row leaves the window while its
// cursor keeps counting it, so that a write costs the same wherever the row stands.
#include <algorithm>

#include "components/QxConsts.h"
#include "components/QxDb/QxDbInternal.h"

namespace qx {

// Drops the one-entry cache of a change that failed to be written; the failure is what the caller
// is to see, so a failure of the dropping itself is not reported.
void TQxDs::DropOneShotCache() noexcept {
  try {
    DoCache(dcOff, false);
  } catch (const std::exception&) {
  }
}

void TQxDs::InternalPost() {
  try {
    FRefreshAfterPost = false;
    const bool edit = State() == dsEdit;
    uint8_t* b = reinterpret_cast<uint8_t*>(ActiveBuffer());
    if (b == nullptr) return;
    if (edit && GetLocTitle(b)->RecNo != FGlBase + FGlTop)
      QxRaise(1, 0, QxLoadStr(SQxUpdateRecordChanged));
    if (FCached) {
      DoCache(edit ? dcModify : dcInsert, false);
      return;
    }
    // Written at once: a cache of one entry, dropped again also when writing fails.
    DoCache(dcOn, false);
    try {
      DoCache(edit ? dcModify : dcInsert, false);
      // An edited row that its key finds where it stands is read again by that key alone, so
      // that the post costs the same wherever the row stands; any other is read afresh with the
      // window after the post.
      uint8_t* w = edit && FGlTop >= 0 && FGlTop < FGlCount ? FGlBuf[FGlTop] : nullptr;
      uint8_t* c = w != nullptr ? GetGlobTitle(w)->Link : nullptr;
      const bool inPlace = c != nullptr && RowKeyFindsInPlace(w, c);
      const bool written = DoCache(dcApply, false) > 0;
      if (written) DoCache(dcCommit, false);
      FRefreshAfterPost = GetRecordSetType() == rstKeyed || written;
      if (written && inPlace && MergeStoredRow(FGlTop)) FRefreshAfterPost = false;
    } catch (const std::exception&) {
      DropOneShotCache();
      throw;
    }
    DoCache(dcOff, false);
  }
  QX_TRAIL_END("TQxDs.InternalPost")
}

void TQxDs::InternalDelete() {
  try {
    uint8_t* b = reinterpret_cast<uint8_t*>(ActiveBuffer());
    if (b == nullptr) return;
    DoGlBuf(gbEnsureNeighbours, false, 0, nullptr);
    if (GetLocTitle(b)->RecNo != FGlBase + FGlTop) QxRaise(1, 0, QxLoadStr(SQxDeleteRecordChanged));
    if (FCached) {
      DoCache(dcDelete, false);
      return;
    }
    DoCache(dcOn, false);
    bool written = false;
    // Where the table's key tells the rows apart, a scrollable window keeps the rows it shows,
    // the deleted one gone and those after it numbered one lower, and its cursor reads on past the
    // deleted row: the delete costs the same wherever the row stands. Otherwise the window is read
    // afresh around the row after it (a keyed one re-queries there by its key).
    const bool inPlace = GetRecordSetType() == rstScroll && !RowKey().empty();
    try {
      DoCache(dcDelete, false);
      // The window keeps more than two slots where the data has more rows, so that the row
      // after the deleted one can take its slot; a chunk that adds no slot ends the reading.
      while (FGlCount <= 2) {
        const int32_t before = FGlCount;
        DoGlBuf(gbNextChunk, false, 0, nullptr);
        if (FGlCount <= before) break;
      }
      written = DoCache(dcApply, false) > 0;
      if (written) DoCache(dcCommit, false);
    } catch (const std::exception&) {
      DropOneShotCache();
      throw;
    }
    DoCache(dcOff, false);
    // The row after the deleted one (the one before it, when it was the last) is current once
    // the window is read afresh; the platform then fills its buffers around it.
    if (written && FGlCount > 0 && !IsCacheHasChanges()) {
      int32_t slot = FGlTop;
      while (slot < FGlCount && GetGlState(slot) != 2) ++slot;
      // Rows lie beyond the window: the next one is read when the platform asks for it.
      if (inPlace && slot >= FGlCount && FGlBuf[static_cast<size_t>(FGlCount - 1)] != nullptr)
        slot = FGlCount - 1;
      if (slot >= FGlCount) {
        slot = std::min(FGlTop, FGlCount - 1);
        while (slot >= 0 && GetGlState(slot) != 2) --slot;
      }
      if (inPlace) {
        if (slot >= 0) FGlTop = slot;
      } else if (slot < 0) {
        DoGlBuf(gbOpenFirst, false, 0, nullptr);
      } else {
        uint8_t* rec = GetGlRec(slot);
        TQxKeptRecord target(*this, rec, GetGlobTitle(rec)->Flags, FGlBase + slot);
        RereadAt(target.Rec());
      }
    }
  }
  QX_TRAIL_END("TQxDs.InternalDelete")
}

void TQxDs::RereadAfterWrites() {
  try {
    // The window shows written rows where they were: a new row where it was inserted, an edited
    // one in its old place, none for a deleted one; the table holds them at their place in the
    // order. A window that reads on past that (a keyed one re-querying past its edge, a cursor
    // fetching on or counting its rows again) would meet a row a second time, or miss one whose
    // slot it dropped. Read afresh, every row comes from the cursor once, and the current row is
    // found again by its values. Rows still pending keep the window as it is.
    if (FGlCount == 0 || IsCacheHasChanges()) return;
    CursorPosChanged();
    UpdateCursorPos();
    DoGlBuf(gbRefresh, false, 0, nullptr);
    Resync({});
  }
  QX_TRAIL_END("TQxDs.RereadAfterWrites")
}

void TQxDs::DoAfterPost() {
  try {
    if (FRefreshAfterPost) Refresh();
    TDataSet::DoAfterPost();
  }
  QX_TRAIL_END("TQxDs.DoAfterPost")
}

void TQxDs::InternalAddRecord(TRecordBuffer /*buffer*/, bool /*append*/) {
  try {
  }
  QX_TRAIL_END("TQxDs.InternalAddRecord")
}

void TQxDs::InternalInitRecord(TRecordBuffer buffer) {
  try {
    SetNulls(false, reinterpret_cast<uint8_t*>(buffer));
  }
  QX_TRAIL_END("TQxDs.InternalInitRecord")
}

void TQxDs::InternalRefresh() {
  try {
    if (IsCacheHasChanges())
      QxRaise(1, 0, Format(QxLoadStr(SQxInvalidCall), {std::string("TQxDs.ReFresh")}));
    DoGlBuf(gbRefresh, false, 0, nullptr);
    if (FOnRefresh) FOnRefresh(this);
  }
  QX_TRAIL_END("TQxDs.InternalRefresh")
}

}  // namespace qx
