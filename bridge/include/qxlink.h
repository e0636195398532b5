/*
 * The interface of a bridge library (qxlink50.so ... qxlink100.so): the list of its 23 exports
 * with their function types, their callbacks and the event record. The bridge defines the exports;
 * the components bind them by name into these types.
 *
 * A handle is the address of the bridge's connection block and opaque to callers; statement
 * numbers are int16 values carried in 32-bit arguments; user data and client objects are
 * pointer-sized and handed back unchanged. Results: 0 success; -1 unloading the client library
 * failed (qx_init_dll only); -2 the engine reported an error (read it with qx_getlasterror); -3 a
 * bad argument, or a request the bridge or the engine refuses without an engine error; -4 no
 * client library found; -5 a client library found but none accepted. qx_getlasterror and
 * qx_getsqlcount return engine values instead.
 */
#ifndef QX_QXLINK_H
#define QX_QXLINK_H

#include <stdint.h>

#include "engine/include/sqlca.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The record of event kind 7 (engine message), valid only during the callback. */
typedef struct TQxDbMessage {
  uint32_t MsgType; /* the engine's message type as an unsigned 16-bit value */
  int32_t Code;
  uint32_t Length;  /* bytes of Text, as an unsigned 16-bit value */
  const char* Text; /* not NUL-terminated */
} TQxDbMessage;

/* Event callback: user data, event kind (0 start, 1 wait, 2 finish, 7 message, 8 dropped),
 * event data (a TQxDbMessage for kind 7, else null). The result is not read. */
typedef int32_t (*qx_event_callback)(void* UserData, int32_t Kind, void* EventData);
/* Receives one piece of a long value; Total is -1 for NULL. */
typedef void (*qx_getdata_callback)(void* ClientObject, const void* Piece, int32_t PieceLength,
                                    int32_t Offset, int32_t Total, void* UserData);
/* Places at most MaxLength bytes of a long value from Offset on; returns how many, negative
 * stops. */
typedef int32_t (*qx_set_callback)(void* ClientObject, int32_t Offset, void* Buffer,
                                   int32_t MaxLength, int32_t Binary, void* UserData);

/*
 * The 23 exports, the one list of them: X(name, result, (arguments)) each, in the order of the
 * components' record of bound exports. Every other list of the exports is made from this one.
 */
#define QX_LINK_EXPORTS(X)                                                                        \
  X(qx_init_dll, int32_t, (int32_t Load, const char* Folder))                                     \
  X(qx_getsqlcount, int32_t, (void* Handle))                                                      \
  X(qx_fetch, int32_t,                                                                            \
    (void* Handle, const char* CursorName, SQLDA* OutputSqlda, int32_t Absolute, int32_t Offset)) \
  X(qx_getlasterror, int32_t, (void* Handle, char* Buffer, int32_t BufferLength))                 \
  X(qx_getdebmsg, int32_t, (void* Handle, char* Buffer, int32_t BufferLength))                    \
  X(qx_connect, int32_t,                                                                          \
    (int32_t Mode, void** Handle, const char* ConnectionName, const char* ConnectionString,       \
     const char* ShareKey, void* UserData, qx_event_callback EventCallback))                      \
  X(qx_transact, int32_t, (void* Handle, int32_t Operation))                                      \
  X(qx_prepare, int32_t, (void* Handle, const char* Text, int16_t* StatementNumber))              \
  X(qx_unprepare, int32_t, (void* Handle, int32_t StatementNumber))                               \
  X(qx_declare, int32_t,                                                                          \
    (void* Handle, const char* CursorName, int32_t StatementNumber, int32_t CursorFlags))         \
  X(qx_open, int32_t, (void* Handle, const char* CursorName, SQLDA* InputSqlda))                  \
  X(qx_close, int32_t, (void* Handle, const char* CursorName))                                    \
  X(qx_curschange, int32_t,                                                                       \
    (void* Handle, const char* CursorName, int32_t Operation, SQLDA* Sqlda, SQLDA* OutputSqlda))  \
  X(qx_fillda, int32_t, (void* Handle, SQLDA* Sqlda))                                             \
  X(qx_freefilledda, int32_t, (SQLDA * Sqlda))                                                    \
  X(qx_exec, int32_t,                                                                             \
    (void* Handle, int32_t StatementNumber, SQLDA* InputSqlda, SQLDA* OutputSqlda))               \
  X(qx_execimm, int32_t, (void* Handle, const char* Text))                                        \
  X(qx_describe, int32_t,                                                                         \
    (void* Handle, int32_t BindVariables, const char* CursorName, int32_t StatementNumber,        \
     SQLDA** Sqlda))                                                                              \
  X(qx_getdata, int32_t,                                                                          \
    (void* Handle, const char* CursorName, int32_t Column, void* ClientObject,                    \
     qx_getdata_callback PieceCallback, void* UserData))                                          \
  X(qx_set, int32_t,                                                                              \
    (void* Handle, int32_t Operation, const char* VariableName, int32_t Binary,                   \
     void* ClientObject, int32_t TotalLength, qx_set_callback PieceCallback, void* UserData))     \
  X(qx_cancel_request, int32_t, (void* Handle))                                                   \
  X(qx_getidentity, int32_t, (void* Handle, char* Buffer, int32_t BufferLength))                  \
  X(qx_resume, int32_t, (void* Handle, const char* CursorName))

/* The type of each export: qx_init_dll_fn, qx_connect_fn, ... */
#define QX_LINK_EXPORT_TYPE(name, result, arguments) typedef result(*name##_fn) arguments;
QX_LINK_EXPORTS(QX_LINK_EXPORT_TYPE)
#undef QX_LINK_EXPORT_TYPE

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* QX_QXLINK_H */
