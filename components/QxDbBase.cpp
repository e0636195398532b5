// Unit QxDbBase, implemented: loading and binding a bridge library, the connection string built
// from the connection parameters, and TQxDbBase's connection, transactions, bridge call wrappers,
// result check, engine events and SQL monitor client.
#include "components/QxDbBase.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <utility>

#include "components/QxConsts.h"
#include "components/QxDsBase.h"
#include "components/QxUtils.h"
#include "platform/SysUtils.h"
#include "platform/Variants.h"

namespace qx {

// ---- Bridge library loader -------------------------------------------------------------------

const std::array<const char*, 6> LinkDllNames = {"qxlink50.so", "qxlink60.so", "qxlink70.so",
                                                 "qxlink80.so", "qxlink90.so", "qxlink100.so"};

namespace {

template <typename F>
bool BindProc(HMODULE module, F& slot, const char* name) {
  slot = reinterpret_cast<F>(GetProcAddress(module, name));
  return slot != nullptr;
}

// The folder of the bridges in the installation that holds the running program: the folder of
// the libraries as the build names it from the folder of the programs; empty when the program's
// folder is unknown.
std::string InstalledLinkFolder() {
  const std::string program = ProgramFolder();
  return program.empty() ? std::string() : program + "/" + QX_LINKDIR_FROM_BINDIR;
}

// Looks up all 23 exports; false when any one is missing.
bool BindLinkDll(TQxLinkDll& link) {
  bool ok = true;
#define QX_BIND(name, result, arguments) ok = BindProc(link.Module, link.name, #name) && ok;
  QX_LINK_EXPORTS(QX_BIND)
#undef QX_BIND
  return ok;
}

}  // namespace

int32_t QxLoadLinkDll(const std::string& Name, const std::string& Path,
                      std::unique_ptr<TQxLinkDll>& Link) {
  try {
    // The folder the bridge looks for the engine's client library in first.
    std::string folder = Path;
    HMODULE module = LoadLibrary(Name);
    if (module == nullptr) module = LoadLibrary(Path + "/" + Name);
    if (module == nullptr) {
      // The installation's bridge comes with its client library: without a folder of its own
      // the program takes that one too.
      const std::string installed = InstalledLinkFolder();
      if (!installed.empty()) module = LoadLibrary(installed + "/" + Name);
      if (module != nullptr && Path.empty()) folder = installed + "/";
    }
    if (module == nullptr) return -3;
    auto link = std::make_unique<TQxLinkDll>();
    link->Module = module;
    if (!BindLinkDll(*link)) {
      FreeLibrary(module);
      Link.reset();
      return -3;
    }
    const int32_t r = link->qx_init_dll(-1, folder.c_str());
    if (r != 0) {
      FreeLibrary(module);
      Link.reset();
      return r;
    }
    Link = std::move(link);
    return 0;
  }
  QX_TRAIL_END("QxLoadLinkDll")
}

void QxFreeLinkDll(std::unique_ptr<TQxLinkDll>& Link) {
  try {
    if (!Link) return;
    Link->qx_init_dll(0, nullptr);
    FreeLibrary(Link->Module);
    Link.reset();
  }
  QX_TRAIL_END("QxFreeLinkDll")
}

namespace {

// Whether a start or finish hook has something to do: it is set, and so is the handler it
// passes the event on to, where it names one.
bool HookListened(const TQxDbNotifyHook& hook, const TNotifyEvent* handler) {
  return hook && (handler == nullptr || *handler);
}

// Whether an event may have something to do: the start and the finish, which come with every
// request, only with a listener behind them.
bool Listened(const TQxDbBase& db, int32_t Kind) {
  switch (Kind) {
    case 0:
      return HookListened(db.FOnStartRequest, db.FStartRequestHandler);
    case 2:
      return HookListened(db.FOnFinishRequest, db.FFinishRequestHandler);
    default:
      return true;
  }
}

// QxCallBack of an event that may have something to do.
[[gnu::noinline]] void RunCallBack(TQxDbBase* db, int32_t Kind, void* EventData) {
  // Nothing may unwind into the bridge: a failure is held for the wrapper of the running call.
  // Once one is held, the rest of that call's events are not dispatched, as if the failure had
  // ended the call at once.
  try {
    try {
      if (!QxExceptionHeld()) db->ProcessCallBack(Kind, EventData);
    }
    QX_TRAIL_END("QxCallBack")
  } catch (...) {
    QxHoldException(std::current_exception());
  }
  // The held failure ends the call: a request that is still running is cancelled rather than left
  // to run to its end, which for a long query may be never.
  if (Kind == 1 && QxExceptionHeld()) {
    try {
      db->CancelRequest();
    } catch (...) {
    }
  }
}

}  // namespace

extern "C" int32_t QxCallBack(void* UserData, int32_t Kind, void* EventData) {
  auto* db = static_cast<TQxDbBase*>(UserData);
  if (db != nullptr && Listened(*db, Kind)) RunCallBack(db, Kind, EventData);
  return 0;
}

// ---- Connection parameters -------------------------------------------------------------------

const std::array<const char*, 6> EngineExeNames = {"dbeng50", "dbeng6", "dbeng7",
                                                   "dbeng8",  "dbeng9", "dbeng10"};
const std::array<const char*, 8> LinkNames = {"all",  "ipx",   "np",  "netbios",
                                              "none", "shmem", "spx", "tcpip"};

namespace {

// Appends an item, with ";" in front only when both the string and the item are non-empty.
void AddItem(std::string& s, const std::string& item) {
  if (item.empty()) return;
  if (!s.empty()) s += ';';
  s += item;
}

// A value goes in double quotes, each quote in it doubled, only when it would otherwise end its
// item (a ";") or start a quoted value (a double quote after any leading blanks); every other
// value stays exactly as it is.
std::string QuoteValue(const std::string& value) {
  size_t first = 0;
  while (first < value.size() && static_cast<unsigned char>(value[first]) <= ' ') ++first;
  bool quote =
      value.find(';') != std::string::npos || (first < value.size() && value[first] == '"');
  if (!quote) return value;
  std::string out = "\"";
  for (char c : value) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + '"';
}

// Adds Key=Value with the value quoted where it needs it.
void AddValue(std::string& s, const char* key, const std::string& value) {
  AddItem(s, std::string(key) + "=" + QuoteValue(value));
}

}  // namespace

void TQxConnectParams::GetConnectParams(const std::string& Path, TQxVersion Version,
                                        std::string& S) const {
  try {
    S.clear();
    std::string p = Path;
    if (!p.empty() && p.back() != '/') p += '/';
    const std::string exe = EngineExeNames.at(Version);
    if (!LoginUid.empty()) AddValue(S, "uid", LoginUid);
    if (!LoginPwd.empty()) AddValue(S, "pwd", LoginPwd);
    if (Options.Contains(soNoAutoStop)) AddItem(S, "autostop=no");
    if (Agent == qxLocal) {
      if (!ServerName.empty()) AddValue(S, "eng", ServerName);
      if (!DatabaseFile.empty()) AddValue(S, "dbf", DatabaseFile);
      if (Version != qx90 && Version != qx100) AddItem(S, "agent=engine");
      AddValue(S, "start", p + exe);
    } else if (Agent == qxNetwork) {
      if (!ServerName.empty()) AddValue(S, "eng", ServerName);
      if (!DatabaseName.empty()) AddValue(S, "dbn", DatabaseName);
      if (!DatabaseFile.empty()) AddValue(S, "dbf", DatabaseFile);
      std::string links;
      for (uint8_t l = slAll; l <= slTcpIp; ++l) {
        if (!Links.Contains(static_cast<TQxLink>(l))) continue;
        if (!links.empty()) links += ',';
        links += LinkNames[l];
      }
      if (Version == qx50)
        AddValue(S, "start", p + "dbclient" + (links.empty() ? "" : " -x " + links));
      else if (!links.empty())
        AddItem(S, "links=" + links);
    }
    AddItem(S, ConnectParamStr);
  }
  QX_TRAIL_END("TQxConnectParams.GetConnectParams")
}

void TQxConnectParams::Assign(const TPersistent* Source) {
  // No handler of its own: the assignment error of another source reaches the caller with the
  // callers' trail entries.
  if (const auto* src = dynamic_cast<const TQxConnectParams*>(Source)) {
    ConnectParamStr = src->ConnectParamStr;
    LoginUid = src->LoginUid;
    LoginPwd = src->LoginPwd;
    DatabaseFile = src->DatabaseFile;
    ServerName = src->ServerName;
    DatabaseName = src->DatabaseName;
    Agent = src->Agent;
    Links = src->Links;
    Options = src->Options;
    return;
  }
  TPersistent::Assign(Source);
}

// ---- Connection layer ------------------------------------------------------------------------

namespace {

// Bridge calls running on this thread, of every connection layer: the handlers of the engine's
// events run inside one. A connection closed from such a handler, its own or another (a holder of
// a shared connection hears the events of the others' calls), is closed once the outermost call
// has returned, when nothing of it runs any more; these are the ones waiting for that.
thread_local int32_t tBridgeCalls = 0;
thread_local std::vector<TQxDbBase*> tClosesAfterCall;

}  // namespace

std::string QxConnectionName(const TSystemTime& Time) {
  return "cn" + std::to_string(Time.Hour) + "_" + std::to_string(Time.Minute) + "_" +
         std::to_string(Time.Second) + "_" + std::to_string(Time.Milliseconds);
}

TQxDbBase::TQxDbBase()
    : FConnectParams(std::make_unique<TQxConnectParams>()),
      FMonitor(std::make_unique<THWNDConnect>(nullptr)) {
  FMonitor->SetServer(false);
  FMonitor->SetFileMap("ZWNQXSQLMonitor");
}

TQxDbBase::~TQxDbBase() {
  try {
    // Destroyed by a handler before the close it asked for was done.
    if (FCloseAsked) FinishClose();
    SetActive(false);
    FMonitor.reset();
    FreeLinkDll();
  } catch (...) {
    // A destructor reports nothing; disconnecting and unloading have no failure to report.
  }
}

void TQxDbBase::InitLinkDll() {
  try {
    if (FLink) return;
    std::string path = FQxSysDllPath;
    if (!path.empty() && path.back() != '/') path += '/';
    const std::string name = LinkDllNames.at(FQxVersion);
    const int32_t r = QxLoadLinkDll(name, path, FLink);
    if (r == -5) QxRaise(1, 0, QxLoadStr(SQxVersionMismatch));
    if (r == -4) QxRaise(1, 0, QxLoadStr(SQxSysLibNotFound));
    if (r != 0) QxRaise(1, 0, Format(QxLoadStr(SQxLinkInitError), {name, int64_t{r}}));
  }
  QX_TRAIL_END("TQxDbBase.InitLinkDll")
}

void TQxDbBase::FreeLinkDll() {
  try {
    if (!FLink) return;
    QxFreeLinkDll(FLink);
    FLink.reset();
  }
  QX_TRAIL_END("TQxDbBase.FreeLinkDll")
}

void TQxDbBase::Disconnect() noexcept {
  try {
    if (FLink)
      EndCall(FLink->qx_connect(0, &FHandle, nullptr, nullptr, nullptr, this, QxCallBack), true);
  } catch (...) {
    // Disconnecting never fails on the components' side.
  }
  FHandle = nullptr;
}

void TQxDbBase::SetActive(bool Value) {
  try {
    if (Value == FActive) return;
    if (!Value) {
      if (InBridgeCall()) {
        CloseAfterCall(nullptr);
        return;
      }
      FActive = false;
      Disconnect();
      return;
    }
    // Opening again from the handler that closed the connection: its call has not returned yet.
    if (FCloseAsked) QxRaise(1, 0, Format(QxLoadStr(SQxInvalidCall), {"TQxDbBase.SetActive"}));
    InitLinkDll();
    const std::string name = QxConnectionName(GetLocalTime());
    try {
      std::string s;
      GetConnectStr(s);
      EndCall(FLink->qx_connect(-1, &FHandle, name.c_str(), s.c_str(), FSharedName.c_str(), this,
                                QxCallBack),
              true);
    } catch (...) {
      // A refused connect has already stored its block: the disconnect releases it.
      Disconnect();
      throw;
    }
    FActive = true;
    InitSession();
    FMonitor->SetActive(true);
  }
  QX_TRAIL_END("TQxDbBase.SetActive")
}

void TQxDbBase::CloseAfterCall(std::function<void()> BeforeClose) {
  try {
    if (!FActive) return;
    if (!InBridgeCall()) {
      if (BeforeClose) BeforeClose();
      SetActive(false);
      return;
    }
    tClosesAfterCall.push_back(this);
    FActive = false;
    FCloseAsked = true;
    FBeforeClose = std::move(BeforeClose);
    // A request of this connection's own stops at its next check rather than run on to its end.
    if (FCallDepth > 0 && FLink) FLink->qx_cancel_request(FHandle);
  }
  QX_TRAIL_END("TQxDbBase.CloseAfterCall")
}

bool TQxDbBase::InBridgeCall() const {
  return tBridgeCalls > 0;
}

void TQxDbBase::CloseOthersAfterCall() noexcept {
  if (tBridgeCalls > 0 || tClosesAfterCall.empty()) return;
  for (;;) {
    auto other = std::find_if(tClosesAfterCall.begin(), tClosesAfterCall.end(),
                              [this](const TQxDbBase* db) { return db != this; });
    if (other == tClosesAfterCall.end()) return;
    (*other)->FinishClose();
  }
}

void TQxDbBase::CloseAsked(int32_t Code) {
  // The call's own failure is taken first, while the connection is there to tell its engine error.
  std::exception_ptr failure;
  try {
    QxRaiseHeld();
    CAR(Code, true);
    QxRaise(1, 0, QxLoadStr(SQxNoConnection));
  } catch (...) {
    failure = std::current_exception();
  }
  FinishClose();
  std::rethrow_exception(failure);
}

void TQxDbBase::FinishClose() noexcept {
  std::erase(tClosesAfterCall, this);
  FCloseAsked = false;
  try {
    if (const std::function<void()> beforeClose = std::exchange(FBeforeClose, nullptr))
      beforeClose();
  } catch (...) {
    // Closing the datasets reports nothing, as when the connection is closed outside a call.
  }
  Disconnect();
}

void TQxDbBase::CheckNotInCall(const char* Name) const {
  // Disconnecting would unload or replace what the running call is using.
  if (InBridgeCall()) QxRaise(1, 0, Format(QxLoadStr(SQxInvalidCall), {std::string(Name)}));
}

void TQxDbBase::GetConnectStr(std::string& S) {
  FConnectParams->GetConnectParams(FQxSysDllPath, FQxVersion, S);
}

void TQxDbBase::InitSession() {
  // Runs inside SetActive, whose handler names the failures of these statements.
  // The private statement object drops its cursor, descriptors and statement when it goes, also
  // when a step fails.
  auto ds = std::make_unique<TQxDsBase>();
  ds->SetQXDB(this);
  ds->OpenCurs(
      "select case_sensitivity, blank_padding, cast( \"connection_property\"( 'row_counts' ) as "
      "char( 10 ) ) from sys.sysinfo",
      2, nullptr);
  ds->Fetch(true, false, 1);
  Variant columns[3];
  for (int32_t i = 0; i < 3; ++i) ds->GetSQLDABuf(true, false, i, false, nullptr, &columns[i], 0);
  FCaseSensitive = SameText(QxVarToStr(columns[0]), "y");
  FNoBlankPadding = SameText(QxVarToStr(columns[1]), "n");
  FRowCounts = !VarIsNull(columns[2]) && SameText(QxVarToStr(columns[2]), "on");
  ds->CloseCurs();
  if (FQxVersion >= qx70) ds->ExecStatmImm("SET OPTION ANSI_UPDATE_CONSTRAINTS = 'OFF'");
  if (FQxVersion == qx100) ds->ExecStatmImm("SET OPTION string_rtruncation = 'OFF'");
  if (!FRowCounts && FOptions.Contains(doSequenced)) SetSequenced(true);
}

void TQxDbBase::SetQxVersion(TQxVersion Value) {
  try {
    if (Value == FQxVersion) return;
    CheckNotInCall("TQxDbBase.SetQxVersion");
    SetActive(false);
    FreeLinkDll();
    FQxVersion = Value;
  }
  QX_TRAIL_END("TQxDbBase.SetQxVersion")
}

void TQxDbBase::SetQxSysDllPath(const std::string& Value) {
  try {
    if (Value == FQxSysDllPath) return;
    CheckNotInCall("TQxDbBase.SetQxSysDllPath");
    SetActive(false);
    FreeLinkDll();
    FQxSysDllPath = Value;
  }
  QX_TRAIL_END("TQxDbBase.SetQxSysDllPath")
}

void TQxDbBase::SetSharedName(const std::string& Value) {
  try {
    std::string t = Trim(Value);
    if (t == FSharedName) return;
    CheckNotInCall("TQxDbBase.SetSharedName");
    SetActive(false);
    FSharedName = std::move(t);
  }
  QX_TRAIL_END("TQxDbBase.SetSharedName")
}

void TQxDbBase::SetConnectParams(TQxConnectParams* Value) {
  try {
    if (!FConnectParams || Value == nullptr) return;
    CheckNotInCall("TQxDbBase.SetConnectParams");
    SetActive(false);
    FreeLinkDll();
    FConnectParams->Assign(Value);
  }
  QX_TRAIL_END("TQxDbBase.SetConnectParams")
}

void TQxDbBase::SetSequenced(bool On) {
  try {
    QxExecImm(On ? "SET OPTION ROW_COUNTS = 'ON'" : "SET OPTION ROW_COUNTS = 'OFF'");
  }
  QX_TRAIL_END("TQxDbBase.SetSequenced")
}

void TQxDbBase::BeginSequence() {
  try {
    if (!FOptions.Contains(doSequenced) && !FRowCounts) SetSequenced(true);
  }
  QX_TRAIL_END("TQxDbBase.BeginSequence")
}

void TQxDbBase::EndSequence() {
  try {
    if (!FOptions.Contains(doSequenced) && !FRowCounts) SetSequenced(false);
  }
  QX_TRAIL_END("TQxDbBase.EndSequence")
}

bool TQxDbBase::IsQxTransact() const {
  return FOptions.Contains(doQxTransactions);
}

void TQxDbBase::DoTransact(int32_t Kind) {
  try {
    if (!FActive) return;
    if (!IsQxTransact()) {
      if (Kind == 2) {
        FInTransaction = true;
        return;
      }
      FInTransaction = false;
    }
    EndCall(Call(&TQxLinkDll::qx_transact, FHandle, Kind), true);
  }
  QX_TRAIL_END("TQxDbBase.DoTransact")
}

void TQxDbBase::TransactStart() {
  try {
    DoTransact(2);
  }
  QX_TRAIL_END("TQxDbBase.TransactStart")
}

void TQxDbBase::TransactCommit() {
  try {
    DoTransact(1);
  }
  QX_TRAIL_END("TQxDbBase.TransactCommit")
}

void TQxDbBase::TransactRollBack() {
  try {
    DoTransact(0);
  }
  QX_TRAIL_END("TQxDbBase.TransactRollBack")
}

void TQxDbBase::TransactAutoCommit() {
  try {
    if (!IsQxTransact() && !FInTransaction) TransactCommit();
  }
  QX_TRAIL_END("TQxDbBase.TransactAutoCommit")
}

void TQxDbBase::TransactAutoRollBack() {
  try {
    if (!IsQxTransact() && !FInTransaction) TransactRollBack();
  }
  QX_TRAIL_END("TQxDbBase.TransactAutoRollBack")
}

int32_t TQxDbBase::GetSQLCount() {
  try {
    return FLink ? FLink->qx_getsqlcount(FHandle) : 0;
  }
  QX_TRAIL_END("TQxDbBase.GetSQLCount")
}

int32_t TQxDbBase::GetTranslatorNum() {
  try {
    return static_cast<int32_t>(FTranslator);
  }
  QX_TRAIL_END("TQxDbBase.GetTranslatorNum")
}

// ---- Bridge call wrappers --------------------------------------------------------------------

template <typename Fn, typename... Args>
int32_t TQxDbBase::Call(Fn TQxLinkDll::*Entry, Args... args) {
  if (FCloseAsked) QxRaise(1, 0, QxLoadStr(SQxNoConnection));
  struct Running {
    int32_t& depth;
    explicit Running(int32_t& d) : depth(d) {
      ++depth;
      ++tBridgeCalls;
    }
    ~Running() {
      --depth;
      --tBridgeCalls;
    }
  } running(FCallDepth);
  return (FLink.get()->*Entry)(args...);
}

void TQxDbBase::EndEvents(int32_t Code) {
  if (FCloseAsked && tBridgeCalls == 0) CloseAsked(Code);
  QxRaiseHeld();
}

void TQxDbBase::EndCall(int32_t Code, bool DoRaise) {
  const TCloseOthersAtEnd closeOthers{*this};
  // A hook's failure, or a close of this connection that a handler asked for, ends every
  // wrapper, the clean-up calls included: only their bridge results are not raised.
  EndEvents(Code);
  CAR(Code, DoRaise);
}

void TQxDbBase::CAR(int32_t Code, bool DoRaise) {
  try {
    if (Code == 0) return;
    uint8_t errType = 2;
    int32_t errCode = 0;
    std::string msg;
    if (Code == -2) {
      std::string buf(3000, ' ');
      errCode = FLink ? FLink->qx_getlasterror(FHandle, buf.data(), 3000) : 0;
      buf.resize(strnlen(buf.data(), buf.size()));
      msg = Trim(buf);
      errType = 0;
    } else if (Code == -3) {
      msg = QxLoadStr(SQxBadParams);
    } else if (Code == -1) {
      msg = QxLoadStr(SQxGeneralError);
    } else {
      msg = QxLoadStr(SQxUnknownError);
    }
    if (DoRaise) throw QxException(errType, errCode, msg);
  }
  QX_TRAIL_END("TQxDbBase.CAR")
}

void TQxDbBase::QxPrepare(const std::string& Text, uint16_t& Stmt) {
  try {
    InitLinkDll();
    int16_t number = static_cast<int16_t>(Stmt);
    const int32_t r = Call(&TQxLinkDll::qx_prepare, FHandle, Text.c_str(), &number);
    Stmt = static_cast<uint16_t>(number);
    EndCall(r, true);
  }
  QX_TRAIL_END("TQxDbBase.QxPrepare")
}

void TQxDbBase::QxUnPrepare(uint16_t Stmt) {
  try {
    InitLinkDll();
    EndCall(Call(&TQxLinkDll::qx_unprepare, FHandle, static_cast<int16_t>(Stmt)), false);
  }
  QX_TRAIL_END("TQxDbBase.QxUnPrepare")
}

void TQxDbBase::QxDeclare(const std::string& Cursor, uint16_t Stmt, int32_t Flags) {
  try {
    InitLinkDll();
    EndCall(
        Call(&TQxLinkDll::qx_declare, FHandle, Cursor.c_str(), static_cast<int16_t>(Stmt), Flags),
        true);
  }
  QX_TRAIL_END("TQxDbBase.QxDeclare")
}

void TQxDbBase::QxOpen(const std::string& Cursor, SQLDA* Sqlda) {
  try {
    InitLinkDll();
    EndCall(Call(&TQxLinkDll::qx_open, FHandle, Cursor.c_str(), Sqlda), true);
  }
  QX_TRAIL_END("TQxDbBase.QxOpen")
}

void TQxDbBase::QxClose(const std::string& Cursor) {
  try {
    InitLinkDll();
    EndCall(Call(&TQxLinkDll::qx_close, FHandle, Cursor.c_str()), false);
  }
  QX_TRAIL_END("TQxDbBase.QxClose")
}

uint8_t TQxDbBase::QxFetch(const std::string& Cursor, SQLDA* Sqlda, bool Absolute, int32_t Offset) {
  try {
    if (!FLink) InitLinkDll();  // the bridge is loaded already but for the first call
    const int32_t r =
        Call(&TQxLinkDll::qx_fetch, FHandle, Cursor.c_str(), Sqlda, Absolute ? -1 : 0, Offset);
    const TCloseOthersAtEnd closeOthers{*this};
    EndEvents(r);
    if (r == 0) return fsRow;
    if (r == -2) {
      switch (FLink->qx_getlasterror(FHandle, nullptr, 0)) {
        case 100:
          return fsNoRow;
        case -197:
          return fsNoCurrentRow;
        case 104:
          return fsRowUpdated;
        case 101:
          // A value longer than its column's described length (stored before the engine
          // checked its writes, or by another program): the row is there with that value cut.
          return fsRow;
        default:
          break;
      }
    }
    CAR(r, true);
    return fsRow;  // CAR has raised
  }
  QX_TRAIL_END("TQxDbBase.QxFetch")
}

void TQxDbBase::QxChange(const std::string& Cursor, int32_t Op, SQLDA* Sqlda, SQLDA* Sqlda2) {
  try {
    InitLinkDll();
    EndCall(Call(&TQxLinkDll::qx_curschange, FHandle, Cursor.c_str(), Op, Sqlda, Sqlda2), true);
  }
  QX_TRAIL_END("TQxDbBase.QxChange")
}

void TQxDbBase::QxFillDa(SQLDA* Sqlda) {
  try {
    InitLinkDll();
    EndCall(Call(&TQxLinkDll::qx_fillda, FHandle, Sqlda), true);
  }
  QX_TRAIL_END("TQxDbBase.QxFillDa")
}

void TQxDbBase::QxFreeFilledDa(SQLDA* Sqlda) {
  try {
    InitLinkDll();
    EndCall(FLink->qx_freefilledda(Sqlda), false);
  }
  QX_TRAIL_END("TQxDbBase.QxFreeFilledDa")
}

void TQxDbBase::QxExec(uint16_t Stmt, SQLDA* In, SQLDA* Out) {
  try {
    InitLinkDll();
    EndCall(Call(&TQxLinkDll::qx_exec, FHandle, static_cast<int16_t>(Stmt), In, Out), true);
  }
  QX_TRAIL_END("TQxDbBase.QxExec")
}

void TQxDbBase::QxExecImm(const std::string& Text) {
  try {
    InitLinkDll();
    EndCall(Call(&TQxLinkDll::qx_execimm, FHandle, Text.c_str()), true);
  }
  QX_TRAIL_END("TQxDbBase.QxExecImm")
}

void TQxDbBase::QxDescBind(bool Bind, const char* Cursor, uint16_t Stmt, SQLDA*& Sqlda) {
  try {
    InitLinkDll();
    EndCall(Call(&TQxLinkDll::qx_describe, FHandle, Bind ? -1 : 0, Cursor,
                 static_cast<int16_t>(Stmt), &Sqlda),
            true);
  }
  QX_TRAIL_END("TQxDbBase.QxDescBind")
}

void TQxDbBase::QxGetData(const std::string& Cursor, int32_t Column, void* Obj,
                          qx_getdata_callback Callback, void* UserData) {
  try {
    InitLinkDll();
    EndCall(Call(&TQxLinkDll::qx_getdata, FHandle, Cursor.c_str(), Column, Obj, Callback, UserData),
            true);
  }
  QX_TRAIL_END("TQxDbBase.QxGetData")
}

namespace {

// The value QxSet builds, handed to its piece callback.
struct TQxSetSource {
  const uint8_t* Data;
  int32_t Length;
  uint16_t Translator;
};

// Places the next piece of a TQxSetSource at Buffer; text pieces are translated for the database.
int32_t SetCallBack(void* clientObject, int32_t offset, void* buffer, int32_t maxLength,
                    int32_t binary, void* /*userData*/) {
  const auto& src = *static_cast<const TQxSetSource*>(clientObject);
  if (offset < 0 || offset > src.Length || maxLength < 0) return -1;
  const int32_t n = Min(maxLength, src.Length - offset);
  if (n > 0) {
    std::memcpy(buffer, src.Data + offset, static_cast<size_t>(n));
    if (binary == 0) Translate(buffer, n, 0, src.Translator);
  }
  return n;
}

}  // namespace

void TQxDbBase::QxSet(bool Drop, const std::string& Name, bool Binary, const void* Data,
                      int32_t Length) {
  try {
    InitLinkDll();
    TQxSetSource src{static_cast<const uint8_t*>(Data), Length,
                     static_cast<uint16_t>(GetTranslatorNum())};
    EndCall(Call(&TQxLinkDll::qx_set, FHandle, Drop ? 1 : 0, Name.c_str(), Binary ? 1 : 0, &src,
                 Length, &SetCallBack, nullptr),
            true);
  }
  QX_TRAIL_END("TQxDbBase.QxSet")
}

bool TQxDbBase::QxResume(const std::string& Cursor) {
  try {
    InitLinkDll();
    try {
      EndCall(Call(&TQxLinkDll::qx_resume, FHandle, Cursor.c_str()), true);
    } catch (const QxException& e) {
      // SQLCODE 105: the request has no further result set.
      if (e.ErrCode == 105) return false;
      throw;
    }
    return true;
  }
  QX_TRAIL_END("TQxDbBase.QxResume")
}

bool TQxDbBase::CancelRequest() {
  try {
    InitLinkDll();
    return FLink->qx_cancel_request(FHandle) == 0;
  }
  QX_TRAIL_END("TQxDbBase.CancelRequest")
}

// ---- Engine events ---------------------------------------------------------------------------

void TQxDbBase::ProcessCallBack(int32_t Kind, void* Data) {
  try {
    // A handler has closed the connection: the rest of the running call's events go unheard.
    if (FCloseAsked) return;
    switch (Kind) {
      case 0:
        if (FOnStartRequest) FOnStartRequest();
        break;
      case 1:
        if (Wait(true)) CancelRequest();
        break;
      case 2:
        if (FOnFinishRequest) FOnFinishRequest();
        break;
      case 7:
        DoDbMessage(static_cast<const TQxDbMessage*>(Data));
        break;
      case 8:
        if (FOnConnDropped) FOnConnDropped();
        break;
      case 9:
        DoDebugMessage(static_cast<const char*>(Data));
        break;
      default:
        break;
    }
  }
  QX_TRAIL_END("TQxDbBase.ProcessCallBack")
}

bool TQxDbBase::Wait(bool CanCancel) {
  try {
    return FOnWait ? FOnWait(CanCancel) : false;
  }
  QX_TRAIL_END("TQxDbBase.Wait")
}

void TQxDbBase::DoDebugMessage(const char* Text) {
  // Runs inside ProcessCallBack, whose handler names its failures.
  if (FOnDebugMessage) FOnDebugMessage(Text != nullptr ? std::string(Text) : std::string());
}

void TQxDbBase::DoDbMessage(const TQxDbMessage* Msg) {
  try {
    if (!FOnDbMessage || Msg == nullptr) return;
    std::string text;
    if (Msg->Length > 0 && Msg->Text != nullptr) text.assign(Msg->Text, Msg->Length);
    FOnDbMessage(static_cast<uint8_t>(Msg->MsgType & 0xFF), Msg->Code, text);
  }
  QX_TRAIL_END("TQxDbBase.DoDbMessage")
}

}  // namespace qx
