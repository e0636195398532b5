// The components' messages: fixed Russian texts, held as Windows-1251 text under their string-table
// ids. "%s" and "%d" are filled by the platform's Format.
#pragma once

#include <cstdint>
#include <string>

namespace qx {

enum TQxMsgId : int32_t {
  SQxNoConnection = 65184,
  SQxUnsupportedType = 65185,
  SQxNotImplemented = 65186,
  SQxInvalidCall = 65187,
  SQxUpdateRecordChanged = 65188,
  SQxDeleteRecordChanged = 65189,
  SQxUpdateManyRecords = 65190,
  SQxDeleteManyRecords = 65191,
  SQxSysLibNotFound = 65192,
  SQxVersionMismatch = 65193,
  SQxLinkInitError = 65211,
  SQxGeneralError = 65212,
  SQxBadParams = 65213,
  SQxUnknownError = 65214,
  SQxParamNameReused = 65215,
};

// The text of message Id as Windows-1251 bytes; an empty text for an id that is not a message.
const std::string& QxLoadStr(int32_t id);

}  // namespace qx
