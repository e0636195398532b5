#include "Engine.h"

#include <limits.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <unordered_set>
#include <vector>

#include "Catalog.h"
#include "Dialect.h"
#include "Errors.h"
#include "SqliteErrors.h"
#include "Values.h"

namespace qx::engine {
namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string Trim(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return std::string(s);
}

constexpr int kDefaultBusyTimeoutMs = 2000;

// ------------------------------------------------------------------------------------------
// Connection options (SET OPTION and connection_property).

struct OptionSpec {
  const char* name;  // upper case
  enum Kind { OnOff, Integer, Word } kind;
  const char* initial;
  const char* words;  // Word: the values it takes, separated by '|'
};

constexpr OptionSpec kOptions[] = {
    {"ROW_COUNTS", OptionSpec::OnOff, "Off", nullptr},
    {"ANSI_UPDATE_CONSTRAINTS", OptionSpec::Word, "Cursors", "OFF|CURSORS|STRICT"},
    {"STRING_RTRUNCATION", OptionSpec::OnOff, "Off", nullptr},
    {"BLANK_PADDING", OptionSpec::OnOff, "Off", nullptr},
    {"BLOCKING_TIMEOUT", OptionSpec::Integer, "2000", nullptr},
    {"ISOLATION_LEVEL", OptionSpec::Word, "0", "0|1|2|3"},
    {"CHAINED", OptionSpec::OnOff, "On", nullptr},
};

const OptionSpec* FindOption(const std::string& upper) {
  for (const OptionSpec& o : kOptions)
    if (upper == o.name) return &o;
  return nullptr;
}

// ------------------------------------------------------------------------------------------
// Rows a scrollable cursor has read, kept for moving back and forth.

class RowCache {
 public:
  void Reset(int columns) {
    columns_ = columns;
    cells_.clear();
    bytes_.clear();
  }
  size_t Rows() const { return columns_ ? cells_.size() / static_cast<size_t>(columns_) : 0; }
  void Append(sqlite3_stmt* stmt) {
    for (int c = 0; c < columns_; ++c) {
      Value v = ColumnValue(stmt, c);
      Cell cell{v.kind, v.n, v.i, v.d, 0};
      if (v.kind == Value::Text || v.kind == Value::Blob) {
        cell.offset = bytes_.size();
        bytes_.insert(bytes_.end(), v.p, v.p + v.n);
      }
      cells_.push_back(cell);
    }
  }
  // Row from 1.
  Value Get(size_t row, int col) const {
    const Cell& cell = cells_[(row - 1) * static_cast<size_t>(columns_) + static_cast<size_t>(col)];
    Value v;
    v.kind = cell.kind;
    v.i = cell.i;
    v.d = cell.d;
    v.n = cell.n;
    if (cell.kind == Value::Text || cell.kind == Value::Blob)
      v.p = bytes_.empty() ? "" : bytes_.data() + cell.offset;
    return v;
  }

 private:
  struct Cell {
    Value::Kind kind;
    int n;
    int64_t i;
    double d;
    size_t offset;
  };
  int columns_ = 0;
  std::vector<Cell> cells_;
  std::vector<char> bytes_;
};

struct StmtDeleter {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using StmtPtr = std::unique_ptr<sqlite3_stmt, StmtDeleter>;

struct Connection;
struct Context;

// What the authorizer saw while a statement was compiled.
struct CompileFlags {
  bool changes_schema = false;
};

struct Statement {
  Connection* conn = nullptr;
  std::string module;
  int16_t number = 0;
  Translation tr;
  StmtPtr stmt;  // null for the statements the engine runs itself
  CompileFlags flags;
  bool IsQuery() const { return stmt && sqlite3_column_count(stmt.get()) > 0; }
};

struct Cursor {
  std::string name;
  Statement* statement = nullptr;
  uint32_t options = 0;
  bool forward_only = false;
  bool read_only = false;
  bool insensitive = false;
  bool open = false;
  StmtPtr stmt;            // the cursor's own compiled query
  StmtPtr count_stmt;      // for ROW_COUNTS
  int64_t pos = 0;         // 0 before the first row, k on row k, rows + 1 after the last
  int64_t stepped = 0;     // rows the query has produced
  bool done = false;       // the query has reported its end
  bool suspended = false;  // the query was reset to let its connection write; re-run on need
  RowCache cache;          // scrollable cursors: every row read so far
};

struct Connection {
  Context* ctx = nullptr;
  std::string name;
  sqlite3* db = nullptr;
  std::string path, user, eng;
  std::map<std::string, std::string> options;  // upper-case name -> value
  Denial denial;
  bool internal = false;
  CompileFlags* compiling = nullptr;
  std::map<std::pair<std::string, int16_t>, std::unique_ptr<Statement>> statements;
  std::map<std::string, std::unique_ptr<Cursor>> cursors;  // by lower-case name
  Cursor* last_cursor = nullptr;                           // the one found last
  int16_t next_number = 1;
  int64_t catalog_version = -1;

  ~Connection();
  const std::string& Option(const char* upper) { return options[upper]; }
  bool OptionOn(const char* upper) { return Lower(options[upper]) == "on"; }
};

struct Context {
  std::map<std::string, std::unique_ptr<Connection>> connections;  // by name
  Connection* current = nullptr;
  std::string last_error;
  db_callback_fn callbacks[16] = {};
  bool working = false;
};

// ------------------------------------------------------------------------------------------
// Process-wide state: the live communication areas and the engine names.

constexpr uint64_t kCaMagic = 0x51584341'454e4731ULL;

struct CaPrivate {
  uint64_t magic;
  Context* ctx;
};
static_assert(sizeof(CaPrivate) <= sizeof(SQLCA::engine_private));

struct EngineName {
  std::string path;
  int users = 0;
  bool autostop = true;
};

std::mutex g_mutex;
std::unordered_set<Context*> g_contexts;
std::map<std::string, EngineName> g_engines;  // by lower-case engine name

// Bumped whenever a communication area is finished, so that a thread's memory of the last area
// it found valid is checked again.
std::atomic<uint64_t> g_fini_epoch{0};

Context* ContextOf(const SQLCA* ca) {
  if (ca == nullptr) return nullptr;
  CaPrivate p;
  std::memcpy(&p, ca->engine_private, sizeof p);
  if (p.magic != kCaMagic) return nullptr;
  thread_local const SQLCA* last_ca = nullptr;
  thread_local Context* last_ctx = nullptr;
  thread_local uint64_t last_epoch = 0;
  uint64_t epoch = g_fini_epoch.load(std::memory_order_acquire);
  if (ca == last_ca && p.ctx == last_ctx && epoch == last_epoch) return p.ctx;
  std::lock_guard lock(g_mutex);
  if (!g_contexts.count(p.ctx)) return nullptr;
  last_ca = ca;
  last_ctx = p.ctx;
  last_epoch = epoch;
  return p.ctx;
}

void ReleaseEngineName(const std::string& eng) {
  if (eng.empty()) return;
  std::lock_guard lock(g_mutex);
  auto it = g_engines.find(eng);
  if (it != g_engines.end() && --it->second.users <= 0 && it->second.autostop) g_engines.erase(it);
}

Connection::~Connection() {
  last_cursor = nullptr;
  cursors.clear();
  statements.clear();
  if (db) {
    if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close_v2(db);
  }
  ReleaseEngineName(eng);
}

// Runs an entry point's body: SQLCODE 0 unless the body reports otherwise; errors go into the
// SQLCA and the context's message; nothing escapes.
template <typename F>
void Run(SQLCA* ca, F&& body) {
  Context* ctx = ContextOf(ca);
  if (ctx == nullptr) {
    if (ca) ca->sqlcode = Info(Err::NotInitialised).sqlcode;
    return;
  }
  ca->sqlcode = 0;
  ca->sqlcount = 0;
  ctx->last_error.clear();
  struct Working {
    Context* ctx;
    ~Working() { ctx->working = false; }
  } working{ctx};
  ctx->working = true;
  try {
    body(*ctx);
  } catch (const EngineError& e) {
    ca->sqlcode = e.SqlCode();
    ctx->last_error = e.what();
  } catch (const std::bad_alloc&) {
    ca->sqlcode = Info(Err::OutOfMemory).sqlcode;
    ctx->last_error = Info(Err::OutOfMemory).text;
  } catch (const std::exception& e) {
    ca->sqlcode = Info(Err::DatabaseError).sqlcode;
    ctx->last_error = FormatMessage(Err::DatabaseError, e.what());
  }
}

void Warn(SQLCA* ca, Context& ctx, Err err) {
  ca->sqlcode = Info(err).sqlcode;
  ctx.last_error = Info(err).text;
}

Connection& Current(Context& ctx) {
  if (ctx.current == nullptr) Raise(Err::NotConnected);
  return *ctx.current;
}

// Runs internal statements with the authorizer's checks off.
class Internal {
 public:
  explicit Internal(Connection& c) : c_(c), was_(c.internal) { c.internal = true; }
  ~Internal() { c_.internal = was_; }

 private:
  Connection& c_;
  bool was_;
};

// ------------------------------------------------------------------------------------------
// The authorizer: system objects refuse changes, the users' table cannot be read, and
// statements that reach files or the engine's settings are not taken.

// SQLite guards its own sqlite_ objects; the engine guards its system objects and qx_ tables.
bool IsInternalTable(const char* name) {
  return name && strncasecmp(name, "qx_", 3) == 0;
}

bool IsReserved(const char* name) {
  return name && (IsSystemObject(name) || IsInternalTable(name));
}

int Deny(Connection& c, Err err, const std::string& detail) {
  c.denial.set = true;
  c.denial.err = err;
  c.denial.detail = detail;
  return SQLITE_DENY;
}

int Authorize(void* user, int action, const char* a1, const char* a2, const char*, const char*) {
  auto& c = *static_cast<Connection*>(user);
  if (c.internal) return SQLITE_OK;
  switch (action) {
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
      if (IsReserved(a1)) return Deny(c, Err::SystemObjectChange, a1);
      break;
    case SQLITE_READ:
      if (a1 && strcasecmp(a1, "qx_user") == 0) return Deny(c, Err::PermissionDenied, "qx_user");
      break;
    case SQLITE_CREATE_TABLE:
    case SQLITE_CREATE_VIEW:
    case SQLITE_CREATE_TEMP_TABLE:
    case SQLITE_CREATE_TEMP_VIEW:
    case SQLITE_CREATE_INDEX:
    case SQLITE_CREATE_TEMP_INDEX:
    case SQLITE_CREATE_TRIGGER:
    case SQLITE_CREATE_TEMP_TRIGGER:
      if (IsReserved(a1)) return Deny(c, Err::ReservedName, a1);
      if (action == SQLITE_CREATE_INDEX || action == SQLITE_CREATE_TRIGGER) {
        if (IsReserved(a2)) return Deny(c, Err::SystemObjectChange, a2);
      }
      if (c.compiling) c.compiling->changes_schema = true;
      break;
    case SQLITE_DROP_TABLE:
    case SQLITE_DROP_VIEW:
    case SQLITE_DROP_TEMP_TABLE:
    case SQLITE_DROP_TEMP_VIEW:
    case SQLITE_DROP_INDEX:
    case SQLITE_DROP_TEMP_INDEX:
    case SQLITE_DROP_TRIGGER:
    case SQLITE_DROP_TEMP_TRIGGER:
      if (IsReserved(a1) || IsReserved(a2)) return Deny(c, Err::SystemObjectChange, a1 ? a1 : "");
      if (c.compiling) c.compiling->changes_schema = true;
      break;
    case SQLITE_ALTER_TABLE:
      if (IsReserved(a2)) return Deny(c, Err::SystemObjectChange, a2);
      if (c.compiling) c.compiling->changes_schema = true;
      break;
    case SQLITE_PRAGMA:
      return Deny(c, Err::UnsupportedForm, std::string("PRAGMA ") + (a1 ? a1 : ""));
    case SQLITE_ATTACH:
    case SQLITE_DETACH:
      return Deny(c, Err::UnsupportedForm, "ATTACH and DETACH");
    default:
      break;
  }
  return SQLITE_OK;
}

// ------------------------------------------------------------------------------------------
// SQL functions of the dialect.

void ConnectionPropertyFn(sqlite3_context* fc, int, sqlite3_value** argv) {
  auto& c = *static_cast<Connection*>(sqlite3_user_data(fc));
  const char* raw = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  std::string name = raw ? raw : "";
  for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  std::string value;
  if (name == "NAME")
    value = c.name;
  else if (name == "USERID")
    value = c.user;
  else if (name == "FILE")
    value = c.path;
  else if (auto it = c.options.find(name); it != c.options.end())
    value = it->second;
  else {
    sqlite3_result_null(fc);
    return;
  }
  sqlite3_result_text(fc, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
}

void IdentityFn(sqlite3_context* fc, int, sqlite3_value**) {
  sqlite3_result_int64(fc, sqlite3_last_insert_rowid(sqlite3_context_db_handle(fc)));
}

// ------------------------------------------------------------------------------------------
// Statements.

[[noreturn]] void ThrowConn(Connection& c) {
  ThrowSqlite(c.db, &c.denial);
}

StmtPtr Compile(Connection& c, const std::string& sql, CompileFlags* flags) {
  sqlite3_stmt* s = nullptr;
  c.denial = Denial{};
  c.compiling = flags;
  int rc = sqlite3_prepare_v3(c.db, sql.c_str(), static_cast<int>(sql.size()),
                              SQLITE_PREPARE_PERSISTENT, &s, nullptr);
  c.compiling = nullptr;
  if (rc != SQLITE_OK) {
    sqlite3_finalize(s);
    ThrowConn(c);
  }
  if (s == nullptr) Raise(Err::SyntaxError, "empty statement");
  return StmtPtr(s);
}

std::unique_ptr<Statement> MakeStatement(Connection& c, const char* text) {
  if (text == nullptr) Raise(Err::InvalidStatement, "no statement text");
  auto st = std::make_unique<Statement>();
  st->conn = &c;
  st->tr = Translate(text);
  if (st->tr.kind == Translation::Kind::Sql) {
    if (st->tr.names_catalog) {
      Internal in(c);
      RefreshCatalog(c.db, c.catalog_version);
    }
    st->stmt = Compile(c, st->tr.sql, &st->flags);
  }
  return st;
}

void Bind(sqlite3_stmt* s, const SQLDA* input) {
  sqlite3_reset(s);
  sqlite3_clear_bindings(s);
  int n = sqlite3_bind_parameter_count(s);
  if (n == 0) return;
  if (input == nullptr || input->sqld < n)
    Raise(Err::NotEnoughHostValues,
          std::to_string(n) + " needed, " + std::to_string(input ? input->sqld : 0) + " given");
  for (int i = 0; i < n; ++i) BindVariable(s, i + 1, input->sqlvar[i]);
}

// A cursor in the middle of its rows holds the snapshot of the database it started from, and a
// connection cannot write from an old snapshot once another connection has committed. Before its
// first change the connection therefore lets go of its cursors' snapshots; each such cursor runs
// its query again when it next needs a row and continues after the rows it had already read.
void SuspendCursors(Connection& c) {
  for (auto& [name, cur] : c.cursors) {
    if (cur->open && !cur->done && cur->stepped > 0 && !cur->suspended) {
      sqlite3_reset(cur->stmt.get());
      cur->suspended = true;
    }
  }
}

void BeginIfNeeded(Connection& c, sqlite3_stmt* s) {
  if (sqlite3_stmt_readonly(s) || !sqlite3_get_autocommit(c.db)) return;
  SuspendCursors(c);
  Internal in(c);
  if (sqlite3_exec(c.db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) ThrowConn(c);
}

int Step(Connection& c, sqlite3_stmt* s) {
  int rc = sqlite3_step(s);
  if (rc == SQLITE_ROW || rc == SQLITE_DONE) return rc;
  try {
    ThrowConn(c);
  } catch (...) {
    sqlite3_reset(s);
    throw;
  }
}

template <typename Get>
void StoreRow(SQLDA* out, int columns, Get&& get) {
  int n = std::min<int>(out->sqld, std::min<int>(out->sqln, columns));
  for (int i = 0; i < n; ++i) {
    SQLVAR& var = out->sqlvar[i];
    if (var.sqldata == nullptr) continue;
    StoreValue(get(i), var);
  }
}

void SetOption(Connection& c, const std::string& name, const std::string& raw) {
  const OptionSpec* spec = FindOption(name);
  if (spec == nullptr) Raise(Err::UnknownOption, name);
  std::string value = Trim(raw);
  std::string upper = value;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  switch (spec->kind) {
    case OptionSpec::OnOff:
      if (upper == "ON" || upper == "YES" || upper == "TRUE" || upper == "1")
        value = "On";
      else if (upper == "OFF" || upper == "NO" || upper == "FALSE" || upper == "0")
        value = "Off";
      else
        Raise(Err::InvalidOptionValue, name);
      break;
    case OptionSpec::Integer: {
      char* end = nullptr;
      long v = std::strtol(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0' || v < 0 || v > INT_MAX)
        Raise(Err::InvalidOptionValue, name);
      if (name == "BLOCKING_TIMEOUT") sqlite3_busy_timeout(c.db, static_cast<int>(v));
      break;
    }
    case OptionSpec::Word: {
      std::string words = std::string("|") + spec->words + "|";
      if (upper.empty() || words.find("|" + upper + "|") == std::string::npos)
        Raise(Err::InvalidOptionValue, name);
      value = upper;
      break;
    }
  }
  c.options[name] = value;
}

void RunCommand(Connection& c, const Translation& tr) {
  Internal in(c);
  switch (tr.kind) {
    case Translation::Kind::Begin:
      if (sqlite3_get_autocommit(c.db) && sqlite3_exec(c.db, "BEGIN", nullptr, nullptr, nullptr))
        ThrowConn(c);
      break;
    case Translation::Kind::Commit:
      if (!sqlite3_get_autocommit(c.db) && sqlite3_exec(c.db, "COMMIT", nullptr, nullptr, nullptr))
        ThrowConn(c);
      break;
    case Translation::Kind::Rollback:
      if (!sqlite3_get_autocommit(c.db) &&
          sqlite3_exec(c.db, "ROLLBACK", nullptr, nullptr, nullptr))
        ThrowConn(c);
      break;
    case Translation::Kind::SetOption:
      SetOption(c, tr.option_name, tr.option_value);
      break;
    case Translation::Kind::Sql:
      break;
  }
}

// Executes a statement: a query gives its single row into `output` (SQLCODE 100 when none; more
// than one is an error when `single` is set); a change gives its row count in SQLCOUNT.
void Execute(SQLCA* ca, Context& ctx, Statement& st, SQLDA* input, SQLDA* output, bool single) {
  Connection& c = *st.conn;
  if (!st.stmt) {
    RunCommand(c, st.tr);
    return;
  }
  sqlite3_stmt* s = st.stmt.get();
  Bind(s, input);
  BeginIfNeeded(c, s);
  struct Reset {
    sqlite3_stmt* s;
    ~Reset() { sqlite3_reset(s); }
  } reset{s};
  if (st.IsQuery()) {
    if (Step(c, s) == SQLITE_DONE) {
      Warn(ca, ctx, Err::NoRow);
      return;
    }
    if (output) StoreRow(output, sqlite3_column_count(s), [&](int i) { return ColumnValue(s, i); });
    ca->sqlcount = 1;
    if (single && Step(c, s) == SQLITE_ROW) Raise(Err::SelectMoreThanOneRow);
    return;
  }
  while (Step(c, s) == SQLITE_ROW) {
  }
  if (st.flags.changes_schema) {
    Internal in(c);
    SyncTableIds(c.db);
  }
  if (st.tr.is_dml) {
    // A change that touched no row reports "row not found", as embedded SQL does.
    ca->sqlcount = sqlite3_changes(c.db);
    if (ca->sqlcount == 0) Warn(ca, ctx, Err::NoRow);
  }
}

Statement& FindStatement(Connection& c, const char* module, const int16_t* number) {
  if (number == nullptr) Raise(Err::InvalidStatement, "no statement number");
  auto it = c.statements.find({module ? module : "", *number});
  if (it == c.statements.end())
    Raise(Err::InvalidStatement, "statement " + std::to_string(*number) + " is not prepared");
  return *it->second;
}

// ------------------------------------------------------------------------------------------
// Describing.

void SetName(SQLVAR& var, const char* name) {
  std::memset(&var.sqlname, 0, sizeof var.sqlname);
  if (name == nullptr) return;
  size_t n = std::min(strlen(name), sizeof var.sqlname.data);
  std::memcpy(var.sqlname.data, name, n);
  var.sqlname.length = static_cast<int16_t>(n);
}

// Describes the result columns; first_row_type(i) gives the storage class of column i in the
// first row (SQLITE_NULL when unknown).
template <typename FirstRow>
void DescribeOutput(Connection& c, Statement& st, sqlite3_stmt* s, SQLDA* da,
                    FirstRow&& first_row_type) {
  int n = s ? sqlite3_column_count(s) : 0;
  da->sqld = static_cast<int16_t>(n);
  bool casts = st.tr.item_types.size() == static_cast<size_t>(n);
  for (int i = 0; i < n && i < da->sqln; ++i) {
    SQLVAR& var = da->sqlvar[i];
    SqlType type;
    bool typed = false;
    if (casts && st.tr.item_types[i]) {
      type = *st.tr.item_types[i];
      typed = true;
    }
    if (!typed) {
      if (const char* decl = sqlite3_column_decltype(s, i)) {
        DeclaredType d = ParseDeclaredType(decl);
        if (d.known) {
          type = d.sql;
          typed = true;
        }
      }
    }
    if (!typed) type = TypeOfValue(first_row_type(i));
    bool nullable = true;
    const char* table = sqlite3_column_table_name(s, i);
    const char* origin = sqlite3_column_origin_name(s, i);
    if (table && origin) {
      int notnull = 0, pk = 0, autoinc = 0;
      Internal in(c);
      if (sqlite3_table_column_metadata(c.db, sqlite3_column_database_name(s, i), table, origin,
                                        nullptr, nullptr, &notnull, &pk, &autoinc) == SQLITE_OK)
        nullable = !(notnull || pk);
    }
    var.sqltype = static_cast<int16_t>(type.type | (nullable ? 1 : 0));
    var.sqllen = type.len;
    SetName(var, sqlite3_column_name(s, i));
    if (var.sqlind) *var.sqlind = 0;
  }
}

void DescribeInput(sqlite3_stmt* s, SQLDA* da) {
  int n = s ? sqlite3_bind_parameter_count(s) : 0;
  da->sqld = static_cast<int16_t>(n);
  for (int i = 0; i < n && i < da->sqln; ++i) {
    SQLVAR& var = da->sqlvar[i];
    var.sqltype = SQLT_STRING | 1;
    var.sqllen = 0;
    const char* name = sqlite3_bind_parameter_name(s, i + 1);
    SetName(var, name ? name + 1 : nullptr);
    if (var.sqlind) *var.sqlind = SQLIND_UNTYPED_INPUT;
  }
}

void CheckDescriptor(const SQLDA* da) {
  if (da == nullptr) Raise(Err::InvalidDescriptor, "no descriptor");
  if (da->sqln < 0) Raise(Err::InvalidDescriptor, "negative variable count");
}

// ------------------------------------------------------------------------------------------
// Cursors.

Cursor* FindCursor(Connection& c, const char* name) {
  if (name == nullptr) Raise(Err::CursorNotDeclared, "(null)");
  if (c.last_cursor && strcasecmp(c.last_cursor->name.c_str(), name) == 0) return c.last_cursor;
  auto it = c.cursors.find(Lower(name));
  if (it == c.cursors.end()) return nullptr;
  c.last_cursor = it->second.get();
  return c.last_cursor;
}

Cursor& DeclaredCursor(Connection& c, const char* name) {
  Cursor* cur = FindCursor(c, name);
  if (cur == nullptr) Raise(Err::CursorNotDeclared, name);
  return *cur;
}

Cursor& OpenCursor(Connection& c, const char* name) {
  Cursor& cur = DeclaredCursor(c, name);
  if (!cur.open) Raise(Err::CursorNotOpen, name);
  return cur;
}

void SetCursorOptions(Cursor& cur, uint32_t options) {
  cur.options = options;
  cur.forward_only = (options & (0x4u | 0x4000u)) != 0;
  cur.read_only = (options & 0x2u) != 0;
  cur.insensitive = (options & 0x400u) != 0;
}

void CloseCursor(Cursor& cur) {
  cur.open = false;
  if (cur.stmt) sqlite3_reset(cur.stmt.get());
  if (cur.count_stmt) sqlite3_reset(cur.count_stmt.get());
  cur.cache.Reset(0);
  cur.pos = cur.stepped = 0;
  cur.done = false;
  cur.suspended = false;
}

// Reads one more row of the query; false at its end.
// Runs a suspended cursor's query again up to the row it stood on.
void ResumeCursor(Connection& c, Cursor& cur) {
  if (!cur.suspended) return;
  cur.suspended = false;
  sqlite3_stmt* s = cur.stmt.get();
  for (int64_t k = 0; k < cur.stepped; ++k) {
    int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) continue;
    cur.done = true;
    if (rc != SQLITE_DONE) ThrowConn(c);
    return;
  }
}

bool StepCursor(Connection& c, Cursor& cur) {
  if (cur.done) return false;
  ResumeCursor(c, cur);
  if (cur.done) return false;
  sqlite3_stmt* s = cur.stmt.get();
  int rc = sqlite3_step(s);
  if (rc == SQLITE_ROW) {
    ++cur.stepped;
    if (!cur.forward_only) cur.cache.Append(s);
    return true;
  }
  cur.done = true;
  if (rc != SQLITE_DONE) ThrowConn(c);
  return false;
}

// Scrollable cursors: reads until `rows` rows are cached (or the end).
void ReadUpTo(Connection& c, Cursor& cur, int64_t rows) {
  while (static_cast<int64_t>(cur.cache.Rows()) < rows && StepCursor(c, cur)) {
  }
}

void ReadAll(Connection& c, Cursor& cur) {
  while (StepCursor(c, cur)) {
  }
}

// The storage class of column i in the cursor's first row, reading it when needed.
int FirstRowType(Connection& c, Cursor& cur, int i) {
  if (!cur.open) return SQLITE_NULL;
  if (cur.forward_only) {
    if (cur.stepped == 0) StepCursor(c, cur);
    ResumeCursor(c, cur);
    if (cur.done) return SQLITE_NULL;
    return sqlite3_column_type(cur.stmt.get(), i);
  }
  ReadUpTo(c, cur, 1);
  if (cur.cache.Rows() == 0) return SQLITE_NULL;
  Value::Kind k = cur.cache.Get(1, i).kind;
  switch (k) {
    case Value::Int:
      return SQLITE_INTEGER;
    case Value::Real:
      return SQLITE_FLOAT;
    case Value::Text:
      return SQLITE_TEXT;
    case Value::Blob:
      return SQLITE_BLOB;
    default:
      return SQLITE_NULL;
  }
}

int64_t CountRows(Connection& c, Cursor& cur, const SQLDA* input) {
  if (!cur.count_stmt) {
    std::string sql = "SELECT count(*) FROM (" + cur.statement->tr.sql + "\n)";
    cur.count_stmt = Compile(c, sql, nullptr);
  }
  sqlite3_stmt* s = cur.count_stmt.get();
  Bind(s, input);
  int64_t n = Step(c, s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : 0;
  sqlite3_reset(s);
  return n;
}

// Moves the cursor to row `target` and reads it into `output`.
void MoveTo(SQLCA* ca, Context& ctx, Connection& c, Cursor& cur, int64_t target, SQLDA* output) {
  sqlite3_stmt* s = cur.stmt.get();
  int columns = sqlite3_column_count(s);
  if (cur.forward_only) {
    if (target < cur.pos || (target == cur.pos && target > 0 && cur.stepped != cur.pos))
      Raise(Err::ForwardOnly, cur.name);
    ResumeCursor(c, cur);
    if (target == 0) {
      Warn(ca, ctx, Err::NoRow);
      return;
    }
    while (cur.stepped < target && StepCursor(c, cur)) {
    }
    if (cur.stepped == target && !cur.done) {
      cur.pos = target;
      if (output) StoreRow(output, columns, [&](int i) { return ColumnValue(s, i); });
      ca->sqlcount = 1;
      return;
    }
    cur.pos = cur.stepped + 1;
    ca->sqlcount = static_cast<int32_t>(cur.pos - target);
    Warn(ca, ctx, Err::NoRow);
    return;
  }
  if (target <= 0) {
    cur.pos = 0;
    ca->sqlcount = static_cast<int32_t>(-target);
    Warn(ca, ctx, Err::NoRow);
    return;
  }
  ReadUpTo(c, cur, target);
  int64_t rows = static_cast<int64_t>(cur.cache.Rows());
  if (target > rows) {
    cur.pos = rows + 1;
    ca->sqlcount = static_cast<int32_t>(cur.pos - target);
    Warn(ca, ctx, Err::NoRow);
    return;
  }
  cur.pos = target;
  if (output)
    StoreRow(output, columns, [&](int i) { return cur.cache.Get(static_cast<size_t>(target), i); });
  ca->sqlcount = 1;
}

// ------------------------------------------------------------------------------------------
// Connecting.

struct ConnectItems {
  std::string uid, pwd, dbf, eng, dbn, con;
  bool has_con = false;
  bool autostop = true;
};

ConnectItems ParseConnectString(const char* text) {
  if (text == nullptr) Raise(Err::ConnectionStringMalformed, "(null)");
  static constexpr const char* kKeywords[] = {"uid", "pwd",   "dbf",   "eng",   "dbn",
                                              "con", "start", "agent", "links", "autostop"};
  ConnectItems items;
  std::string_view s(text);
  while (!s.empty()) {
    size_t semi = s.find(';');
    std::string_view item = s.substr(0, semi);
    s = semi == std::string_view::npos ? std::string_view() : s.substr(semi + 1);
    if (Trim(item).empty()) continue;
    size_t eq = item.find('=');
    if (eq == std::string_view::npos) Raise(Err::ConnectionStringMalformed, Trim(item));
    std::string key = Lower(Trim(item.substr(0, eq)));
    std::string value = Trim(item.substr(eq + 1));
    bool known = false;
    for (const char* k : kKeywords) known = known || key == k;
    if (!known) Raise(Err::ConnectionStringKeyword, key);
    if (key == "uid")
      items.uid = value;
    else if (key == "pwd")
      items.pwd = std::string(item.substr(eq + 1));
    else if (key == "dbf")
      items.dbf = value;
    else if (key == "eng")
      items.eng = value;
    else if (key == "dbn")
      items.dbn = value;
    else if (key == "con") {
      items.con = value;
      items.has_con = true;
    } else if (key == "autostop") {
      std::string v = Lower(value);
      if (v == "no" || v == "off" || v == "false" || v == "0")
        items.autostop = false;
      else if (v == "yes" || v == "on" || v == "true" || v == "1" || v.empty())
        items.autostop = true;
      else
        Raise(Err::ConnectionStringMalformed, Trim(item));
    }
    // start, agent and links locate or start a server; the engine runs in this process.
  }
  return items;
}

std::string CanonicalPath(const std::string& path) {
  char buf[PATH_MAX];
  if (realpath(path.c_str(), buf) == nullptr) Raise(Err::DatabaseNotFound, path);
  return buf;
}

std::unique_ptr<Connection> OpenConnection(Context& ctx, const ConnectItems& items) {
  std::string path;
  std::string eng = Lower(items.eng);
  if (!items.dbf.empty()) {
    path = CanonicalPath(items.dbf);
  } else {
    std::lock_guard lock(g_mutex);
    auto it = eng.empty() ? g_engines.end() : g_engines.find(eng);
    if (it == g_engines.end())
      Raise(Err::DatabaseNotFound,
            eng.empty() ? "no database file or engine name given" : items.eng);
    path = it->second.path;
  }
  auto c = std::make_unique<Connection>();
  c->ctx = &ctx;
  c->name = items.con;
  c->path = path;
  int rc =
      sqlite3_open_v2(path.c_str(), &c->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) Raise(Err::DatabaseNotFound, path);
  sqlite3_extended_result_codes(c->db, 1);
  sqlite3_busy_timeout(c->db, kDefaultBusyTimeoutMs);
  if (!IsEngineDatabase(c->db)) Raise(Err::NotEngineDatabase, path);
  if (items.uid.empty() || !VerifyLogin(c->db, path, items.uid, items.pwd))
    Raise(Err::InvalidLogin);
  c->user = items.uid;
  Exec(c->db, "PRAGMA journal_mode=WAL");
  Exec(c->db, "PRAGMA foreign_keys=ON");
  if (!TableIdsInSync(c->db)) {
    Exec(c->db, "BEGIN IMMEDIATE");
    try {
      SyncTableIds(c->db);
      Exec(c->db, "COMMIT");
    } catch (...) {
      sqlite3_exec(c->db, "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
  }
  CreateSystemObjects(c->db);
  sqlite3_create_function_v2(c->db, "connection_property", 1, SQLITE_UTF8, c.get(),
                             ConnectionPropertyFn, nullptr, nullptr, nullptr);
  sqlite3_create_function_v2(c->db, "qx_identity", 0, SQLITE_UTF8, nullptr, IdentityFn, nullptr,
                             nullptr, nullptr);
  for (const OptionSpec& o : kOptions) c->options[o.name] = o.initial;
  {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(c->db, "SELECT blank_padding FROM main.qx_sysinfo", -1, &s, nullptr) ==
            SQLITE_OK &&
        sqlite3_step(s) == SQLITE_ROW) {
      const char* bp = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
      c->options["BLANK_PADDING"] = bp && (bp[0] == 'Y' || bp[0] == 'y') ? "On" : "Off";
    }
    sqlite3_finalize(s);
  }
  sqlite3_set_authorizer(c->db, Authorize, c.get());
  if (!eng.empty()) {
    std::lock_guard lock(g_mutex);
    EngineName& e = g_engines[eng];
    if (e.path.empty()) e.path = path;
    ++e.users;
    if (!items.autostop) e.autostop = false;
    c->eng = eng;
  }
  return c;
}

// ------------------------------------------------------------------------------------------
// Descriptor areas: a hidden header in front of each, holding the storage given by fill_sqlda.

// Descriptor areas: each has a hidden header in front of it holding the storage that fill_sqlda
// gave it. The areas the engine allocated are remembered, so that an area of the caller's own is
// never taken for one of them.
struct alignas(16) DaHeader {
  void* storage;
  uint32_t count;
  uint32_t reserved;
};

std::mutex g_da_mutex;
std::unordered_set<const SQLDA*> g_areas;

DaHeader* HeaderOf(const SQLDA* da) {
  if (da == nullptr) return nullptr;
  std::lock_guard lock(g_da_mutex);
  if (!g_areas.count(da)) return nullptr;
  return reinterpret_cast<DaHeader*>(const_cast<SQLDA*>(da)) - 1;
}

void ForgetArea(const SQLDA* da) {
  std::lock_guard lock(g_da_mutex);
  g_areas.erase(da);
}

size_t Align8(size_t n) {
  return (n + 7) & ~size_t{7};
}

}  // namespace

// ============================================================================================
// Entry points.

namespace {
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
  if (ContextOf(ca)) return 1;
  try {
    auto* ctx = new Context();
    std::memset(ca, 0, sizeof *ca);
    std::memcpy(ca->eyecatcher, "SQLCA   ", 8);
    ca->size = sizeof(SQLCA);
    CaPrivate p{kCaMagic, ctx};
    std::memcpy(ca->engine_private, &p, sizeof p);
    std::lock_guard lock(g_mutex);
    g_contexts.insert(ctx);
    return 1;
  } catch (...) {
    return 0;
  }
}

uint16_t DbFini(SQLCA* ca) {
  Context* ctx = ContextOf(ca);
  if (ctx == nullptr) return 0;
  {
    std::lock_guard lock(g_mutex);
    g_contexts.erase(ctx);
    g_fini_epoch.fetch_add(1, std::memory_order_release);
  }
  delete ctx;
  CaPrivate p{0, nullptr};
  std::memcpy(ca->engine_private, &p, sizeof p);
  return 1;
}

uint32_t StringConnect(SQLCA* ca, const char* text) {
  Run(ca, [&](Context& ctx) {
    ConnectItems items = ParseConnectString(text);
    if (ctx.connections.count(items.con)) Raise(Err::ConnectionNameInUse, items.con);
    auto c = OpenConnection(ctx, items);
    Connection* raw = c.get();
    ctx.connections[items.con] = std::move(c);
    ctx.current = raw;
  });
  return ca && ca->sqlcode >= 0 ? 1 : 0;
}

uint32_t StringDisconnect(SQLCA* ca, const char* text) {
  Run(ca, [&](Context& ctx) {
    ConnectItems items = ParseConnectString(text ? text : "");
    std::string name = items.has_con ? items.con : (ctx.current ? ctx.current->name : "");
    auto it = ctx.connections.find(name);
    if (it == ctx.connections.end()) Raise(Err::ConnectionNotFound, name);
    if (ctx.current == it->second.get()) ctx.current = nullptr;
    ctx.connections.erase(it);
  });
  return ca && ca->sqlcode >= 0 ? 1 : 0;
}

void RegisterCallback(SQLCA* ca, int32_t kind, db_callback_fn fn) {
  Run(ca, [&](Context& ctx) {
    bool allowed = kind == DB_CALLBACK_START || kind == DB_CALLBACK_WAIT ||
                   kind == DB_CALLBACK_FINISH ||
                   (kind == DB_CALLBACK_MESSAGE && Generation() >= 6) ||
                   (kind == DB_CALLBACK_CONN_DROPPED && Generation() == 7);
    if (!allowed) Raise(Err::NotSupported, "callback kind " + std::to_string(kind));
    ctx.callbacks[kind] = fn;
  });
}

uint16_t CancelRequest(SQLCA* ca) {
  Context* ctx = ContextOf(ca);
  if (ctx == nullptr || ctx->current == nullptr) return 0;
  sqlite3_interrupt(ctx->current->db);
  return 1;
}

uint16_t IsWorking(SQLCA* ca) {
  Context* ctx = ContextOf(ca);
  return ctx && ctx->working ? 1 : 0;
}

uint16_t FindEngine(SQLCA*, const char* name) {
  if (name == nullptr) return 0;
  std::lock_guard lock(g_mutex);
  return g_engines.count(Lower(name)) ? 1 : 0;
}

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

SQLDA* AllocSqlda(uint32_t count, bool indicators) {
  if (count > 32767) return nullptr;
  size_t da = Align8(QX_SQLDA_SIZE(count));
  size_t total = sizeof(DaHeader) + da + (indicators ? count * sizeof(int16_t) : 0);
  void* block = std::calloc(1, total);
  if (block == nullptr) return nullptr;
  auto* h = static_cast<DaHeader*>(block);
  h->count = count;
  auto* sqlda = reinterpret_cast<SQLDA*>(h + 1);
  std::memcpy(sqlda->eyecatcher, "SQLDA   ", 8);
  sqlda->size = static_cast<int32_t>(QX_SQLDA_SIZE(count));
  sqlda->sqln = static_cast<int16_t>(count);
  sqlda->sqld = 0;
  if (indicators) {
    auto* ind = reinterpret_cast<int16_t*>(reinterpret_cast<char*>(sqlda) + da);
    for (uint32_t i = 0; i < count; ++i) sqlda->sqlvar[i].sqlind = &ind[i];
  }
  try {
    std::lock_guard lock(g_da_mutex);
    g_areas.insert(sqlda);
  } catch (...) {
    std::free(block);
    return nullptr;
  }
  return sqlda;
}

SQLDA* FillSqlda(SQLDA* da, int32_t max_string) {
  DaHeader* h = HeaderOf(da);
  if (h == nullptr) return nullptr;
  int n = std::min<int>(da->sqld, da->sqln);
  if (n < 0) return nullptr;
  if (max_string >= 0) {
    for (int i = 0; i < n; ++i) {
      SQLVAR& v = da->sqlvar[i];
      v.sqltype = static_cast<int16_t>(SQLT_STRING | (v.sqltype & 1));
      v.sqllen = static_cast<int16_t>(std::clamp<int32_t>(max_string, 1, 32767));
    }
  }
  size_t total = 0;
  for (int i = 0; i < n; ++i) {
    total += Align8(DataAreaSize(da->sqlvar[i].sqltype, da->sqlvar[i].sqllen));
    if (da->sqlvar[i].sqlind == nullptr) total += 8;
  }
  char* storage = static_cast<char*>(std::calloc(1, std::max<size_t>(total, 1)));
  if (storage == nullptr) return nullptr;
  std::free(h->storage);
  h->storage = storage;
  char* at = storage;
  for (int i = 0; i < n; ++i) {
    SQLVAR& v = da->sqlvar[i];
    v.sqldata = at;
    at += Align8(DataAreaSize(v.sqltype, v.sqllen));
    if (v.sqlind == nullptr) {
      v.sqlind = reinterpret_cast<int16_t*>(at);
      at += 8;
    }
  }
  return da;
}

void FreeSqlda(SQLDA* da) {
  DaHeader* h = HeaderOf(da);
  if (h == nullptr) return;
  ForgetArea(da);
  std::free(h);
}

void FreeFilledSqlda(SQLDA* da) {
  DaHeader* h = HeaderOf(da);
  if (h == nullptr) return;
  ForgetArea(da);
  std::free(h->storage);
  std::free(h);
}

uint32_t SqldaStorage(const SQLDA* da, int32_t index) {
  if (da == nullptr || index < 0 || index >= da->sqln) return 0;
  return static_cast<uint32_t>(DataAreaSize(da->sqlvar[index].sqltype, da->sqlvar[index].sqllen));
}

uint32_t SqldaStringLength(const SQLDA* da, int32_t index) {
  if (da == nullptr || index < 0 || index >= da->sqln) return 0;
  const SQLVAR& v = da->sqlvar[index];
  switch (v.sqltype & ~1) {
    case SQLT_INT:
    case SQLT_UNSINT:
      return 12;
    case SQLT_SMALLINT:
    case SQLT_UNSSMALLINT:
      return 7;
    case SQLT_TINYINT:
    case SQLT_BIT:
      return 5;
    case SQLT_BIGINT:
    case SQLT_UNSBIGINT:
      return 21;
    case SQLT_DOUBLE:
    case SQLT_FLOAT:
      return 31;
    case SQLT_DECIMAL:
      return static_cast<uint32_t>((v.sqllen & 0xFF) + 3);
    case SQLT_DATETIME:
    case SQLT_DATE:
    case SQLT_TIME:
    case SQLT_TIMESTAMP:
      return 27;
    default:
      return static_cast<uint32_t>(std::max<int16_t>(v.sqllen, 0)) + 1;
  }
}

void SetConnect(SQLCA* ca, const char* name) {
  Run(ca, [&](Context& ctx) {
    auto it = ctx.connections.find(name ? name : "");
    if (it == ctx.connections.end()) Raise(Err::ConnectionNotFound, name ? name : "");
    ctx.current = it->second.get();
  });
}

void Disconnect(SQLCA* ca, const char* name) {
  Run(ca, [&](Context& ctx) {
    std::string key = name ? name : (ctx.current ? ctx.current->name : "");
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
    auto st = MakeStatement(c, text);
    int16_t n = *number;
    if (n == 0) {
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
      for (auto it = c.cursors.begin(); it != c.cursors.end();) {
        Statement* old = it->second->statement;
        if (old && old->number == n && old->module == (module ? module : ""))
          c.last_cursor = nullptr, it = c.cursors.erase(it);
        else
          ++it;
      }
    }
    st->module = module ? module : "";
    st->number = n;
    Statement& ref = *st;
    c.statements[{st->module, n}] = std::move(st);
    *number = n;
    if (output) {
      CheckDescriptor(output);
      DescribeOutput(c, ref, ref.stmt.get(), output, [](int) { return SQLITE_NULL; });
    }
  });
}

void PrepareExecDrop(SQLCA* ca, const char* text, SQLDA* input, SQLDA* output) {
  Run(ca, [&](Context& ctx) {
    Connection& c = Current(ctx);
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
    for (auto it = c.cursors.begin(); it != c.cursors.end();) {
      if (it->second->statement == &st)
        c.last_cursor = nullptr, it = c.cursors.erase(it);
      else
        ++it;
    }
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
    Statement& st = FindStatement(c, module, number);
    Cursor* existing = FindCursor(c, cursor);
    if (existing && existing->open) Raise(Err::CursorAlreadyOpen, cursor);
    auto cur = std::make_unique<Cursor>();
    cur->name = cursor;
    cur->statement = &st;
    SetCursorOptions(*cur, options);
    c.last_cursor = nullptr;
    c.cursors[Lower(cursor)] = std::move(cur);
  });
}

void Open(SQLCA* ca, const char* cursor, const char* module, int16_t* number, SQLDA* input,
          uint32_t options) {
  Run(ca, [&](Context& ctx) {
    Connection& c = Current(ctx);
    if (cursor == nullptr) Raise(Err::CursorNotDeclared, "(null)");
    Cursor* cur = FindCursor(c, cursor);
    if (number && *number != 0) {
      // Opening on a named statement declares the cursor on it.
      Statement& st = FindStatement(c, module, number);
      if (cur && cur->open) Raise(Err::CursorAlreadyOpen, cursor);
      if (cur == nullptr || cur->statement != &st) {
        auto fresh = std::make_unique<Cursor>();
        fresh->name = cursor;
        fresh->statement = &st;
        SetCursorOptions(*fresh, options);
        cur = fresh.get();
        c.last_cursor = nullptr;
        c.cursors[Lower(cursor)] = std::move(fresh);
      }
    }
    if (cur == nullptr) Raise(Err::CursorNotDeclared, cursor);
    if (cur->open) Raise(Err::CursorAlreadyOpen, cursor);
    Statement& st = *cur->statement;
    if (!st.IsQuery()) Raise(Err::InvalidStatement, "a cursor needs a query");
    if (!cur->stmt) cur->stmt = Compile(c, st.tr.sql, nullptr);
    sqlite3_stmt* s = cur->stmt.get();
    Bind(s, input);
    cur->cache.Reset(sqlite3_column_count(s));
    cur->pos = cur->stepped = 0;
    cur->done = false;
    cur->suspended = false;
    cur->open = true;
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
        ReadAll(c, cur);
        target = static_cast<int64_t>(cur.cache.Rows()) + 1 + offset;
      }
    } else if (mode == SQL_FETCH_RELATIVE) {
      target = cur.pos + offset;
    } else {
      Raise(Err::InvalidStatement, "fetch mode " + std::to_string(mode));
    }
    MoveTo(ca, ctx, c, cur, target, output);
  });
}

void Close(SQLCA* ca, const char* cursor) {
  Run(ca, [&](Context& ctx) { CloseCursor(OpenCursor(Current(ctx), cursor)); });
}

void Resume(SQLCA* ca, const char* cursor) {
  Run(ca, [&](Context& ctx) {
    OpenCursor(Current(ctx), cursor);
    Raise(Err::NotSupported, "several result sets");
  });
}

void GetData(SQLCA* ca, const char* cursor, uint16_t, uint32_t, SQLDA*) {
  Run(ca, [&](Context& ctx) {
    OpenCursor(Current(ctx), cursor);
    Raise(Err::NotSupported, "reading long values in pieces");
  });
}

void PutInto(SQLCA* ca, const char* cursor, SQLDA*, SQLDA*) {
  Run(ca, [&](Context& ctx) {
    OpenCursor(Current(ctx), cursor);
    Raise(Err::NotSupported, "inserting through a cursor");
  });
}

void Update(SQLCA* ca, const char* cursor, SQLDA*) {
  Run(ca, [&](Context& ctx) {
    OpenCursor(Current(ctx), cursor);
    Raise(Err::NotSupported, "updating through a cursor");
  });
}

void Delete(SQLCA* ca, const char* cursor) {
  Run(ca, [&](Context& ctx) {
    OpenCursor(Current(ctx), cursor);
    Raise(Err::NotSupported, "deleting through a cursor");
  });
}

void Describe(SQLCA* ca, const char* module, int16_t* number, SQLDA* da, uint32_t kind) {
  Run(ca, [&](Context& ctx) {
    Connection& c = Current(ctx);
    Statement& st = FindStatement(c, module, number);
    CheckDescriptor(da);
    sqlite3_stmt* s = st.stmt.get();
    if (kind == SQL_DESCRIBE_INPUT) {
      DescribeInput(s, da);
    } else if (kind == SQL_DESCRIBE_OUTPUT) {
      // Without a cursor, an expression's type comes from a trial first row where that is safe.
      bool probe =
          s && st.IsQuery() && sqlite3_stmt_readonly(s) && sqlite3_bind_parameter_count(s) == 0;
      bool have_row = false;
      if (probe) {
        sqlite3_reset(s);
        have_row = sqlite3_step(s) == SQLITE_ROW;
      }
      DescribeOutput(c, st, s, da,
                     [&](int i) { return have_row ? sqlite3_column_type(s, i) : SQLITE_NULL; });
      if (probe) sqlite3_reset(s);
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
    sqlite3_stmt* s = cur.stmt ? cur.stmt.get() : st.stmt.get();
    if (kind == SQL_DESCRIBE_INPUT)
      DescribeInput(s, da);
    else if (kind == SQL_DESCRIBE_OUTPUT)
      DescribeOutput(c, st, s, da, [&](int i) { return FirstRowType(c, cur, i); });
    else
      Raise(Err::InvalidDescribeKind, std::to_string(kind));
  });
}

}  // namespace qx::engine
