// A scriptable stand-in for a bridge library, for the tests of the bridge loader and the
// connection layer. It exports the 23 qx_* functions as the bridge declares them (less one when a
// QX_FAKE_OMIT_* macro says so) and a few fake_* functions through which a test scripts results,
// engine errors, events and a result row, and reads the log of the calls it received.
//
// Results: fake_push_result(name, code) queues the result of the next call of that export; an
// export without a queued result succeeds. Events: fake_push_event(name, kind, ...) makes the
// next call of that export send the event to the callbacks registered through qx_connect before
// it returns. Describing the output of a statement gives one nullable NUL-terminated text column
// per value of fake_set_row; each fetch after an open gives that row fake_set_rows times, then
// SQLCODE 100.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bridge/QxLinkApi.h"
#include "engine/include/sqlca.h"

#ifndef QX_FAKE_INIT_RESULT
#define QX_FAKE_INIT_RESULT 0
#endif

namespace {

struct Event {
  int32_t kind;
  uint32_t msg_type;
  int32_t code;
  std::string text;
};

struct Column {
  std::optional<std::string> value;
};

struct State {
  std::map<std::string, std::deque<int32_t>> results;
  std::map<std::string, std::deque<Event>> events;
  int32_t sqlcode = 0;
  std::string error_text;
  int32_t sqlcount = 0;
  std::string log;
  std::vector<std::pair<qx_event_callback, void*>> callbacks;
  std::vector<Column> row;
  int32_t rows = 1;
  int32_t fetched = 0;
  int32_t bind_vars = 0;
  std::map<int32_t, int16_t> bind_ind;
  std::vector<int32_t> long_columns;  // output columns described as long text  // indicator flags
                                      // left by the describe, by variable
  int16_t next_statement = 1;
  int32_t handles = 0;
};

State& S() {
  static State state;
  return state;
}

void Log(const std::string& entry) {
  S().log += entry;
  S().log += '\n';
}

std::string Text(const char* s) {
  return s != nullptr ? s : "null";
}

void Emit(const char* name) {
  auto& queue = S().events[name];
  while (!queue.empty()) {
    Event e = queue.front();
    queue.pop_front();
    TQxDbMessage m{e.msg_type, e.code, static_cast<uint32_t>(e.text.size()), e.text.data()};
    void* data = nullptr;
    if (e.kind == 7) data = &m;
    if (e.kind == 9) data = e.text.data();
    for (auto [fn, user] : S().callbacks) fn(user, e.kind, data);
  }
}

// The end of every export: sends its scripted events, then gives its scripted result.
int32_t Finish(const char* name, int32_t otherwise = 0) {
  Emit(name);
  auto& queue = S().results[name];
  if (queue.empty()) return otherwise;
  int32_t r = queue.front();
  queue.pop_front();
  return r;
}

// Copies the scripted row into the text variables of an output descriptor.
void PutRow(SQLDA* output) {
  if (output == nullptr) return;
  for (int i = 0; i < output->sqld && i < static_cast<int>(S().row.size()); ++i) {
    SQLVAR& v = output->sqlvar[i];
    const auto& value = S().row[static_cast<size_t>(i)].value;
    if (v.sqlind != nullptr) *v.sqlind = value ? 0 : -1;
    if (value && v.sqldata != nullptr)
      std::strncpy(static_cast<char*>(v.sqldata), value->c_str(),
                   static_cast<size_t>(v.sqllen - 1));
  }
}

SQLDA* AllocDa(int n) {
  auto* da = static_cast<SQLDA*>(std::calloc(1, QX_SQLDA_SIZE(n > 0 ? n : 1)));
  std::memcpy(da->eyecatcher, "SQLDA   ", 8);
  da->size = static_cast<int32_t>(QX_SQLDA_SIZE(n > 0 ? n : 1));
  da->sqln = static_cast<int16_t>(n > 0 ? n : 1);
  da->sqld = static_cast<int16_t>(n);
  return da;
}

}  // namespace

extern "C" {

// ---- Control of the stand-in.

QX_EXPORT void fake_reset() {
  S() = State();
}
QX_EXPORT const char* fake_log() {
  return S().log.c_str();
}
QX_EXPORT void fake_clear_log() {
  S().log.clear();
}
QX_EXPORT void fake_push_result(const char* name, int32_t code) {
  S().results[name].push_back(code);
}
QX_EXPORT void fake_set_error(int32_t sqlcode, const char* text) {
  S().sqlcode = sqlcode;
  S().error_text = text != nullptr ? text : "";
}
QX_EXPORT void fake_set_sqlcount(int32_t count) {
  S().sqlcount = count;
}
QX_EXPORT void fake_push_event(const char* name, int32_t kind, uint32_t msg_type, int32_t code,
                               const char* text) {
  S().events[name].push_back(Event{kind, msg_type, code, text != nullptr ? text : ""});
}
// values[i] null: NULL.
QX_EXPORT void fake_set_row(int32_t count, const char* const* values) {
  S().row.clear();
  for (int32_t i = 0; i < count; ++i)
    S().row.push_back(
        Column{values[i] != nullptr ? std::optional<std::string>(values[i]) : std::nullopt});
}
QX_EXPORT void fake_set_rows(int32_t rows) {
  S().rows = rows;
}
QX_EXPORT void fake_set_bind_vars(int32_t count) {
  S().bind_vars = count;
}
// The flags that describing input variable i leaves in its indicator (default: untyped input).
QX_EXPORT void fake_set_bind_ind(int32_t i, int16_t ind) {
  S().bind_ind[i] = ind;
}
// Output column i is described as long text (declared 456, fetched as 448).
QX_EXPORT void fake_set_long_column(int32_t i) {
  S().long_columns.push_back(i);
}
QX_EXPORT int32_t fake_open_handles() {
  return S().handles;
}

// ---- The bridge's exports.

#ifndef QX_FAKE_OMIT_INIT_DLL
QX_EXPORT int32_t qx_init_dll(int32_t load, const char* folder) {
  Log("qx_init_dll(" + std::to_string(load) + "," + Text(folder) + ")");
  return load != 0 ? QX_FAKE_INIT_RESULT : 0;
}
#endif

QX_EXPORT int32_t qx_connect(int32_t mode, void** handle, const char* name, const char* str,
                             const char* share, void* user, qx_event_callback callback) {
  if (mode != 0) {
    Log("qx_connect(" + std::to_string(mode) + "," + Text(name) + "," + Text(str) + "," +
        Text(share) + ")");
    int32_t r = Finish("qx_connect");
    if (r == -3) return r;
    *handle = std::calloc(1, sizeof(SQLCA));
    ++S().handles;
    if (r == 0 && callback != nullptr) S().callbacks.emplace_back(callback, user);
    return r;
  }
  Log("qx_connect(0)");
  if (*handle != nullptr) {
    std::free(*handle);
    --S().handles;
  }
  *handle = nullptr;
  std::erase_if(S().callbacks, [&](const auto& c) { return c.second == user; });
  return 0;
}

QX_EXPORT int32_t qx_getlasterror(void* handle, char* buffer, int32_t length) {
  Log("qx_getlasterror(" + std::string(buffer != nullptr ? "buffer" : "null") + "," +
      std::to_string(length) + ")");
  if (handle == nullptr) return 0;
  if (buffer != nullptr && length > 0) {
    std::strncpy(buffer, S().error_text.c_str(), static_cast<size_t>(length - 1));
    buffer[std::min<size_t>(S().error_text.size(), static_cast<size_t>(length - 1))] = '\0';
  }
  return S().sqlcode;
}

QX_EXPORT int32_t qx_getsqlcount(void* handle) {
  return handle != nullptr ? S().sqlcount : 0;
}

QX_EXPORT int32_t qx_cancel_request(void*) {
  Log("qx_cancel_request");
  return Finish("qx_cancel_request");
}

QX_EXPORT int32_t qx_prepare(void*, const char* text, int16_t* number) {
  Log("qx_prepare(" + Text(text) + ")");
  int32_t r = Finish("qx_prepare");
  if (r == 0) *number = S().next_statement++;
  return r;
}

QX_EXPORT int32_t qx_unprepare(void*, int32_t number) {
  Log("qx_unprepare(" + std::to_string(number) + ")");
  return Finish("qx_unprepare");
}

QX_EXPORT int32_t qx_declare(void*, const char* cursor, int32_t number, int32_t flags) {
  Log("qx_declare(" + Text(cursor) + "," + std::to_string(number) + "," + std::to_string(flags) +
      ")");
  return Finish("qx_declare");
}

QX_EXPORT int32_t qx_open(void*, const char* cursor, SQLDA* input) {
  Log("qx_open(" + Text(cursor) + "," + (input != nullptr ? "da" : "null") + ")");
  S().fetched = 0;
  return Finish("qx_open");
}

QX_EXPORT int32_t qx_close(void*, const char* cursor) {
  Log("qx_close(" + Text(cursor) + ")");
  return Finish("qx_close");
}

QX_EXPORT int32_t qx_fetch(void*, const char* cursor, SQLDA* output, int32_t absolute,
                           int32_t offset) {
  std::string detached;
  for (int i = 0; output != nullptr && i < output->sqld; ++i)
    if (output->sqlvar[i].sqldata == nullptr) detached += " without " + std::to_string(i);
  Log("qx_fetch(" + Text(cursor) + "," + (output != nullptr ? "da" : "null") + "," +
      std::to_string(absolute) + "," + std::to_string(offset) + ")" + detached);
  Emit("qx_fetch");
  auto& queue = S().results["qx_fetch"];
  if (!queue.empty()) {
    int32_t r = queue.front();
    queue.pop_front();
    return r;
  }
  if (S().fetched >= S().rows) {
    S().sqlcode = 100;
    S().error_text = "Row not found";
    return -2;
  }
  ++S().fetched;
  PutRow(output);
  return 0;
}

QX_EXPORT int32_t qx_curschange(void*, const char* cursor, int32_t op, SQLDA*, SQLDA*) {
  Log("qx_curschange(" + Text(cursor) + "," + std::to_string(op) + ")");
  return Finish("qx_curschange");
}

QX_EXPORT int32_t qx_describe(void*, int32_t bind, const char* cursor, int32_t number,
                              SQLDA** sqlda) {
  Log("qx_describe(" + std::to_string(bind) + "," + Text(cursor) + "," + std::to_string(number) +
      ")");
  int32_t r = Finish("qx_describe");
  if (r != 0) return r;
  SQLDA* da;
  if (bind != 0) {
    da = AllocDa(S().bind_vars);
    // As the engine does: untyped nullable text of length 0, flags in the indicator.
    for (int i = 0; i < S().bind_vars; ++i) {
      SQLVAR& v = da->sqlvar[i];
      v.sqltype = SQLT_STRING + 1;
      v.sqllen = 0;
      v.sqlname.length = SQLT_STRING + 1;
      v.sqlind = static_cast<int16_t*>(std::calloc(1, sizeof(int16_t)));
      auto flags = S().bind_ind.find(i);
      *v.sqlind = flags != S().bind_ind.end() ? flags->second : int16_t{SQLIND_UNTYPED_INPUT};
    }
  } else {
    const int n = static_cast<int>(S().row.size());
    da = AllocDa(n);
    for (int i = 0; i < n; ++i) {
      const bool isLong =
          std::find(S().long_columns.begin(), S().long_columns.end(), i) != S().long_columns.end();
      // A long text column is fetched as varying text of the longest length, as the bridge
      // describes it.
      da->sqlvar[i].sqltype = isLong ? SQLT_VARCHAR + 1 : SQLT_STRING + 1;
      da->sqlvar[i].sqllen = isLong ? 32764 : 40;
      da->sqlvar[i].sqlname.length = isLong ? SQLT_LONGVARCHAR + 1 : SQLT_STRING + 1;
    }
  }
  *sqlda = da;
  return 0;
}

QX_EXPORT int32_t qx_fillda(void*, SQLDA* da) {
  Log("qx_fillda");
  if (da == nullptr) return -3;
  for (int i = 0; i < da->sqld; ++i) {
    // Room for any data area of that length (a decimal's sqllen holds precision and scale).
    da->sqlvar[i].sqldata = std::calloc(1, static_cast<uint16_t>(da->sqlvar[i].sqllen) + 16u);
    if (da->sqlvar[i].sqlind == nullptr)
      da->sqlvar[i].sqlind = static_cast<int16_t*>(std::calloc(1, sizeof(int16_t)));
  }
  return Finish("qx_fillda");
}

QX_EXPORT int32_t qx_freefilledda(SQLDA* da) {
  Log("qx_freefilledda");
  if (da == nullptr) return -3;
  for (int i = 0; i < da->sqld; ++i) {
    std::free(da->sqlvar[i].sqldata);
    std::free(da->sqlvar[i].sqlind);
  }
  std::free(da);
  return Finish("qx_freefilledda");
}

QX_EXPORT int32_t qx_exec(void*, int32_t number, SQLDA*, SQLDA* output) {
  Log("qx_exec(" + std::to_string(number) + ")");
  int32_t r = Finish("qx_exec");
  if (r == 0) PutRow(output);  // output parameters
  return r;
}

QX_EXPORT int32_t qx_execimm(void*, const char* text) {
  Log("qx_execimm(" + Text(text) + ")");
  return Finish("qx_execimm");
}

#ifndef QX_FAKE_OMIT_RESUME
QX_EXPORT int32_t qx_resume(void*, const char* cursor) {
  Log("qx_resume(" + Text(cursor) + ")");
  return Finish("qx_resume");
}
#endif

QX_EXPORT int32_t qx_getdata(void*, const char* cursor, int32_t column, void*, qx_getdata_callback,
                             void*) {
  Log("qx_getdata(" + Text(cursor) + "," + std::to_string(column) + ")");
  return Finish("qx_getdata");
}

QX_EXPORT int32_t qx_set(void*, int32_t, const char*, int32_t, void*, int32_t, qx_set_callback,
                         void*) {
  Log("qx_set");
  return Finish("qx_set");
}

QX_EXPORT int32_t qx_getidentity(void*, char*, int32_t) {
  Log("qx_getidentity");
  return Finish("qx_getidentity");
}

QX_EXPORT int32_t qx_transact(void*, int32_t operation) {
  Log("qx_transact(" + std::to_string(operation) + ")");
  return Finish("qx_transact");
}

#ifndef QX_FAKE_OMIT_GETDEBMSG
QX_EXPORT int32_t qx_getdebmsg(void*, char*, int32_t) {
  Log("qx_getdebmsg");
  return 0;
}
#endif

}  // extern "C"
