// The record window's state machine, DoGlBuf: closing and opening from either end, the next and
// prior chunks (a keyed table re-queries past its edge, a scrollable cursor moves by relative
// fetches, a forward-only cursor only grows), first and last, refresh, reading all rows, going to
// a record number and making sure a record's neighbours are in the window. The two locate
// operations live with the rest of locating in DsLocate.cpp.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "components/QxConsts.h"
#include "components/QxDb/QxDbInternal.h"
#include "components/QxUtilsNames.h"

namespace qx {

int32_t TQxDs::DoGlBuf(uint8_t op, bool flag, int32_t param, void* obj) {
  try {
    // A window that a failed fill left is read afresh before it is moved in; the operations that
    // open it afresh anyway need not.
    if ((FGlFlags & glRefill) != 0 && op != gbClose && op != gbOpenFirst && op != gbOpenLast &&
        op != gbRefresh)
      RefillWindow();
    switch (op) {
      case gbClose:
        GbClose(flag);
        return 0;
      case gbOpenFirst:
        GbOpenFirst(flag);
        return 0;
      case gbOpenLast:
        GbOpenLast(flag);
        return 0;
      case gbNextChunk:
        return GbChunk(true);
      case gbPriorChunk:
        return GbChunk(false);
      case gbFirst:
        GbFirst();
        return 0;
      case gbLast:
        GbLast();
        return 0;
      case gbRefresh:
        GbRefresh();
        return 0;
      case gbFetchAll:
        GbFetchAll();
        return 0;
      case gbGotoRecNo:
        return GbGotoRecNo(param);
      case gbLocate:
        return GbLocate(static_cast<TQxLocateOptions>(param), static_cast<TQxLocate*>(obj));
      case gbExLocate:
        return GbExLocate(static_cast<TQxLocateOptions>(param), static_cast<TQxFlt*>(obj));
      case gbEnsureNeighbours:
        GbEnsureNeighbours();
        return 0;
      default:
        return 0;
    }
  }
  QX_TRAIL_END("TQxDs.DoGlBuf")
}

void TQxDs::GbClose(bool flag) {
  // Closed for good, nothing is to be read afresh; re-opened, the window is whole only once the
  // open ends.
  if (flag)
    FGlFlags &= static_cast<uint8_t>(~glRefill);
  else
    FGlFlags |= glRefill;
  DoAllocateGlBuf(false);
  DoCache(dcCancel, false);
  if (flag) {
    FFldDescs.clear();
    FFldCount = 0;
    FVLFlds.clear();
    FVLFldCount = 0;
    BindFields(false);
    if (DefaultFields()) DestroyFields();
    FRecDataSize = 0;
  }
  // The fields go: with every record back, the pool's slabs go back to the heap.
  if (flag) {
    FRecPool.Trim();
    ForgetCatalog(true);
  }
  // In resume mode the cursor stays open for its next result set.
  if ((FGlFlags & glResume) == 0) {
    FDsBase->CloseCurs();
    if (flag && FOptions.Contains(soAutoUnPrepare)) FDsBase->PrepStatm("", false, 0, nullptr);
  }
  FGlBase = 0;
  FGlTop = 0;
  FGlCursorPos = 0;
}

void TQxDs::OpenStatement(const std::string& text, TQxFlt* f) {
  const std::string sql = AllocateParams(text);
  if (FFlt) FFlt->FltToDSParams(&FParams);
  if (f != nullptr) f->FltToDSParams(&FParams);
  FDsBase->OpenCurs(sql, GetCursorFlags(), &FParams);
}

void TQxDs::GbOpenFirst(bool flag) {
  GbClose(flag);
  const bool resume = (FGlFlags & glResume) != 0;
  const std::string sql = AllocateParams(GetStatement(false, nullptr));
  if (FFlt) FFlt->FltToDSParams(&FParams);
  const bool sequenced =
      !resume && !Active() && FOptions.Contains(soSequenced) && !FDsBase->IsPrepared();
  if (sequenced) FQxDb->BeginSequence();
  try {
    if (resume) {
      FDsBase->OpenCursAfterResume();
    } else {
      FDsBase->OpenCurs(sql, GetCursorFlags(), &FParams);
    }
  } catch (...) {
    if (sequenced) FQxDb->EndSequence();
    throw;
  }
  if (sequenced) FQxDb->EndSequence();
  FRecordCount = FDsBase->FRowCount;
  FGlReversed = false;
  if (flag) CreateFlds();
  DoAllocateGlBuf(true);
  // Slot 0 stays the empty slot before the first row.
  FillGlBuf(0, 1, -1, false);
  FGlBase = 0;
  FGlTop = 0;
  // The statement ran again: its rows are numbered afresh, and a number taken before may now
  // stand for another row (the window was opened at a record, or other users changed the
  // table). Bookmarks taken before lead nowhere.
  ResetBookMarks();
  FGlFromEnd = false;
  FGlFlags &= static_cast<uint8_t>(~glRefill);
}

void TQxDs::GbOpenLast(bool flag) {
  const uint8_t type = GetRecordSetType();
  GbClose(flag);
  OpenStatement(GetStatement(type == rstKeyed, nullptr), nullptr);
  if (type == rstScroll) {
    // Onto the last row, then past it: the fill reads backward from there.
    FDsBase->Fetch(false, true, -1);
    FDsBase->Fetch(false, false, 1);
    FGlReversed = false;
  } else {
    FGlReversed = true;  // the reversed statement gives the last row first
  }
  if (flag) CreateFlds();
  DoAllocateGlBuf(true);
  // The last slot stays the empty slot after the last row.
  FillGlBuf(1, FGlCount - 2, -1, FGlReversed);
  // Numbered so that the last row's number is the row count, where the engine counted the rows
  // exactly (this open, else the last open from the first row); an estimate numbers the rows
  // consistently all the same, but not as positions.
  const bool counted = FDsBase->FRowCount >= 0;
  if (counted) FRecordCount = FDsBase->FRowCount;
  FGlBase = FRecordCount >= 0 ? FRecordCount - (FGlCount - 2) : std::abs(FRecordCount);
  FGlTop = FGlCount - 1;
  // Numbered afresh, as every run of the statement is: bookmarks taken before lead nowhere.
  ResetBookMarks();
  FGlFromEnd = !counted;
  FGlFlags &= static_cast<uint8_t>(~glRefill);
}

int32_t TQxDs::GbChunk(bool next) {
  if (FGlCount == 0) return 0;
  const int32_t edge = next ? FGlCount - 1 : 0;
  if (FGlBuf[static_cast<size_t>(edge)] == nullptr)
    return DoGlBuf(next ? gbLast : gbFirst, false, 0, nullptr);
  // The cursor's place was lost by a failed fetch while cached changes are pending.
  if ((FGlFlags & glRefill) != 0)
    QxRaise(1, 0, Format(QxLoadStr(SQxInvalidCall), {std::string("TQxDs.DoGlBuf")}));
  const uint8_t type = GetRecordSetType();
  // A keyed cursor that a failed re-query left closed is run again whichever way the window
  // moves: a closed cursor would read as the end of the data.
  if (type == rstKeyed && (next == FGlReversed || !FDsBase->CursorOpen())) {
    // The running statement goes the other way: run it again from the edge record onward. A row
    // that the cache added is not in the table yet, or not at its place in the order: the
    // statement runs from the nearest row it read itself, and the new rows go beyond the edge.
    int32_t from = edge;
    const int32_t inward = next ? -1 : 1;
    while (GlSlotNotInCursor(from) && GetGlState(from + inward) != 0) from += inward;
    auto f = std::make_unique<TQxFlt>();
    OrderFldsToFlt(FGlBuf[static_cast<size_t>(from)], f.get(), false);
    FDsBase->CloseCurs();
    FGlReversed = !next;
    try {
      OpenStatement(GetStatement(FGlReversed, f.get()), f.get());
      // The inclusive boundary returns the edge record's own row first.
      FDsBase->Fetch(false, false, 1);
    } catch (...) {
      // A cursor that failed on its way to the edge stays closed, so that the next chunk in
      // either direction runs the statement again instead of reading nothing from it.
      try {
        FDsBase->CloseCurs();
      } catch (...) {
      }
      throw;
    }
    // The new statement holds only the table's rows from the edge on.
    FGlCursorPos = from;
    FGlCursorAhead = 0;
    FGlGaps.clear();
  } else if (type == rstScroll) {
    if (!SetPosInBase(edge)) return RepairScrollChunk(next);
  }
  if (next) {
    ExtendOrShiftGlBuf(0, FGlHalf, NeedExtend());
    return FillGlBuf(0, FGlCount - FGlHalf, -1, FGlReversed);
  }
  ExtendOrShiftGlBuf(1, FGlHalf, NeedExtend());
  return FillGlBuf(1, FGlHalf - 1, -1, FGlReversed);
}

int32_t TQxDs::RepairScrollChunk(bool next) {
  // The cursor could not reach the edge row: the data no longer reaches it. The window ends
  // where the cursor says it stopped, and always at an empty end slot, so that every caller
  // that reads chunk after chunk (first, last, going to a record, reading all) comes to an end.
  // The numbering of the rows that stay is kept.
  int32_t slot = FGlCursorPos;
  FGlCursorAhead = 0;
  if (slot < 0) slot = 0;
  if (slot > FGlCount - 1) slot = FGlCount - 1;
  ClearGlBuf(next ? 0 : 1, slot, -1);
  return slot + 1;
}

void TQxDs::GbFirst() {
  if (FGlCount == 0) return;
  if (FGlBuf[0] == nullptr) {
    FGlTop = 0;
    for (int32_t s = 1; s < FGlCount; ++s)
      if (FGlBuf[static_cast<size_t>(s)] != nullptr) {
        FGlTop = s - 1;
        break;
      }
    return;
  }
  if (IsCacheHasChanges()) {
    // Grow backward until the start of the data is in the window.
    while (FGlCount > 0 && FGlBuf[0] != nullptr && DoGlBuf(gbPriorChunk, false, 0, nullptr) == 0) {
    }
    DoGlBuf(gbFirst, false, 0, nullptr);
    return;
  }
  DoGlBuf(gbOpenFirst, false, 0, nullptr);
}

void TQxDs::GbLast() {
  if (FGlCount == 0) return;
  if (FGlBuf[static_cast<size_t>(FGlCount - 1)] == nullptr) {
    FGlTop = FGlCount - 1;
    for (int32_t s = FGlCount - 2; s >= 0; --s)
      if (FGlBuf[static_cast<size_t>(s)] != nullptr) {
        FGlTop = s + 1;
        break;
      }
    return;
  }
  if (IsCacheHasChanges() || GetRecordSetType() == rstForwardOnly) {
    while (FGlCount > 0 && FGlBuf[static_cast<size_t>(FGlCount - 1)] != nullptr &&
           DoGlBuf(gbNextChunk, false, 0, nullptr) == 0) {
    }
    DoGlBuf(gbLast, false, 0, nullptr);
    return;
  }
  DoGlBuf(gbOpenLast, false, 0, nullptr);
}

void TQxDs::GbRefresh() {
  // An empty dataset has no row to come back to.
  if (IsEmpty() || ActiveBuffer() == nullptr) {
    DoGlBuf(gbOpenFirst, false, 0, nullptr);
    return;
  }
  uint8_t* active = reinterpret_cast<uint8_t*>(ActiveBuffer());
  TQxKeptRecord target(*this, active, GetLocTitle(active)->Flags, GetLocTitle(active)->RecNo);
  RereadAt(target.Rec());
}

bool TQxDs::RowKeyFindsInPlace(const uint8_t* old, const uint8_t* edited) {
  try {
    // A forward-only cursor's rows ahead are not found again by their ids once the table changed
    // under it: such a window is read afresh after a write.
    if (GetRecordSetType() != rstScroll || FDsType != dsTable) return false;
    const std::vector<int32_t>& key = RowKey();
    if (key.empty()) return false;
    for (const int32_t i : key) {
      const TQxFldDesc& desc = FFldDescs[static_cast<size_t>(i)];
      // A NULL in a unique index tells no row from another.
      if ((edited[desc.Offset] & csNull) != 0 || ColumnChanged(desc, old, edited)) return false;
    }
    for (int32_t k = 0; k < FOrder->GetItemCount(); ++k) {
      const int32_t i = QxFindColumn(FFldDescs, QxUnquoteName(FOrder->GetItem(k)->FieldName));
      if (i < 0 || ColumnChanged(FFldDescs[static_cast<size_t>(i)], old, edited)) return false;
    }
    return true;
  }
  QX_TRAIL_END("TQxDs.RowKeyFindsInPlace")
}

bool TQxDs::ReadRowByKey(const std::vector<int32_t>& key, uint8_t* from, uint8_t* into,
                         bool global) {
  try {
    // The row whose key columns hold From's values, through the window's own statement (its
    // filter included), on a statement object of its own: the window's cursor stays where it is.
    TQxFlt flt;
    TQxFltItem* root = flt.AddItem(nullptr, fkAnd, std::string(), Null());
    for (const int32_t i : key) {
      TQxFldDesc* desc = &FFldDescs[static_cast<size_t>(i)];
      flt.AddItem(root, fkKeyEQ, KeyColumnSql(i), TQxFltRecValue{from + desc->Offset, desc});
    }
    TQxDsBase base;
    if (!OpenFirstRow(base, &flt, false)) return false;
    if (into != nullptr) {
      // The record is made afresh for the row; its title stays.
      uint8_t title[sizeof(TQxGlobTitle)];
      std::memcpy(title, into + FRecDataSize, global ? sizeof(TQxGlobTitle) : sizeof(TQxLocTitle));
      DoAllocateRec(global, true, into);
      ReadFetchedRow(base, into);
      std::memcpy(into + FRecDataSize, title, global ? sizeof(TQxGlobTitle) : sizeof(TQxLocTitle));
    }
    return true;
  }
  QX_TRAIL_END("TQxDs.ReadRowByKey")
}

std::string TQxDs::KeyColumnSql(int32_t column) {
  // A TblKeys item names its column as the ORDER BY does; the table's own key by the column's
  // whole name.
  if (GetRecordSetType() == rstKeyed)
    for (int32_t k = 0; k < FOrder->GetItemCount(); ++k) {
      const TQxOrderItem* item = FOrder->GetItem(k);
      if ((item->Flags & ofKey) != 0 && item->FldNum == column) return item->FieldName;
    }
  return QxQuoteName(ColumnName(column));
}

bool TQxDs::MergeStoredRow(int32_t slot) {
  try {
    uint8_t* rec = GetGlState(slot) == 2 ? FGlBuf[static_cast<size_t>(slot)] : nullptr;
    // No row: the edit took the row out of the dataset's filter, or another user changed it.
    return rec != nullptr && ReadRowByKey(RowKey(), rec, rec, true);
  }
  QX_TRAIL_END("TQxDs.MergeStoredRow")
}

void TQxDs::RefillWindow() {
  // Pending cached changes would go with a new window: the window stays, its edge holding the
  // last row read. A keyed one runs its statement again from there; another cursor's place is
  // not known, so the window is read afresh only once the changes are applied or cancelled, and
  // until then moves within it go on and reading past it is refused (GbChunk).
  if (IsCacheHasChanges()) {
    if (GetRecordSetType() == rstKeyed) FGlFlags &= static_cast<uint8_t>(~glRefill);
    return;
  }
  FGlFlags &= static_cast<uint8_t>(~glRefill);
  try {
    // The row of the current slot, or the nearest one before it (after it, when there is none).
    int32_t slot = -1;
    for (int32_t s = std::min(FGlTop, FGlCount - 1); s >= 0 && slot < 0; --s)
      if (GetGlState(s) == 2) slot = s;
    for (int32_t s = FGlTop + 1; s < FGlCount && slot < 0; ++s)
      if (GetGlState(s) == 2) slot = s;
    if (slot < 0) {
      DoGlBuf(gbOpenFirst, false, 0, nullptr);
      return;
    }
    uint8_t* rec = GetGlRec(slot);
    TQxKeptRecord target(*this, rec, GetGlobTitle(rec)->Flags, FGlBase + slot);
    RereadAt(target.Rec());
  } catch (...) {
    FGlFlags |= glRefill;
    throw;
  }
}

bool TQxDs::TblKeyColumns(std::vector<int32_t>& columns) {
  columns.clear();
  if (FDsType != dsTable || FTblKeys.empty() || !FOrder) return false;
  for (int32_t k = 0; k < FOrder->GetItemCount(); ++k) {
    const TQxOrderItem* item = FOrder->GetItem(k);
    if ((item->Flags & ofKey) == 0) continue;
    if (item->FldNum < 0 || item->FldNum >= FFldCount ||
        !QxColumnIsNamed(FFldDescs, item->FldNum, QxUnquoteName(item->FieldName))) {
      columns.clear();
      return false;
    }
    columns.push_back(item->FldNum);
  }
  return !columns.empty();
}

bool TQxDs::RowFindColumns(std::vector<int32_t>& columns) {
  if (TblKeyColumns(columns)) return true;
  // The table's own primary key or unique index, as the catalogue tells it.
  columns = RowKey();
  if (!columns.empty()) return true;
  for (int32_t i = 0; i < FFldCount; ++i)
    if (!FFldDescs[static_cast<size_t>(i)].IsLong) columns.push_back(i);
  return false;
}

bool TQxDs::RowMatches(const uint8_t* rec, const uint8_t* target,
                       const std::vector<int32_t>& columns, bool nullIsAny) {
  for (const int32_t i : columns) {
    const TQxFldDesc& desc = FFldDescs[static_cast<size_t>(i)];
    if (nullIsAny && (target[desc.Offset] & csNull) != 0) continue;
    if (ColumnChanged(desc, rec, target)) return false;
  }
  return true;
}

void TQxDs::OpenWindowAt(int32_t recNo) {
  DoGlBuf(gbOpenFirst, false, 0, nullptr);
  const int32_t first = recNo - FGlHalf;
  const bool inWindow =
      recNo - FGlBase < FGlCount - 1 || FGlBuf[static_cast<size_t>(FGlCount - 1)] == nullptr;
  if (inWindow) return;
  if (GetRecordSetType() == rstScroll && first > 1) {
    // The cursor steps on to the row before the window's first one without reading a row, and
    // the window is filled from there: the rows before it are not read.
    ClearGlBuf(0, 0, -1);
    // A fetch of offset 0 would only read the row the cursor stands on again.
    const int32_t offset = (first - 1) - (FGlBase + FGlCursorPos);
    const uint8_t status = offset == 0 ? 0 : FDsBase->Fetch(false, false, offset);
    if (status == 0 || status == 2 || status == 3) {
      FGlBase = first;
      FillGlBuf(0, 0, -1, false);
      return;
    }
    // The data ends before it: read from the first row on.
    DoGlBuf(gbOpenFirst, false, 0, nullptr);
  }
  // A forward-only cursor reads every row up to it: its window always starts at the first.
  DoGlBuf(gbGotoRecNo, false, recNo, nullptr);
}

int32_t TQxDs::FindFromFirst(uint8_t* target, const std::vector<int32_t>& columns, bool byKey,
                             bool nullIsAny) {
  DoGlBuf(gbOpenFirst, false, 0, nullptr);
  // Every row from the first on is compared until the row is found by its key, or until the end
  // shows that exactly one row holds its values.
  int32_t found = 0;
  int32_t matches = 0;
  int32_t recNo = 1;
  bool ended = false;
  while (matches == 0 || (!byKey && matches == 1)) {
    int32_t slot = recNo - FGlBase;
    if (slot >= FGlCount) {
      FGlTop = FGlCount - 1;
      DoGlBuf(gbNextChunk, false, 0, nullptr);
      slot = recNo - FGlBase;
    }
    if (slot < 0 || slot >= FGlCount || FGlBuf[static_cast<size_t>(slot)] == nullptr) {
      ended = true;
      break;
    }
    if (GetGlState(slot) == 2 && RowMatches(GetGlRec(slot), target, columns, nullIsAny)) {
      if (++matches == 1) found = recNo;
    }
    ++recNo;
  }
  // Read to the end, the numbering counts the rows.
  if (ended) FRecordCount = recNo - 1;
  return matches == 1 || (byKey && matches > 0) ? found : 0;
}

void TQxDs::RereadAt(uint8_t* target) {
  if (GetRecordSetType() == rstKeyed) {
    // The keyed window re-opens at the row's own key.
    OpenFromRecord(target);
    return;
  }
  std::vector<int32_t> columns;
  const bool byKey = RowFindColumns(columns);
  // A new row may have got values the user left empty (defaults, identities): those columns
  // don't count.
  const bool nullIsAny = (GetLocTitle(target)->Flags & rfAdded) != 0;
  const int32_t recNo = std::max(int32_t{GetLocTitle(target)->RecNo}, int32_t{1});
  // The window is read afresh around the row's old number: the row is looked for there first,
  // nearest first, so that a row that kept its place costs no more on a large table than on a
  // small one.
  OpenWindowAt(recNo);
  const int32_t at = recNo - FGlBase;
  for (int32_t d = 0; d < FGlCount; ++d) {
    for (const int32_t slot : {at + d, at - d}) {
      if (slot < 0 || slot >= FGlCount || GetGlState(slot) != 2) continue;
      if (RowMatches(GetGlRec(slot), target, columns, nullIsAny)) {
        FGlTop = slot;
        return;
      }
    }
  }
  // The row moved away (its order changed) or is no longer found by its values: it is looked
  // for from the first row on. A row that is gone leaves the same record number current, or the
  // last row where fewer rows are left.
  const int32_t found = FindFromFirst(target, columns, byKey, nullIsAny);
  DoGlBuf(gbGotoRecNo, false, found > 0 ? found : recNo, nullptr);
}

void TQxDs::GbFetchAll() {
  if (FGlCount == 0) return;
  if (FGlBuf[0] == nullptr && FGlBuf[static_cast<size_t>(FGlCount - 1)] == nullptr) return;
  const bool wasSet = (FGlFlags & glFetchAll) != 0;
  FGlFlags |= glFetchAll;
  try {
    DoGlBuf(gbLast, false, 0, nullptr);
    DoGlBuf(gbFirst, false, 0, nullptr);
  } catch (...) {
    if (!wasSet) FGlFlags &= static_cast<uint8_t>(~glFetchAll);
    throw;
  }
  if (!wasSet) FGlFlags &= static_cast<uint8_t>(~glFetchAll);
  Resync({});
}

int32_t TQxDs::GbGotoRecNo(int32_t recNo) {
  if (FGlCount == 0) return -3;
  FGlTop = recNo - FGlBase;
  while (FGlTop < 0) {
    const int32_t r = DoGlBuf(gbPriorChunk, false, 0, nullptr);
    if (FGlTop < 0 && r > 0) DoGlBuf(gbFirst, false, 0, nullptr);
  }
  while (FGlTop >= FGlCount) {
    const int32_t r = DoGlBuf(gbNextChunk, false, 0, nullptr);
    if (FGlTop >= FGlCount && r > 0) DoGlBuf(gbLast, false, 0, nullptr);
  }
  const int32_t s = FGlTop;
  if (FGlBuf[static_cast<size_t>(s)] == nullptr) {
    int32_t found = -1;
    for (int32_t k = s - 1; k >= 0 && found < 0; --k)
      if (FGlBuf[static_cast<size_t>(k)] != nullptr) found = k;
    for (int32_t k = s + 1; k < FGlCount && found < 0; ++k)
      if (FGlBuf[static_cast<size_t>(k)] != nullptr) found = k;
    FGlTop = found >= 0 ? found : s;
  }
  return FGlBase + FGlTop != recNo ? -3 : 0;
}

void TQxDs::GbEnsureNeighbours() {
  if (FGlCount == 0) return;
  auto grow = [this](uint8_t op) {
    FGlFlags |= glEnsureNeighbours;
    try {
      DoGlBuf(op, false, 0, nullptr);
    } catch (...) {
      FGlFlags &= static_cast<uint8_t>(~glEnsureNeighbours);
      throw;
    }
    FGlFlags &= static_cast<uint8_t>(~glEnsureNeighbours);
  };
  if (FGlTop == 0 && FGlBuf[0] != nullptr) grow(gbPriorChunk);
  if (FGlTop == FGlCount - 1 && FGlBuf[static_cast<size_t>(FGlCount - 1)] != nullptr)
    grow(gbNextChunk);
}

}  // namespace qx
