// The 23 exports of a bridge library (qxlink50.so ... qxlink100.so), their callbacks and the
// event record. A handle is the address of the bridge's connection block and opaque to callers;
// statement numbers are int16 values carried in 32-bit arguments; user data and client objects
// are pointer-sized and handed back unchanged.
//
// Results: 0 success; -1 unloading the client library failed (qx_init_dll only); -2 the engine
// reported an error (read it with qx_getlasterror); -3 a bad argument, or a request the bridge or
// the engine refuses without an engine error; -4 no client library found; -5 a client library
// found but none accepted. qx_getlasterror and qx_getsqlcount return engine values instead.
#pragma once

#include <cstdint>

#include "sqlca.h"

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

// EventData of kind 7, built for the duration of one callback.
struct TQxDbMessage {
  uint32_t MsgType;  // the engine's message type as an unsigned 16-bit value
  int32_t Code;
  uint32_t Length;   // bytes of Text, as an unsigned 16-bit value
  const char* Text;  // not zero-terminated
};

}  // namespace qx::bridge

extern "C" {

typedef int32_t (*qx_event_callback)(void* UserData, int32_t Kind, void* EventData);
typedef void (*qx_getdata_callback)(void* ClientObject, const void* Piece, int32_t PieceLength,
                                    int32_t Offset, int32_t Total, void* UserData);
typedef int32_t (*qx_set_callback)(void* ClientObject, int32_t Offset, void* Buffer,
                                   int32_t MaxLength, int32_t Binary, void* UserData);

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
