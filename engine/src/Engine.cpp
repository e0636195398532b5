// The engine's entry points as C++ functions: the process-wide communication areas and their
// contexts, the request machinery every entry point runs under, and the connection, statement
// and cursor operations the exported C functions forward to.
#include "engine/src/Engine.h"

#include <strings.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "engine/src/Catalog.h"
#include "platform/Lasting.h"
#include "engine/src/Session.h"
#include "engine/src/Text.h"

namespace qx::engine {
namespace {

// ------------------------------------------------------------------------------------------
// Process-wide state: the live communication areas.

constexpr uint64_t kCaMagic = 0x51584341'454e4731ULL;

// What db_init leaves in the engine's part of a communication area: the context and the serial
// number it had then. Contexts are kept for reuse, never freed, so that a stale or copied area
// finds a context whose serial no longer matches instead of freed memory.
struct CaPrivate {
  // Set to kCaMagic by DbInit and to 0 by DbFini; ContextOf tests it before it looks at the other
  // two fields.
  uint64_t magic;
  Context* ctx;
  uint64_t serial;
};
// DbInit copies a whole CaPrivate into engine_private, so a field added here without room for it
// there would overwrite what follows.
static_assert(sizeof(CaPrivate) <= sizeof(SQLCA::engine_private));

// The contexts: the serial number given out last, how many are given out, and the finished
// ones waiting for reuse, freed when the library is unloaded (or, when a program ends with an
// area still initialised, once it is finished).
struct Contexts {
  // Raised before it is handed out, so the first area gets 1. 0 is left to mean "no serial" in
  // ContextOf and DbFini.
  uint64_t last_serial = 0;
  int64_t given_out = 0;
  // Used as a stack: DbFini pushes, DbInit pops, so the context finished last is the first to be
  // reused.
  std::vector<Context*> free;
  Contexts() = default;
  Contexts(const Contexts&) = delete;
  Contexts& operator=(const Contexts&) = delete;
  ~Contexts() {
    for (Context* c : free) delete c;
  }
  bool InUse() const { return given_out > 0; }
};
// constinit has the object ready before any constructor of a static object runs, so a DbInit
// called from one of those finds it usable.
constinit Lasting<Contexts> g_contexts;
LastingStatics<Contexts> g_contexts_statics(g_contexts);

// Reads one field of the engine's part of a communication area.
template <typename T>
T CaField(const SQLCA* ca, size_t offset) {
  // Copied out rather than read through a cast pointer, which would need the bytes at that offset
  // to be aligned for T.
  T value;
  std::memcpy(&value, ca->engine_private + offset, sizeof value);
  return value;
}

// Gives the live context of an area, or null. The context is only read after the magic and the
// serial have passed. Example: an area with serial 5 is copied, then DbFini runs on the first one.
// The copy still says 5 while the context says 0, or 6 once reused, so the copy finds nothing.
// While the first area is live, its copy finds the same context.
Context* ContextOf(const SQLCA* ca) {
  if (ca == nullptr) return nullptr;
  if (CaField<uint64_t>(ca, offsetof(CaPrivate, magic)) != kCaMagic) return nullptr;
  Context* ctx = CaField<Context*>(ca, offsetof(CaPrivate, ctx));
  uint64_t serial = CaField<uint64_t>(ca, offsetof(CaPrivate, serial));
  if (ctx == nullptr || serial == 0) return nullptr;
  return ctx->serial.load(std::memory_order_acquire) == serial ? ctx : nullptr;
}

// Runs an entry point's body: SQLCODE 0 unless the body reports otherwise; errors go into the
// SQLCA and the context's message; nothing escapes.
// Every request reports its start (callback kind 0) and its end (kind 2); while it runs, the
// progress handler reports waiting (kind 1) and stops it when it is cancelled.
template <typename F>
void Run(SQLCA* ca, F&& body, bool request = true) {
  // Without a context the body does not run and no callback is called; the caller learns of it
  // from the SQLCODE alone, and a null area is simply left.
  Context* ctx = ContextOf(ca);
  if (ctx == nullptr) {
    if (ca) ca->sqlcode = Info(Err::NotInitialised).sqlcode;
    return;
  }
  ca->sqlcode = 0;
  ca->sqlcount = 0;
  ctx->last_error.clear();
  // Cleared before the start callback, so a CancelRequest made from within that callback still
  // counts for this request.
  ctx->cancel.store(false, std::memory_order_relaxed);
  // SendMessage and ReportDropped get only the Context and take the area for their callbacks from
  // here; outside a request it is null and they call nothing.
  ctx->ca = ca;
  if (ctx->callbacks[DB_CALLBACK_WAIT]) ctx->last_wait_ms = NowMs();
  if (db_callback_fn fn = ctx->callbacks[DB_CALLBACK_START]; fn && request)
    reinterpret_cast<db_request_callback>(fn)(ca);
  // Declared outside the try block, so its destructor runs after the handlers below. The finish
  // callback therefore sees the final SQLCODE, whether the body returned or threw. `working` is
  // cleared first, so IsWorking already answers 0 inside that callback.
  struct Working {
    Context* ctx;
    SQLCA* ca;
    bool request;
    ~Working() {
      // What the request committed has reached the database file: count it.
      if (ctx->commits_to_count) PublishCommits(*ctx);
      ctx->working = false;
      if (db_callback_fn fn = ctx->callbacks[DB_CALLBACK_FINISH]; fn && request)
        reinterpret_cast<db_request_callback>(fn)(ca);
      ctx->ca = nullptr;
    }
  } working{ctx, ca, request};
  ctx->working = true;
  try {
    // Stands inside the try block so that an error raised here ends up in the SQLCA like one from
    // the body, which then does not run.
    if (ctx->rereads_held) DropStaleSnapshots(*ctx);
    body(*ctx);
  } catch (const EngineError& e) {
    ca->sqlcode = e.SqlCode();
    ctx->last_error = e.what();
  } catch (const std::bad_alloc&) {
    // std::bad_alloc is a std::exception, so this handler has to stand ahead of the general one,
    // or running out of memory would be reported as DatabaseError.
    ca->sqlcode = Info(Err::OutOfMemory).sqlcode;
    ctx->last_error = Info(Err::OutOfMemory).text;
  } catch (const std::exception& e) {
    ca->sqlcode = Info(Err::DatabaseError).sqlcode;
    ctx->last_error = FormatMessage(Err::DatabaseError, e.what());
  }
}

}  // namespace

// Milliseconds on a clock that setting the time of day does not move, so they serve for
// differences only. The coarse clock is cheap to read but advances in steps of some milliseconds.
// Example: 12 s and 345678901 ns give 12345.
int64_t NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void SendMessage(Context& ctx, int type, const std::string& text) {
  db_callback_fn fn = ctx.callbacks[DB_CALLBACK_MESSAGE];
  if (fn == nullptr || ctx.ca == nullptr) return;
  // The callback takes a 16-bit length. Without the limit a text of 65536 bytes would be announced
  // as 0 long; with it the first 65535 bytes are sent.
  uint16_t length = static_cast<uint16_t>(std::min<size_t>(text.size(), 0xFFFF));
  reinterpret_cast<db_message_callback>(fn)(ctx.ca, static_cast<uint16_t>(type), 0, length,
                                            text.data());
}

// Does not return: it ends in Raise each time, while the callback is called at most once for a
// connection. The flag is set before that call, so coming back here from the callback does not
// report again. Needs a current connection.
void ReportDropped(Context& ctx) {
  Connection& c = *ctx.current;
  if (!c.dropped_reported) {
    c.dropped_reported = true;
    if (db_callback_fn fn = ctx.callbacks[DB_CALLBACK_CONN_DROPPED]; fn && ctx.ca)
      reinterpret_cast<db_dropped_callback>(fn)(ctx.ca, nullptr);
  }
  Raise(Err::ConnectionDropped, c.name);
}

// ============================================================================================
// Entry points.

namespace {
// Decides which callback kinds RegisterCallback takes: messages from 6 on, dropped connections at
// 7 only. With the initial 10, messages are taken and dropped connections are refused.
int g_generation = 10;
}

void SetGeneration(int generation) {
  g_generation = generation;
}
int Generation() {
  return g_generation;
}

uint16_t DbInit(SQLCA* ca) {
  if (ca == nullptr) return 0;
  // A second call on a live area succeeds and changes nothing, so its connections and callbacks
  // stay.
  if (ContextOf(ca)) return 1;
  try {
    auto [ctx, serial] = g_contexts.With([](Contexts& contexts) {
      Context* given;
      if (contexts.free.empty()) {
        // Allocated before the counters move: if this throws, given_out is unchanged, the area is
        // untouched and DbInit returns 0.
        given = new Context();
      } else {
        given = contexts.free.back();
        contexts.free.pop_back();
      }
      ++contexts.given_out;
      return std::pair{given, ++contexts.last_serial};
    });
    ctx->serial.store(serial, std::memory_order_release);
    // Has to come before the private part is written, as it clears the whole area, SQLCODE and
    // private bytes included.
    std::memset(ca, 0, sizeof *ca);
    std::memcpy(ca->eyecatcher, "SQLCA   ", 8);
    ca->size = sizeof(SQLCA);
    CaPrivate p{kCaMagic, ctx, serial};
    std::memcpy(ca->engine_private, &p, sizeof p);
    return 1;
  } catch (...) {
    return 0;
  }
}

uint16_t DbFini(SQLCA* ca) {
  Context* ctx = ContextOf(ca);
  if (ctx == nullptr) return 0;
  // Done first, so that copies of the area stop finding the context before its connections go.
  ctx->serial.store(0, std::memory_order_release);
  // `current` points at a connection the map owns, so it is cleared before the map destroys them.
  ctx->current = nullptr;
  ctx->connections.clear();
  ctx->last_error.clear();
  // The context will be given to another DbInit, which resets only the serial; callbacks left here
  // would be called for an area that never registered them.
  for (auto& fn : ctx->callbacks) fn = nullptr;
  ctx->working = false;
  CaPrivate p{0, nullptr, 0};
  std::memcpy(ca->engine_private, &p, sizeof p);
  g_contexts.With([&](Contexts& contexts) {
    contexts.free.push_back(ctx);
    --contexts.given_out;
  });
  return 1;
}

uint32_t StringConnect(SQLCA* ca, const char* text) {
  Run(ca, [&](Context& ctx) {
    ConnectItems items = ParseConnectString(text);
    // Checked before anything is opened, so a name already in use leaves the existing connection
    // and the current one as they were.
    if (ctx.connections.count(items.con)) Raise(Err::ConnectionNameInUse, items.con);
    auto c = OpenConnection(ctx, items);
    // The pointer is taken before the move empties `c`; the map owns the connection and `current`
    // only refers to it.
    Connection* raw = c.get();
    ctx.connections[items.con] = std::move(c);
    ctx.current = raw;
  });
  // Warnings have positive codes and count as success. Run accepts a null area, hence the test for
  // one here.
  return ca && ca->sqlcode >= 0 ? 1 : 0;
}

uint32_t StringDisconnect(SQLCA* ca, const char* text) {
  Run(ca, [&](Context& ctx) {
    ConnectItems items = ParseConnectString(text ? text : "");
    // A name given in the text wins; otherwise the current connection is meant.
    std::string name = items.has_con ? items.con : (ctx.current ? ctx.current->name : "");
    auto it = ctx.connections.find(name);
    if (it == ctx.connections.end()) Raise(Err::ConnectionNotFound, name);
    if (ctx.current == it->second.get()) ctx.current = nullptr;
    ctx.connections.erase(it);
  });
  return ca && ca->sqlcode >= 0 ? 1 : 0;
}

void RegisterCallback(SQLCA* ca, int32_t kind, db_callback_fn fn) {
  Run(
      ca,
      [&](Context& ctx) {
        // `kind` indexes the callback array below, so it is checked first. The `false` given to
        // Run keeps this call from being reported as a request; otherwise registering a finish
        // callback would call it at once.
        bool allowed = kind == DB_CALLBACK_START || kind == DB_CALLBACK_WAIT ||
                       kind == DB_CALLBACK_FINISH ||
                       (kind == DB_CALLBACK_MESSAGE && Generation() >= 6) ||
                       (kind == DB_CALLBACK_CONN_DROPPED && Generation() == 7);
        if (!allowed) Raise(Err::NotSupported, "callback kind " + std::to_string(kind));
        ctx.callbacks[kind] = fn;
      },
      false);
}

// Stops the running request at its next progress check; a request that starts later runs.
uint16_t CancelRequest(SQLCA* ca) {
  Context* ctx = ContextOf(ca);
  if (ctx == nullptr || ctx->current == nullptr) return 0;
  // Only raises a flag and stays out of Run, which would clear that flag and reset the SQLCODE of
  // the request being cancelled.
  ctx->cancel.store(true, std::memory_order_relaxed);
  return 1;
}

uint16_t IsWorking(SQLCA* ca) {
  Context* ctx = ContextOf(ca);
  return ctx && ctx->working ? 1 : 0;
}

uint16_t FindEngine(SQLCA*, const char* name) {
  return name && EngineNameKnown(name) ? 1 : 0;
}

// Always ends the text with a zero byte, cutting it to size - 1: with a size of 10, a text of 25
// bytes gives 9 and the zero. An area without a context has a text only when its SQLCODE is
// NotInitialised. In the other cases without an error the result is empty.
char* ErrorMessage(const SQLCA* ca, char* buffer, int32_t size) {
  if (buffer == nullptr || size <= 0) return buffer;
  std::string text;
  if (Context* ctx = ContextOf(ca); ctx && ca->sqlcode != 0) {
    text = ctx->last_error;
  } else if (ca && ca->sqlcode == Info(Err::NotInitialised).sqlcode) {
    text = Info(Err::NotInitialised).text;
  }
  size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return buffer;
}

void NotSupported(SQLCA* ca, const char* what) {
  Run(ca, [&](Context&) { Raise(Err::NotSupported, what); });
}

namespace {

// Makes another connection current. Kept out of SetConnect's common case, which then needs no
// frame for the request machinery.
[[gnu::noinline]] void SwitchConnection(SQLCA* ca, const char* name) {
  Run(
      ca,
      [&](Context& ctx) {
        // A null name is looked up as the empty one. If the lookup fails, the current connection
        // stays.
        CheckNameLength(name ? name : "");
        auto it = ctx.connections.find(name ? name : "");
        if (it == ctx.connections.end()) Raise(Err::ConnectionNotFound, name ? name : "");
        ctx.current = it->second.get();
      },
      false);
}

// Forgets every cursor of the connection whose statement goes or is replaced, as Of tells.
template <typename Of>
void DropCursors(Connection& c, Of of) {
  // Cursors hold a plain pointer to their statement, so callers run this before the statement is
  // destroyed. last_cursor may point at one of the erased cursors, so it is forgotten too.
  if (std::erase_if(c.cursors, [&](const auto& entry) { return of(entry.second->statement); }) > 0)
    c.last_cursor = nullptr;
}

}  // namespace

void SetConnect(SQLCA* ca, const char* name) {
  // The bridge makes its connection current before every statement call; when it already is, the
  // communication area is only reset, as a request would reset it. Connection names come from C
  // strings and hold no zero byte, so strcmp compares them whole.
  if (Context* ctx = ContextOf(ca);
      ctx && name && ctx->current && std::strcmp(ctx->current->name.c_str(), name) == 0) {
    // No callbacks are called here, which matches SwitchConnection, as that passes `false` to Run.
    ca->sqlcode = 0;
    ca->sqlcount = 0;
    ctx->last_error.clear();
    return;
  }
  SwitchConnection(ca, name);
}

void Disconnect(SQLCA* ca, const char* name) {
  Run(ca, [&](Context& ctx) {
    std::string key = name ? name : (ctx.current ? ctx.current->name : "");
    CheckNameLength(key);
    // Only a name that was passed can mean all connections; a null name ends the current one
    // alone, even if that is called "all".
    if (name && strcasecmp(name, "all") == 0) {
      ctx.current = nullptr;
      ctx.connections.clear();
      return;
    }
    auto it = ctx.connections.find(key);
    if (it == ctx.connections.end()) Raise(Err::ConnectionNotFound, key);
    if (ctx.current == it->second.get()) ctx.current = nullptr;
    ctx.connections.erase(it);
  });
}

void Commit(SQLCA* ca) {
  Run(ca, [&](Context& ctx) {
    // Built by hand with just the kind set, so no text has to be translated for it.
    Translation tr;
    tr.kind = Translation::Kind::Commit;
    RunCommand(Current(ctx), tr);
  });
}

void Rollback(SQLCA* ca) {
  Run(ca, [&](Context& ctx) {
    Translation tr;
    tr.kind = Translation::Kind::Rollback;
    RunCommand(Current(ctx), tr);
  });
}

void PrepareDescribe(SQLCA* ca, const char* module, int16_t* number, const char* text,
                     SQLDA* output, uint32_t) {
  Run(ca, [&](Context& ctx) {
    Connection& c = Current(ctx);
    if (number == nullptr) Raise(Err::InvalidStatement, "no statement number");
    CheckNameLength(module ? module : "");
    // Made before anything is replaced: a text that fails leaves the old statement of that number
    // and its cursors in place.
    auto st = MakeStatement(c, text);
    int16_t n = *number;
    if (n == 0) {
      // 0 asks for a free number. The counter runs 1 to 32767 and back to 1, so this many tries
      // meet each number once. A number is taken only if this module has it in use.
      for (int tries = 0; tries < 32767; ++tries) {
        int16_t candidate = c.next_number;
        c.next_number = static_cast<int16_t>(candidate == 32767 ? 1 : candidate + 1);
        if (!c.statements.count({module ? module : "", candidate})) {
          n = candidate;
          break;
        }
      }
      if (n == 0) Raise(Err::OutOfMemory);
    } else {
      // Preparing an existing number again replaces that statement and its cursors.
      DropCursors(c, [&](const Statement* old) {
        return old && old->number == n && old->module == (module ? module : "");
      });
    }
    st->module = module ? module : "";
    st->number = n;
    Statement& ref = *st;
    // Storing the new statement may destroy the one last_statement points at.
    c.last_statement = nullptr;
    c.statements[{st->module, n}] = std::move(st);
    *number = n;
    if (output) {
      CheckDescriptor(output);
      sqlite3_stmt* s = ref.stmt.get();
      DescribeOutput(c, ref.tr, s, s ? sqlite3_column_count(s) : 0, output);
    }
  });
}

void PrepareExecDrop(SQLCA* ca, const char* text, SQLDA* input, SQLDA* output) {
  Run(ca, [&](Context& ctx) {
    Connection& c = Current(ctx);
    // Owned by this call alone and never entered in c.statements, so it has no number and goes
    // when the body ends.
    auto st = MakeStatement(c, text);
    Execute(ca, ctx, *st, input, output, true);
  });
}

void Select(SQLCA* ca, const char* module, int16_t* number, SQLDA* input, SQLDA* output) {
  Run(ca, [&](Context& ctx) {
    Statement& st = FindStatement(Current(ctx), module, number);
    if (!st.IsQuery()) Raise(Err::InvalidStatement, "not a query");
    Execute(ca, ctx, st, input, output, true);
  });
}

void ExecuteInto(SQLCA* ca, const char* module, int16_t* number, SQLDA* input, SQLDA* output) {
  Run(ca, [&](Context& ctx) {
    Statement& st = FindStatement(Current(ctx), module, number);
    Execute(ca, ctx, st, input, output, false);
  });
}

void DropStmt(SQLCA* ca, const char* module, int16_t* number) {
  Run(ca, [&](Context& ctx) {
    Connection& c = Current(ctx);
    Statement& st = FindStatement(c, module, number);
    // The order matters: cursors on the statement go first, then the remembered pointer, then the
    // statement itself, after which `st` refers to nothing.
    DropCursors(c, [&](const Statement* of) { return of == &st; });
    c.last_statement = nullptr;
    c.statements.erase({st.module, st.number});
  });
}

void ExecuteImm(SQLCA* ca, const char* text, uint32_t) {
  Run(ca, [&](Context& ctx) {
    Connection& c = Current(ctx);
    auto st = MakeStatement(c, text);
    Execute(ca, ctx, *st, nullptr, nullptr, false);
  });
}

void Declare(SQLCA* ca, const char* cursor, const char* module, int16_t* number, uint32_t options) {
  Run(ca, [&](Context& ctx) {
    Connection& c = Current(ctx);
    if (cursor == nullptr || *cursor == '\0') Raise(Err::CursorNotDeclared, "(no name)");
    CheckNameLength(cursor);
    Statement& st = FindStatement(c, module, number);
    Cursor* existing = FindCursor(c, cursor);
    // Only a closed cursor may be declared again; it is then replaced by a new one. Names are
    // stored in lower case, so "C1" and "c1" are the same cursor.
    if (existing && existing->open) Raise(Err::CursorAlreadyOpen, cursor);
    auto cur = std::make_unique<Cursor>();
    cur->name = cursor;
    cur->statement = &st;
    SetCursorOptions(*cur, options);
    c.last_cursor = nullptr;
    c.cursors[AsciiLower(cursor)] = std::move(cur);
  });
}

void Open(SQLCA* ca, const char* cursor, const char* module, int16_t* number, SQLDA* input,
          uint32_t options) {
  Run(ca, [&](Context& ctx) {
    Connection& c = Current(ctx);
    if (cursor == nullptr) Raise(Err::CursorNotDeclared, "(null)");
    CheckNameLength(cursor);
    Cursor* cur = FindCursor(c, cursor);
    if (number && *number != 0) {
      // Opening on a named statement declares the cursor on it.
      Statement& st = FindStatement(c, module, number);
      if (cur && cur->open) Raise(Err::CursorAlreadyOpen, cursor);
      // A closed cursor already on this statement is kept with what it has compiled; `options` are
      // applied only to a cursor created here.
      if (cur == nullptr || cur->statement != &st) {
        auto fresh = std::make_unique<Cursor>();
        fresh->name = cursor;
        fresh->statement = &st;
        SetCursorOptions(*fresh, options);
        cur = fresh.get();
        c.last_cursor = nullptr;
        c.cursors[AsciiLower(cursor)] = std::move(fresh);
      }
    }
    if (cur == nullptr) Raise(Err::CursorNotDeclared, cursor);
    if (cur->open) Raise(Err::CursorAlreadyOpen, cursor);
    Statement& st = *cur->statement;
    if (!st.IsQuery()) Raise(Err::InvalidStatement, "a cursor needs a query");
    // Reopening reuses the compiled query. It is compiled anew when there is none, when further
    // result sets follow, or when the cursor's SQL is no longer that of its statement.
    if (!cur->stmt || !cur->result.further_results.empty() || cur->result.sql != st.tr.sql) {
      cur->result = st.tr;
      CompileCursor(c, *cur);
    }
    sqlite3_stmt* s = cur->stmt.get();
    // A result of 0 or more is already the row count; a negative one means it still has to be
    // counted or estimated. A count of 3000000000 is reported as 2147483647.
    if (int64_t rows = StartCursor(c, *cur, input); rows >= 0) {
      ca->sqlcount = static_cast<int32_t>(std::min<int64_t>(rows, INT32_MAX));
      return;
    }
    try {
      if (c.OptionOn("ROW_COUNTS")) {
        ca->sqlcount =
            static_cast<int32_t>(std::min<int64_t>(CountRows(c, *cur, input), INT32_MAX));
      } else {
        ca->sqlcount = static_cast<int32_t>(std::max<int64_t>(
            EstimateRows(c.db, sqlite3_column_database_name(s, 0), sqlite3_column_table_name(s, 0)),
            INT32_MIN));
      }
    } catch (...) {
      // An Open that fails must not leave the cursor open, or the next try would raise
      // CursorAlreadyOpen.
      CloseCursor(*cur);
      throw;
    }
  });
}

void Fetch(SQLCA* ca, const char* cursor, uint32_t mode, int32_t offset, SQLDA* output) {
  Run(ca, [&](Context& ctx) {
    Connection& c = Current(ctx);
    Cursor& cur = OpenCursor(c, cursor);
    int64_t target;
    if (mode == SQL_FETCH_ABSOLUTE) {
      if (offset >= 0) {
        target = offset;
      } else {
        if (cur.forward_only) Raise(Err::ForwardOnly, cur.name);
        // Counting from the end needs the number of rows, so all are read first. With 10 rows,
        // offset -1 gives 10 + 1 - 1 = 10, the last row; -10 gives row 1 and -11 gives 0, ahead of
        // the first.
        ReadAll(c, cur);
        target = cur.stepped + 1 + offset;
      }
    } else if (mode == SQL_FETCH_RELATIVE) {
      // Position 4 with offset -2 gives row 2; offset 0 stays on the same row.
      target = cur.pos + offset;
    } else {
      Raise(Err::InvalidStatement, "fetch mode " + std::to_string(mode));
    }
    MoveTo(ca, ctx, c, cur, target, output);
  });
}

void Close(SQLCA* ca, const char* cursor) {
  // The cursor stays in c.cursors, so it can be opened again without naming its statement.
  Run(ca, [&](Context& ctx) { CloseCursor(OpenCursor(Current(ctx), cursor)); });
}

void Resume(SQLCA* ca, const char* cursor) {
  Run(ca, [&](Context& ctx) {
    Connection& c = Current(ctx);
    ResumeResults(ca, ctx, c, OpenCursor(c, cursor));
  });
}

void GetData(SQLCA* ca, const char* cursor, uint16_t column, uint32_t offset, SQLDA* output) {
  Run(ca, [&](Context& ctx) {
    Connection& c = Current(ctx);
    // Calls the overload that takes a connection and a cursor, not this function again; PutInto
    // below does the same.
    GetData(ca, c, OpenCursor(c, cursor), column, offset, output);
  });
}

void PutInto(SQLCA* ca, const char* cursor, SQLDA* input, SQLDA*) {
  Run(ca, [&](Context& ctx) {
    Connection& c = Current(ctx);
    PutInto(ca, ctx, c, OpenCursor(c, cursor), input);
  });
}

void Update(SQLCA* ca, const char* cursor, SQLDA* input) {
  Run(ca, [&](Context& ctx) {
    Connection& c = Current(ctx);
    UpdateCurrent(ca, ctx, c, OpenCursor(c, cursor), input);
  });
}

void Delete(SQLCA* ca, const char* cursor) {
  Run(ca, [&](Context& ctx) {
    Connection& c = Current(ctx);
    DeleteCurrent(ca, ctx, c, OpenCursor(c, cursor));
  });
}

void Describe(SQLCA* ca, const char* module, int16_t* number, SQLDA* da, uint32_t kind) {
  Run(ca, [&](Context& ctx) {
    Connection& c = Current(ctx);
    Statement& st = FindStatement(c, module, number);
    CheckDescriptor(da);
    // Null when there is no compiled SQLite statement; the column count is then 0.
    sqlite3_stmt* s = st.stmt.get();
    if (kind == SQL_DESCRIBE_INPUT) {
      DescribeInput(st.tr, s, da);
    } else if (kind == SQL_DESCRIBE_OUTPUT) {
      DescribeOutput(c, st.tr, s, s ? sqlite3_column_count(s) : 0, da);
    } else {
      Raise(Err::InvalidDescribeKind, std::to_string(kind));
    }
  });
}

void DescribeCursor(SQLCA* ca, const char* cursor, SQLDA* da, uint32_t kind) {
  Run(ca, [&](Context& ctx) {
    Connection& c = Current(ctx);
    Cursor& cur = DeclaredCursor(c, cursor);
    CheckDescriptor(da);
    Statement& st = *cur.statement;
    // Once the cursor has compiled a query of its own, that one is described, as it may differ
    // from the prepared statement's; a cursor not yet opened falls back to its statement.
    bool own = cur.stmt != nullptr;
    sqlite3_stmt* s = own ? cur.stmt.get() : st.stmt.get();
    const Translation& tr = own ? cur.result : st.tr;
    int columns = own ? cur.columns : (s ? sqlite3_column_count(s) : 0);
    if (kind == SQL_DESCRIBE_INPUT)
      DescribeInput(tr, s, da);
    else if (kind == SQL_DESCRIBE_OUTPUT)
      DescribeOutput(c, tr, s, columns, da);
    else
      Raise(Err::InvalidDescribeKind, std::to_string(kind));
  });
}

}  // namespace qx::engine
