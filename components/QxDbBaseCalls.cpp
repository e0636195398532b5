// Unit QxDbBase, implemented: the bridge call wrappers of TQxDbBase (each engine call made through
// Call, its events ended by EndEvents and its result checked by CAR) and the close of a connection
// that a handler of an engine event asks for while a call runs, done once the outermost call has
// returned. Kept apart from QxDbBase.cpp, which loads the bridge, connects and dispatches the
// events, as these are what every call of every statement passes through.
#include <algorithm>
#include <cstring>
#include <exception>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "components/QxConsts.h"
#include "components/QxDbBase.h"
#include "components/QxUtils.h"
#include "platform/SysUtils.h"

namespace qx {

// ---- Close after a call ----------------------------------------------------------------------

namespace {

// Bridge calls running on this thread, of every connection layer: the handlers of the engine's
// events run inside one. A connection closed from such a handler, its own or another (a holder of
// a shared connection hears the events of the others' calls), is closed once the outermost call
// has returned, when nothing of it runs any more; these are the ones waiting for that.
thread_local int32_t tBridgeCalls = 0;
thread_local std::vector<TQxDbBase*> tClosesAfterCall;

}  // namespace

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

// The one bridge call of TransactStart, TransactCommit and TransactRollBack (QxDbBase.cpp): a
// transaction the components keep themselves starts without one.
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
}  // namespace qx
