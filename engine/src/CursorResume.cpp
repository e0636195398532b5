// A cursor going on after its connection wrote. Before a change the connection lets go of its
// cursors' snapshots (SuspendCursors); a cursor then runs its query again when it next needs a row
// and continues after the rows it had read. A keyed cursor whose query reads its one table in the
// order of a unique key (the row id, or the one column of a unique index) runs the query from the
// key of the last row it read on, which costs the same wherever it stands; any other finds its
// place by reading the rows before it again.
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
  cur.resume.usable = 1;
}

// Binds the key of the row of row id `id` to the restricted query: the row id itself, or the key
// read by it. False when the row is gone or its key is NULL.
bool BindKeyOf(Connection& c, Cursor& cur, int64_t id) {
  sqlite3_stmt* const after = cur.resume.after.get();
  sqlite3_stmt* const key_of = cur.resume.key_of.get();
  if (key_of == nullptr) {
    sqlite3_bind_int64(after, 1, id);
    return true;
  }
  sqlite3_reset(key_of);
  sqlite3_bind_int64(key_of, 1, id);
  struct Reset {
    sqlite3_stmt* s;
    ~Reset() { sqlite3_reset(s); }
  } reset{key_of};
  if (Step(c, key_of) != SQLITE_ROW || sqlite3_column_type(key_of, 0) == SQLITE_NULL) return false;
  sqlite3_bind_value(after, 1, sqlite3_column_value(key_of, 0));
  return true;
}

// Goes on from the row after the last one the cursor read, found by its key, when the query reads
// in the order of a unique key (rows read by the row id having come in its rising order). False
// when the cursor must find its place by reading the rows before it.
bool ResumeAfterKey(Connection& c, Cursor& cur) {
  if (!cur.keyed || cur.forward_only || cur.stepped < 2 || cur.row_pending || cur.resume.usable < 0)
    return false;
  if (cur.resume.usable == 0) MakeAfter(c, cur);
  if (cur.resume.usable < 0) return false;
  const int64_t last = RowIdOf(cur, cur.stepped);
  if (!cur.resume.key_of && RowIdOf(cur, 1) >= last) return false;
  sqlite3_reset(cur.resume.after.get());
  if (!BindKeyOf(c, cur, last)) return false;
  cur.resume.reading = true;
  return true;
}

}  // namespace

// A keyed cursor that cannot go on by its last row's id finds that row by its row id as the query
// runs from the start, so that rows deleted or inserted before it in the meantime do not shift it;
// the others count the rows again.
void ResumeCursor(Connection& c, Cursor& cur) {
  if (!cur.suspended) return;
  cur.suspended = false;
  if (cur.resume.reading) sqlite3_reset(cur.resume.after.get());
  cur.resume.reading = false;
  NoteReadStart(c);
  if (ResumeAfterKey(c, cur)) return;
  sqlite3_stmt* s = cur.stmt.get();
  if (cur.keyed && !cur.forward_only && cur.stepped > 0) {
    int64_t last = RowIdOf(cur, cur.stepped);
    while (true) {
      int rc = sqlite3_step(s);
      if (rc == SQLITE_ROW) {
        if (sqlite3_column_int64(s, cur.rowid_at) == last) return;
        continue;
      }
      if (rc != SQLITE_DONE) ThrowConn(c);
      break;
    }
    sqlite3_reset(s);
  }
  for (int64_t k = 0; k < cur.stepped; ++k) {
    int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) continue;
    cur.done = true;
    if (rc != SQLITE_DONE) ThrowConn(c);
    return;
  }
}

}  // namespace qx::engine
