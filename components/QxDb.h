// Unit QxDb: the connection component TQxDb, the dataset component TQxDs, the filter tree TQxFlt
// and the blob stream TQXBlobStream.
//
// This is the unit's one public header. TQxDs is one class whose implementation is split by
// concern into the files of components/QxDb/; components/QxDb/QxDbInternal.h says which file owns
// which state and which operations. Each section of the TQxDs declaration below names its file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "components/QxCommon.h"
#include "components/QxDb/RecordPool.h"
#include "components/QxDbBase.h"
#include "components/QxDsBase.h"
#include "components/QxUtils.h"
#include "components/QxUtilsLocate.h"
#include "components/QxUtilsParams.h"
#include "platform/Classes.h"
#include "platform/DB.h"

namespace qx {

class TQxDb;
class TQxDs;
class TQxFlt;

// ---- Events of the connection component -----------------------------------------------------

using TQxOnWait = std::function<void(TQxDb* sender, TQxOnWaitAction& action)>;
using TQxOnMessage =
    std::function<void(TQxDb* sender, TQxMsgType msgType, int32_t code, const std::string& msg)>;
using TQxOnDebugMessage = std::function<void(TQxDb* sender, const std::string& debMsg)>;

// ---- Events of the dataset component --------------------------------------------------------

using TQxOnUpDateRecord = std::function<void(
    TDataSet* dataSet, TQxDs* updateDs, TUpdateKind updateKind, TQxUpdateAction& updateAction)>;

// ---- Filter tree (QxDb/Filter.cpp) -----------------------------------------------------------
//
// A tree of conditions that renders as SQL condition text with generated parameter markers
// (":_" and a number from one process-wide counter), and that afterwards hands its values to a
// statement's parameters. Nodes join their children with "and" or "or"; conditions compare a
// column or expression with a value, or hold raw SQL text.

enum TQxFltKind : uint8_t {
  fkAnd = 0,        // node: children joined with "and"
  fkOr = 1,         // node: children joined with "or"
  fkEqual = 2,      // "="
  fkKeyGE = 3,      // at or after in key order: ">=" or "<=" by direction
  fkKeyGT = 4,      // after in key order: ">" or "<" by direction
  fkKeyEQ = 5,      // equal in key order: "="
  fkLess = 6,       // "<"
  fkLessEq = 7,     // "<="
  fkGreater = 8,    // ">"
  fkGreaterEq = 9,  // ">="
  fkNotEqual = 10,  // "<>"
  fkSql = 11,       // raw SQL text held in the value
  fkLike = 12,      // " LIKE "
};

// The value of a record-bound condition: a column of a record (its status byte) and the column's
// descriptor. Only the dataset's key-boundary filters make such conditions, so that no value an
// application hands in is ever taken for an address.
struct TQxFltRecValue {
  uint8_t* Column = nullptr;
  TQxFldDesc* Desc = nullptr;
};

// One item of the tree. The tree owns its items; the links are plain pointers among them.
class TQxFltItem {
 public:
  virtual ~TQxFltItem() = default;

  TQxFltKind Kind = fkAnd;
  TQxFltItem* Parent = nullptr;      // nil for a root item
  TQxFltItem* FirstChild = nullptr;  // nodes only
  TQxFltItem* Prev = nullptr;        // neighbours among the children of Parent (or the roots)
  TQxFltItem* Next = nullptr;
  std::string FieldName;  // the left-hand side: a column name or any SQL expression
  Variant Value;          // the comparison value; Empty for a record-bound condition
  // A record-bound condition: the record's column and its descriptor (not owned); both nil
  // otherwise.
  TQxFldDesc* ColDesc = nullptr;
  uint8_t* Column = nullptr;
  std::string ParamName;  // "_" and a number; empty when the condition has no value
};

// Kinds fkAnd and fkOr.
class TQxFltNode : public TQxFltItem {};
// Kinds fkEqual to fkLike.
class TQxFltCond : public TQxFltItem {};

class TQxFlt {
 public:
  TQxFlt() = default;
  ~TQxFlt();
  TQxFlt(const TQxFlt&) = delete;
  TQxFlt& operator=(const TQxFlt&) = delete;

  // Adds an item at the head of Parent's children (Parent nil: of the root items) and returns it;
  // nil, with the tree unchanged, for a condition (but fkSql) with a blank field name, an fkSql
  // with a Null or Empty value, or a Parent that is a condition.
  TQxFltItem* AddItem(TQxFltItem* parent, TQxFltKind kind, const std::string& fieldName,
                      const Variant& value);
  // The same for a condition bound to a record's column: its parameter takes the column's value
  // when the values are handed over; a NULL column makes it a condition without a value.
  TQxFltItem* AddItem(TQxFltItem* parent, TQxFltKind kind, const std::string& fieldName,
                      const TQxFltRecValue& value);
  // Deletes Item with its whole subtree; nil deletes every root item.
  void DelItem(TQxFltItem* item);
  void Clear();

  // The tree as condition text; empty when no condition renders. Key-order conditions take their
  // direction from Order and Reversed, and any condition compares through its null substitution.
  std::string GetFltString(const TQxOrder& order, const TQxNullSubs* nullSubs, bool reversed) const;
  // Sets each parameter of Params that a condition of the tree names to the condition's value.
  void FltToDSParams(TQxParamList* params) const;

  TQxFltItem* FFirst = nullptr;  // the first root item

 private:
  std::string ItemToStr(const TQxFltItem* item, const TQxOrder& order, const TQxNullSubs* nullSubs,
                        bool reversed) const;
  void ItemToParams(const TQxFltItem* item, TQxParamList& params) const;
  TQxFltItem* LinkItem(TQxFltItem* parent, TQxFltKind kind);
};

// The next number of the process-wide filter-parameter counter: 1, 2, ... 2147483647, 0, 1, ...
int32_t QxNextFltParamNo();
// V := its text cut to Len characters.
void QxTruncVarStr(Variant& v, int32_t len);
// The text of a condition of Kind without a value, on the left-hand side Left.
std::string QxFltNullCond(const std::string& left, TQxFltKind kind);

// ---- Connection component (QxDb/Connection.cpp) ----------------------------------------------

// The component that holds one engine connection. It owns the connection layer, shows the layer's
// settings as its own properties, turns the layer's hooks into its events and keeps the list of
// the datasets attached to it, which it tells when the connection goes down and comes up.
class TQxDb : public TComponent {
 public:
  explicit TQxDb(TComponent* owner);
  ~TQxDb() override;
  // Applies a streamed Active once every property has been read.
  void Loaded() override;

  // -- Published properties, in streaming order.
  bool Active() const;
  // While the component is read from a form stream only the wish is recorded. Deactivating marks
  // every attached dataset disconnected before the layer disconnects; activating marks them
  // connected without opening any.
  void SetActive(bool Value);
  int32_t InitBufSize() const { return FInitBufSize; }
  void SetInitBufSize(int32_t Value) { FInitBufSize = Value; }
  // The next four writers disconnect the layer on a change; while the component is active they
  // first mark every attached dataset disconnected, as deactivating does.
  const std::string& QxSysDllPath() const;
  void SetQxSysDllPath(const std::string& Value);
  const std::string& SharedName() const;
  void SetSharedName(const std::string& Value);
  // The layer's own object; writing copies the values of Value (nil does nothing).
  TQxConnectParams* ConnectParams() const;
  void SetConnectParams(TQxConnectParams* Value);
  TQxTranslator Translator() const;
  void SetTranslator(TQxTranslator Value);
  TQxVersion QxVersion() const;
  void SetQxVersion(TQxVersion Value);
  TQxDbOptions Options() const;
  void SetOptions(TQxDbOptions Value);

  // -- Events, in the order a form lists them.
  TQxOnWait OnWait;
  TQxOnMessage OnMessage;
  TQxOnDebugMessage OnDebugMessage;
  TNotifyEvent OnConnDropped;
  TNotifyEvent OnStartRequest;
  TNotifyEvent OnFinishRequest;

  // -- The attached datasets; called only by TQxDs::SetQxDb.
  void AddDS(TQxDs* DataSet);
  void DelDS(TQxDs* DataSet);

  // -- Sequencing (the record window) and transactions (the application, the cache). An error of
  // the layer passes through unchanged.
  void BeginSequence();
  void EndSequence();
  void TransactStart();
  void TransactCommit();
  void TransactRollBack();
  void TransactAutoCommit();
  void TransactAutoRollBack();

  // -- The layer's hooks, each passed on to its event when it has a handler.
  // True when CanCancel and the OnWait handler answers waCancel.
  bool Wait(bool CanCancel);
  void DoOnStart();
  void DoOnFinish();
  void DoOnMessage(uint8_t MsgType, int32_t Code, const std::string& Msg);
  void DoOnConnDropped();
  void DoOnDebugMessage(const std::string& Msg);

 private:
  friend class TQxDs;
  friend class TQxDsTestAccess;

  // Marks every attached dataset disconnected, first to last, while the layer is active and no
  // bridge call of it runs.
  void DisconnectDataSets();
  // Marks every attached dataset connected or disconnected, first to last.
  void SetDataSetsConnected(bool Value);

  std::vector<TQxDs*> FDsList;         // attached datasets, in attaching order; not owned
  std::unique_ptr<TQxDbBase> FDbBase;  // the connection layer; the datasets read it directly
  bool FStreamedActive = false;
  int32_t FInitBufSize = 0;
};

// ---- Dataset component -----------------------------------------------------------------------

class TQxDs : public TDataSet {
 public:
  explicit TQxDs(TComponent* owner);
  ~TQxDs() override;

  // -- Properties, parameters and statement execution (QxDb/DsProperties.cpp, DsParams.cpp)

  // Published properties, in streaming order (Active and Filtered are the platform's; Cached is
  // the cache's). A writer that finds no change does nothing.
  TQxDb* QxDb() const { return FQxDb; }
  // Detaches from the current connection component (marking the dataset disconnected) and
  // attaches to Value, nil for none.
  void SetQxDb(TQxDb* Value);
  TQxDsType DsType() const { return FDsType; }
  void SetDsType(TQxDsType Value);  // closes, drops the parameters
  const std::string& QuerySql() const { return FQuerySql; }
  void SetQuerySQL(const std::string& Value);  // closes, drops the parameters; kept untrimmed
  TStrings* QuerySqlLines() const { return FQuerySqlLines.get(); }
  // Takes the lines of Value; the change of the lines closes and drops the parameters.
  void SetQuerySqlLines(const TStrings* Value);
  const std::string& TblNames() const { return FTblNames; }
  void SetTblNames(const std::string& Value);  // closes
  const std::string& TblFields() const { return FTblFields; }
  void SetTblFields(const std::string& Value);  // closes
  const std::string& TblKeys() const { return FTblKeys; }
  void SetTblKeys(const std::string& Value);  // closes, rebuilds the order list
  const std::string& TblWhere() const { return FTblWhere; }
  void SetTblWhere(const std::string& Value);  // closes, drops the parameters
  const std::string& TblOrder() const { return FTblOrder; }
  // Rebuilds the order list; an open dataset is refreshed in the new order (reopened at design
  // time).
  void SetTblOrder(const std::string& Value);
  const std::string& TblNullSubs() const { return FTblNullSubs; }
  void SetTblNullSubs(const std::string& Value);  // closes, parses the substitutions
  const std::string& TblUpdNames() const { return FTblUpdNames; }
  void SetTblUpdNames(const std::string& Value) { FTblUpdNames = Value; }
  const std::string& TblNoUpdFields() const { return FTblNoUpdFields; }
  // Marks the named columns never written back; a non-empty text also removes
  // soInsertInToCursor from Options, an empty one adds it.
  void SetTblNoUpdFields(const std::string& Value);
  TQxDsOpts Options() const { return FOptions; }
  void SetOptions(TQxDsOpts Value) { FOptions = Value; }
  TQxCursorType CursorType() const { return FCursorType; }
  void SetCursorType(TQxCursorType Value);  // closes, drops the prepared statement
  int32_t InitBufSize() const { return FInitBufSize; }
  void SetInitBufSize(int32_t Value) { FInitBufSize = Value; }
  // Rows affected by the last ExecuteSQL.
  int32_t RowsAffected() const { return FRowsAffected; }

  // The Index-th parameter whose name does not begin with an underscore, or null; the text is
  // parsed first when it has not been.
  TQxParam* GetUserParam(int32_t Index);

  // Free SQL: executes the query text (in either mode) after closing the dataset; nothing
  // happens while the dataset is not connected. ExecuteSQL binds the named parameters and sets
  // RowsAffected; ExecuteSQLImmediate sends the text unchanged.
  void ExecuteSQL();
  void ExecuteSQLImmediate();

 private:
  // Told by the connection component. False drops the prepared statement, closes the dataset
  // (errors of both are discarded) and drops the parameters; True only marks the dataset.
  void SetDbConnected(bool Value);

  // Named parameters. AllocateParams returns SQL with every ":name" outside single quotes
  // replaced by "?" and one blank, and rebuilds the parameter list (one per marker, names upper
  // case, each at most once: a repeated name raises). Parameters named again keep their values.
  std::string AllocateParams(const std::string& SQL);
  // Parses the current statement text once (TblWhere in table mode, else the query text).
  void PrepareParams();
  // Frees every parameter.
  void FreeParams();
  // QuerySql trimmed, or the text of QuerySqlLines when that is blank.
  std::string GetQuerySql() const;

  // The free SQL of ExecuteSQL (Immediate false) and ExecuteSQLImmediate (true).
  void I_ExecSQL(bool Immediate);

  // Sets the never-written-back mark of every column descriptor from TblNoUpdFields.
  void AssignNoUpdFields();
  // The change notification of QuerySqlLines: closes and drops the parameters.
  void QuerySQLLinesChanged();

 public:
  // -- Table-mode statements and key-boundary filters (QxDb/DsStatement.cpp)
  // Routines of the record window.
 private:
  // The text of the window's cursor: the query, or in table mode the SELECT with the dataset's
  // filter and Flt (when given), ordered by the order list, each direction inverted when Reversed.
  std::string GetStatement(bool reversed, TQxFlt* flt);
  // Where joined with the text of Flt ("and"); Where when Flt is nil or renders empty.
  std::string AddFlt(const std::string& where, TQxFlt* flt, bool reversed);
  // Adds to Flt the key-boundary filter of Rec's order-list values (the rows at or after Rec in
  // the order, after it only when Exclusive), bound to Rec's columns, and returns its root node.
  TQxFltItem* OrderFldsToFlt(uint8_t* rec, TQxFlt* flt, bool exclusive);
  // Opens on Base, a statement object of its own (the window's cursor stays where it is), the
  // window's statement with Flt (GetStatement), its parameters and those of the running server
  // search bound, forward-only whatever CursorType and soForReadOnly say, and fetches its first
  // row: false when there is none. ReadFetchedRow reads that row into the record at Rec.
  bool OpenFirstRow(TQxDsBase& base, TQxFlt* flt, bool reversed);
  void ReadFetchedRow(TQxDsBase& base, uint8_t* rec);

 public:
  // -- Record formats and the record window (QxDb/DsRecords.cpp, DsWindow.cpp, DsWindowOps.cpp)
 public:
  // The window's state machine: Op is one of the gb* codes (QxDb/QxDbInternal.h). Results: 0
  // done; -3 the record number or the searched record is not in the data; the chunk operations
  // return 0 when the chunk filled, else the slot + 1 of the first slot the end of the data left
  // empty. Obj is the locate operations' key object.
  int32_t DoGlBuf(uint8_t op, bool flag, int32_t param, void* obj);

 private:
  // Records: a global record (window slot, cache copy) or a local one (platform buffer), both
  // FRecDataSize bytes of columns followed by their title.
  uint8_t GetRecordSetType();
  struct TQxGlobTitle* GetGlobTitle(uint8_t* rec);
  struct TQxLocTitle* GetLocTitle(uint8_t* rec);
  // 0 outside the window or empty, 1 the slot's own record is deleted, 2 live.
  uint8_t GetGlState(int32_t slot);
  // The record to show for a slot: its cache copy when it has one.
  uint8_t* GetGlRec(int32_t slot);
  void DoAllocateRec(bool global, bool allocate, uint8_t*& rec);
  void CopyRecord(const uint8_t* src, uint8_t* dst);
  void FreeVLRecs(uint8_t* rec);
  void ResetBookMarks();
  // Starts the bookmarks of a new opening: a keyed dataset's carry its TblKeys columns
  // (FBookmarkKeys), and the bookmark size follows.
  void SetBookmarkKeys();
  // A local record of the dataset's own holding a copy of another record's columns, with the
  // flags and record number it is given; freed with the holder.
  class TQxKeptRecord {
   public:
    TQxKeptRecord(TQxDs& ds, const uint8_t* src, int32_t flags, int32_t recNo);
    ~TQxKeptRecord();
    TQxKeptRecord(const TQxKeptRecord&) = delete;
    TQxKeptRecord& operator=(const TQxKeptRecord&) = delete;
    uint8_t* Rec() const { return rec_; }

   private:
    TQxDs& ds_;
    uint8_t* rec_ = nullptr;
  };

  // Routines of the window (DsWindow.cpp).
  void ClearGlBuf(uint8_t dir, int32_t start, int32_t count);
  void DoAllocateGlBuf(bool allocate);
  int32_t GetCursorFlags();
  void CreateFlds();
  int32_t FillGlBuf(uint8_t dir, int32_t start, int32_t count, bool reversed);
  // A fetch of FillGlBuf failed at Slot: the slots from it to the edge in direction Dir leave the
  // window, and glRefill marks it to be read afresh.
  void DropUnfilledSlots(uint8_t dir, int32_t slot);
  bool SetPosInBase(int32_t slot);
  void ExtendOrShiftGlBuf(uint8_t dir, int32_t step, bool extend);
  // The window's rows have moved By slots along the array (a negative By toward its start): the
  // record number of its first slot the other way, and the slot indexes with them (the cursor's
  // place, the current slot and the rows left between the slots).
  void GlMoveSlots(int32_t by);
  bool NeedExtend();
  void OpenFromRecord(uint8_t* rec);
  // The cache's slot edits: removing slot Slot (its record is the caller's; InCursor: the record
  // was a row of the cursor, which stays in it) or inserting an empty slot at Slot keeps the
  // cursor's place (FGlCursorPos, FGlCursorAhead) and the rows left between the slots (FGlGaps).
  void GlRemoveSlot(int32_t slot, bool inCursor);
  void GlInsertSlot(int32_t slot);
  // The number of the cursor's rows from slot From's row to slot To's (negative backward): the
  // slots' rows but those the cache added, and the rows that left the window between them.
  int32_t GlCursorRows(int32_t from, int32_t to);
  // The cursor's rows that left the window and lie just before slot Slot.
  int32_t GlGapsAt(int32_t slot);
  // The slot holds a row that the cache added (written or not): the cursor has no row there.
  bool GlSlotNotInCursor(int32_t slot);

  // Operations of DoGlBuf (DsWindowOps.cpp); they run under DoGlBuf's handler.
  void GbClose(bool flag);
  void GbOpenFirst(bool flag);
  void GbOpenLast(bool flag);
  int32_t GbChunk(bool next);
  void GbFirst();
  void GbLast();
  void GbRefresh();
  // After a failed fill (glRefill): reads the window afresh around the current slot's row
  // (RereadAt), or from the first row when the window holds none; with cached changes pending,
  // which a new window would drop, the window stays as it is and reads on from its edge.
  void RefillWindow();
  // Re-opens the window and makes the row that Target (a local record) shows current again: a
  // keyed table re-opens at its key; otherwise it is found by its key values where the dataset
  // or the table has keys, else by its non-long values (a new row's empty columns don't count):
  // near its old record number first, else from the first row on, where without a key exactly
  // one row must hold them. A row not found leaves its record number current (the last row's
  // where fewer rows are left). Every row is numbered afresh.
  void RereadAt(uint8_t* target);
  // An edit from Old to Edited of a row of a table-mode dataset without TblKeys over a scrollable
  // cursor leaves it where the window shows it and lets its key find it: the table's key (RowKey)
  // is known and not NULL, and neither it nor a column of the order changed.
  bool RowKeyFindsInPlace(const uint8_t* old, const uint8_t* edited);
  // Reads the row of a live slot again by its key, as the table stores it, into the slot's
  // record; false (nothing changed) when no row of the dataset's statement has that key.
  bool MergeStoredRow(int32_t slot);
  // Whether a row of the dataset's statement holds From's values in the Key columns; with Into,
  // the row is read into that record (a global one when Global), its title kept.
  bool ReadRowByKey(const std::vector<int32_t>& key, uint8_t* from, uint8_t* into, bool global);
  // A key column as a condition names it: a TblKeys item as written, else its whole name.
  std::string KeyColumnSql(int32_t column);
  // The columns of the TblKeys items of a table-mode dataset, each a column of the result; false
  // (and none) otherwise.
  bool TblKeyColumns(std::vector<int32_t>& columns);
  // The columns that find a row again: the key columns (true), or every column that is not long.
  bool RowFindColumns(std::vector<int32_t>& columns);
  bool RowMatches(const uint8_t* rec, const uint8_t* target, const std::vector<int32_t>& columns,
                  bool nullIsAny);
  // Opens the window afresh with record number RecNo in it, reading no row before the window's
  // where the cursor can step over rows.
  void OpenWindowAt(int32_t recNo);
  // Opens the window afresh and looks for Target's row from the first row on; its record number,
  // 0 when it is not found (or, without a key, when several rows hold its values).
  int32_t FindFromFirst(uint8_t* target, const std::vector<int32_t>& columns, bool byKey,
                        bool nullIsAny);
  void GbFetchAll();
  int32_t GbGotoRecNo(int32_t recNo);
  void GbEnsureNeighbours();
  // Opens the cursor on the statement text, with the parameters of the dataset's filter and of F.
  void OpenStatement(const std::string& text, TQxFlt* f);
  // The scroll cursor could not be brought onto the window's edge row: the data ends before it.
  int32_t RepairScrollChunk(bool next);

 public:
  // -- Record buffers, bookmarks and field data (QxDb/DsBuffers.cpp)
  bool BookmarkValid(TBookmark bookmark) override;
  int32_t CompareBookmarks(TBookmark bookmark1, TBookmark bookmark2) override;
  bool GetFieldData(TField* field, void* buffer) override;
  void SetFieldData(TField* field, const void* buffer) override;
  bool GetFieldText(TField* field, std::string& value) override;
  bool GetFieldDateTime(TField* field, TDateTime& value) override;
  void DataEvent(TDataEvent event, intptr_t info) override;

 protected:
  TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(TRecordBuffer& buffer) override;
  TGetResult GetRecord(TRecordBuffer buffer, TGetMode getMode, bool doCheck) override;
  uint32_t GetRecordSize() override;
  void GetBookmarkData(TRecordBuffer buffer, TBookmark data) override;
  void SetBookmarkData(TRecordBuffer buffer, TBookmark data) override;
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) override;
  void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag value) override;
  void InternalFirst() override;
  void InternalLast() override;
  void InternalSetToRecord(TRecordBuffer buffer) override;
  void InternalGotoBookmark(TBookmark bookmark) override;

 private:
  // Finds a bookmark's row by the key it carries (a keyed dataset's bookmark of an earlier
  // numbering); with Go, re-opens the window there. False when the row is not found, or when
  // cached changes pending would go with the window.
  bool FindBookmarkedRow(TBookmark bookmark, bool go);
  // Slot holds the live row whose key columns hold the bookmark's values (any live row when the
  // bookmark carries none).
  bool BookmarkedRowAt(int32_t slot, TBookmark bookmark);
  // Puts the key values a bookmark carries into their columns of a record.
  void BookmarkKeyToRecord(TBookmark bookmark, uint8_t* rec);
  TGetResult InternalGetRecord(TRecordBuffer buffer, TGetMode getMode, bool doCheck);
  // Copies the record a live slot shows into a local record, with its flags and record number.
  void CopySlotToBuffer(int32_t slot, uint8_t* buffer);
  // The slot holds a live record that the dataset shows: an active OnFilterRecord filter accepts
  // it.
  bool SlotShown(int32_t slot);
  // The record that field access reads and writes in the present state, or nil.
  uint8_t* GetBufferForData();
  // The descriptor of a data field; calculated and lookup fields raise 65186 (NoFieldDesc).
  const TQxFldDesc& FieldDesc(TField* field);
  [[noreturn, gnu::cold]] void NoFieldDesc();

 public:
  // -- Dataset state overrides (QxDb/DsState.cpp)
  void SetActive(bool value) override;
  void Loaded() override;
  bool IsSequenced() override;
  void SetFiltered(bool value) override;
  // Runs the statement again from the first row, keeping the fields; refused (65187) while
  // cached changes are pending.
  void ReOpen();
  // Opens the next result set of the request; false when there is none or the dataset is closed.
  bool Resume();

 protected:
  void InternalOpen() override;
  void InternalClose() override;
  void InternalInitFieldDefs() override;
  bool IsCursorOpen() override;
  void InternalHandleException() override;
  int32_t GetRecordCount() override;
  int32_t GetRecNo() override;
  bool GetCanModify() override;

 public:
  // -- Cache of record copies (QxDb/DsCache.cpp)

  // The Cached property: on, posts and deletes are only recorded until the application applies
  // or cancels them; off, each one is written at once.
  bool Cached() const { return FCached; }
  void SetCached(bool value);
  // Writes every pending change (the changes stay pending); ApplyCache then shows them as
  // written; CancelCache drops them.
  void ApplyCachedUpdates();
  void ApplyCache();
  void CancelCache();
  // Raised once per pending change while it is applied.
  const TQxOnUpDateRecord& OnUpdateRecord() const { return FOnUpdateRecord; }
  void SetOnUpdateRecord(TQxOnUpDateRecord handler) { FOnUpdateRecord = std::move(handler); }

 private:
  // The cache's operations (dc* codes); Resync is honoured by dcCancel, dcCommit and dcOff.
  int32_t DoCache(uint8_t op, bool resync);
  // Drops the window's void records and closes the gaps (a DoCache routine).
  void ClearEmptyRecs();
  // Frees the variable-length values of a global (Glob) or local record and makes every column
  // NULL, the title cleared.
  void SetNulls(bool glob, uint8_t* buf);
  // Changes are pending, or every row is being read: the window must keep its records.
  bool IsCacheHasChanges();
  // The last apply wrote (or its handler skipped) at least one change.
  bool AppliedWrites();

 public:
  // -- Generated UPDATE, INSERT and DELETE (QxDb/DsApply.cpp)

  // Writes the cache entry being applied with a generated statement.
  void ApplyImmediate();

 private:
  // The routines of ApplyImmediate: the target table, the WHERE condition (filling the where
  // list) and the binding of the value and where lists to the auxiliary dataset's parameters.
  std::string GetUpdTable() const;
  std::string GetWherePart(const uint8_t* w, std::vector<int32_t>& whereList);
  void SetUParams(const std::vector<int32_t>& valueList, uint8_t* c);
  void SetWParams(int32_t start, const std::vector<int32_t>& whereList, uint8_t* w);
  // Refuses key mode when a TblKeys item names no column of the result.
  void CheckUpdKeys();

  // -- What the catalogue tells about the table written to (QxDb/DsCatalog.cpp)
  // The table the generated statements write to, as the catalogue names it; empty where the
  // dataset does not write or the table is not one name.
  std::string CatalogTable();
  // Reads the whole names of the result columns whose descriptors may hold only their beginning;
  // raises when such a name could stand for two columns of the table.
  void ReadColumnNames();
  // Forgets the key read (the columns written back changed), and with Names the whole names
  // (the result is closed).
  void ForgetCatalog(bool names);
  // Column Index's whole name, as far as it is known.
  std::string ColumnName(int32_t index);
  // The result columns of the table's primary key, else of a unique index, all of them in the
  // result and written back; empty when there is none. Read once per opening.
  const std::vector<int32_t>& RowKey();

 public:
  // -- Posting, deleting and refreshing (QxDb/DsPost.cpp)

  // Raised after each refresh.
  const TNotifyEvent& OnRefresh() const { return FOnRefresh; }
  void SetOnRefresh(TNotifyEvent handler) { FOnRefresh = std::move(handler); }

 protected:
  void InternalPost() override;
  void InternalDelete() override;
  void DoAfterPost() override;
  void InternalAddRecord(TRecordBuffer buffer, bool append) override;
  void InternalInitRecord(TRecordBuffer buffer) override;
  void InternalRefresh() override;

 private:
  void DropOneShotCache() noexcept;
  // Reads the window afresh around the current row once changes are written.
  void RereadAfterWrites();

 public:
  // -- Locate (QxDb/DsLocate.cpp)

  // Finds the first record whose key fields (names separated by ";") hold KeyValues (a Variant
  // array with one element per key field, or one value for all) and makes it current. A partial
  // key matches the fields that begin with it; case follows the database either way.
  bool Locate(const std::string& keyFields, const Variant& keyValues,
              TLocateOptions options) override;
  // The same with the xlo* options (direction from the current record, anywhere matching) and a
  // filter of the caller's own, which only a keyed table without pending changes accepts.
  bool Locate(TQxLocateOptions opts, const std::string& keyFields, const Variant& keyValues,
              TQxFlt* flt);
  // Whether the search may run on the server: a keyed table, no pending cached changes, no
  // active OnFilterRecord filter.
  bool IsExLocateAllowed();
  // Opts with one string mode (xloAnyWhere over xloPartial), one direction (xloBackward over
  // xloForward) and xloEmptyIsNull; other bits dropped.
  static TQxLocateOptions NormLocateOpts(TQxLocateOptions opts);

 private:
  // Turns the key fields and values into conditions of the TQxFlt Obj under a new root node
  // (Server; returns the node) or into keys of the TQxLocate Obj (returns nil). Names that match
  // no column are skipped.
  TQxFltItem* LocateToObject(const std::string& keyFields, const Variant& keyValues, void* obj,
                             bool server, TQxLocateOptions opts);
  // The window operations gbLocate (the client search, walking the window) and gbExLocate (the
  // server search, re-opening the window at the row found); 0 found, -3 not found.
  int32_t GbLocate(TQxLocateOptions opts, TQxLocate* keys);
  int32_t GbExLocate(TQxLocateOptions opts, TQxFlt* flt);
  // Sets the parameters of the LIKE conditions of the running server search.
  void BindLocateLikes();

 public:
  // -- Blob stream (QxDb/BlobStream.cpp)

  // A stream over a memo or blob field's value in the record that field access addresses; the
  // caller owns it. A field that is no blob field raises the invalid-cast error.
  std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode) override;

  // ---- Fields, in declaration order. The comment after each names the file that owns it; the
  // other files of the class read them as components/QxDb/QxDbInternal.h lists.
 private:
  friend class TQxDb;
  friend class TQxFlt;
  friend class TQXBlobStream;
  // Tests read the window's state through a class of their own by this name.
  friend class TQxDsTestAccess;

  TQxDb* FQxDb = nullptr;            // DsProperties.cpp
  std::vector<int32_t> FUserParams;  // DsParams.cpp
  TQxDsType FDsType = dsQuery;       // DsProperties.cpp
  TQxDsOpts FOptions;                // DsProperties.cpp
  uint8_t FGlFlags = 0;              // DsWindowOps.cpp
  bool FDbConnected = false;         // DsProperties.cpp
  bool FParamsPrepared = false;      // DsParams.cpp
  std::string FTblNames;             // DsProperties.cpp (these nine)
  std::string FTblFields;
  std::string FTblKeys;
  std::string FTblWhere;
  std::string FTblOrder;
  std::string FTblNullSubs;
  std::string FTblUpdNames;
  std::string FTblNoUpdFields;
  std::string FQuerySql;
  std::unique_ptr<TStringList> FQuerySqlLines;  // DsProperties.cpp
  TQxCursorType FCursorType = cDynScroll;       // DsProperties.cpp
  int32_t FRowsAffected = 0;                    // DsParams.cpp
  std::unique_ptr<TQxFlt> FFlt;                 // DsProperties.cpp (made), DsStatement.cpp (read)
  std::unique_ptr<TQxDsBase> FDsBase;           // DsProperties.cpp
  TQxParamList FParams;                         // DsParams.cpp
  int32_t FGlHalf = 0;                          // DsWindow.cpp
  int32_t FGlCursorPos = 0;                     // DsWindow.cpp
  int32_t FInitBufSize = 0;                     // DsProperties.cpp
  bool FGlReversed = false;                     // DsWindow.cpp
  bool FGlFromEnd = false;                      // DsWindowOps.cpp
  TQxOnUpDateRecord FOnUpdateRecord;            // DsCache.cpp
  bool FCursorOpen = false;                     // DsState.cpp
  bool FStreamedActive = false;                 // DsState.cpp
  bool FRefreshAfterPost = false;               // DsPost.cpp
  int32_t FBookmarkGen = 0;                     // DsRecords.cpp (these three)
  int32_t FBookmarkOpening = 0;
  std::vector<int32_t> FBookmarkKeys;
  std::vector<int32_t> FVLFlds;  // DsWindow.cpp
  int32_t FVLFldCount = 0;
  std::vector<uint8_t*> FGlBuf;  // DsWindow.cpp (the slots; nullptr is an empty slot)
  int32_t FGlCount = 0;
  int32_t FGlBase = 0;
  int32_t FGlTop = 0;
  int32_t FRecDataSize = 0;  // DsWindow.cpp
  int32_t FRecordCount = 0;  // DsWindowOps.cpp
  bool FCached = false;      // DsCache.cpp
  // The pending cache copies; null while Cached is off, except during one post or delete.
  std::unique_ptr<std::vector<uint8_t*>> FCacheList;  // DsCache.cpp
  int32_t FCacheIndex = 0;                            // DsCache.cpp
  std::unique_ptr<TQxDs> FCacheDs;                    // DsApply.cpp
  std::vector<TQxFldDesc> FFldDescs;                  // DsWindow.cpp
  int32_t FFldCount = 0;
  TNotifyEvent FOnRefresh;                 // DsPost.cpp
  std::unique_ptr<TQxOrder> FOrder;        // DsProperties.cpp
  std::unique_ptr<TQxNullSubs> FNullSubs;  // DsProperties.cpp
  // DsCache.cpp: how many entries, from the first, the last dcApply wrote (or a handler skipped)
  // before it stopped; ApplyCache merges only those into the window.
  int32_t FCacheApplied = 0;
  // DsLocate.cpp: the LIKE conditions of the running server search, by parameter name, with the
  // escaped patterns their parameters take; empty between searches.
  std::vector<std::pair<std::string, std::string>> FLocateLikes;
  // DsRecords.cpp: where every record of the dataset comes from and goes back to.
  TQxRecordPool FRecPool;
  // DsWindow.cpp: the cursor's rows that left the window (deleted), each as the slot it lies just
  // before; and how many of those just after slot FGlCursorPos's row the cursor stands past.
  std::vector<int32_t> FGlGaps;
  int32_t FGlCursorAhead = 0;
  // DsCatalog.cpp: the whole names of the columns (empty where the descriptor's name is whole),
  // and the key columns, read once (FRowKeyRead) per opening.
  std::vector<std::string> FColFullNames;
  bool FRowKeyRead = false;
  std::vector<int32_t> FRowKey;
};

// ---- Blob stream (QxDb/BlobStream.cpp) -------------------------------------------------------

// The stream over a memo or blob field's value, through which the platform reads and writes such
// fields. It owns nothing: on every Read and Write it asks the dataset for the record of the
// present state and works on the field's variable-length value there. A write mode stream empties
// the value as soon as it exists. Positions run from 0; a write may start beyond the value's end
// (the gap reads as zero bytes); no bytes lie before position 0.
class TQXBlobStream : public TStream {
 public:
  TQXBlobStream(TBlobField* field, TBlobStreamMode mode);

  // Count 0 or less answers the value's length and copies nothing.
  int32_t Read(void* buffer, int32_t count) override;
  // Returns the number of bytes stored: count, unless the field's declared size stops it short.
  int32_t Write(const void* buffer, int32_t count) override;
  // From the beginning (0), the current position (1) or the stream's size (2). Positions are
  // 32-bit: the result is kept within that range, and may be negative or pass the end.
  int64_t Seek(int64_t offset, uint16_t origin) override;
  // The size reported to the platform (32-bit, like the position); the value is not touched.
  void SetSize(int64_t size) override;

 private:
  // The field's column in the record field access addresses now, or nil when there is none.
  uint8_t* Column();
  // Tells the dataset, once per stream, that the field's value changed.
  void Changed();

  TBlobField* FField;
  TQxDs* FDataSet;
  uint8_t FMode;
  int32_t FSize = 0;
  int32_t FPosition = 0;
  bool FChanged = false;  // the field-change event was sent
};

}  // namespace qx
