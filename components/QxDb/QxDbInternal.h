// Internal header of the unit QxDb: the record formats the dataset's files share, the operation
// codes of its window and cache, and which file owns which state and operations.
//
// Files of components/QxDb/ and what each owns (state = fields of TQxDs in components/QxDb.h):
//   Connection.cpp   TQxDb: its properties, events and hooks, the dataset list, SetActive,
//                    Loaded, Wait, AddDS, DelDS, sequencing and transactions.
//   Filter.cpp       TQxFlt: nodes, AddItem, DelItem, GetFltString, FltToDSParams; the order
//                    list's text OrderByText and the key-boundary filter KeyBoundaryToFlt.
//   DsProperties.cpp TQxDs construction and destruction, SetQxDb, SetDbConnected and every
//                    property writer; owns FQxDb, FDsType, FOptions, FDbConnected, the nine text
//                    properties, FQuerySqlLines, FCursorType, FInitBufSize, FFlt, FDsBase, FOrder,
//                    FNullSubs.
//   DsParams.cpp     named parameters and free SQL: IndexOfParam, AllocateParams, PrepareParams,
//                    GetUserParam, FreeParams, GetQuerySql, I_ExecSQL, ExecuteSQL,
//                    ExecuteSQLImmediate, AssignNoUpdFields; owns FParams, FUserParams,
//                    FParamsPrepared, FRowsAffected.
//   DsStatement.cpp  table-mode statements: GetStatement, AddFlt, OrderFldsToFlt; the first row
//                    of the statement on a cursor of its own: OpenFirstRow, ReadFetchedRow.
//   DsRecords.cpp    record formats: CopyRecord, FreeVLRecs, GetRecordSetType, ResetBookMarks,
//                    ColumnChanged, TQxKeptRecord (DoAllocateRec and the titles GetGlobTitle and
//                    GetLocTitle, used on every move, are inline below), the bookmark's key
//                    columns (SetBookmarkKeys); owns FBookmarkGen, FBookmarkOpening,
//                    FBookmarkKeys and FRecPool (RecordPool.h), the pool every record comes from.
//   DsWindow.cpp     the window's routines: ClearGlBuf, DoAllocateGlBuf,
//                    GetCursorFlags, CreateFlds, FillGlBuf, DropUnfilledSlots, SetPosInBase,
//                    ExtendOrShiftGlBuf, GlMoveSlots, NeedExtend, OpenFromRecord, and the cache's
//                    slot edits with the cursor's place among them (GlRemoveSlot, GlInsertSlot,
//                    GlCursorRows, GlGapsAt); owns FGlBuf, FGlCount, FGlHalf, FGlBase, FGlTop,
//                    FGlCursorPos, FGlCursorAhead, FGlGaps, FGlReversed, FFldDescs, FFldCount,
//                    FVLFlds, FVLFldCount, FRecDataSize.
//   DsWindowOps.cpp  DoGlBuf and its operations but the two locates, RereadAt, which finds
//                    the current row again after the window is read afresh, RefillWindow,
//                    which reads it afresh after a failed fill, RowKeyFindsInPlace and
//                    MergeStoredRow, which read an edited row again by its key in place, and
//                    ReadRowByKey (with KeyColumnSql), which that and a keyed bookmark use; owns
//                    FGlFlags, FGlFromEnd, FRecordCount (FillGlBuf in DsWindow.cpp sets
//                    glRefill).
//   DsBuffers.cpp    the platform's buffer protocol: record buffers, GetRecord (with the window
//                    slot's state and shown record it reads, GetGlState and GetGlRec, the copy
//                    into a buffer, CopySlotToBuffer, and the filter's test, SlotShown), field
//                    data (GetFieldData, GetFieldText, GetFieldDateTime, SetFieldData),
//                    bookmarks, navigation hooks.
//   DsState.cpp      the state overrides: InternalOpen, InternalClose, IsCursorOpen, SetActive,
//                    Loaded, GetCanModify, GetRecordCount, GetRecNo, IsSequenced, SetFiltered,
//                    InternalHandleException, ReOpen, Resume; owns FCursorOpen, FStreamedActive.
//   DsCache.cpp      the cache of record copies: DoCache and its operations, ClearEmptyRecs,
//                    SetNulls, IsCacheHasChanges, AppliedWrites, SetCached,
//                    ApplyCachedUpdates, ApplyCache, CancelCache; owns FCached, FCacheList,
//                    FCacheIndex, FOnUpdateRecord, FCacheApplied.
//   DsApply.cpp      generated statements: ApplyImmediate, GetUpdTable, GetWherePart, SetUParams,
//                    SetWParams, CheckUpdKeys; owns FCacheDs.
//   DsCatalog.cpp    what the catalogue tells about the table written to: CatalogTable,
//                    ReadColumnNames, ForgetCatalog, ColumnName, RowKey; owns FColFullNames,
//                    FRowKeyRead, FRowKey.
//   DsPost.cpp       posting, deleting, refreshing: InternalPost, InternalDelete, DoAfterPost,
//                    InternalAddRecord, InternalInitRecord, InternalRefresh, DropOneShotCache,
//                    RereadAfterWrites;
//                    owns FRefreshAfterPost, FOnRefresh.
//   DsLocate.cpp     Locate (both entries), NormLocateOpts, NextKeyField, LocateToObject,
//                    IsExLocateAllowed, BindLocateLikes, the gbLocate and gbExLocate operations.
//   BlobStream.cpp   TQXBlobStream and TQxDs.CreateBlobStream.
//   RecordPool.cpp   TQxRecordPool (RecordPool.h), the blocks the dataset's records are cut from.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "components/QxDb.h"

namespace qx {

// ---- Records ---------------------------------------------------------------------------------
//
// A global record (a window slot, or a cache copy) is FRecDataSize bytes of column data followed
// by a TQxGlobTitle; a local record (a platform record buffer) is the same column data followed by
// a TQxLocTitle. Both are unaligned byte layouts.

#pragma pack(push, 1)
struct TQxGlobTitle {
  int32_t Flags;  // rf bits
  uint8_t* Link;  // the record's cache copy, or the window record a copy stands for
};
struct TQxLocTitle {
  int32_t Flags;  // the global flags of the record last copied in
  uint8_t BookmarkFlag;
  int32_t RecNo;
};
// The dataset's bookmark: the record number in the numbering of its generation, and the opening
// (the fields) it was taken in. A keyed dataset's bookmark goes on with the values of the row's
// key columns (FBookmarkKeys), each as the record holds it, which find the row again once the
// window is numbered afresh.
struct TQxBookmark {
  int32_t RecNo;
  int32_t Generation;
  int32_t Opening;
};
#pragma pack(pop)
static_assert(sizeof(TQxGlobTitle) == 12 && sizeof(TQxLocTitle) == 9 && sizeof(TQxBookmark) == 12);

// The titles of a global and a local record (nil for nil), read on every move.
inline TQxGlobTitle* TQxDs::GetGlobTitle(uint8_t* rec) {
  return rec == nullptr ? nullptr : reinterpret_cast<TQxGlobTitle*>(rec + FRecDataSize);
}
inline TQxLocTitle* TQxDs::GetLocTitle(uint8_t* rec) {
  return rec == nullptr ? nullptr : reinterpret_cast<TQxLocTitle*>(rec + FRecDataSize);
}

// Makes (Allocate) or frees a record of the dataset; every fill of a window slot runs it, so it is
// here where the fill can take it inline.
inline void TQxDs::DoAllocateRec(bool global, bool allocate, uint8_t*& rec) {
  try {
    // Both kinds come from the one pool, in blocks that hold the larger title.
    static_assert(sizeof(TQxGlobTitle) >= sizeof(TQxLocTitle));
    (void)global;
    const size_t size = static_cast<size_t>(FRecDataSize) + sizeof(TQxGlobTitle);
    if (rec != nullptr) {
      if (FVLFldCount > 0) FreeVLRecs(rec);
      if (!allocate) {
        FRecPool.Give(rec);
        rec = nullptr;
        return;
      }
      // A record is already there: emptied, it serves as a fresh one would.
    } else {
      if (!allocate) return;
      rec = FRecPool.Take(size);
    }
    std::memset(rec, 0, size);
    for (int32_t i : FVLFlds) rec[FFldDescs[static_cast<size_t>(i)].Offset] = csVL;
  }
  QX_TRAIL_END("TQxDs.DoAllocateRec")
}

// Flag bits of TQxGlobTitle.Flags.
enum : int32_t {
  rfRowMissing = 0x1,  // fetched with "no current row"
  rfRowUpdated = 0x2,  // fetched with "row updated since it was read"
  rfModified = 0x4,    // a cache copy holds the edited row
  rfInserted = 0x8,    // a cache copy holds the new row
  rfDeleted = 0x10,    // deleted, pending
  rfVoid = 0x20,       // to be dropped from the window when the cache compacts it
  rfAdded = 0x40,      // put into the window by the cache, written or not: the cursor has no row
                       // at its place
};

// Whether column Desc holds another value in record A than in record B: the NULL bits differ, or
// both are not NULL and their values differ (a long value by its length and bytes).
bool ColumnChanged(const TQxFldDesc& desc, const uint8_t* a, const uint8_t* b);

// Record-set types: how the window moves over the result.
enum : uint8_t { rstKeyed = 0, rstScroll = 1, rstForwardOnly = 2 };

// Bits of FGlFlags.
enum : uint8_t {
  glResume = 0x1,            // resume mode: closing keeps the cursor, opening takes the next set
  glFetchAll = 0x2,          // grow while reading all rows
  glEnsureNeighbours = 0x4,  // grow while the neighbours of a record are read
  glRefill = 0x8  // a fill or an open failed: an empty slot may not be the end of the data, and
                  // the next move reads the window afresh first (RefillWindow)
};

// ---- Filters -----------------------------------------------------------------------------------

// The process-wide counter behind the filter trees' parameter names (Filter.cpp). Only
// QxNextFltParamNo changes it (tests set it to see the wrap).
extern std::atomic<int32_t> GQxFltParamNo;

// The order list of the table-mode SELECT (Filter.cpp): each item's field, or "ISNULL( "
// field ", " substitution " )" when it has one, then " DESC" when exactly one of Reversed and the
// item's descending flag holds; the items joined by ", ". Empty for an empty order.
std::string OrderByText(const TQxOrder& order, const TQxNullSubs* nullSubs, bool reversed);

// One item of the order list with its result column: the item's name as the ORDER BY writes it
// and the column's descriptor.
struct TQxKeyColumn {
  std::string Name;
  TQxFldDesc* Desc;
};

// The key-boundary filter of TQxDs::OrderFldsToFlt (Filter.cpp) over the order list's items, in
// order: a new root fkAnd node of Flt selecting the rows at or after Rec (after it when
// Exclusive), each condition on the item's name and bound to Rec's column. Without items the
// root stays empty. It runs inside OrderFldsToFlt's handler and has none of its own.
TQxFltItem* KeyBoundaryToFlt(TQxFlt& flt, const std::vector<TQxKeyColumn>& keys, uint8_t* rec,
                             bool exclusive);

// Operations of TQxDs::DoGlBuf.
enum : uint8_t {
  gbClose = 0,
  gbOpenFirst = 1,
  gbOpenLast = 2,
  gbNextChunk = 3,
  gbPriorChunk = 4,
  gbFirst = 5,
  gbLast = 6,
  gbRefresh = 7,
  gbFetchAll = 8,
  gbGotoRecNo = 9,
  gbLocate = 10,
  gbExLocate = 11,
  gbEnsureNeighbours = 12,
};

// Operations of TQxDs::DoCache.
enum : uint8_t {
  dcOn = 0,
  dcOff = 1,
  dcCancel = 2,
  dcHasChanges = 3,
  dcCommit = 4,
  dcApply = 5,
  dcModify = 6,
  dcDelete = 7,
  dcInsert = 8,
};

// ---- Named parameters (DsParams.cpp) ----------------------------------------------------------

// Position of the first parameter of List named exactly Name (names are stored upper case), or
// -1; -1 for a null List.
int32_t IndexOfParam(const TQxParamList* List, const std::string& Name);

// ---- Locate (DsLocate.cpp) --------------------------------------------------------------------

// The next name of a list separated by Sep, from the 1-based position Pos on, with the blanks and
// control characters around it removed; Pos moves past the separator (or past the end). An empty
// name ends the list.
void NextKeyField(const std::string& list, char sep, int32_t& pos, std::string& name);

}  // namespace qx
