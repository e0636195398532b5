// The prototypes of the 23 exports of a bridge library, of the types that qxlink.h gives them,
// and their result codes and event kinds by name.
#pragma once

#include <cstdint>
#include <type_traits>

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

extern "C" {

QX_EXPORT int32_t qx_init_dll(int32_t Load, const char* Folder);
QX_EXPORT int32_t qx_connect(int32_t Mode, void** Handle, const char* ConnectionName,
                             const char* ConnectionString, const char* ShareKey, void* UserData,
                             qx_event_callback EventCallback);
QX_EXPORT int32_t qx_getlasterror(void* Handle, char* Buffer, int32_t BufferLength);
QX_EXPORT int32_t qx_getsqlcount(void* Handle);
QX_EXPORT int32_t qx_cancel_request(void* Handle);
QX_EXPORT int32_t qx_prepare(void* Handle, const char* Text, int16_t* StatementNumber);
QX_EXPORT int32_t qx_unprepare(void* Handle, int32_t StatementNumber);
QX_EXPORT int32_t qx_declare(void* Handle, const char* CursorName, int32_t StatementNumber,
                             int32_t CursorFlags);
QX_EXPORT int32_t qx_open(void* Handle, const char* CursorName, SQLDA* InputSqlda);
QX_EXPORT int32_t qx_close(void* Handle, const char* CursorName);
QX_EXPORT int32_t qx_fetch(void* Handle, const char* CursorName, SQLDA* OutputSqlda,
                           int32_t Absolute, int32_t Offset);
QX_EXPORT int32_t qx_curschange(void* Handle, const char* CursorName, int32_t Operation,
                                SQLDA* Sqlda, SQLDA* OutputSqlda);
QX_EXPORT int32_t qx_describe(void* Handle, int32_t BindVariables, const char* CursorName,
                              int32_t StatementNumber, SQLDA** Sqlda);
QX_EXPORT int32_t qx_fillda(void* Handle, SQLDA* Sqlda);
QX_EXPORT int32_t qx_freefilledda(SQLDA* Sqlda);
QX_EXPORT int32_t qx_exec(void* Handle, int32_t StatementNumber, SQLDA* InputSqlda,
                          SQLDA* OutputSqlda);
QX_EXPORT int32_t qx_execimm(void* Handle, const char* Text);
QX_EXPORT int32_t qx_resume(void* Handle, const char* CursorName);
QX_EXPORT int32_t qx_getdata(void* Handle, const char* CursorName, int32_t Column,
                             void* ClientObject, qx_getdata_callback PieceCallback, void* UserData);
QX_EXPORT int32_t qx_set(void* Handle, int32_t Operation, const char* VariableName, int32_t Binary,
                         void* ClientObject, int32_t TotalLength, qx_set_callback PieceCallback,
                         void* UserData);
QX_EXPORT int32_t qx_getidentity(void* Handle, char* Buffer, int32_t BufferLength);
QX_EXPORT int32_t qx_transact(void* Handle, int32_t Operation);
QX_EXPORT int32_t qx_getdebmsg(void* Handle, char* Buffer, int32_t BufferLength);

}  // extern "C"

// Each export has exactly the type under which the components bind it.
#define QX_EXPORT_TYPE(name) \
  static_assert(std::is_same_v<decltype(&name), name##_fn>, #name " differs from its type");
QX_EXPORT_TYPE(qx_init_dll)
QX_EXPORT_TYPE(qx_connect)
QX_EXPORT_TYPE(qx_getlasterror)
QX_EXPORT_TYPE(qx_getsqlcount)
QX_EXPORT_TYPE(qx_cancel_request)
QX_EXPORT_TYPE(qx_prepare)
QX_EXPORT_TYPE(qx_unprepare)
QX_EXPORT_TYPE(qx_declare)
QX_EXPORT_TYPE(qx_open)
QX_EXPORT_TYPE(qx_close)
QX_EXPORT_TYPE(qx_fetch)
QX_EXPORT_TYPE(qx_curschange)
QX_EXPORT_TYPE(qx_describe)
QX_EXPORT_TYPE(qx_fillda)
QX_EXPORT_TYPE(qx_freefilledda)
QX_EXPORT_TYPE(qx_exec)
QX_EXPORT_TYPE(qx_execimm)
QX_EXPORT_TYPE(qx_resume)
QX_EXPORT_TYPE(qx_getdata)
QX_EXPORT_TYPE(qx_set)
QX_EXPORT_TYPE(qx_getidentity)
QX_EXPORT_TYPE(qx_transact)
QX_EXPORT_TYPE(qx_getdebmsg)
#undef QX_EXPORT_TYPE
