// Every change runs wholly or not at all: under a savepoint of its own, with the engine's own work
// after it (the catalogue's table ids after a change of the schema, the checks that the engine's
// names and counter are left alone and that a new view can be described), and only on the
// database file the connection opened.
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
// is null for one that was not known to drop or alter a table or view or make a trigger.
void AfterSchemaChange(Connection& c, const CompileFlags& flags,
                       const std::set<std::string>* reserved_before,
                       const StrandedObjects* stranded_before) {
  c.identity_tables.clear();
  if (reserved_before)
    for (const std::string& name : ReservedObjects(c))
      if (!reserved_before->count(name)) Raise(Err::ReservedName, name.substr(name.find('.') + 1));
  if (stranded_before) {
    // The checks of written values first follow the change (they are triggers too).
    SyncWriteChecks(c);
    CheckNothingStranded(c, *stranded_before, flags);
  }
  Internal in(c);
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

}  // namespace

void RunWholly(Connection& c, sqlite3_stmt* s, CompileFlags& flags,
               const std::function<void()>& steps) {
  if (sqlite3_stmt_readonly(s) || sqlite3_get_autocommit(c.db)) return steps();
  // The file is checked when a transaction starts writing (here, or in BeginIfNeeded) and again
  // when it commits.
  if (sqlite3_txn_state(c.db, "main") != SQLITE_TXN_WRITE) CheckFileInPlace(c);
  // What the checks after the statement compare with. A change of the schema may write
  // sqlite_sequence as it runs (a virtual table's module renaming its tables); any other
  // statement that comes to write it only as it runs (compiled again) is refused, having no row
  // as it was before to compare with.
  bool schema_known = flags.changes_schema;
  std::set<std::string> reserved;
  if (schema_known) reserved = ReservedObjects(c);
  bool counters_known = flags.writes_sequence || flags.changes_schema;
  std::string counters = counters_known ? EngineCounters(c) : std::string();
  bool stranded_known = flags.may_strand;
  StrandedObjects stranded;
  if (stranded_known) stranded = FindStranded(c);
  ChangeSavepoint(c, c.change_begin, "SAVEPOINT qx_statement");
  CompileFlags* outer = c.compiling;
  c.compiling = &flags;
  try {
    {
      // ALTER TABLE stops at no view or trigger that already cannot run; it is refused when it
      // leaves one that could (AfterSchemaChange).
      SchemaLeniency lenient(c, flags.alters_table && stranded_known);
      steps();
    }
    c.compiling = outer;
    // A query that changes rows (RETURNING) has made every change with its first row.
    sqlite3_reset(s);
    // The statement's own doing first: the catalogue's sync after it counts on in its own right.
    if (flags.writes_sequence && (!counters_known || EngineCounters(c) != counters))
      Raise(Err::SystemObjectChange, "sqlite_sequence");
    if (flags.changes_schema)
      AfterSchemaChange(c, flags, schema_known ? &reserved : nullptr,
                        stranded_known ? &stranded : nullptr);
    ChangeSavepoint(c, c.change_end, "RELEASE qx_statement");
  } catch (...) {
    c.compiling = outer;
    sqlite3_reset(s);
    // Undoing a change of the schema stops every statement of the connection that is reading,
    // and may undo checks of written values made for it.
    if (flags.changes_schema) {
      SuspendCursors(c);
      c.write_checks.main_version = -1;
    }
    if (!sqlite3_get_autocommit(c.db)) {
      Internal in(c);
      sqlite3_exec(c.db, "ROLLBACK TO qx_statement; RELEASE qx_statement", nullptr, nullptr,
                   nullptr);
    }
    throw;
  }
}

}  // namespace qx::engine
