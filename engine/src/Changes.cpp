// Every statement that writes runs one way, however it is run (executed, opened as a cursor, or
// a change through a cursor): in the connection's transaction, with the checks of written values
// made for the current schema, only on the database file the connection opened, wholly or not at
// all (as SQLite runs a statement, and under a savepoint of its own where SQLite would keep part
// of a failed one or the engine's own work follows it: the catalogue's table ids after a change of
// the schema, the checks that the engine's names and counter are left alone and that a new view
// can be described), and with the identity value it made taken after it. A statement undone
// because a check after an update could not tell a value left as it was runs again, with that
// table's check taking the old values (WriteChecks.cpp).
#include <algorithm>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/src/Catalog.h"
#include "engine/src/Session.h"
#include "engine/src/Text.h"

namespace qx::engine {

void CheckFileInPlace(Connection& c) {
  int moved = 0;
  if (sqlite3_file_control(c.db, "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK || !moved)
    return;
  SuspendCursors(c);
  if (!sqlite3_get_autocommit(c.db)) {
    Internal in(c);
    sqlite3_exec(c.db, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  Raise(Err::DatabaseFileGone, c.path);
}

namespace {

// The objects of the schema that bear the engine's names (its system objects, qx_ names), as
// "main.name" or "temp.name" in lower case: the engine's own, which a change may not add to.
std::set<std::string> ReservedObjects(Connection& c) {
  Internal in(c);
  std::set<std::string> names;
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(c.db,
                         "SELECT 'main', name FROM main.sqlite_schema UNION ALL SELECT 'temp', "
                         "name FROM temp.sqlite_schema",
                         -1, &s, nullptr) != SQLITE_OK)
    ThrowConn(c);
  StmtPtr guard(s);
  int rc;
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
    const char* name = reinterpret_cast<const char*>(sqlite3_column_text(s, 1));
    if (IsReserved(name))
      names.insert(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)) +
                   ("." + AsciiLower(name)));
  }
  if (rc != SQLITE_DONE) ThrowConn(c);
  return names;
}

// The rows of sqlite_sequence that count for the engine's own tables, as one text.
std::string EngineCounters(Connection& c) {
  Internal in(c);
  std::string rows;
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(c.db, "SELECT name, seq FROM main.sqlite_sequence", -1, &s, nullptr) !=
      SQLITE_OK)
    ThrowConn(c);
  StmtPtr guard(s);
  int rc;
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
    const char* name = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    if (name == nullptr || IsInternalTable(name)) {
      const unsigned char* seq = sqlite3_column_text(s, 1);
      rows += std::string(name ? name : "(null)") + "=" +
              (seq ? reinterpret_cast<const char*>(seq) : "(null)") + ";";
    }
  }
  if (rc != SQLITE_DONE) ThrowConn(c);
  return rows;
}

// After a change of the schema: no new object bears one of the engine's names (whether made,
// renamed or made by a virtual table for its data), no view or trigger is left unable to run, a
// new view can be described, and the catalogue's table ids follow.
// `reserved_before` is null for a statement that changed the schema only through what a virtual
// table's module ran for it (its own tables, named after the virtual table); `stranded_before`
// is null for one that was not known to drop or alter a table or view or make a trigger. A column
// that an ALTER TABLE added (the table had `columns_before`) gives its rows values that fit it.
void AfterSchemaChange(Connection& c, const CompileFlags& flags,
                       const std::set<std::string>* reserved_before,
                       const StrandedObjects* stranded_before, int columns_before) {
  c.identity_tables.clear();
  if (!flags.altered_table.empty() &&
      ColumnCount(c, flags.altered_schema, flags.altered_table) > columns_before)
    CheckAddedColumn(c, flags.altered_schema, flags.altered_table);
  if (reserved_before)
    for (const std::string& name : ReservedObjects(c))
      if (!reserved_before->count(name)) Raise(Err::ReservedName, name.substr(name.find('.') + 1));
  if (stranded_before) {
    // The checks of written values first follow the change (they are triggers too).
    SyncWriteChecks(c);
    CheckNothingStranded(c, *stranded_before, flags);
  }
  Internal in(c);
  // A table made without its columns' collations (CREATE TABLE ... AS) takes them, and its
  // values their forms.
  std::vector<std::string> ruled;
  if (ApplyColumnRules(c.db, !c.case_sensitive, &ruled)) BringValuesToForm(c.db, &ruled);
  if (!flags.created_view.empty()) {
    std::vector<ColumnRow> rows;
    ColumnReader(c.db).Read(flags.created_temp_view ? "temp" : "main", flags.created_view, rows,
                            true);
  }
  SyncTableIds(c.db);
}

// Runs the savepoint statement of a change (kept compiled on the connection).
void ChangeSavepoint(Connection& c, StmtPtr& stmt, const char* sql) {
  if (!stmt) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v3(c.db, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK) {
      sqlite3_finalize(s);
      ThrowConn(c);
    }
    stmt.reset(s);
  }
  int rc = sqlite3_step(stmt.get());
  if (rc != SQLITE_DONE) {
    sqlite3_reset(stmt.get());
    ThrowConn(c);
  }
  sqlite3_reset(stmt.get());
}

// Starts a transaction that holds no change of its own again, from the latest committed state:
// the cursors let go of their snapshot (and read on where they stood at their next fetch).
void RestartTransaction(Connection& c) {
  SuspendCursors(c);
  Internal in(c);
  if (sqlite3_exec(c.db, "ROLLBACK", nullptr, nullptr, nullptr) != SQLITE_OK ||
      sqlite3_exec(c.db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK)
    ThrowConn(c);
}

// A transaction that has only read so far may read from the snapshot of a cursor that stood in
// the middle of its rows when the transaction began, and SQLite refuses a write from a snapshot
// that misses another connection's commit. Holding no change, such a transaction loses nothing
// when it starts again before its first change, and the change reads and writes the latest state.
// A transaction that holds savepoints keeps them, and its snapshot. (Commits of other processes
// are not counted here: SQLite's refusal tells of those, and RunWholly starts again then.)
void RenewReadingTransaction(Connection& c) {
  if (c.savepoints || sqlite3_txn_state(c.db, nullptr) != SQLITE_TXN_READ || SnapshotCurrent(c))
    return;
  RestartTransaction(c);
}

// Whether the schema lets a failing statement keep part of what it changed: the conflict
// resolution FAIL in a table's constraints or in a trigger's statements, or RAISE(FAIL) in a
// trigger. Read again for each schema the checks of written values are made for (BeginIfNeeded).
bool SchemaFailsPartway(Connection& c) {
  auto& known = c.schema_fails;
  const Connection::WriteChecks& w = c.write_checks;
  // Versions of checks that could not all be made (-1) tell nothing.
  if (w.main_version >= 0 && known.main_version == w.main_version &&
      known.temp_version == w.temp_version)
    return known.fails_partway;
  Internal in(c);
  StmtPtr st = Compile(c,
                       "SELECT sql FROM main.sqlite_schema WHERE sql LIKE '%fail%' UNION ALL "
                       "SELECT sql FROM temp.sqlite_schema WHERE sql LIKE '%fail%'",
                       nullptr);
  bool fails = false;
  while (!fails && Step(c, st.get()) == SQLITE_ROW) {
    const unsigned char* sql = sqlite3_column_text(st.get(), 0);
    try {
      for (const Token& t : Tokenize(sql ? reinterpret_cast<const char*>(sql) : ""))
        fails = fails || t.Is("fail");
    } catch (const EngineError&) {
      fails = true;  // a text it cannot read is taken to ask for it
    }
  }
  known.main_version = w.main_version;
  known.temp_version = w.temp_version;
  known.fails_partway = fails;
  return fails;
}

}  // namespace

void BeginIfNeeded(Connection& c) {
  if (!sqlite3_get_autocommit(c.db)) {
    if (!c.writing) c.writing = sqlite3_txn_state(c.db, "main") == SQLITE_TXN_WRITE;
    // While the transaction writes, no other connection changes the schema: the checks made
    // (whole) since it began stay right until the connection changes the schema itself.
    if (c.writing && c.write_checks.current && c.write_checks.main_version >= 0) return;
    RenewReadingTransaction(c);
    // The file is checked when a transaction starts writing (and again when it commits).
    if (!c.writing) CheckFileInPlace(c);
  } else {
    c.savepoints = false;
    c.write_checks.current = false;
    CheckFileInPlace(c);
    SuspendCursors(c);
    Internal in(c);
    if (sqlite3_exec(c.db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) ThrowConn(c);
  }
  SyncWriteChecks(c);
  // Checks that could not all be made are made again before the next change.
  c.write_checks.current = c.write_checks.main_version >= 0;
}

namespace {

// What the checks after a statement that changes the schema or sqlite_sequence compare with, read
// before it runs. A change of the schema may write sqlite_sequence as it runs (a virtual table's
// module renaming its tables); any other statement that comes to write it only as it runs
// (compiled again) is refused, having no row as it was before to compare with.
struct StateBefore {
  StateBefore(Connection& c, const CompileFlags& flags)
      : schema_known(flags.changes_schema),
        counters_known(flags.writes_sequence || flags.changes_schema),
        stranded_known(flags.may_strand) {
    if (schema_known) reserved = ReservedObjects(c);
    if (!flags.altered_table.empty())
      columns = ColumnCount(c, flags.altered_schema, flags.altered_table);
    if (counters_known) counters = EngineCounters(c);
    if (stranded_known) stranded = FindStranded(c);
  }
  bool schema_known, counters_known, stranded_known;
  std::set<std::string> reserved;
  int columns = 0;  // of the table an ALTER TABLE changes
  std::string counters;
  StrandedObjects stranded;
};

// The checks after a statement that changed sqlite_sequence or the schema, against what was read
// before it (none read: `before` null).
void CheckAfter(Connection& c, const CompileFlags& flags, const StateBefore* before) {
  // The statement's own doing first: the catalogue's sync after it counts on in its own right.
  if (flags.writes_sequence &&
      (!before || !before->counters_known || EngineCounters(c) != before->counters))
    Raise(Err::SystemObjectChange, "sqlite_sequence");
  if (flags.changes_schema)
    AfterSchemaChange(c, flags, before && before->schema_known ? &before->reserved : nullptr,
                      before && before->stranded_known ? &before->stranded : nullptr,
                      before ? before->columns : 0);
}

// One run of a statement that writes (RunWholly).
void RunOnce(Connection& c, sqlite3_stmt* s, CompileFlags& flags, FunctionRef steps) {
  BeginIfNeeded(c);
  // SQLite undoes a failing statement's changes itself, save where FAIL asks it to keep them. A
  // savepoint of the engine's own is needed for those, and where the engine's own work follows
  // the statement: reading the rows of a query that changes rows (RETURNING), the checks after a
  // change of the schema or of sqlite_sequence.
  const bool savepoint = sqlite3_column_count(s) > 0 || flags.changes_schema ||
                         flags.writes_sequence || flags.fails_partway || SchemaFailsPartway(c) ||
                         c.write_checks.forms_may_fail;
  // The checks of written values are made again after a change of the schema.
  if (flags.changes_schema) c.write_checks.current = false;
  std::optional<StateBefore> before;
  if (flags.changes_schema || flags.writes_sequence || flags.may_strand ||
      !flags.altered_table.empty())
    before.emplace(c, flags);
  if (savepoint) ChangeSavepoint(c, c.change_begin, "SAVEPOINT qx_statement");
  // Compiled again as it runs, a statement without a savepoint records nothing: the authorizer
  // then refuses a change of sqlite_sequence, which nothing could undo after it.
  CompileFlags* outer = c.compiling;
  c.compiling = savepoint ? &flags : nullptr;
  try {
    c.inserted.clear();
    c.write_checks.reforms.clear();
    if (flags.alters_table && before && before->stranded_known) {
      // ALTER TABLE stops at no view or trigger that already cannot run; it is refused when it
      // leaves one that could (AfterSchemaChange).
      SchemaLeniency lenient(c, true);
      steps();
    } else {
      steps();
    }
    c.compiling = outer;
    // A query that changes rows (RETURNING) has made every change with its first row.
    sqlite3_reset(s);
    ApplyForms(c);
    if (flags.writes_sequence || flags.changes_schema)
      CheckAfter(c, flags, before ? &*before : nullptr);
    if (savepoint) ChangeSavepoint(c, c.change_end, "RELEASE qx_statement");
    TakeIdentity(c);
  } catch (...) {
    c.compiling = outer;
    sqlite3_reset(s);
    // Undoing a change of the schema stops every statement of the connection that is reading,
    // and may undo checks of written values made for it.
    if (flags.changes_schema) {
      SuspendCursors(c);
      c.write_checks.main_version = -1;
    }
    if (savepoint && !sqlite3_get_autocommit(c.db)) {
      Internal in(c);
      sqlite3_exec(c.db, "ROLLBACK TO qx_statement; RELEASE qx_statement", nullptr, nullptr,
                   nullptr);
    }
    throw;
  }
}

// The connection's transaction before a statement that writes, for a statement that fails to
// leave it as it was.
struct TransactionBefore {
  bool none = false;          // there was none: the statement's own is rolled back
  bool holds_change = false;  // a change or savepoints of its own, which it keeps
};

TransactionBefore NoteTransaction(Connection& c) {
  if (sqlite3_get_autocommit(c.db)) return {true, false};
  return {false, c.savepoints || c.writing || sqlite3_txn_state(c.db, nullptr) == SQLITE_TXN_WRITE};
}

// After a statement failed: a transaction it opened is rolled back, and one that held no change
// starts again, so that the connection reads what others have committed since (a failed write
// may have left it on an old snapshot, from which no later write could be made) and its retry
// finds the state it would find as its first change. Whatever fails here leaves the statement's
// own error to be reported.
void LeaveAsBefore(Connection& c, const TransactionBefore& before) {
  // None open any more: none was opened, or the transaction was rolled back (the file is gone).
  if (sqlite3_get_autocommit(c.db) || before.holds_change) return;
  try {
    if (before.none) {
      SuspendCursors(c);
      Internal in(c);
      sqlite3_exec(c.db, "ROLLBACK", nullptr, nullptr, nullptr);
    } else {
      RestartTransaction(c);
    }
  } catch (const EngineError&) {
  }
}

// Whether the statement failing now broke a foreign key, with a change of its own that tells how.
bool BrokeForeignKey(const CompileFlags& flags) {
  try {
    throw;
  } catch (const EngineError& e) {
    return e.Code() == Err::ForeignKeyViolation && flags.change != 0;
  } catch (...) {
    return false;
  }
}

// A transaction that holds no change, refused a write from its snapshot (it misses a commit that
// the count of this process's commits does not tell: another process's), starts again and the
// statement runs once more; one that holds changes or savepoints is told to roll back.
bool RestartsForSnapshot(Connection& c, const TransactionBefore& before, bool& restarted) {
  try {
    throw;
  } catch (const EngineError& e) {
    if (e.Code() != Err::TransactionStale || before.holds_change || restarted ||
        sqlite3_get_autocommit(c.db))
      return false;
  } catch (...) {
    return false;
  }
  restarted = true;
  RestartTransaction(c);
  return true;
}

// The rows of an internal query over the schema, each row's columns as texts.
std::vector<std::vector<std::string>> SchemaRows(Connection& c, const char* sql,
                                                 const std::string& table) {
  Internal in(c);
  StmtPtr st = Compile(c, sql, nullptr);
  sqlite3_bind_text(st.get(), 1, table.data(), static_cast<int>(table.size()), SQLITE_TRANSIENT);
  std::vector<std::vector<std::string>> rows;
  while (Step(c, st.get()) == SQLITE_ROW) {
    auto& row = rows.emplace_back();
    for (int i = 0; i < sqlite3_column_count(st.get()); ++i) {
      const unsigned char* text = sqlite3_column_text(st.get(), i);
      row.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
    }
  }
  return rows;
}

// Joins names as 'a', 'b', each once.
std::string NameList(const std::vector<std::string>& names) {
  std::set<std::string, AsciiCaseLess> seen;
  std::string out;
  for (const std::string& name : names)
    if (seen.insert(name).second) out += (out.empty() ? "'" : ", '") + name + "'";
  return out;
}

// A foreign key the statement broke, told by the statement's own change: a DELETE, or an UPDATE
// of the columns other tables refer to, leaves rows of those tables without the row they refer
// to; an INSERT, or an UPDATE of the table's own referring columns, writes a row whose parent
// does not exist. (SQLite tells neither which.) Where the schema cannot be read for it, SQLite's
// own error stands (the caller's).
void TellForeignKeyError(Connection& c, const CompileFlags& flags) {
  const std::string& table = flags.changed_table;
  // Tables whose rows refer to this one, with the columns of this one they refer to ("" for its
  // primary key), and this one's parents with its columns that refer to them.
  std::vector<std::vector<std::string>> referring, parents, keys;
  try {
    referring = SchemaRows(
        c,
        "SELECT m.name, coalesce(f.\"to\", '') FROM main.sqlite_schema m, "
        "pragma_foreign_key_list(m.name) f WHERE m.type = 'table' AND f.\"table\" = ?1 COLLATE "
        "NOCASE",
        table);
    parents = SchemaRows(c, "SELECT \"table\", \"from\" FROM pragma_foreign_key_list(?1)", table);
    keys = SchemaRows(c, "SELECT name FROM pragma_table_info(?1) WHERE pk > 0", table);
  } catch (const EngineError&) {
    return;
  }
  auto sets = [&](const std::string& column) { return flags.set_columns.count(column) > 0; };
  const bool key_set =
      std::any_of(keys.begin(), keys.end(), [&](auto& key) { return sets(key[0]); });
  std::vector<std::string> referrers, missing;
  for (const auto& row : referring)
    if (flags.change == SQLITE_DELETE || (row[1].empty() ? key_set : sets(row[1])))
      referrers.push_back(row[0]);
  for (const auto& row : parents)
    if (flags.change == SQLITE_INSERT || sets(row[1])) missing.push_back(row[0]);
  // A key broken by what a trigger changed, not by the statement's own change: SQLite's error.
  if (referrers.empty() && missing.empty()) return;
  if (missing.empty())
    Raise(Err::RowReferenced, "rows of " + NameList(referrers) + " refer to the row of '" + table +
                                  "' that is deleted or changed");
  std::string detail =
      "a row of '" + table + "' refers to a row of " + NameList(missing) + " that does not exist";
  if (!referrers.empty()) detail += ", or rows of " + NameList(referrers) + " refer to it";
  Raise(Err::ForeignKeyViolation, detail);
}

// The INSTEAD OF triggers of the view a statement changes (none when it changes a table): SQLite
// takes triggers on views for nothing else. Read again when the schema has changed since.
const std::vector<std::string>& ViewTriggers(Connection& c, Statement& st) {
  const Connection::WriteChecks& w = c.write_checks;
  if (w.main_version >= 0 && st.view_triggers_main == w.main_version &&
      st.view_triggers_temp == w.temp_version)
    return st.view_triggers;
  st.view_triggers.clear();
  for (const auto& row :
       SchemaRows(c,
                  "SELECT t.name FROM (SELECT name, tbl_name FROM main.sqlite_schema WHERE type = "
                  "'trigger' UNION ALL SELECT name, tbl_name FROM temp.sqlite_schema WHERE type = "
                  "'trigger') t WHERE t.tbl_name = ?1 COLLATE NOCASE AND EXISTS (SELECT 1 FROM "
                  "main.sqlite_schema WHERE type = 'view' AND name = ?1 COLLATE NOCASE UNION ALL "
                  "SELECT 1 FROM temp.sqlite_schema WHERE type = 'view' AND name = ?1 COLLATE "
                  "NOCASE)",
                  st.flags.changed_table))
    st.view_triggers.push_back(row[0]);
  st.view_triggers_main = w.main_version;
  st.view_triggers_temp = w.temp_version;
  return st.view_triggers;
}

// The rows a change of a view goes through: each INSTEAD OF trigger's program starts once for each
// row, and SQLite's statement trace tells each start ("-- TRIGGER name").
struct TriggerStarts {
  const std::vector<std::string>& triggers;
  std::vector<int64_t> starts = std::vector<int64_t>(triggers.size(), 0);
  int64_t Rows() const { return *std::max_element(starts.begin(), starts.end()); }
};

// SQLite's trace callback: nothing may leave it.
int CountTriggerStart(unsigned, void* user, void*, void* text) {
  auto& counted = *static_cast<TriggerStarts*>(user);
  constexpr char kPrefix[] = "-- TRIGGER ";
  const char* sql = static_cast<const char*>(text);
  if (sql == nullptr || std::strncmp(sql, kPrefix, sizeof kPrefix - 1) != 0) return 0;
  for (size_t i = 0; i < counted.triggers.size(); ++i)
    if (sqlite3_stricmp(counted.triggers[i].c_str(), sql + sizeof kPrefix - 1) == 0)
      ++counted.starts[i];
  return 0;
}

}  // namespace

int64_t RunChange(Connection& c, Statement& st, FunctionRef steps) {
  // Only a statement that runs triggers of the user's can change a view.
  const bool may_change_view = st.flags.change != 0 && st.flags.runs_triggers;
  const std::vector<std::string>& triggers =
      may_change_view ? ViewTriggers(c, st) : st.view_triggers;
  if (!may_change_view || triggers.empty()) {
    steps();
    return sqlite3_changes(c.db);
  }
  TriggerStarts counted{triggers};
  struct Traced {
    sqlite3* db;
    ~Traced() { sqlite3_trace_v2(db, 0, nullptr, nullptr); }
  } traced{c.db};
  sqlite3_trace_v2(c.db, SQLITE_TRACE_STMT, CountTriggerStart, &counted);
  steps();
  return counted.Rows();
}

void RunWholly(Connection& c, sqlite3_stmt* s, CompileFlags& flags, FunctionRef steps) {
  if (sqlite3_stmt_readonly(s)) return steps();
  Connection::WriteChecks& w = c.write_checks;
  const TransactionBefore before = NoteTransaction(c);
  bool restarted = false;
  for (;;) {
    w.unsure.clear();
    try {
      return RunOnce(c, s, flags, steps);
    } catch (...) {
      if (RestartsForSnapshot(c, before, restarted)) continue;
      // A value that does not fit, found after an update by a check of the new values alone, may
      // be one the update left as it was: that table's check takes the old values too from now
      // on, and the statement, undone, runs again (once more for each table that turns so).
      if (w.unsure.empty() || !w.with_old.insert(w.unsure).second) {
        LeaveAsBefore(c, before);
        if (BrokeForeignKey(flags)) TellForeignKeyError(c, flags);
        throw;
      }
      w.main_version = -1;
      w.current = false;
    }
  }
}

}  // namespace qx::engine
