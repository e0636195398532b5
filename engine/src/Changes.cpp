// Every statement that writes runs one way, however it is run (executed, opened as a cursor, or
// a change through a cursor): in the connection's transaction, with the checks of written values
// made for the current schema, only on the database file the connection opened, wholly or not at
// all (as SQLite runs a statement, and under a savepoint of its own where SQLite would keep part
// of a failed one or the engine's own work follows it: the catalogue's table ids after a change of
// the schema, the checks that the engine's names and counter are left alone and that a new view
// can be described), and with the identity value it made taken after it. A statement undone
// because a check after an update could not tell a value left as it was runs again, with that
// table's check taking the old values (WriteChecks.cpp).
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
  // A table made without its columns' collations (CREATE TABLE ... AS) takes them.
  ApplyColumnRules(c.db, !c.case_sensitive);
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

// A transaction that has only read so far may read from the snapshot of a cursor that stood in
// the middle of its rows when the transaction began, and SQLite refuses a write from a snapshot
// that misses another connection's commit. Holding no change, such a transaction loses nothing
// when it starts again before its first change: the cursors let go of their snapshot (and read on
// where they stood at their next fetch), and the change reads and writes the latest state.
// A transaction that holds savepoints keeps them, and its snapshot.
void RenewReadingTransaction(Connection& c) {
  if (c.savepoints || sqlite3_txn_state(c.db, nullptr) != SQLITE_TXN_READ || SnapshotCurrent(c))
    return;
  SuspendCursors(c);
  Internal in(c);
  if (sqlite3_exec(c.db, "ROLLBACK", nullptr, nullptr, nullptr) != SQLITE_OK ||
      sqlite3_exec(c.db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK)
    ThrowConn(c);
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

}  // namespace

void RunWholly(Connection& c, sqlite3_stmt* s, CompileFlags& flags, FunctionRef steps) {
  if (sqlite3_stmt_readonly(s)) return steps();
  Connection::WriteChecks& w = c.write_checks;
  for (;;) {
    w.unsure.clear();
    try {
      return RunOnce(c, s, flags, steps);
    } catch (...) {
      // A value that does not fit, found after an update by a check of the new values alone, may
      // be one the update left as it was: that table's check takes the old values too from now
      // on, and the statement, undone, runs again (once more for each table that turns so).
      if (w.unsure.empty() || !w.with_old.insert(w.unsure).second) throw;
      w.main_version = -1;
      w.current = false;
    }
  }
}

}  // namespace qx::engine
