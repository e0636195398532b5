// The engine's working objects: communication-area contexts, connections, prepared statements
// and cursors, and the operations the entry points are made of.
#pragma once

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/include/sqlca.h"
#include "engine/src/Dialect.h"
#include "engine/src/Errors.h"
#include "engine/src/RowStore.h"
#include "engine/src/SqliteErrors.h"
#include "engine/src/Text.h"
#include "engine/src/Values.h"

namespace qx::engine {

// CHAR(n) columns of a blank-padding database: their values come out padded with blanks to n.
struct Padding {
  std::vector<int> widths;  // per column, 0 for none; empty when no column is padded
  std::string scratch;
  bool Empty() const { return widths.empty(); }
  Value Apply(Value v, int column) {
    int width = widths[static_cast<size_t>(column)];
    if (v.kind != Value::Text || v.n >= width) return v;
    scratch.assign(v.p, static_cast<size_t>(v.n));
    scratch.append(static_cast<size_t>(width - v.n), ' ');
    v.p = scratch.data();
    v.n = width;
    return v;
  }
};

// A call of the caller's code handed down for the length of one call, without a copy or an
// allocation (a statement's steps, run for every row written).
class FunctionRef {
 public:
  // Not explicit: a lambda is passed where a FunctionRef is taken.
  template <typename F>
  FunctionRef(F&& f)
      : object_(&f), call_([](void* o) { (*static_cast<std::remove_reference_t<F>*>(o))(); }) {}
  void operator()() const { call_(object_); }

 private:
  void* object_;
  void (*call_)(void*);
};

// Values made once per name and looked up by it; the entry found last, which is mostly asked for
// again next (a statement's rows one by one), is told without a lookup.
template <typename V, typename Less = std::less<>>
class RecentMap {
 public:
  // The value of `key`, made by `make` when there is none yet.
  template <typename Make>
  const V& Find(std::string_view key, Make&& make) {
    if (last_ && last_->first == key) return last_->second;
    auto it = entries_.find(key);
    if (it == entries_.end()) it = entries_.emplace(std::string(key), make()).first;
    last_ = &*it;
    return it->second;
  }
  void clear() {
    entries_.clear();
    last_ = nullptr;
  }

 private:
  std::map<std::string, V, Less> entries_;
  const std::pair<const std::string, V>* last_ = nullptr;
};

struct StmtDeleter {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using StmtPtr = std::unique_ptr<sqlite3_stmt, StmtDeleter>;
// A value copied out of a statement, kept after the statement moves on.
struct ValueDeleter {
  void operator()(sqlite3_value* v) const { sqlite3_value_free(v); }
};
using ValuePtr = std::unique_ptr<sqlite3_value, ValueDeleter>;

struct Connection;
struct Context;

// What the authorizer saw while a statement was compiled (or compiled again as it ran).
struct CompileFlags {
  bool changes_schema = false;
  bool writes_sequence = false;  // sqlite_sequence, which keeps the engine's own counter too
  std::string created_view;      // the view a CREATE VIEW makes
  bool created_temp_view = false;
  // A DROP of a table or view, an ALTER TABLE or a CREATE TRIGGER: it may leave a view or a
  // trigger that cannot run (SchemaChanges.cpp).
  bool may_strand = false;
  std::string dropped;  // what a DROP TABLE or DROP VIEW removes: "table t", "view v"
  bool alters_table = false;
  std::string created_trigger;  // the trigger a CREATE TRIGGER makes
  // The table an ALTER TABLE changes: its schema ("main" or "temp") and name.
  std::string altered_schema, altered_table;
  // Set from the statement's text, not by the authorizer: the text asks for the conflict
  // resolution FAIL, by which a failing statement keeps the rows it changed before it failed.
  bool fails_partway = false;
  // The statement's own change (not its triggers'): SQLITE_INSERT, SQLITE_UPDATE or
  // SQLITE_DELETE (0: none), its table, and the columns an UPDATE sets; a foreign key it breaks is
  // told by them (a row others refer to, or a row without its parent).
  int change = 0;
  std::string changed_table;
  bool runs_triggers = false;  // a trigger of the user's (not a check of written values)
  std::set<std::string, AsciiCaseLess> set_columns;
};

struct Statement {
  Connection* conn = nullptr;
  std::string module;
  int16_t number = 0;
  Translation tr;
  StmtPtr stmt;  // null for the statements the engine runs itself
  CompileFlags flags;
  bool ready = true;  // `stmt` is reset since it last ran: its markers take values as they are
  // A change of a view: the view's INSTEAD OF triggers, as read for the schema versions noted
  // (RunChange).
  std::vector<std::string> view_triggers;
  int64_t view_triggers_main = -2, view_triggers_temp = -2;
  bool IsQuery() const { return stmt && sqlite3_column_count(stmt.get()) > 0; }
};

// A connection variable (CREATE VARIABLE): its declared type and its value.
struct Variable {
  SqlType type;
  Value::Kind kind = Value::Null;
  int64_t i = 0;
  double d = 0;
  std::string bytes;  // Text and Blob
};

struct Cursor {
  std::string name;
  Statement* statement = nullptr;
  uint32_t options = 0;
  bool forward_only = false;
  bool read_only = false;
  bool insensitive = false;
  bool open = false;
  Translation result;      // the result set the cursor reads (the statement's first, then on)
  int columns = 0;         // result columns the cursor shows
  bool keyed = false;      // the query over one table carries the row id
  int rowid_at = 0;        // keyed cursors: the column of the query that holds the row id
  bool sensitive = false;  // re-reads rows it has read before and reports their changes
  StmtPtr stmt;            // the cursor's own compiled query
  StmtPtr count_stmt;      // for ROW_COUNTS
  StmtPtr reread[2];       // keyed cursors: the row by its row id, two to take turns
  int held = -1;           // the one that stands on a row, holding the read snapshot; -1 none
  Padding padding;
  int64_t pos = 0;         // 0 before the first row, k on row k, rows + 1 after the last
  int64_t stepped = 0;     // rows the query has produced
  int64_t seen = 0;        // scrollable cursors: the furthest row a fetch has delivered
  bool done = false;       // the query has reported its end
  bool suspended = false;  // the query was reset to let its connection write; re-run on need
  RowKeys keys;            // keyed sensitive cursors: the row ids of the rows passed
  // Keyed sensitive cursors: the row id and fingerprint of the row the query stands on are still
  // to be taken (when the row is delivered, or before the query leaves it; never later than the
  // request that stepped onto it); the rows the connection had changed when the query's row was
  // delivered.
  bool row_pending = false;
  int64_t step_changes = 0;
  // Keyed sensitive cursors moving row by row through rows they have read: the rows ahead, read
  // together by one scan of a range of row ids, while nothing is committed (Cursor.cpp).
  struct Window {
    StmtPtr scan;                                     // the table's rows in a range of row ids
    int64_t first = 0, last = -1;                     // the cursor's rows it holds
    uint64_t since = 0;                               // the count of commits it was read at
    std::vector<Value> values;                        // `columns` a row
    std::vector<uint32_t> prints;                     // a row: the fingerprint of its values
    std::vector<uint8_t> found;                       // a row; 0: the row is gone
    std::unique_ptr<char[]> bytes;                    // the text and binary values
    std::vector<std::pair<int64_t, int64_t>> wanted;  // (row id, row) by row id
  } window;
  // Keyed cursors whose query reads its table in the order of a unique key (its row id, or the
  // one column of a unique index): the same query restricted to the rows after a key, from which
  // a suspended cursor goes on without reading the rows before its place again
  // (CursorResume.cpp). Whether the query can be so restricted is found once.
  // A unique index's key is taken before the connection writes, as the cursor read it (the write
  // may change or delete the row); the row id is the cursor's own.
  struct Resume {
    StmtPtr after;         // null until made
    StmtPtr key_of;        // a row's key by its row id; null when the key is the row id
    int usable = 0;        // 0: not known yet; 1: `after` is made; -1: the query cannot
    bool reading = false;  // the cursor reads from `after` since it last went on
    int key_at = -1;       // the query's column that holds the index's key; -1: none does
    ValuePtr key;          // the key of the cursor's row `key_row`, taken before a write
    int64_t key_row = 0;   // 0: no key taken
  } resume;
  // The statement whose rows the cursor reads: its query, or that query after a key.
  sqlite3_stmt* Reading() const { return resume.reading ? resume.after.get() : stmt.get(); }
  // Other scrollable cursors: the query's current row, row id included, and the rows passed.
  std::vector<Value> current;
  RowStore rows;
  // Sensitive cursors: a long value of the current row read in pieces, read with its first piece
  // and kept for the pieces after it (Cursor.cpp GetData).
  struct Pieces {
    int column = -1;                 // from 0; -1 while none is kept
    int64_t pos = 0;                 // the row it was read on
    uint64_t commits = 0;            // the count of commits to the file when it was read
    int64_t changes = 0;             // the rows the connection had changed when it was read
    int stmt = -1;                   // the row read again that holds it; -1: `bytes` hold it
    Value::Kind kind = Value::Null;  // Text or Blob
    std::string bytes;
  } pieces;
};

struct Connection {
  Context* ctx = nullptr;
  std::string name;
  sqlite3* db = nullptr;
  std::string path, user, eng;
  std::map<std::string, std::string> options;  // upper-case name -> value
  Denial denial;
  bool internal = false;
  bool case_sensitive = false;      // the database compares text with regard to case
  int64_t blocking_timeout_ms = 0;  // how long a statement waits for another's lock
  int64_t busy_since = 0;
  CompileFlags* compiling = nullptr;
  std::map<std::pair<std::string, int16_t>, std::unique_ptr<Statement>> statements;
  Statement* last_statement = nullptr;                     // the one found last (FindStatement)
  std::map<std::string, std::unique_ptr<Cursor>> cursors;  // by lower-case name
  Cursor* last_cursor = nullptr;                           // the one found last
  int16_t next_number = 1;
  int64_t catalog_version = -1;
  std::map<std::string, Variable> variables;  // by lower-case name
  std::set<std::string> column_names;         // of the tables, while variables exist
  int64_t column_names_version = -1;
  int64_t identity = 0;  // the last identity value this connection made
  std::vector<std::pair<std::string, int64_t>> inserted;  // by the running statement
  RecentMap<bool, AsciiCaseLess> identity_tables;         // whether a table has an identity column
  int64_t identity_tables_version = -1;                   // the schema they were read from
  std::atomic<bool> dropped{false};                       // DROP CONNECTION from another connection
  bool dropped_reported = false;
  // Commits (Commits.cpp): the count of the database file's commits in the process, whether
  // this connection has committed since it last counted, and the count noted before its read
  // transaction began (none noted: never equal).
  std::shared_ptr<std::atomic<uint64_t>> commits;
  bool commit_pending = false;
  uint64_t read_since = UINT64_MAX;
  // The open transaction holds savepoints of the caller's (SAVEPOINT), which it must keep.
  bool savepoints = false;
  // The open transaction was seen writing the database file, as it does until it ends (the
  // commit and rollback hooks clear it): told without asking SQLite before every change.
  bool writing = false;
  // The savepoint a change runs under where it needs one, and its release (RunWholly), compiled
  // once; whether the schema lets a failing statement keep part of its changes, as read for the
  // schema versions the checks of written values were last made for.
  StmtPtr change_begin, change_end;
  struct {
    int64_t main_version = -2, temp_version = -2;
    bool fails_partway = false;
  } schema_fails;
  // The columns' rules (ColumnRules.cpp): the schema version whose tables were last looked
  // over, whether some of them lacked their rules still, and the statement reading the version.
  struct Rules {
    int64_t version = -1;
    bool lacking = false;
    StmtPtr version_stmt;
  } rules;
  // The checks of written values (WriteChecks.cpp): the schema versions they were made for
  // (-1: to be made again) and the statements that read the versions.
  struct WriteChecks {
    int64_t main_version = -1, temp_version = -1;
    StmtPtr main_stmt, temp_stmt;
    // The checks are those of the schema the write transaction sees: made (again) since it
    // began, and since the connection last changed the schema or rolled back to a savepoint.
    bool current = false;
    // A table's checked columns as its triggers name them, read once: by the triggers' text.
    // Each column's check holds what telling a value needs, side by side with the others'; its
    // name and declared type, for the message, are kept apart.
    struct Column {
      SqlType type;
      uint32_t holds = 0;  // the bytes of a character or binary column; 0 for other types
      IntegerRange ints;   // the integers an integer column reads back as stored; none for others
      DecimalFit decimal;  // the numbers a NUMERIC column holds
      bool forms = false;  // a date-time or decimal column, which keeps one form (InForm)
    };
    struct Named {
      std::string name, declared;
    };
    struct Table {
      std::string schema, table;
      // The row's key comes after the values (values are then brought to their form): its id, or
      // in a table without row ids the values of `keys`, its primary key's columns.
      bool keyed = false;
      std::vector<std::string> keys;
      std::vector<Column> columns;
      std::vector<Named> named;  // each column's
      bool with_old = false;     // after an update: each column's new value comes with its old one
      bool new_only = false;     // after an update: the new values alone
    };
    RecentMap<Table> parsed;
    // The tables whose check after an update takes each column's old value with its new one:
    // those in which an update was found to leave a value that does not fit (it may be one stored
    // before the checks, which stays while it is left as it is, and only the old value tells).
    // The other tables' checks take the new values alone. `unsure` names the table of such a
    // value, found by a check of new values alone in the statement running.
    std::set<std::string> with_old;
    std::string unsure;
    // Values the running statement wrote in another form than their column's type stores, to be
    // stored in it when the statement is done (ApplyForms): by the row's key, each with the value
    // written (the row keeps it until then, unless the statement changed it again).
    struct Reform {
      std::string schema, table, column;
      std::vector<std::string> keys;  // the key's columns; none: the row id
      std::vector<ValuePtr> key;
      bool number = false;  // the form is `d` (a decimal's), else `text` (a date-time's)
      double d = 0, written_d = 0;
      std::string text, written_text;
    };
    std::vector<Reform> reforms;
    // A value's form may be refused where the statement's value was not: a table with forms to
    // keep has an index, a CHECK or a foreign key. Its statements then run under a savepoint.
    bool forms_may_fail = false;
  } write_checks;

  ~Connection();
  bool OptionOn(const char* upper) { return AsciiLower(options[upper]) == "on"; }
};

struct Context {
  std::atomic<uint64_t> serial{0};  // of the db_init that gave it out; 0 while free
  std::map<std::string, std::unique_ptr<Connection>> connections;  // by name
  Connection* current = nullptr;
  std::string last_error;
  db_callback_fn callbacks[16] = {};
  bool working = false;
  // The request running on this area: its communication area (handed to the callbacks), when it
  // last reported waiting, and whether it has been asked to stop.
  SQLCA* ca = nullptr;
  int64_t last_wait_ms = 0;
  std::atomic<bool> cancel{false};
  // One of its connections has committed, for the request's end to count it; a keyed cursor of
  // one of them may keep a row it read again, for each request's start to check its snapshot.
  bool commits_to_count = false;
  bool rereads_held = false;
};

// Milliseconds of a monotonic clock.
int64_t NowMs();
// Calls the callback of kind 7 with a message of the given type.
void SendMessage(Context& ctx, int type, const std::string& text);

// Reports a warning (SQLCODE > 0) with its text.
inline void Warn(SQLCA* ca, Context& ctx, Err err) {
  ca->sqlcode = Info(err).sqlcode;
  ctx.last_error = Info(err).text;
}

// Tells a dropped connection's owner (callback kind 8, once) and fails its request.
[[noreturn]] void ReportDropped(Context& ctx);

inline Connection& Current(Context& ctx) {
  if (ctx.current == nullptr) Raise(Err::NotConnected);
  if (ctx.current->dropped.load(std::memory_order_relaxed)) ReportDropped(ctx);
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

// Writes the columns of a row into an output area; variables without a data area are skipped.
// True when a value was cut to its variable, whose indicator then holds the value's full length.
template <typename Get>
inline bool StoreRow(SQLDA* out, int columns, Get&& get) {
  const int n = std::min<int>(out->sqld, std::min<int>(out->sqln, columns));
  SQLVAR* const vars = out->sqlvar;
  bool cut = false;
  for (int i = 0; i < n; ++i) {
    SQLVAR& var = vars[i];
    if (var.sqldata != nullptr) cut |= StoreValue(get(i), var);
  }
  return cut;
}

// The same with CHAR(n) values padded where the database pads them.
template <typename Get>
inline bool StoreRow(SQLDA* out, int columns, Padding& pad, Get&& get) {
  if (pad.Empty()) return StoreRow(out, columns, get);
  return StoreRow(out, columns, [&](int i) { return pad.Apply(get(i), i); });
}

// Reports a row whose values were cut to their variables (StoreRow) with the truncation warning.
inline void WarnIfCut(SQLCA* ca, Context& ctx, bool cut) {
  if (cut) Warn(ca, ctx, Err::ValueTruncated);
}

// The check of written values against their columns' declared types (WriteChecks.cpp): the
// function the checks call, set up when the connection opens, and the checks made (again) for
// the current schema, before each change.
void RegisterWriteChecks(Connection& c);
void SyncWriteChecks(Connection& c);
// Whether a trigger is one of those checks.
bool IsWriteCheck(const char* trigger);
// One column's check, made from its declared type, and its verdicts on a value: at a glance (true
// only where the full check finds that the value fits; false where a glance does not tell), and
// in full (true, with the condition, when the value does not read back through the column's type
// as it was stored).
Connection::WriteChecks::Column CheckOfColumn(std::string_view declared);
inline bool PlainlyFits(const Value& v, const Connection::WriteChecks::Column& col) {
  const int16_t type = col.type.type;
  switch (v.kind) {
    case Value::Null:
      return true;
    case Value::Text:
      if (type == SQLT_TIMESTAMP || type == SQLT_DATE || type == SQLT_TIME)
        return IsCanonicalTimestamp(v);
      [[fallthrough]];
    case Value::Blob:
      return col.holds > 0 && static_cast<size_t>(v.n) <= col.holds;
    case Value::Int:
      if (type == SQLT_DECIMAL) return NumberFitsDecimal(v, col.decimal);
      return type == SQLT_DOUBLE || col.ints.Holds(v.i);
    case Value::Real:
      if (type == SQLT_DECIMAL) return NumberFitsDecimal(v, col.decimal);
      return type == SQLT_DOUBLE;  // any number reads back from a DOUBLE
  }
  return false;
}

bool Unfit(const Value& v, const Connection::WriteChecks::Column& col, Err& err);
// The one form a value that fits its column takes in it where it was written in another: a
// decimal's number rounded to its scale, a date-time's text in its type's form (DateTimeForm).
// Whether the value is in it; when not, `form` holds it.
struct ValueForm {
  double number = 0;
  std::string text;
};
bool InForm(const Value& v, const Connection::WriteChecks::Column& col, ValueForm& form);
// Stores the values the statement just run wrote in other forms than their columns' types store
// in those forms, without the database's triggers (the users' own see the one change their
// statement made). Raises when the form is refused (a unique index it would repeat, a CHECK).
void ApplyForms(Connection& c);
// The columns a table has (0 when it has none), to tell an ALTER TABLE that adds one.
int ColumnCount(Connection& c, const std::string& schema, const std::string& table);
// After an ALTER TABLE that added the table's last column: what its rows read in it (its default,
// or the values it is generated from them) fits its declared type; else the condition is raised.
void CheckAddedColumn(Connection& c, const std::string& schema, const std::string& table);

// ---- Changes of the schema, the connection's own and other connections' (SchemaChanges.cpp).
// While it lives (and `on`), the connection's statements pass over parts of the schema SQLite
// cannot read: ALTER TABLE then stops at no view or trigger that was already left without its
// table or column, and the rows of triggers SQLite no longer holds can be deleted.
class SchemaLeniency {
 public:
  SchemaLeniency(Connection& c, bool on);
  ~SchemaLeniency();
  SchemaLeniency(const SchemaLeniency&) = delete;
  SchemaLeniency& operator=(const SchemaLeniency&) = delete;

 private:
  sqlite3* db_;
};
// A temporary trigger on a table of the database that another connection dropped is let go of by
// SQLite while its row stays in the temporary schema, where it would stop the connection's
// ALTER TABLE and the making of a trigger of its name: the rows of such triggers are deleted,
// those of `names` (triggers known to be let go of) and those whose table is nowhere.
void ForgetOrphanTriggers(Connection& c, const std::vector<std::string>& names = {});
// The views that cannot be read and the changes whose triggers cannot run, each with its error.
struct Stranded {
  std::string what;  // "view v", "trigger t", ...
  EngineError why;
};
using StrandedObjects = std::map<std::string, Stranded>;  // by kind and name, the views first
StrandedObjects FindStranded(Connection& c);
// Raises when a change (compiled with `flags`) left a view or trigger unable to run that could
// run before it (`before`), naming it; a trigger it made that cannot run is refused the same way.
void CheckNothingStranded(Connection& c, const StrandedObjects& before, const CompileFlags& flags);
// Brings the connection up to the schema the database holds now: SQLite reads the schema again
// when another connection has changed it, and the checks of written values and the columns'
// rules follow.
void CatchUpSchema(Connection& c);

// Text rules of the connection's database (TextRules.cpp): the collations and string functions,
// and a file made under earlier rules brought to these once.
void RegisterTextRules(Connection& c);
// The columns' collations by declared type (ColumnRules.cpp): the date-time collations, and the
// tables of the database that lack their columns' collations given them (false when the schema
// could not be read), the names of those given them in `ruled` (when given).
void RegisterColumnRules(sqlite3* db);
bool ApplyColumnRules(sqlite3* db, bool nocase_text, std::vector<std::string>* ruled = nullptr);
// Stores the values of the database's date-time and decimal columns that are in other forms than
// their types' in those forms (InForm), once for a file made before them and for the tables just
// given their rules (`only`); a value that does not fit its column, or whose form would repeat a
// unique value, stays as it is.
void BringValuesToForm(sqlite3* db, const std::vector<std::string>* only = nullptr);
// Gives the tables that lack their columns' rules (made by another program, before or while the
// connection is open) them, and their values their forms: at connect, and before a statement
// when the schema has changed since it last looked. Looking costs one read of the schema's
// version while the schema stays as it is, outside a transaction (none in one). A connection that
// may only read, or a file another connection writes, leaves it for later; a reading transaction
// or a running statement, for after it.
void RuleNewTables(Connection& c);
// The string functions and the LIKE and GLOB patterns on Windows-1251 characters, in place of
// SQLite's own; LIKE minds case in a case-sensitive database only (TextFunctions.cpp).
void RegisterTextFunctions(sqlite3* db, bool case_sensitive);
Padding PaddingFor(Connection& c, sqlite3_stmt* s, int columns);

// ---- The authorizer of the connection's statements (Authorizer.cpp).
void InstallAuthorizer(Connection& c);

// ---- Statements (Connection.cpp).
[[noreturn]] void ThrowConn(Connection& c);
StmtPtr Compile(Connection& c, const std::string& sql, CompileFlags* flags);
std::unique_ptr<Statement> MakeStatement(Connection& c, const char* text);
// The connection's translation of a statement's text, its comparisons of strings with binary
// columns written to compare bytes.
Translation TranslateFor(Connection& c, std::string_view text);
// Writes a query's or change's comparisons of a string (a literal or a marker) with a column of a
// binary type so that they find the same bytes however the column holds them
// (BinaryComparisons.cpp).
void CompareBinaryAsBytes(Connection& c, Translation& tr);
// Binds an input area to a statement's markers (all of them must have a value), the statement
// reset first unless the caller knows it is (`reset` false); the output variables of SELECT ...
// INTO take no value and are skipped.
void Bind(sqlite3_stmt* s, const SQLDA* input, BindAs as, const std::vector<bool>& outputs = {},
          bool reset = true);
// Opens the transaction of the connection's first change, or renews one that has only read from
// an outdated snapshot, checks that the database file is still in place when the transaction
// starts writing, and makes the checks of written values for the current schema (RunWholly).
void BeginIfNeeded(Connection& c);
int Step(Connection& c, sqlite3_stmt* s);
void RunCommand(Connection& c, const Translation& tr, const SQLDA* input = nullptr);
// The database file is still the one the connection opened; otherwise the transaction is rolled
// back and DatabaseFileGone raised (a change to a file deleted or replaced since would be lost).
void CheckFileInPlace(Connection& c);
// Runs the steps of a statement (compiled with `flags`); the one way every statement that writes
// runs, however it is run (executed, opened as a cursor, a change through a cursor): in the
// connection's transaction (BeginIfNeeded), only on the database file it opened, wholly or not at
// all (as SQLite runs it, under a savepoint where SQLite would keep part of a failed statement or
// the engine's own work follows it: the catalogue's table ids after a change of the schema, the
// checks that the engine's names and counter are left alone and that a new view can be
// described), taking the identity value it made. When any of it fails, the transaction stands as
// it was before the statement. A statement that only reads just runs.
void RunWholly(Connection& c, sqlite3_stmt* s, CompileFlags& flags, FunctionRef steps);
// Takes the identity value from the rows the last statement inserted (RunWholly).
void TakeIdentity(Connection& c);
// Runs the steps of an INSERT, UPDATE or DELETE (inside RunWholly) and gives the rows it changed:
// SQLite's count, or for a change of a view the view's rows its INSTEAD OF triggers ran for
// (SQLite counts none of those).
int64_t RunChange(Connection& c, Statement& st, FunctionRef steps);
void Execute(SQLCA* ca, Context& ctx, Statement& st, SQLDA* input, SQLDA* output, bool single);
// Connection variables (Variables.cpp).
void CreateVariable(Connection& c, const std::string& name, const std::string& declared);
void DropVariable(Connection& c, const std::string& name);
void SetVariable(Connection& c, const Translation& tr, const SQLDA* input);
void RegisterVariableFunction(Connection& c);
// Marks the connections of that name on the same database as dropped; false when none.
bool DropConnectionNamed(Connection& by, const std::string& name);
void RegisterConnection(Connection& c);
void UnregisterConnection(Connection& c);
Statement& FindStatement(Connection& c, const char* module, const int16_t* number);

// ---- Connecting (Connection.cpp).
struct ConnectItems {
  std::string uid, pwd, dbf, eng, dbn, con;
  bool has_con = false;
  bool autostop = true;
};
ConnectItems ParseConnectString(const char* text);
std::unique_ptr<Connection> OpenConnection(Context& ctx, const ConnectItems& items);
bool EngineNameKnown(const std::string& name);

// ---- Commits (Commits.cpp).
// Counts the connection's commits against its database file.
void WatchCommits(Connection& c);
// Counts a commit the connection has made since; called when a request ends and when the
// connection closes.
void PublishCommits(Connection& c);
// The same for the connections of a context one of which has committed.
void PublishCommits(Context& ctx);
// Notes the count when the connection holds no read transaction, before it starts one.
void NoteReadStart(Connection& c);
// The connection holds a read transaction that misses nothing committed before the request.
bool SnapshotCurrent(Connection& c);

// ---- Cursors (Cursor.cpp).
Cursor* FindCursor(Connection& c, const char* name);
Cursor& DeclaredCursor(Connection& c, const char* name);
// The open cursor of that name. Most requests name the cursor found last, spelled as it was
// declared, which is told here without a call; the others take the full lookup.
Cursor& FindOpenCursor(Connection& c, const char* name);
inline Cursor& OpenCursor(Connection& c, const char* name) {
  Cursor* const last = c.last_cursor;
  if (last && last->open && name && std::strcmp(last->name.c_str(), name) == 0) return *last;
  return FindOpenCursor(c, name);
}
void SetCursorOptions(Cursor& cur, uint32_t options);
// Puts a cursor before its first row, letting go at once of the rows it kept.
void RewindCursor(Cursor& cur);
void CloseCursor(Cursor& cur);
// Lets go of the snapshots of the connection's cursors before it writes.
void SuspendCursors(Connection& c);
// Keyed cursors let go of the rows they read again and of the read snapshot those hold (which
// they hold only outside transactions).
void ReleaseRereads(Connection& c);
// When a request starts on a context whose cursors may keep rows they read again: they let go of
// them when their snapshot misses a commit, so that nothing the request starts reads from it.
// Once no cursor of the context keeps such a row, the context's requests no longer check.
void DropStaleSnapshots(Context& ctx);
void ReadAll(Connection& c, Cursor& cur);
// The row id of row `row` (from 1) of a keyed scrollable cursor.
int64_t RowIdOf(Cursor& cur, int64_t row);
// Before its connection writes, while the cursor's query still stands on its last row: takes
// what the cursor will go on from (CursorResume.cpp).
void KeepResumeKey(Connection& c, Cursor& cur);
// Runs a suspended cursor's query again from where it stood (CursorResume.cpp).
void ResumeCursor(Connection& c, Cursor& cur);
int64_t CountRows(Connection& c, Cursor& cur, const SQLDA* input);
// Moves the cursor to row `target` (0 before the first) and reads it into `output`.
void MoveTo(SQLCA* ca, Context& ctx, Connection& c, Cursor& cur, int64_t target, SQLDA* output);
// Compiles the cursor's query for its current result set (with the row id when it can have it).
void CompileCursor(Connection& c, Cursor& cur);
// Opens the cursor on its compiled query (CompileCursor), bound to `input`, before its first row.
// A statement that writes as it runs (INSERT, UPDATE or DELETE ... RETURNING) runs here to its
// end, the way every statement that writes runs (RunWholly), and the cursor keeps the rows it
// returned, to be read as a scrollable cursor reads the rows it keeps, whatever it was declared
// as; their count is returned. -1 for a query, whose rows are read as the cursor moves.
int64_t StartCursor(Connection& c, Cursor& cur, const SQLDA* input);
void ResumeResults(SQLCA* ca, Context& ctx, Connection& c, Cursor& cur);
void GetData(SQLCA* ca, Connection& c, Cursor& cur, int column, uint32_t offset, SQLDA* output);
// The row id of a keyed cursor's current row.
int64_t CurrentRowId(Cursor& cur);
// After the cursor's own change its row's fingerprint takes the new values, so that the change
// is not reported back as another's.
void RefreshCurrent(Connection& c, Cursor& cur);

// ---- Changing a cursor's table through it (CursorChanges.cpp).
void PutInto(SQLCA* ca, Context& ctx, Connection& c, Cursor& cur, const SQLDA* input);
void UpdateCurrent(SQLCA* ca, Context& ctx, Connection& c, Cursor& cur, const SQLDA* input);
void DeleteCurrent(SQLCA* ca, Context& ctx, Connection& c, Cursor& cur);

// ---- Describing (Describe.cpp).
void DescribeOutput(Connection& c, const Translation& tr, sqlite3_stmt* s, int columns, SQLDA* da);
// The types of a query's result columns derived from its text (ExprTypes.cpp): per column, none
// where the expression does not tell; no column at all when the query's shape is not one the
// deriver reads. `compound`: the query has several arms (UNION ...).
struct DerivedTypes {
  std::vector<std::optional<SqlType>> types;
  bool compound = false;
};
DerivedTypes DeriveResultTypes(Connection& c, std::string_view sql);
void DescribeInput(const Translation& tr, sqlite3_stmt* s, SQLDA* da);
void CheckDescriptor(const SQLDA* da);

}  // namespace qx::engine
