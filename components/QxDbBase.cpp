// Unit QxDbBase, implemented: loading and binding a bridge library, the connection string built
// from the connection parameters, and TQxDbBase's connection, session options, transactions,
// engine events and SQL monitor client. The bridge call wrappers, their result check and the
// close a handler asks for during a call are in QxDbBaseCalls.cpp.
#include "components/QxDbBase.h"

#include <exception>
#include <string>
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

// Transactions: DoTransact, which makes the bridge call, is with the call wrappers.
bool TQxDbBase::IsQxTransact() const {
  return FOptions.Contains(doQxTransactions);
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
