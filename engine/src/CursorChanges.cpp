// Changing a cursor's table through the cursor: inserting a row, and updating or deleting the
// current one. The statements are made from the cursor's one table and its columns' own names;
// a scrollable cursor's row id says which row is current, and after its own update the cursor's
// fingerprint of the row takes the new values.
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "engine/src/Session.h"

namespace qx::engine {

namespace {

// A cursor that may change rows of its one table, and the table's quoted name. Changing the
// current row needs its row id, which scrollable cursors carry; forward-only cursors read
// without it, as fast as SQLite steps, and only insert.
std::string ChangeableTable(Cursor& cur, bool current_row) {
  if (cur.read_only) Raise(Err::CursorReadOnly, cur.name);
  if (!cur.result.one_table || (current_row && !cur.keyed))
    Raise(Err::CursorNotUpdatable, cur.name);
  sqlite3_stmt* s = cur.stmt.get();
  const char* database = sqlite3_column_database_name(s, 0);
  const char* table = sqlite3_column_table_name(s, 0);
  if (database == nullptr || table == nullptr) Raise(Err::CursorNotUpdatable, cur.name);
  for (int i = 0; i < cur.columns; ++i) {
    const char* t = sqlite3_column_table_name(s, i);
    if (t == nullptr || sqlite3_column_origin_name(s, i) == nullptr || std::strcmp(t, table) != 0)
      Raise(Err::CursorNotUpdatable, cur.name);
  }
  char* q = sqlite3_mprintf("\"%w\".\"%w\"", database, table);
  std::string name = q ? q : "";
  sqlite3_free(q);
  return name;
}

std::string QuotedColumn(sqlite3_stmt* s, int i) {
  char* q = sqlite3_mprintf("\"%w\"", sqlite3_column_origin_name(s, i));
  std::string name = q ? q : "";
  sqlite3_free(q);
  return name;
}

// The variables of an input area that stand for the cursor's columns.
int InputColumns(const Cursor& cur, const SQLDA* input) {
  CheckDescriptor(input);
  return std::min<int>(cur.columns, std::min<int>(input->sqld, input->sqln));
}

// Runs a change of the cursor's table; SQLCOUNT the rows it touched.
int RunChange(SQLCA* ca, Connection& c, const std::string& sql,
              const std::function<void(sqlite3_stmt*)>& bind) {
  CompileFlags flags;
  StmtPtr st = Compile(c, sql, &flags);
  sqlite3_stmt* s = st.get();
  bind(s);
  RunWholly(c, s, flags, [&] {
    while (Step(c, s) == SQLITE_ROW) {
    }
    ca->sqlcount = sqlite3_changes(c.db);
  });
  return ca->sqlcount;
}

}  // namespace

void PutInto(SQLCA* ca, Context& ctx, Connection& c, Cursor& cur, const SQLDA* input) {
  std::string table = ChangeableTable(cur, false);
  int n = InputColumns(cur, input);
  sqlite3_stmt* q = cur.stmt.get();
  std::string names, marks;
  for (int i = 0; i < n; ++i) {
    names += (i ? ", " : "") + QuotedColumn(q, i);
    marks += i ? ", ?" : "?";
  }
  std::string sql = n ? "INSERT INTO " + table + " (" + names + ") VALUES (" + marks + ")"
                      : "INSERT INTO " + table + " DEFAULT VALUES";
  if (RunChange(ca, c, sql, [&](sqlite3_stmt* s) {
        for (int i = 0; i < n; ++i) BindVariable(s, i + 1, input->sqlvar[i], BindAs::InPlace);
      }) == 0)
    Warn(ca, ctx, Err::NoRow);
}

void UpdateCurrent(SQLCA* ca, Context&, Connection& c, Cursor& cur, const SQLDA* input) {
  std::string table = ChangeableTable(cur, true);
  int n = InputColumns(cur, input);
  int64_t rowid = CurrentRowId(cur);
  if (n == 0) return;
  sqlite3_stmt* q = cur.stmt.get();
  std::string sets;
  for (int i = 0; i < n; ++i) sets += (i ? ", " : "") + QuotedColumn(q, i) + " = ?";
  std::string sql = "UPDATE " + table + " SET " + sets + " WHERE rowid = ?";
  if (RunChange(ca, c, sql, [&](sqlite3_stmt* s) {
        for (int i = 0; i < n; ++i) BindVariable(s, i + 1, input->sqlvar[i], BindAs::InPlace);
        sqlite3_bind_int64(s, n + 1, rowid);
      }) == 0)
    Raise(Err::NoCurrentRow, cur.name);
  RefreshCurrent(c, cur);
}

void DeleteCurrent(SQLCA* ca, Context&, Connection& c, Cursor& cur) {
  std::string table = ChangeableTable(cur, true);
  int64_t rowid = CurrentRowId(cur);
  if (RunChange(ca, c, "DELETE FROM " + table + " WHERE rowid = ?",
                [&](sqlite3_stmt* s) { sqlite3_bind_int64(s, 1, rowid); }) == 0)
    Raise(Err::NoCurrentRow, cur.name);
}

}  // namespace qx::engine
