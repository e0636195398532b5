// The declarations of the 23 exports of a bridge library, made from the list in qxlink.h, and
// their result codes and event kinds by name.
#pragma once

#include <cstdint>

#include "bridge/include/qxlink.h"
#include "engine/include/sqlca.h"

namespace qx::bridge {

enum : int32_t {
  kOk = 0,
  kUnloadFailed = -1,
  kEngineError = -2,
  kBadArgument = -3,
  kNotFound = -4,
  kRejected = -5
};

// Event kinds delivered to a qx_event_callback.
enum : int32_t {
  kEventStart = 0,
  kEventWait = 1,
  kEventFinish = 2,
  kEventMessage = 7,
  kEventDropped = 8
};

}  // namespace qx::bridge

// The exports, declared from the one list; a definition that differs from its type does not
// compile.
extern "C" {
#define QX_LINK_EXPORT_DECLARATION(name, result, arguments) QX_EXPORT result name arguments;
QX_LINK_EXPORTS(QX_LINK_EXPORT_DECLARATION)
#undef QX_LINK_EXPORT_DECLARATION
}  // extern "C"
