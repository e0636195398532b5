// An engine connection: opening the database file and checking the login, connection options,
// the dialect's SQL functions, waiting and cancelling, and making statements (the authorizer that
// guards system objects is Authorizer.cpp's).
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

#include "engine/src/Catalog.h"
#include "engine/src/Session.h"
#include "engine/src/Text.h"
#include "platform/Lasting.h"

namespace qx::engine {
namespace {

// How long a statement waits for a lock held by another connection, in milliseconds.
constexpr const char* kDefaultBlockingTimeout = "2000";

// The engine's length limits: the text of one statement, and one value (and one row) in bytes.
constexpr size_t kMaxStatementBytes = 4 * 1024 * 1024;
constexpr int kMaxValueBytes = 256 * 1024 * 1024;

// ------------------------------------------------------------------------------------------
// Connection options (SET OPTION and connection_property).

struct OptionRule {
  const char* name;  // upper case
  enum Kind { OnOff, Integer, Word } kind;
  const char* initial;
  const char* words;  // Word: the values it takes, separated by '|'
};

constexpr OptionRule kOptions[] = {
    {"ROW_COUNTS", OptionRule::OnOff, "Off", nullptr},
    {"ANSI_UPDATE_CONSTRAINTS", OptionRule::Word, "Cursors", "OFF|CURSORS|STRICT"},
    {"STRING_RTRUNCATION", OptionRule::OnOff, "Off", nullptr},
    {"BLANK_PADDING", OptionRule::OnOff, "Off", nullptr},
    {"BLOCKING_TIMEOUT", OptionRule::Integer, kDefaultBlockingTimeout, nullptr},
};

const OptionRule* FindOption(const std::string& upper) {
  for (const OptionRule& o : kOptions)
    if (upper == o.name) return &o;
  return nullptr;
}

// Engine names ("eng"): each names a database for the process while connections use it.
struct EngineName {
  std::string path;
  int users = 0;
  bool autostop = true;
};

struct EngineNames {
  std::map<std::string, EngineName> by_name;  // by lower-case engine name
  bool InUse() const {
    return std::any_of(by_name.begin(), by_name.end(),
                       [](const auto& entry) { return entry.second.users > 0; });
  }
};
constinit Lasting<EngineNames> g_engines;
LastingStatics<EngineNames> g_engines_statics(g_engines);

void ReleaseEngineName(const std::string& eng) {
  if (eng.empty()) return;
  g_engines.With([&](EngineNames& engines) {
    auto it = engines.by_name.find(eng);
    if (it != engines.by_name.end() && --it->second.users <= 0 && it->second.autostop)
      engines.by_name.erase(it);
  });
}

// ------------------------------------------------------------------------------------------
// SQL functions of the dialect.

void ConnectionProperty(sqlite3_context* fc, sqlite3_value** argv) {
  auto& c = *static_cast<Connection*>(sqlite3_user_data(fc));
  const char* raw = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  std::string name = AsciiUpper(raw ? raw : "");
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

// SQL functions are SQLite callbacks: nothing may leave them.
void ConnectionPropertyFn(sqlite3_context* fc, int, sqlite3_value** argv) {
  try {
    ConnectionProperty(fc, argv);
  } catch (...) {
    sqlite3_result_error_nomem(fc);
  }
}

void IdentityFn(sqlite3_context* fc, int, sqlite3_value**) {
  sqlite3_result_int64(fc, static_cast<Connection*>(sqlite3_user_data(fc))->identity);
}

// Rows inserted by the connection's statement, the latest row id per table, newest last; the
// identity is taken from them once the statement has run (the hook may not read the schema).
void InsertHook(void* user, int op, const char* database, const char* table, sqlite3_int64 rowid) {
  if (op != SQLITE_INSERT || database == nullptr || std::strcmp(database, "main") != 0 ||
      table == nullptr)
    return;
  auto& c = *static_cast<Connection*>(user);
  if (!c.inserted.empty() && c.inserted.back().first == table) {
    c.inserted.back().second = rowid;
    return;
  }
  if (IsInternalTable(table)) return;
  try {  // nothing may leave a SQLite callback; without memory the identity stays as it was
    std::erase_if(c.inserted, [&](const auto& e) { return e.first == table; });
    c.inserted.emplace_back(table, rowid);
  } catch (...) {
  }
}

// True when the table's row id is a declared INTEGER PRIMARY KEY (an identity column).
bool HasIdentityColumn(Connection& c, const std::string& table) {
  // What was read stands while the schema the checks of written values were last made for does
  // (they follow every change, other connections' included, before each change is made).
  int64_t version = c.write_checks.main_version;
  if (version < 0 || version != c.identity_tables_version) {
    c.identity_tables.clear();
    c.identity_tables_version = version;
  }
  return c.identity_tables.Find(table, [&] {
    Internal in(c);
    sqlite3_stmt* s = nullptr;
    bool identity = false;
    if (sqlite3_prepare_v2(c.db,
                           "SELECT count(*), max(upper(type) = 'INTEGER') FROM "
                           "pragma_table_info(?) WHERE pk > 0",
                           -1, &s, nullptr) == SQLITE_OK) {
      sqlite3_bind_text(s, 1, table.c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(s) == SQLITE_ROW)
        identity = sqlite3_column_int(s, 0) == 1 && sqlite3_column_int(s, 1) == 1;
    }
    sqlite3_finalize(s);
    return identity;
  });
}

// Progress of a running request: reports waiting about every 100 ms and stops the request when
// it has been cancelled.
int Progress(void* user) {
  Context& ctx = *static_cast<Context*>(user);
  if (ctx.cancel.load(std::memory_order_relaxed)) return 1;
  if (db_callback_fn fn = ctx.callbacks[DB_CALLBACK_WAIT]; fn && ctx.ca) {
    int64_t now = NowMs();
    if (now - ctx.last_wait_ms >= 100) {
      ctx.last_wait_ms = now;
      reinterpret_cast<db_request_callback>(fn)(ctx.ca);
    }
  }
  return ctx.cancel.load(std::memory_order_relaxed) ? 1 : 0;
}

// Waiting for another connection's lock: sleeps in short steps up to the blocking timeout,
// reporting waiting like a running request; a cancelled request stops waiting.
int Busy(void* user, int count) {
  Connection& c = *static_cast<Connection*>(user);
  int64_t now = NowMs();
  if (count == 0) c.busy_since = now;
  if (now - c.busy_since >= c.blocking_timeout_ms) return 0;
  if (c.ctx && Progress(c.ctx) != 0) return 0;
  usleep(2000);
  return 1;
}

// Live connections of the process, for DROP CONNECTION.
struct LiveConnections {
  std::vector<Connection*> list;
  bool InUse() const { return !list.empty(); }
};
constinit Lasting<LiveConnections> g_live;
LastingStatics<LiveConnections> g_live_statics(g_live);

void SetOption(Connection& c, const std::string& name, const std::string& raw) {
  const OptionRule* rule = FindOption(name);
  if (rule == nullptr) Raise(Err::UnknownOption, name);
  std::string value = TrimBlanks(raw);
  std::string upper = AsciiUpper(value);
  switch (rule->kind) {
    case OptionRule::OnOff:
      if (upper == "ON" || upper == "YES" || upper == "TRUE" || upper == "1")
        value = "On";
      else if (upper == "OFF" || upper == "NO" || upper == "FALSE" || upper == "0")
        value = "Off";
      else
        Raise(Err::InvalidOptionValue, name);
      break;
    case OptionRule::Integer: {
      char* end = nullptr;
      long v = std::strtol(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0' || v < 0 || v > INT_MAX)
        Raise(Err::InvalidOptionValue, name);
      if (name == "BLOCKING_TIMEOUT") c.blocking_timeout_ms = v;
      break;
    }
    case OptionRule::Word: {
      std::string words = std::string("|") + rule->words + "|";
      if (upper.empty() || words.find("|" + upper + "|") == std::string::npos)
        Raise(Err::InvalidOptionValue, name);
      value = upper;
      break;
    }
  }
  c.options[name] = value;
}

// The SQLite settings of every connection: none of the optional features that reach outside the
// database (tokenizer addresses, extensions, functions of an untrusted schema, direct writes to
// the file's structure), double quotes only for identifiers, and the engine's length limits (the
// translated text may grow a little beyond the statement's own limit).
void Harden(sqlite3* db) {
  const std::pair<int, int> kSettings[] = {
      {SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0},
      {SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0},
      {SQLITE_DBCONFIG_DEFENSIVE, 1},
      {SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0},
      {SQLITE_DBCONFIG_DQS_DML, 0},
      {SQLITE_DBCONFIG_DQS_DDL, 0},
  };
  for (auto [op, value] : kSettings) {
    int now = -1;
    if (sqlite3_db_config(db, op, value, &now) != SQLITE_OK || now != value)
      Raise(Err::DatabaseError, "connection settings refused");
  }
  sqlite3_enable_load_extension(db, 0);
  sqlite3_limit(db, SQLITE_LIMIT_LENGTH, kMaxValueBytes);
  sqlite3_limit(db, SQLITE_LIMIT_SQL_LENGTH, static_cast<int>(2 * kMaxStatementBytes));
  sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
}

std::string CanonicalPath(const std::string& path) {
  char buf[PATH_MAX];
  if (realpath(path.c_str(), buf) == nullptr) Raise(Err::DatabaseNotFound, path);
  return buf;
}

}  // namespace

Connection::~Connection() {
  PublishCommits(*this);
  UnregisterConnection(*this);
  last_cursor = nullptr;
  cursors.clear();
  statements.clear();
  change_begin.reset();
  change_end.reset();
  if (db) {
    if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close_v2(db);
  }
  ReleaseEngineName(eng);
}

// ------------------------------------------------------------------------------------------
// Statements.

// A request that was cancelled fails as interrupted, whether SQLite was running or waiting.
void ThrowConn(Connection& c) {
  if (c.ctx && c.ctx->cancel.load(std::memory_order_relaxed)) Raise(Err::Interrupted);
  ThrowSqlite(c.db, &c.denial);
}

StmtPtr Compile(Connection& c, const std::string& sql, CompileFlags* flags) {
  for (bool again = false;; again = true) {
    sqlite3_stmt* s = nullptr;
    c.denial = Denial{};
    if (flags) *flags = CompileFlags{};
    CompileFlags* outer = c.compiling;
    c.compiling = flags;
    int rc = sqlite3_prepare_v3(c.db, sql.c_str(), static_cast<int>(sql.size()),
                                SQLITE_PREPARE_PERSISTENT, &s, nullptr);
    c.compiling = outer;
    if (rc == SQLITE_OK) {
      if (s == nullptr) Raise(Err::EmptyStatement);
      return StmtPtr(s);
    }
    sqlite3_finalize(s);
    // SQLite reads the schema again after only some of the errors a schema another connection
    // has changed since can cause ("table t has 2 columns but 3 values were supplied" is not
    // one): a user's statement that fails is compiled once more against the schema as it is now.
    if (again || c.internal || (rc & 0xFF) != SQLITE_ERROR) ThrowConn(c);
    CatchUpSchema(c);
  }
}

// Column names of the database's tables and views, lower case, kept until the schema changes:
// a name that is both a column and a variable stands for the column.
const std::set<std::string>& ColumnNames(Connection& c) {
  Internal in(c);
  int64_t version = SchemaVersion(c.db);
  if (version == c.column_names_version) return c.column_names;
  c.column_names.clear();
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(c.db,
                         "SELECT name FROM main.sqlite_schema WHERE type IN ('table', 'view')", -1,
                         &s, nullptr) == SQLITE_OK) {
    StmtPtr objects(s);
    ColumnReader reader(c.db);
    std::vector<ColumnRow> rows;
    while (sqlite3_step(s) == SQLITE_ROW) {
      const unsigned char* name = sqlite3_column_text(s, 0);
      if (name == nullptr || !reader.Read("main", reinterpret_cast<const char*>(name), rows))
        continue;
      for (const ColumnRow& row : rows) c.column_names.insert(AsciiLower(row.name));
    }
  }
  c.column_names_version = version;
  return c.column_names;
}

Translation TranslateFor(Connection& c, std::string_view text) {
  bool nocase = !c.case_sensitive;
  Translation tr;
  if (c.variables.empty()) {
    tr = Translate(text, {}, nocase);
  } else {
    const std::set<std::string>& columns = ColumnNames(c);
    tr = Translate(
        text,
        [&](const std::string& name) {
          return c.variables.count(name) > 0 && !columns.count(name);
        },
        nocase);
  }
  CompareBinaryAsBytes(c, tr);
  return tr;
}

std::unique_ptr<Statement> MakeStatement(Connection& c, const char* text) {
  if (text == nullptr) Raise(Err::InvalidStatement, "no statement text");
  if (strnlen(text, kMaxStatementBytes + 1) > kMaxStatementBytes)
    Raise(Err::StatementTooLong, std::to_string(kMaxStatementBytes) + " bytes at most");
  // A table another program has made since the connection last looked takes its rules first.
  RuleNewTables(c);
  auto st = std::make_unique<Statement>();
  st->conn = &c;
  st->tr = TranslateFor(c, text);
  if (st->tr.kind == Translation::Kind::Sql) {
    if (st->tr.names_catalog) {
      Internal in(c);
      // Cursors reading the catalogue let go of it while it is refilled, and read on after. A
      // refill that fails leaves the catalogue as it was, to be refilled by the next statement;
      // but a catalogue never filled is not read as an empty one, nor damage as anything else.
      try {
        if (SchemaVersion(c.db) != c.catalog_version) SuspendCursors(c);
        RefreshCatalog(c.db, c.catalog_version);
      } catch (const EngineError& e) {
        if (e.Code() == Err::DatabaseDamaged || c.catalog_version < 0) throw;
      }
    }
    st->stmt = Compile(c, st->tr.sql, &st->flags);
    st->flags.fails_partway = st->tr.names_fail;
  }
  return st;
}

void Bind(sqlite3_stmt* s, const SQLDA* input, BindAs as, const std::vector<bool>& outputs,
          bool reset) {
  if (reset) sqlite3_reset(s);
  int n = sqlite3_bind_parameter_count(s);
  if (n == 0) return;
  int needed = outputs.empty() ? n : static_cast<int>(outputs.size());
  if (input == nullptr || input->sqld < needed)
    Raise(Err::NotEnoughHostValues, std::to_string(needed) + " needed, " +
                                        std::to_string(input ? input->sqld : 0) + " given");
  // Every marker takes a value here; where the output variables leave some without one, those
  // hold none rather than the values of the run before.
  if (outputs.empty()) {
    for (int i = 0; i < n; ++i) BindVariable(s, i + 1, input->sqlvar[i], as);
    return;
  }
  sqlite3_clear_bindings(s);
  int param = 0;
  for (int i = 0; i < needed && param < n; ++i)
    if (!outputs[static_cast<size_t>(i)]) BindVariable(s, ++param, input->sqlvar[i], as);
}

void TakeIdentity(Connection& c) {
  for (auto it = c.inserted.rbegin(); it != c.inserted.rend(); ++it) {
    if (HasIdentityColumn(c, it->first)) {
      c.identity = it->second;
      break;
    }
  }
  c.inserted.clear();
}

namespace {

// Before a transaction begins (BEGIN, or SAVEPOINT outside one): it reads from a snapshot of its
// own, not from one that misses others' commits, which cursors in the middle of their rows hold.
void BeforeTransaction(Connection& c) {
  c.savepoints = false;
  ReleaseRereads(c);
  if (!SnapshotCurrent(c)) SuspendCursors(c);
}

}  // namespace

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

void RunCommand(Connection& c, const Translation& tr, const SQLDA* input) {
  // Statements with expressions of the caller's run under the usual checks.
  switch (tr.kind) {
    case Translation::Kind::CreateVariable:
      CreateVariable(c, tr.name, tr.declared);
      break;
    case Translation::Kind::DropVariable:
      DropVariable(c, tr.name);
      break;
    case Translation::Kind::SetVariable:
      SetVariable(c, tr, input);
      break;
    case Translation::Kind::Message: {
      StmtPtr s = Compile(c, tr.sql, nullptr);
      Bind(s.get(), input, BindAs::InPlace);
      std::string text;
      if (Step(c, s.get()) == SQLITE_ROW) {
        const unsigned char* p = sqlite3_column_text(s.get(), 0);
        if (p)
          text.assign(reinterpret_cast<const char*>(p),
                      static_cast<size_t>(sqlite3_column_bytes(s.get(), 0)));
      }
      if (tr.message_type >= 0) SendMessage(*c.ctx, tr.message_type, text);
      break;
    }
    case Translation::Kind::DropConnection:
      if (!DropConnectionNamed(c, tr.name)) Raise(Err::ConnectionNotFound, tr.name);
      break;
    default:
      break;
  }
  Internal in(c);
  switch (tr.kind) {
    case Translation::Kind::Begin:
      if (!sqlite3_get_autocommit(c.db)) break;
      BeforeTransaction(c);
      if (sqlite3_exec(c.db, "BEGIN", nullptr, nullptr, nullptr)) ThrowConn(c);
      break;
    case Translation::Kind::Commit:
      if (sqlite3_get_autocommit(c.db)) break;
      if (sqlite3_txn_state(c.db, "main") == SQLITE_TXN_WRITE) CheckFileInPlace(c);
      if (sqlite3_exec(c.db, "COMMIT", nullptr, nullptr, nullptr)) ThrowConn(c);
      break;
    case Translation::Kind::Rollback:
      if (!sqlite3_get_autocommit(c.db) &&
          sqlite3_exec(c.db, "ROLLBACK", nullptr, nullptr, nullptr))
        ThrowConn(c);
      break;
    case Translation::Kind::SetOption:
      SetOption(c, tr.option_name, tr.option_value);
      break;
    default:
      break;
  }
}

// Executes a statement: a query gives its single row into `output` (SQLCODE 100 when none; more
// than one is an error when `single` is set); a change gives its row count in SQLCOUNT.
void Execute(SQLCA* ca, Context& ctx, Statement& st, SQLDA* input, SQLDA* output, bool single) {
  Connection& c = *st.conn;
  if (!st.stmt) {
    RunCommand(c, st.tr, input);
    return;
  }
  sqlite3_stmt* s = st.stmt.get();
  const bool query = st.IsQuery();
  // A query giving its row into the caller's areas reads on after storing it (the check for a
  // second row), when those areas may be the ones its values came from.
  Bind(s, input, query && output ? BindAs::Copy : BindAs::InPlace, st.tr.output_markers, !st.ready);
  st.ready = false;
  if (st.tr.opens_savepoint) {
    if (sqlite3_get_autocommit(c.db)) BeforeTransaction(c);
    c.savepoints = true;
  }
  const bool reads = query || sqlite3_stmt_readonly(s);
  // A statement of savepoints (ROLLBACK TO may take away checks made after its savepoint).
  if (!query && reads) c.write_checks.current = false;
  // A change leaves RunWholly reset, whether it ran or failed; the rest are reset here.
  struct Reset {
    sqlite3_stmt* s;
    Statement& st;
    bool reads;
    ~Reset() {
      if (reads || sqlite3_stmt_busy(s)) sqlite3_reset(s);
      st.ready = true;
    }
  } reset{s, st, reads};
  RunWholly(c, s, st.flags, [&] {
    if (query) {
      if (Step(c, s) == SQLITE_DONE) {
        Warn(ca, ctx, Err::NoRow);
        return;
      }
      if (output) {
        int columns = sqlite3_column_count(s);
        Padding pad = PaddingFor(c, s, columns);
        WarnIfCut(ca, ctx,
                  StoreRow(output, columns, pad, [&](int i) { return ColumnValue(s, i); }));
      }
      ca->sqlcount = 1;
      if (single && Step(c, s) == SQLITE_ROW) Raise(Err::SelectMoreThanOneRow);
      return;
    }
    auto steps = [&] {
      while (Step(c, s) == SQLITE_ROW) {
      }
    };
    if (!st.tr.is_dml) return steps();
    // A change that touched no row reports "row not found", as embedded SQL does.
    ca->sqlcount = static_cast<int32_t>(std::min<int64_t>(RunChange(c, st, steps), INT32_MAX));
    if (ca->sqlcount == 0) Warn(ca, ctx, Err::NoRow);
  });
}

Statement& FindStatement(Connection& c, const char* module, const int16_t* number) {
  if (number == nullptr) Raise(Err::InvalidStatement, "no statement number");
  // Mostly the statement found last, run again.
  if (Statement* last = c.last_statement;
      last && last->number == *number && last->module == (module ? module : ""))
    return *last;
  CheckNameLength(module ? module : "");
  auto it = c.statements.find({module ? module : "", *number});
  if (it == c.statements.end())
    Raise(Err::InvalidStatement, "statement " + std::to_string(*number) + " is not prepared");
  c.last_statement = it->second.get();
  return *it->second;
}

// ------------------------------------------------------------------------------------------
// Connecting.

std::unique_ptr<Connection> OpenConnection(Context& ctx, const ConnectItems& items) {
  std::string path;
  std::string eng = AsciiLower(items.eng);
  if (!items.dbf.empty()) {
    path = CanonicalPath(items.dbf);
  } else {
    path = g_engines.With([&](EngineNames& engines) {
      auto it = eng.empty() ? engines.by_name.end() : engines.by_name.find(eng);
      if (it == engines.by_name.end())
        Raise(Err::DatabaseNotFound,
              eng.empty() ? "no database file or engine name given" : items.eng);
      return it->second.path;
    });
  }
  auto c = std::make_unique<Connection>();
  c->ctx = &ctx;
  c->name = items.con;
  c->path = path;
  FreeLeftoverFiles(path);
  int rc =
      sqlite3_open_v2(path.c_str(), &c->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) Raise(Err::DatabaseNotFound, path);
  WatchCommits(*c);
  sqlite3_extended_result_codes(c->db, 1);
  Harden(c->db);
  c->blocking_timeout_ms = std::atoi(kDefaultBlockingTimeout);
  sqlite3_busy_handler(c->db, Busy, c.get());
  if (!IsEngineDatabase(c->db)) Raise(Err::NotEngineDatabase, path);
  if (items.uid.empty() || !VerifyLogin(c->db, path, items.uid, items.pwd))
    Raise(Err::InvalidLogin);
  c->user = items.uid;
  Exec(c->db, "PRAGMA journal_mode=WAL");
  Exec(c->db, "PRAGMA foreign_keys=ON");
  // The table ids catch up with objects made outside the engine. The login never depends on
  // it: when it fails (the database busy, a user's object in the way), the catalogue lists the
  // objects that have their ids.
  try {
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
  } catch (const EngineError&) {
  }
  CreateSystemObjects(c->db);
  sqlite3_create_function_v2(c->db, "connection_property", 1, SQLITE_UTF8, c.get(),
                             ConnectionPropertyFn, nullptr, nullptr, nullptr);
  sqlite3_create_function_v2(c->db, "qx_identity", 0, SQLITE_UTF8, c.get(), IdentityFn, nullptr,
                             nullptr, nullptr);
  RegisterVariableFunction(*c);
  RegisterWriteChecks(*c);
  sqlite3_update_hook(c->db, InsertHook, c.get());
  sqlite3_progress_handler(c->db, 1000, Progress, &ctx);
  for (const OptionRule& o : kOptions) c->options[o.name] = o.initial;
  {
    // Every database holds its settings: without them, it is damaged (not one of default rules).
    sqlite3_stmt* s = nullptr;
    int rc = sqlite3_prepare_v2(
        c->db, "SELECT blank_padding, case_sensitivity FROM main.qx_sysinfo", -1, &s, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_step(s);
    if (rc != SQLITE_ROW) {
      sqlite3_finalize(s);
      // A lock or want of memory is what it is; a settings table that cannot be read is damage.
      const int kind = sqlite3_errcode(c->db) & 0xFF;
      if (kind == SQLITE_BUSY || kind == SQLITE_LOCKED || kind == SQLITE_NOMEM ||
          kind == SQLITE_INTERRUPT)
        ThrowSqlite(c->db);
      Raise(Err::DatabaseDamaged, std::string("the database's settings: ") +
                                      (rc == SQLITE_DONE ? "none stored" : sqlite3_errmsg(c->db)));
    }
    auto yes = [&](int i) {
      const char* v = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
      return v && (v[0] == 'Y' || v[0] == 'y');
    };
    c->options["BLANK_PADDING"] = yes(0) ? "On" : "Off";
    c->case_sensitive = yes(1);
    sqlite3_finalize(s);
  }
  RegisterTextRules(*c);
  InstallAuthorizer(*c);
  if (!eng.empty()) {
    g_engines.With([&](EngineNames& engines) {
      EngineName& e = engines.by_name[eng];
      if (e.path.empty()) e.path = path;
      ++e.users;
      if (!items.autostop) e.autostop = false;
    });
    c->eng = eng;
  }
  RegisterConnection(*c);
  return c;
}

void RegisterConnection(Connection& c) {
  g_live.With([&](LiveConnections& live) { live.list.push_back(&c); });
}

void UnregisterConnection(Connection& c) {
  g_live.With([&](LiveConnections& live) { std::erase(live.list, &c); });
}

// Only connections to the same database can be dropped; the dropped connection learns it at
// its next request, on its own thread.
bool DropConnectionNamed(Connection& by, const std::string& name) {
  return g_live.With([&](LiveConnections& live) {
    bool found = false;
    for (Connection* other : live.list) {
      if (other == &by || other->path != by.path || AsciiLower(other->name) != AsciiLower(name))
        continue;
      other->dropped.store(true, std::memory_order_release);
      found = true;
    }
    return found;
  });
}

bool EngineNameKnown(const std::string& name) {
  return g_engines.With(
      [&](EngineNames& engines) { return engines.by_name.count(AsciiLower(name)) > 0; });
}

}  // namespace qx::engine
