// The connection component TQxDb: it owns the connection layer, shows the layer's settings as
// its properties, passes the layer's hooks on to its events, and keeps the datasets attached to
// it told of the connection state, so that none keeps a cursor or descriptor of a connection (or
// a bridge library) that is gone.
#include <algorithm>

#include "components/QxDb.h"
#include "components/QxDb/QxDbInternal.h"
#include "platform/SysUtils.h"

namespace qx {

TQxDb::TQxDb(TComponent* owner) : TComponent(owner) {
  try {
    FDbBase = std::make_unique<TQxDbBase>();
    FDbBase->FOnWait = [this](bool CanCancel) { return Wait(CanCancel); };
    FDbBase->FOnDbMessage = [this](uint8_t MsgType, int32_t Code, const std::string& Msg) {
      DoOnMessage(MsgType, Code, Msg);
    };
    FDbBase->FOnDebugMessage = [this](const std::string& Msg) { DoOnDebugMessage(Msg); };
    FDbBase->FOnConnDropped = [this] { DoOnConnDropped(); };
    FDbBase->FOnStartRequest = [this] { DoOnStart(); };
    FDbBase->FOnFinishRequest = [this] { DoOnFinish(); };
    // Most applications set neither event: the layer then lets the two events of each request
    // by, and still sees a handler assigned later.
    FDbBase->FStartRequestHandler = &OnStartRequest;
    FDbBase->FFinishRequestHandler = &OnFinishRequest;
  }
  QX_TRAIL_END("TQxDb.Create")
}

TQxDb::~TQxDb() {
  try {
    // Each dataset disconnects and takes itself out of the list.
    while (!FDsList.empty()) {
      TQxDs* ds = FDsList.front();
      try {
        ds->SetQxDb(nullptr);
      } catch (...) {
        // The dataset's own disconnection reports nothing; the detaching below still runs.
      }
      if (!FDsList.empty() && FDsList.front() == ds) {
        FDsList.erase(FDsList.begin());
        ds->FQxDb = nullptr;
        ds->FDsBase->SetQXDB(nullptr);
      }
    }
    FDbBase.reset();  // disconnects and unloads the bridge
  } catch (...) {
    // A destructor reports nothing.
  }
}

void TQxDb::Loaded() {
  try {
    TComponent::Loaded();
    if (!FStreamedActive) return;
    try {
      SetActive(true);
    } catch (...) {
      if (!HasState(csDesigning)) throw;
    }
  }
  QX_TRAIL_END("TQxDb.Loaded")
}

// ---- Properties ------------------------------------------------------------------------------

bool TQxDb::Active() const {
  try {
    return FDbBase->FActive;
  }
  QX_TRAIL_END("TQxDb.GetActive")
}

void TQxDb::SetActive(bool Value) {
  try {
    if (HasState(csReading)) {
      FStreamedActive = Value;
      return;
    }
    if (Value == FDbBase->FActive) return;
    if (!Value && FDbBase->InBridgeCall()) {
      // From a handler of one of the connection's events: the datasets close with the connection
      // once the bridge call that raised the event has returned, when nothing of it runs any more.
      FDbBase->CloseAfterCall([this] { SetDataSetsConnected(false); });
      return;
    }
    if (!Value) DisconnectDataSets();
    FDbBase->SetActive(Value);
    if (FDbBase->FActive) SetDataSetsConnected(true);
  }
  QX_TRAIL_END("TQxDb.SetActive")
}

void TQxDb::DisconnectDataSets() {
  try {
    // Inside a bridge call the layer refuses the change that would disconnect: the datasets stay.
    if (!FDbBase->FActive || FDbBase->InBridgeCall()) return;
    SetDataSetsConnected(false);
  }
  QX_TRAIL_END("TQxDb.DisconnectDataSets")
}

void TQxDb::SetDataSetsConnected(bool Value) {
  // The number of datasets is taken once, before the loop starts.
  const size_t count = FDsList.size();
  for (size_t i = 0; i < count; ++i) FDsList[i]->SetDbConnected(Value);
}

// The layer disconnects on these writes without passing through SetActive; the datasets are told
// first, so that they close while the old connection and bridge library are still there.

const std::string& TQxDb::QxSysDllPath() const {
  return FDbBase->FQxSysDllPath;
}

void TQxDb::SetQxSysDllPath(const std::string& Value) {
  if (Value != FDbBase->FQxSysDllPath) DisconnectDataSets();
  FDbBase->SetQxSysDllPath(Value);
}

const std::string& TQxDb::SharedName() const {
  return FDbBase->FSharedName;
}

void TQxDb::SetSharedName(const std::string& Value) {
  if (Trim(Value) != FDbBase->FSharedName) DisconnectDataSets();
  FDbBase->SetSharedName(Value);
}

TQxConnectParams* TQxDb::ConnectParams() const {
  return FDbBase->FConnectParams.get();
}

void TQxDb::SetConnectParams(TQxConnectParams* Value) {
  if (Value != nullptr) DisconnectDataSets();
  FDbBase->SetConnectParams(Value);
}

TQxTranslator TQxDb::Translator() const {
  return FDbBase->FTranslator;
}

void TQxDb::SetTranslator(TQxTranslator Value) {
  FDbBase->FTranslator = Value;
}

TQxVersion TQxDb::QxVersion() const {
  return FDbBase->FQxVersion;
}

void TQxDb::SetQxVersion(TQxVersion Value) {
  if (Value != FDbBase->FQxVersion) DisconnectDataSets();
  FDbBase->SetQxVersion(Value);
}

TQxDbOptions TQxDb::Options() const {
  return FDbBase->FOptions;
}

void TQxDb::SetOptions(TQxDbOptions Value) {
  FDbBase->FOptions = Value;
}

// ---- The attached datasets -------------------------------------------------------------------

void TQxDb::AddDS(TQxDs* DataSet) {
  try {
    FDsList.push_back(DataSet);
    DataSet->SetDbConnected(Active());
  }
  QX_TRAIL_END("TQxDb.AddDS")
}

void TQxDb::DelDS(TQxDs* DataSet) {
  try {
    auto it = std::find(FDsList.begin(), FDsList.end(), DataSet);
    if (it != FDsList.end()) FDsList.erase(it);
  }
  QX_TRAIL_END("TQxDb.DelDS")
}

// ---- Sequencing and transactions -------------------------------------------------------------

void TQxDb::BeginSequence() {
  FDbBase->BeginSequence();
}

void TQxDb::EndSequence() {
  FDbBase->EndSequence();
}

void TQxDb::TransactStart() {
  FDbBase->TransactStart();
}

void TQxDb::TransactCommit() {
  FDbBase->TransactCommit();
}

void TQxDb::TransactRollBack() {
  FDbBase->TransactRollBack();
}

void TQxDb::TransactAutoCommit() {
  FDbBase->TransactAutoCommit();
}

void TQxDb::TransactAutoRollBack() {
  FDbBase->TransactAutoRollBack();
}

// ---- Hooks of the layer ----------------------------------------------------------------------

bool TQxDb::Wait(bool CanCancel) {
  try {
    if (!OnWait) return false;
    TQxOnWaitAction action = CanCancel ? waCanCancel : waNoCancel;
    OnWait(this, action);
    return CanCancel && action == waCancel;
  }
  QX_TRAIL_END("TQxDb.Wait")
}

void TQxDb::DoOnStart() {
  try {
    if (OnStartRequest) OnStartRequest(this);
  }
  QX_TRAIL_END("TQxDb.DoOnStart")
}

void TQxDb::DoOnFinish() {
  try {
    if (OnFinishRequest) OnFinishRequest(this);
  }
  QX_TRAIL_END("TQxDb.DoOnFinish")
}

void TQxDb::DoOnMessage(uint8_t MsgType, int32_t Code, const std::string& Msg) {
  try {
    if (OnMessage) OnMessage(this, static_cast<TQxMsgType>(MsgType), Code, Msg);
  }
  QX_TRAIL_END("TQxDb.DoOnMessage")
}

void TQxDb::DoOnConnDropped() {
  try {
    if (OnConnDropped) OnConnDropped(this);
  }
  QX_TRAIL_END("TQxDb.DoOnConnDropped")
}

void TQxDb::DoOnDebugMessage(const std::string& Msg) {
  try {
    if (OnDebugMessage) OnDebugMessage(this, Msg);
  }
  QX_TRAIL_END("TQxDb.DoOnDebugMessage")
}

}  // namespace qx
