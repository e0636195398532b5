// A cursor going on after its connection wrote. Before a change the connection lets go of its
// cursors' snapshots (SuspendCursors); a cursor then runs its query again when it next needs a row
// and continues after the rows it had read. A keyed cursor whose query reads its one table in the
// order of a unique key (the row id, or the one column of a unique index) runs the query from the
// key of the last row it read on, which costs the same wherever it stands, even when the write
// deleted that row (an index's key is taken before the write). Any other finds its place by
// reading the rows before it again: a keyed one by the row ids of the rows it read, the others by
// counting them.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "engine/src/Session.h"

namespace qx::engine {

namespace {

// The name the key takes in the query restricted to the rows after a key.
constexpr const char* kAfterKey = "qx_after_key";

// The lines of SQLite's plan for a statement's text; none when it cannot be told.
std::vector<std::string> PlanOf(Connection& c, const std::string& sql) {
  std::vector<std::string> lines;
  try {
    StmtPtr plan = Compile(c, "EXPLAIN QUERY PLAN " + sql, nullptr);
    while (Step(c, plan.get()) == SQLITE_ROW) {
      const unsigned char* detail = sqlite3_column_text(plan.get(), 3);
      lines.emplace_back(detail ? reinterpret_cast<const char*>(detail) : "");
    }
  } catch (const EngineError&) {
    lines.clear();
  }
  return lines;
}

bool Has(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

std::string Quoted(const char* format, const std::string& name) {
  char* q = sqlite3_mprintf(format, name.c_str());
  std::string quoted = q ? q : "";
  sqlite3_free(q);
  return quoted;
}

// The key a query reads its table in the order of, as its plan tells: the row id (the
// expression `column` empty) when it scans the table itself or searches it by the row id; the
// column of the index it scans or searches, when that index is unique, of one column in rising
// order, and the query asks for no falling order. Nothing sorted after, no other table or query
// read on the way (a plan of one line).
struct OrderKey {
  bool found = false;
  std::string column, index;  // the index's column and name; empty for the row id
};

OrderKey KeyOfPlan(Connection& c, Cursor& cur, const std::vector<std::string>& plan) {
  if (plan.size() != 1) return {};
  const std::string_view line = plan[0];
  if (line.starts_with("SCAN ") && !Has(line, "USING") && !Has(line, "VIRTUAL"))
    return {true, "", ""};
  if (line.starts_with("SEARCH ") && Has(line, "USING INTEGER PRIMARY KEY")) return {true, "", ""};
  size_t at = line.find(" INDEX ");
  if (!(line.starts_with("SCAN ") || line.starts_with("SEARCH ")) || at == std::string::npos ||
      Has(AsciiUpper(cur.result.sql), "DESC"))
    return {};
  at += 7;
  const std::string index(line.substr(at, line.find(' ', at) - at));
  sqlite3_stmt* const query = cur.stmt.get();
  const char* schema = sqlite3_column_database_name(query, 0);
  const char* table = sqlite3_column_table_name(query, 0);
  if (!schema || !table) return {};
  try {
    Internal internal(c);  // the pragma tables are the engine's alone
    StmtPtr unique = Compile(c,
                             "SELECT \"unique\" FROM pragma_index_list(?1, ?2) WHERE name = ?3 AND "
                             "NOT partial",
                             nullptr);
    sqlite3_bind_text(unique.get(), 1, table, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(unique.get(), 2, schema, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(unique.get(), 3, index.c_str(), -1, SQLITE_TRANSIENT);
    if (Step(c, unique.get()) != SQLITE_ROW || sqlite3_column_int(unique.get(), 0) != 1) return {};
    StmtPtr keys =
        Compile(c, "SELECT cid, name, \"desc\" FROM pragma_index_xinfo(?1, ?2) WHERE key", nullptr);
    sqlite3_bind_text(keys.get(), 1, index.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(keys.get(), 2, schema, -1, SQLITE_TRANSIENT);
    OrderKey key;
    int count = 0;
    while (Step(c, keys.get()) == SQLITE_ROW) {
      ++count;
      const unsigned char* name = sqlite3_column_text(keys.get(), 1);
      if (sqlite3_column_int(keys.get(), 0) < 0 || sqlite3_column_int(keys.get(), 2) != 0 || !name)
        return {};
      key = {true, reinterpret_cast<const char*>(name), index};
    }
    return count == 1 ? key : OrderKey{};
  } catch (const EngineError&) {
    return {};
  }
}

// The column of the cursor's query that holds the table's column `name` as it stands; -1 when
// none does.
int ColumnOf(Cursor& cur, const std::string& name) {
  sqlite3_stmt* const query = cur.stmt.get();
  for (int i = 0; i < cur.columns; ++i) {
    const char* origin = sqlite3_column_origin_name(query, i);
    if (origin && sqlite3_stricmp(origin, name.c_str()) == 0) return i;
  }
  return -1;
}

// Makes the cursor's query restricted to the rows after a key (the statement's one marker), when
// the query reads in the order of a unique key and the restriction is served by a search by that
// key: the rows come in the same order, from where the cursor stood. A query with markers of its
// own keeps the way of reading the rows before its place (its values went to the query alone).
void MakeAfter(Connection& c, Cursor& cur) {
  cur.resume.usable = -1;
  sqlite3_stmt* const query = cur.stmt.get();
  if (sqlite3_bind_parameter_count(query) != 0 || !cur.result.one_table) return;
  const OrderKey key = KeyOfPlan(c, cur, PlanOf(c, sqlite3_sql(query)));
  if (!key.found) return;
  const Translation::OneTable& one = *cur.result.one_table;
  const std::string rowid = one.qualifier + ".rowid";
  const bool by_rowid = key.column.empty();
  const std::string column = by_rowid ? rowid : one.qualifier + "." + Quoted("\"%w\"", key.column);
  // The row id stands where it stands in the cursor's query (after the query's columns when the
  // query reads it as a column of its own), the key after everything else.
  const bool rowid_apart = cur.rowid_at == cur.columns;
  std::string inner = cur.result.sql;
  inner.insert(one.items_end, std::string(rowid_apart && !by_rowid ? ", " + rowid : "") + ", " +
                                  column + " AS " + kAfterKey + " ");
  const std::string sql =
      "SELECT * FROM (" + inner + "\n) WHERE " + std::string(kAfterKey) + " > ?";
  const std::vector<std::string> plan = PlanOf(c, sql);
  const std::string served = by_rowid ? "USING INTEGER PRIMARY KEY (rowid>"
                                      : "INDEX " + key.index + " (" + key.column + ">";
  if (plan.size() != 1 || !plan[0].starts_with("SEARCH ") || !Has(plan[0], served)) return;
  StmtPtr after, key_of;
  try {
    after = Compile(c, sql, nullptr);
    if (!by_rowid)
      key_of = Compile(c, "SELECT " + column + " FROM " + one.table + " WHERE " + rowid + " = ?",
                       nullptr);
  } catch (const EngineError&) {
    return;
  }
  const int count = sqlite3_column_count(after.get());
  const char* last = count > 0 ? sqlite3_column_name(after.get(), count - 1) : nullptr;
  if (last == nullptr || std::string_view(last) != kAfterKey || count - 1 < cur.rowid_at ||
      count < sqlite3_column_count(query))
    return;
  cur.resume.after = std::move(after);
  cur.resume.key_of = std::move(key_of);
  cur.resume.key_at = by_rowid ? -1 : ColumnOf(cur, key.column);
  cur.resume.usable = 1;
}

// The key of the row of row id `id`, read by it; null when the row is gone or cannot be read.
ValuePtr KeyOf(Connection& c, Cursor& cur, int64_t id) {
  sqlite3_stmt* const key_of = cur.resume.key_of.get();
  sqlite3_reset(key_of);
  sqlite3_bind_int64(key_of, 1, id);
  struct Reset {
    sqlite3_stmt* s;
    ~Reset() { sqlite3_reset(s); }
  } reset{key_of};
  try {
    if (Step(c, key_of) != SQLITE_ROW) return nullptr;
  } catch (const EngineError&) {
    return nullptr;
  }
  return ValuePtr(sqlite3_value_dup(sqlite3_column_value(key_of, 0)));
}

// Goes on from the row after the last one the cursor read, found by its key, when the query reads
// in the order of a unique key (rows read by the row id having come in its rising order). False
// when the cursor must find its place by reading the rows before it.
bool ResumeAfterKey(Connection& c, Cursor& cur) {
  if (!cur.keyed || cur.forward_only || cur.stepped < 2 || cur.row_pending || cur.resume.usable < 0)
    return false;
  if (cur.resume.usable == 0) MakeAfter(c, cur);
  if (cur.resume.usable < 0) return false;
  Cursor::Resume& r = cur.resume;
  sqlite3_stmt* const after = r.after.get();
  sqlite3_reset(after);
  if (r.key_of) {
    // The key taken before the write, which is where the row stood even when it is gone now.
    if (!r.key || r.key_row != cur.stepped || sqlite3_value_type(r.key.get()) == SQLITE_NULL)
      return false;
    sqlite3_bind_value(after, 1, r.key.get());
  } else {
    const int64_t last = RowIdOf(cur, cur.stepped);
    if (RowIdOf(cur, 1) >= last) return false;
    sqlite3_bind_int64(after, 1, last);
  }
  r.reading = true;
  return true;
}

// Runs the query from the start up to the row of row id `id`, where it stands when found.
bool FindRow(Connection& c, sqlite3_stmt* s, int rowid_at, int64_t id) {
  int rc;
  while ((rc = sqlite3_step(s)) == SQLITE_ROW)
    if (sqlite3_column_int64(s, rowid_at) == id) return true;
  if (rc != SQLITE_DONE) ThrowConn(c);
  sqlite3_reset(s);
  return false;
}

// Runs the query from the start up to the latest of the rows the cursor read before its last one
// that is still among the query's rows (rows deleted or inserted before it shift nothing), for a
// cursor whose last row is gone. True when the query stands on it; else `rows` tells how many rows
// to pass from the start (none when no such row is left).
bool FindLastRead(Connection& c, Cursor& cur, int64_t& rows) {
  rows = 0;
  if (cur.stepped < 2) return false;
  sqlite3_stmt* const s = cur.stmt.get();
  std::vector<std::pair<int64_t, int64_t>> read;  // (row id, the cursor's row) by row id
  read.reserve(static_cast<size_t>(cur.stepped - 1));
  for (int64_t k = 1; k < cur.stepped; ++k) read.emplace_back(RowIdOf(cur, k), k);
  std::sort(read.begin(), read.end());
  int64_t latest = 0, passed = 0;
  int rc;
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
    ++passed;
    const int64_t id = sqlite3_column_int64(s, cur.rowid_at);
    auto it = std::lower_bound(read.begin(), read.end(), std::pair<int64_t, int64_t>{id, 0});
    if (it == read.end() || it->first != id || it->second < latest) continue;
    latest = it->second;
    rows = passed;
    if (latest == cur.stepped - 1) return true;  // none read after it is left to find
  }
  if (rc != SQLITE_DONE) ThrowConn(c);
  sqlite3_reset(s);
  return false;
}

}  // namespace

void KeepResumeKey(Connection& c, Cursor& cur) {
  if (!cur.keyed || cur.forward_only || cur.stepped < 2 || cur.row_pending) return;
  if (cur.resume.usable == 0) MakeAfter(c, cur);
  Cursor::Resume& r = cur.resume;
  if (r.usable < 0 || !r.key_of) return;
  const int64_t last = RowIdOf(cur, cur.stepped);
  sqlite3_stmt* const s = cur.Reading();
  const bool on_last = sqlite3_data_count(s) > 0 && sqlite3_column_int64(s, cur.rowid_at) == last;
  const int at = r.reading ? sqlite3_column_count(s) - 1 : r.key_at;
  if (on_last && at >= 0) {
    r.key.reset(sqlite3_value_dup(sqlite3_column_value(s, at)));
  } else if (!r.key || r.key_row != cur.stepped) {  // else taken before and not moved on since
    r.key = KeyOf(c, cur, last);
  }
  r.key_row = r.key ? cur.stepped : 0;
}

// A keyed cursor that cannot go on by its last row's key finds that row by its row id as the
// query runs from the start, so that rows deleted or inserted before it in the meantime do not
// shift it; when that row is gone, the latest row it read before that is still there. The others
// count the rows again.
void ResumeCursor(Connection& c, Cursor& cur) {
  if (!cur.suspended) return;
  cur.suspended = false;
  if (cur.resume.reading) sqlite3_reset(cur.resume.after.get());
  cur.resume.reading = false;
  NoteReadStart(c);
  if (ResumeAfterKey(c, cur)) return;
  sqlite3_stmt* s = cur.stmt.get();
  int64_t passed = cur.stepped;
  if (cur.keyed && !cur.forward_only && cur.stepped > 0 &&
      (FindRow(c, s, cur.rowid_at, RowIdOf(cur, cur.stepped)) || FindLastRead(c, cur, passed)))
    return;
  for (int64_t k = 0; k < passed; ++k) {
    int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) continue;
    cur.done = true;
    if (rc != SQLITE_DONE) ThrowConn(c);
    return;
  }
}

}  // namespace qx::engine
