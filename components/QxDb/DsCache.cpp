// The dataset's cache of record copies.
//
// Every edit, insert and delete of a TQxDs is first recorded as a copy of the row beside its
// window record, the two linked both ways: the window record keeps the values as fetched (and the
// kind of the change in its flags), the copy holds the values to be written. With Cached on the
// copies pile up until the application applies or cancels them; with Cached off a post or delete
// makes a list of one entry, applies it at once and drops it. Applying writes the changes and
// leaves them pending; committing merges the copies into the window so that it shows the written
// state; cancelling restores the fetched state.
//
// One apply is one unit of work: unless the application holds a transaction of its own (or the
// engine manages transactions), the apply opens a transaction before its first entry, commits it
// after its last one and rolls back everything it wrote when any entry fails, so that the
// database never keeps part of an apply whose entries all stay pending.
#include <algorithm>
#include <cstring>
#include <vector>

#include "components/QxConsts.h"
#include "components/QxDb/QxDbInternal.h"

namespace qx {

namespace {

// The transaction of one apply: opened only where the connection would otherwise commit after
// every statement; finished by Commit, rolled back when it is left unfinished.
class TApplyTransaction {
 public:
  TApplyTransaction(TQxDb* db, TQxDbBase* dbBase)
      : db_(db), dbBase_(dbBase), own_(!dbBase->IsQxTransact() && !dbBase->InTransaction()) {
    if (own_) dbBase_->TransactStart();
  }
  TApplyTransaction(const TApplyTransaction&) = delete;
  TApplyTransaction& operator=(const TApplyTransaction&) = delete;
  ~TApplyTransaction() {
    if (done_) return;
    try {
      if (own_)
        dbBase_->TransactRollBack();
      else
        db_->TransactAutoRollBack();
    } catch (const std::exception&) {
      // The failure that brought us here is the one to report; a connection that cannot roll
      // back rolls back when it closes.
    }
  }
  void Commit() {
    if (own_)
      dbBase_->TransactCommit();
    else
      db_->TransactAutoCommit();
    done_ = true;
  }

 private:
  TQxDb* db_;
  TQxDbBase* dbBase_;
  bool own_;
  bool done_ = false;
};

}  // namespace

int32_t TQxDs::DoCache(uint8_t op, bool resync) {
  try {
    auto title = [this](uint8_t* rec) { return GetGlobTitle(rec); };
    constexpr int32_t changeBits = rfModified | rfInserted | rfDeleted;

    // dcCancel and dcCommit: every copy (Count < 0) or the first Count copies leave the list.
    auto finish = [&](bool commit, int32_t count) {
      if (!FCacheList) return;
      std::vector<uint8_t*>& list = *FCacheList;
      const size_t n = count < 0 ? list.size() : std::min(list.size(), static_cast<size_t>(count));
      const bool resyncNow = resync && IsCacheHasChanges() && !FGlBuf.empty() && FGlCount > 0;
      // The current slot is taken from the active buffer before the slots change: its record
      // number means nothing once rows are dropped.
      if (resyncNow) {
        CursorPosChanged();
        UpdateCursorPos();
      }
      bool compact = false;
      for (size_t i = 0; i < n; ++i) {
        uint8_t*& c = list[i];
        if (c == nullptr) continue;
        if (FGlCount > 0 && !FGlBuf.empty()) {
          uint8_t* w = title(c)->Link;
          if (w != nullptr) {
            TQxGlobTitle* wt = title(w);
            const bool insert = (wt->Flags & rfInserted) != 0;
            const bool writes = (wt->Flags & (rfModified | rfInserted)) != 0;
            if (commit && writes) CopyRecord(c, w);
            wt->Flags &= ~changeBits;
            if (commit ? !writes : insert) {
              wt->Flags |= rfVoid;
              compact = true;
            }
            wt->Link = nullptr;
          }
        }
        DoAllocateRec(true, false, c);
      }
      list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(n));
      if (compact) ClearEmptyRecs();
      if (resyncNow) Resync({});
    };

    // The window record of the current slot and the active buffer, for an edit or a delete;
    // null when nothing is to be recorded.
    auto current = [&]() -> uint8_t* {
      uint8_t* b = reinterpret_cast<uint8_t*>(ActiveBuffer());
      if (!FCacheList || b == nullptr || FGlTop < 0 || FGlTop >= FGlCount) return nullptr;
      uint8_t* w = FGlBuf[FGlTop];
      if (w == nullptr || GetLocTitle(b)->RecNo != FGlBase + FGlTop) return nullptr;
      if (title(w)->Link != nullptr && (title(w)->Flags & rfDeleted) != 0) return nullptr;
      return w;
    };
    // A new copy standing for W, appended to the list.
    auto newCopy = [&](uint8_t* w, int32_t flag) {
      uint8_t* c = nullptr;
      DoAllocateRec(true, true, c);
      FCacheList->push_back(c);
      title(c)->Link = w;
      title(w)->Link = c;
      title(w)->Flags |= flag;
      return c;
    };

    switch (op) {
      case dcOn:
        if (!FCacheList) FCacheList = std::make_unique<std::vector<uint8_t*>>();
        return 0;

      case dcOff:
        if (FCacheList) {
          DoCache(dcCancel, resync);
          FCacheList.reset();
        }
        return 0;

      case dcCancel:
        finish(false, -1);
        FCacheApplied = 0;
        return 0;

      case dcHasChanges:
        return FCacheList && !FCacheList->empty() ? 1 : 0;

      case dcCommit:
        // Only the entries that the last apply wrote are shown as written; the rest stay pending.
        finish(true, FCacheApplied);
        FCacheApplied = 0;
        return 0;

      case dcApply: {
        if (!FCacheList || FCacheList->empty()) return 0;
        FCacheApplied = 0;
        // Without an active connection the auxiliary dataset would run nothing and report
        // nothing: refuse before anything is written.
        if (FQxDb == nullptr || !FQxDb->Active()) QxRaise(1, 0, QxLoadStr(SQxNoConnection));
        if (!FCacheDs) {
          FCacheDs = std::make_unique<TQxDs>(nullptr);
          // Its statements are the same for every entry of a kind: they stay prepared.
          FCacheDs->SetOptions(FCacheDs->Options() - TQxDsOpts{soAutoUnPrepare});
        }
        FCacheDs->SetQxDb(FQxDb);
        CheckUpdKeys();
        int32_t result = 1;
        int32_t written = 0;
        {
          TApplyTransaction transaction(FQxDb, FQxDb->FDbBase.get());
          struct TIndexReset {
            int32_t& index;
            ~TIndexReset() { index = 0; }
          } indexReset{FCacheIndex};
          const int32_t n = static_cast<int32_t>(FCacheList->size());
          for (int32_t i = 0; i < n; ++i) {
            TQxUpdateAction action = auaContinue;
            uint8_t* c = (*FCacheList)[i];
            uint8_t* w = c != nullptr ? title(c)->Link : nullptr;
            if (w != nullptr) {
              const int32_t flags = title(w)->Flags;
              const TUpdateKind kind = (flags & rfDeleted)    ? ukDelete
                                       : (flags & rfInserted) ? ukInsert
                                                              : ukModify;
              FCacheIndex = i + 1;
              if (FOnUpdateRecord) FOnUpdateRecord(this, FCacheDs.get(), kind, action);
              if (action == auaStop) {
                result = 0;
                break;
              }
              if (action == auaContinue) ApplyImmediate();
            }
            written = i + 1;
          }
          transaction.Commit();
        }
        FCacheApplied = written;
        return result;
      }

      case dcModify: {
        uint8_t* w = current();
        if (w == nullptr) return 0;
        uint8_t* c = title(w)->Link;
        if (c == nullptr) c = newCopy(w, rfModified);
        CopyRecord(reinterpret_cast<uint8_t*>(ActiveBuffer()), c);
        return 0;
      }

      case dcDelete: {
        uint8_t* w = current();
        if (w == nullptr) return 0;
        TQxGlobTitle* wt = title(w);
        uint8_t* c = wt->Link;
        if (c != nullptr && (wt->Flags & rfInserted) != 0) {
          // A row that was never written leaves the window at once; nothing is sent for it.
          std::erase(*FCacheList, c);
          DoAllocateRec(true, false, c);
          wt->Link = nullptr;
          wt->Flags = (wt->Flags & ~changeBits) | rfVoid;
          ClearEmptyRecs();
        } else if (c != nullptr) {
          SetNulls(true, c);
          title(c)->Link = w;
          wt->Flags = (wt->Flags & ~changeBits) | rfDeleted;
        } else {
          c = newCopy(w, rfDeleted);
          SetNulls(true, c);
          title(c)->Link = w;
        }
        return 0;
      }

      case dcInsert: {
        uint8_t* b = reinterpret_cast<uint8_t*>(ActiveBuffer());
        if (!FCacheList || b == nullptr) return 0;
        // The new row stands before the row of the current slot; at the start of the data, after
        // the empty slot before the first row.
        if (FGlTop == 0 && FGlCount > 0 && FGlBuf[0] == nullptr) FGlTop = 1;
        GlInsertSlot(FGlTop);
        // The rows after it are numbered one higher: bookmarks taken before lead nowhere.
        ResetBookMarks();
        uint8_t* w = nullptr;
        DoAllocateRec(true, true, w);
        FGlBuf[FGlTop] = w;
        SetNulls(true, w);
        uint8_t* c = newCopy(w, 0);
        // The row has no place in the cursor, also once it is written.
        title(w)->Flags = rfInserted | rfAdded;
        CopyRecord(b, c);
        return 0;
      }

      default:
        return 0;
    }
  }
  QX_TRAIL_END("TQxDs.DoCache")
}

void TQxDs::ClearEmptyRecs() {
  try {
    // Slots are removed so that the cursor slot and the current slot follow their rows; a
    // removed current row leaves the row after it current. The rows after a removed slot are
    // numbered one lower, so bookmarks taken before lead nowhere: a new generation starts.
    bool removed = false;
    for (int32_t j = FGlCount - 1; j >= 0; --j) {
      if (FGlBuf[j] == nullptr || (GetGlobTitle(FGlBuf[j])->Flags & rfVoid) == 0) continue;
      const bool inCursor = (GetGlobTitle(FGlBuf[j])->Flags & rfAdded) == 0;
      DoAllocateRec(true, false, FGlBuf[j]);
      GlRemoveSlot(j, inCursor);
      if (j < FGlTop) --FGlTop;
      removed = true;
    }
    if (removed) ResetBookMarks();
    if (FGlTop >= FGlCount) FGlTop = FGlCount - 1;
    if (FGlTop < 0) FGlTop = 0;
    if (FGlCount <= 0) {
      FGlBuf.clear();
      FGlCount = 0;
    }
    // The window never has fewer than 2 slots: empty ones are added at its end.
    while (FGlCount < 2) GlInsertSlot(FGlCount);
  }
  QX_TRAIL_END("TQxDs.DoCache.ClearEmptyRecs")
}

void TQxDs::SetNulls(bool glob, uint8_t* buf) {
  try {
    FreeVLRecs(buf);
    std::memset(buf, 0, static_cast<size_t>(FRecDataSize));
    for (int32_t i = 0; i < FFldCount; ++i) buf[FFldDescs[i].Offset] |= csNull;
    for (int32_t i = 0; i < FVLFldCount; ++i) buf[FFldDescs[FVLFlds[i]].Offset] = csNull | csVL;
    if (glob) {
      TQxGlobTitle* t = GetGlobTitle(buf);
      t->Flags = 0;
      t->Link = nullptr;
    } else {
      TQxLocTitle* t = GetLocTitle(buf);
      t->Flags = 0;
      t->BookmarkFlag = 0;
      t->RecNo = 0;
    }
  }
  QX_TRAIL_END("TQxDs.SetNulls")
}

bool TQxDs::IsCacheHasChanges() {
  try {
    return (FGlFlags & glFetchAll) != 0 || DoCache(dcHasChanges, false) > 0;
  }
  QX_TRAIL_END("TQxDs.IsCacheHasChanges")
}

bool TQxDs::AppliedWrites() {
  try {
    if (!FCacheList) return false;
    const size_t n = std::min(FCacheList->size(), static_cast<size_t>(std::max(FCacheApplied, 0)));
    for (size_t i = 0; i < n; ++i) {
      uint8_t* c = (*FCacheList)[i];
      uint8_t* w = c != nullptr ? GetGlobTitle(c)->Link : nullptr;
      if (w != nullptr) return true;
    }
    return false;
  }
  QX_TRAIL_END("TQxDs.AppliedWrites")
}

void TQxDs::SetCached(bool value) {
  try {
    if (value == FCached) return;
    DoCache(FCached ? dcOff : dcOn, true);
    FCached = value;
  }
  QX_TRAIL_END("TQxDs.SetCached")
}

void TQxDs::ApplyCachedUpdates() {
  try {
    CheckBrowseMode();
    if (DoCache(dcHasChanges, false) > 0) DoCache(dcApply, false);
  }
  QX_TRAIL_END("TQxDs.ApplyCachedUpdates")
}

void TQxDs::ApplyCache() {
  try {
    CheckBrowseMode();
    if (DoCache(dcHasChanges, false) == 0) return;
    ApplyCachedUpdates();
    // The window then reads the written rows afresh from the table.
    const bool written = AppliedWrites();
    DoCache(dcCommit, true);
    if (written) RereadAfterWrites();
  }
  QX_TRAIL_END("TQxDs.ApplyCache")
}

void TQxDs::CancelCache() {
  try {
    CheckBrowseMode();
    if (DoCache(dcHasChanges, false) > 0) DoCache(dcCancel, true);
  }
  QX_TRAIL_END("TQxDs.CancelCache")
}

}  // namespace qx
