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
#include <vector>

#include "components/QxCommon.h"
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
// [declared by the filter tree's implementation]

// ---- Connection component (QxDb/Connection.cpp) ----------------------------------------------
// [declared by the connection component's implementation]

// ---- Dataset component -----------------------------------------------------------------------

class TQxDs : public TDataSet {
 public:
  explicit TQxDs(TComponent* owner);
  ~TQxDs() override;

  // -- Properties, parameters and statement execution (QxDb/DsProperties.cpp, DsParams.cpp)

  // -- Table-mode statements and key-boundary filters (QxDb/DsStatement.cpp)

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

  // Routines of the window (DsWindow.cpp).
  void ClearGlBuf(uint8_t dir, int32_t start, int32_t count);
  void DoAllocateGlBuf(bool allocate);
  int32_t GetCursorFlags();
  void CreateFlds();
  int32_t FillGlBuf(uint8_t dir, int32_t start, int32_t count, bool reversed);
  bool SetPosInBase(int32_t slot);
  void ExtendOrShiftGlBuf(uint8_t dir, int32_t step, bool extend);
  bool NeedExtend();
  void OpenFromRecord(uint8_t* rec);
  // The cache's slot edits: removing slot Slot (its record is the caller's) or inserting an empty
  // slot at Slot keeps FGlCursorPos on the slot of the row the engine cursor stands on.
  void GlRemoveSlot(int32_t slot);
  void GlInsertSlot(int32_t slot);

  // Operations of DoGlBuf (DsWindowOps.cpp); they run under DoGlBuf's handler.
  void GbClose(bool flag);
  void GbOpenFirst(bool flag);
  void GbOpenLast(bool flag);
  int32_t GbChunk(bool next);
  void GbFirst();
  void GbLast();
  void GbRefresh();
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
  TGetResult InternalGetRecord(TRecordBuffer buffer, TGetMode getMode, bool doCheck);
  // The record that field access reads and writes in the present state, or nil.
  uint8_t* GetBufferForData();
  // The descriptor of a data field; calculated and lookup fields raise 65186.
  const TQxFldDesc& FieldDesc(TField* field);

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

  // -- Generated UPDATE, INSERT and DELETE (QxDb/DsApply.cpp)

  // -- Posting, deleting and refreshing (QxDb/DsPost.cpp)

  // -- Locate (QxDb/DsLocate.cpp)

  // -- Blob stream (QxDb/BlobStream.cpp)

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
  int32_t FBookmarkGen = 0;                     // DsRecords.cpp
  std::vector<int32_t> FVLFlds;                 // DsWindow.cpp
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
};

// ---- Blob stream (QxDb/BlobStream.cpp) -------------------------------------------------------
// [declared by the blob stream's implementation]

}  // namespace qx
