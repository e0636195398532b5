#include "QxUtils.h"

namespace qx {

// ---- Error trail ----------------------------------------------------------------------------

void QxRaise(uint8_t errType, int32_t errCode, const std::string& msg) {
  throw QxException(errType, errCode, msg);
}

void QxReRaise(const std::exception& e, const char* name) {
  if (dynamic_cast<const EAbort*>(&e) != nullptr) Abort();
  if (const auto* qe = dynamic_cast<const QxException*>(&e)) {
    QxException next(qe->ErrType, qe->ErrCode, qe->Message());
    next.CallStack = std::string(name) + "\r\n" + qe->CallStack;
    throw next;
  }
  QxException next(2, 0, e.what());
  next.CallStack = name;
  throw next;
}

namespace {
thread_local std::exception_ptr heldException;
}

void QxHoldException(std::exception_ptr e) {
  if (!heldException) heldException = std::move(e);
}

bool QxExceptionHeld() {
  return heldException != nullptr;
}

void QxRaiseHeld() {
  if (!heldException) return;
  std::exception_ptr e = std::move(heldException);
  heldException = nullptr;
  std::rethrow_exception(e);
}

}  // namespace qx
