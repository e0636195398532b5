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

  // -- Record buffers, bookmarks and field data (QxDb/DsBuffers.cpp)

  // -- Dataset state overrides (QxDb/DsState.cpp)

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

 public:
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
  // DsCache.cpp: how many entries, from the first, the last dcApply wrote (or a handler skipped)
  // before it stopped; ApplyCache merges only those into the window.
  int32_t FCacheApplied = 0;
};

// ---- Blob stream (QxDb/BlobStream.cpp) -------------------------------------------------------
// [declared by the blob stream's implementation]

}  // namespace qx
