// Unit QxDbBase: the bridge library loader, the connection parameters and the connection layer
// TQxDbBase with its bridge call wrappers, result check, engine events and SQL monitor client.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "bridge/include/qxlink.h"
#include "components/QxCommon.h"
#include "components/QxUtilsMonitor.h"
#include "engine/include/sqlca.h"
#include "platform/Classes.h"
#include "platform/WinApi.h"

namespace qx {

class TQxDsBase;

// ---- The bridge's exports, bound by name -----------------------------------------------------

extern "C" {
// The event entry handed to qx_connect with the TQxDbBase as user data. Besides the bridge's
// kinds it takes kind 9, a debug message with a NUL-terminated text. An exception raised by a
// hook never crosses the bridge: it is held and raised again by the wrapper of the bridge call
// during which the event arrived.
int32_t QxCallBack(void* UserData, int32_t Kind, void* EventData);
}

// One loaded bridge library: its module handle and the 23 entry points, in the order of the
// bridge's list of exports.
struct TQxLinkDll {
  HMODULE Module = nullptr;
#define QX_LINK_ENTRY_POINT(name, result, arguments) name##_fn name = nullptr;
  QX_LINK_EXPORTS(QX_LINK_ENTRY_POINT)
#undef QX_LINK_ENTRY_POINT
};

// The bridge library file of each engine generation ("qxlink80.so" is named but not delivered).
extern const std::array<const char*, 6> LinkDllNames;

// Loads the bridge Name, by name through the system's library search, then as Path + "/" + Name,
// then from the installation that holds the running program (its folder of bridges, as
// `cmake --install` lays it out: <program folder>/../lib/qx), binds its 23 exports and
// initialises it with qx_init_dll(-1, Path), or with the installation's folder when the bridge
// came from there and Path is empty. 0 with Link set;
// -3 when it cannot be loaded or lacks an export; else the non-zero result of qx_init_dll. After
// a non-zero result nothing stays loaded and Link is empty.
int32_t QxLoadLinkDll(const std::string& Name, const std::string& Path,
                      std::unique_ptr<TQxLinkDll>& Link);
// De-initialises (qx_init_dll(0, null)) and unloads one bridge; an empty Link does nothing.
void QxFreeLinkDll(std::unique_ptr<TQxLinkDll>& Link);

// ---- Connection parameters -------------------------------------------------------------------

// The engine executable of each generation, and the connection-string keyword of each link.
extern const std::array<const char*, 6> EngineExeNames;
extern const std::array<const char*, 8> LinkNames;

// The nine connection parameters of one connection and the builder of its connection string.
class TQxConnectParams : public TPersistent {
 public:
  TQxConnectParams() = default;

  // The connection string for the engine executable's folder Path and generation Version.
  void GetConnectParams(const std::string& Path, TQxVersion Version, std::string& S) const;
  // Copies the nine values of another TQxConnectParams; any other source is the base's error.
  void Assign(const TPersistent* Source) override;

  std::string ConnectParamStr;
  std::string LoginUid;
  std::string LoginPwd;
  std::string DatabaseFile;
  std::string ServerName;
  std::string DatabaseName;
  TQxAgent Agent = qxLocal;
  TQxLinks Links;
  TQxOptions Options;
};

// ---- Connection layer ------------------------------------------------------------------------

using TQxDbWaitHook = std::function<bool(bool CanCancel)>;
using TQxDbMessageHook = std::function<void(uint8_t MsgType, int32_t Code, const std::string& Msg)>;
using TQxDbDebugMessageHook = std::function<void(const std::string& Msg)>;
using TQxDbNotifyHook = std::function<void()>;

// Fetch status of QxFetch and TQxDsBase::Fetch.
enum : uint8_t { fsRow = 0, fsNoRow = 1, fsNoCurrentRow = 2, fsRowUpdated = 3 };

class TQxDbBase {
 public:
  TQxDbBase();
  virtual ~TQxDbBase();
  TQxDbBase(const TQxDbBase&) = delete;
  TQxDbBase& operator=(const TQxDbBase&) = delete;

  // Connect and disconnect, setters (each disconnects on a change; none reconnects). Disconnecting
  // from a handler of one of the connection's events, which runs inside a bridge call of the
  // connection, is a close after that call (CloseAfterCall); the setters refuse a change then.
  void SetActive(bool Value);
  void SetQxVersion(TQxVersion Value);
  void SetQxSysDllPath(const std::string& Value);
  void SetSharedName(const std::string& Value);
  void SetConnectParams(TQxConnectParams* Value);
  void GetConnectStr(std::string& S);

  // Bridge library.
  void InitLinkDll();
  void FreeLinkDll();

  // ROW_COUNTS around sequenced opens.
  void SetSequenced(bool On);
  void BeginSequence();
  void EndSequence();

  // Transactions: Kind 2 start, 1 commit, 0 rollback.
  void DoTransact(int32_t Kind);
  bool IsQxTransact() const;
  void TransactStart();
  void TransactCommit();
  void TransactRollBack();
  void TransactAutoCommit();
  void TransactAutoRollBack();

  int32_t GetSQLCount();
  int32_t GetTranslatorNum();

  // Bridge call wrappers. Each loads the bridge first and turns a non-zero result into a
  // QxException through CAR, except the clean-up calls QxUnPrepare, QxClose and QxFreeFilledDa.
  void QxPrepare(const std::string& Text, uint16_t& Stmt);
  void QxUnPrepare(uint16_t Stmt);
  void QxDeclare(const std::string& Cursor, uint16_t Stmt, int32_t Flags);
  void QxOpen(const std::string& Cursor, SQLDA* Sqlda);
  void QxClose(const std::string& Cursor);
  uint8_t QxFetch(const std::string& Cursor, SQLDA* Sqlda, bool Absolute, int32_t Offset);
  void QxChange(const std::string& Cursor, int32_t Op, SQLDA* Sqlda, SQLDA* Sqlda2);
  void QxFillDa(SQLDA* Sqlda);
  void QxFreeFilledDa(SQLDA* Sqlda);
  void QxExec(uint16_t Stmt, SQLDA* In, SQLDA* Out);
  void QxExecImm(const std::string& Text);
  // Cursor null: the statement rather than an open cursor is described.
  void QxDescBind(bool Bind, const char* Cursor, uint16_t Stmt, SQLDA*& Sqlda);
  void QxGetData(const std::string& Cursor, int32_t Column, void* Obj, qx_getdata_callback Callback,
                 void* UserData);
  bool QxResume(const std::string& Cursor);
  // Builds the connection variable Name from the Length bytes at Data, piece by piece, as a long
  // binary (Binary) or long text value; text is translated for the database on the way. Drop
  // drops the variable instead (Data and Length unused).
  void QxSet(bool Drop, const std::string& Name, bool Binary, const void* Data, int32_t Length);
  bool CancelRequest();

  // Result check and engine events.
  void CAR(int32_t Code, bool DoRaise);
  void ProcessCallBack(int32_t Kind, void* Data);
  bool Wait(bool CanCancel);
  void DoDbMessage(const TQxDbMessage* Msg);

  // Whether a bridge call runs on this thread, of this connection or another: the handlers of the
  // engine's events run inside one.
  bool InBridgeCall() const;
  // Closes the connection from inside a bridge call: it counts as closed at once (Active is
  // false, and further bridge calls fail with "no connection"), a request of its own that runs is
  // asked to stop, and once the outermost call has returned, with nothing of it running any more,
  // BeforeClose runs (the connection component closes its datasets there) and the connection is
  // disconnected; a call of this connection's own then fails (CloseAsked).
  void CloseAfterCall(std::function<void()> BeforeClose);

  // SQL monitor client.
  void SQLM_Query(TQxDsBase* DsBase, const std::string& SQL);
  void SQLM_PreparedQuery(TQxDsBase* DsBase, SQLDA* Sqlda, const std::string& SQL);
  void SQLM_SendQuery(TQxDsBase* DsBase, bool Prepared, SQLDA* Sqlda, const std::string& SQL);

  // -- Test seam: the private state as tests and the statement benchmark read it; the monitor
  // channel, which tests point at a file map of their own.
  const TQxLinkDll* Link() const { return FLink.get(); }
  void* Handle() const { return FHandle; }
  bool InTransaction() const { return FInTransaction; }
  bool RowCounts() const { return FRowCounts; }
  THWNDConnect& Monitor() { return *FMonitor; }

  // -- Fields that other units read (and, for FOptions, FTranslator and the hooks, write).
  TQxVersion FQxVersion = qx70;                      // read by QxDsBase and the dataset unit QxDb
  bool FNoBlankPadding = false;                      // read by QxDsBase
  bool FActive = false;                              // read by the dataset unit QxDb
  std::string FQxSysDllPath;                         // read by the dataset unit QxDb
  std::string FSharedName;                           // read by the dataset unit QxDb
  TQxDbOptions FOptions;                             // read and written by the dataset unit QxDb
  std::unique_ptr<TQxConnectParams> FConnectParams;  // read by the dataset unit QxDb
  bool FCaseSensitive = false;                       // read by the dataset unit QxDb
  TQxTranslator FTranslator = stNone;                // read and written by the dataset unit QxDb
  // The hooks of the engine's events, pointed at the connection component by the dataset unit QxDb.
  TQxDbWaitHook FOnWait;
  TQxDbMessageHook FOnDbMessage;
  TQxDbDebugMessageHook FOnDebugMessage;
  TQxDbNotifyHook FOnConnDropped;
  TQxDbNotifyHook FOnStartRequest;
  TQxDbNotifyHook FOnFinishRequest;
  // The handlers behind the start and finish hooks, where the hooks only pass those events on
  // (the connection component's OnStartRequest and OnFinishRequest): the two events come with
  // every request, and while its handler is empty an event skips the callback path. A handler
  // set at any time is seen at the next event. Null: the hook alone decides.
  const TNotifyEvent* FStartRequestHandler = nullptr;
  const TNotifyEvent* FFinishRequestHandler = nullptr;

 private:
  std::unique_ptr<TQxLinkDll> FLink;
  bool FInTransaction = false;
  void* FHandle = nullptr;
  bool FRowCounts = false;
  std::unique_ptr<THWNDConnect> FMonitor;

  // Bridge calls of this connection running, and a close asked for during a call (CloseAfterCall).
  int32_t FCallDepth = 0;
  bool FCloseAsked = false;
  std::function<void()> FBeforeClose;

  void InitSession();
  // Refuses a change of setting Name that would disconnect from inside a bridge call.
  void CheckNotInCall(const char* Name) const;
  // Makes one bridge call of the connection through the entry point Entry, counted in FCallDepth;
  // after a close was asked for, fails with "no connection" instead.
  template <typename Fn, typename... Args>
  int32_t Call(Fn TQxLinkDll::*Entry, Args... args);
  // Once the outermost bridge call of the thread has ended: the closes that handlers asked for
  // during it, of other connections than this one, are done.
  void CloseOthersAfterCall() noexcept;
  // Held by a wrapper from its bridge call on: the other connections closed during the call go
  // once its result has been read (on a shared connection their clean-up calls would replace its
  // last error).
  struct TCloseOthersAtEnd {
    TQxDbBase& Db;
    ~TCloseOthersAtEnd() { Db.CloseOthersAfterCall(); }
  };
  // This connection's close asked for during its outermost call, which has returned with Code:
  // done, and the call failed with its own failure (a hook's, or the engine's error) or, without
  // one, with "no connection".
  [[noreturn]] void CloseAsked(int32_t Code);
  // A close asked for: closes the datasets (FBeforeClose) and disconnects; reports nothing.
  void FinishClose() noexcept;
  // Kind 9 of ProcessCallBack: the debug message hook with the NUL-terminated Text (empty for
  // none). Apart from ProcessCallBack, which the events of every request run, so that those need
  // no room for the text.
  [[gnu::noinline]] void DoDebugMessage(const char* Text);
  void Disconnect() noexcept;
  // Ends a bridge call: a close asked for during it is done, a failure of a hook during the call is
  // raised (EndEvents), then the result is checked (DoRaise) or only looked at.
  void EndCall(int32_t Code, bool DoRaise);
  void EndEvents(int32_t Code);
};

// The name of a connection opened at the given time of day: "cn" + h_m_s_ms.
std::string QxConnectionName(const TSystemTime& Time);

}  // namespace qx
