// A cursor going on after its connection wrote. Before a change the connection lets go of its
// cursors' snapshots (SuspendCursors); a cursor then runs its query again when it next needs a row
// and continues after the rows it had read. A keyed cursor whose query reads its one table in the
// order of its row ids runs the query from the row id of the last row it read on, which costs the
// same wherever it stands; any other finds its place by reading the rows before it again.
#include <string>
#include <string_view>
#include <vector>

#include "engine/src/Session.h"

namespace qx::engine {

namespace {

// The name the row id takes in the query restricted to the rows after a row id.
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

// The query reads its one table alone and straight in the order of the table's row ids: a scan of
// the table itself (not of an index) or a search by the row id, nothing sorted after, no other
// table or query read on the way.
bool ReadsInRowIdOrder(const std::vector<std::string>& plan) {
  if (plan.size() != 1) return false;
  const std::string_view line = plan[0];
  if (line.starts_with("SCAN ")) return !Has(line, "USING") && !Has(line, "VIRTUAL");
  return line.starts_with("SEARCH ") && Has(line, "USING INTEGER PRIMARY KEY");
}

// Makes the cursor's query restricted to the rows after a row id (the statement's one marker),
// when the query reads in the order of the row ids and the restriction is served by a search by
// the row id: the rows come in the same order, from where the cursor stood. A query with markers
// of its own keeps the way of counting (its values went to the query alone).
void MakeAfter(Connection& c, Cursor& cur) {
  cur.resume.usable = -1;
  sqlite3_stmt* const query = cur.stmt.get();
  if (sqlite3_bind_parameter_count(query) != 0 || !cur.result.one_table) return;
  if (!ReadsInRowIdOrder(PlanOf(c, sqlite3_sql(query)))) return;
  const Translation::OneTable& one = *cur.result.one_table;
  std::string inner = cur.result.sql;
  inner.insert(one.items_end, ", " + one.qualifier + ".rowid AS " + kAfterKey + " ");
  const std::string sql =
      "SELECT * FROM (" + inner + "\n) WHERE " + std::string(kAfterKey) + " > ?";
  const std::vector<std::string> plan = PlanOf(c, sql);
  if (plan.size() != 1 || !plan[0].starts_with("SEARCH ") ||
      !Has(plan[0], "USING INTEGER PRIMARY KEY (rowid>"))
    return;
  StmtPtr after;
  try {
    after = Compile(c, sql, nullptr);
  } catch (const EngineError&) {
    return;
  }
  // The row id comes last, as its own column or after the column that holds it already, so that
  // the cursor's columns stand where they stand in its query.
  const int count = sqlite3_column_count(after.get());
  const char* last = count > 0 ? sqlite3_column_name(after.get(), count - 1) : nullptr;
  if (last == nullptr || std::string_view(last) != kAfterKey || count - 1 < cur.rowid_at ||
      count < sqlite3_column_count(query))
    return;
  cur.resume.after = std::move(after);
  cur.resume.usable = 1;
}

// Goes on from the row after the last one the cursor read, found by its row id, when the query
// reads in the order of its row ids and the rows read came in rising order. False when the cursor
// must find its place by reading the rows before it.
bool ResumeAfterKey(Connection& c, Cursor& cur) {
  if (!cur.keyed || cur.forward_only || cur.stepped < 2 || cur.row_pending || cur.resume.usable < 0)
    return false;
  const int64_t last = RowIdOf(cur, cur.stepped);
  if (RowIdOf(cur, 1) >= last) return false;
  if (cur.resume.usable == 0) MakeAfter(c, cur);
  if (cur.resume.usable < 0) return false;
  sqlite3_stmt* const after = cur.resume.after.get();
  sqlite3_reset(after);
  sqlite3_bind_int64(after, 1, last);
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
