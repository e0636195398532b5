#include <algorithm>
#include <string>

#include "Session.h"
#include "Text.h"

namespace qx::engine {

namespace {

// Cursor names compare without regard to ASCII case.
bool SameName(const char* a, const char* b) {
  for (;; ++a, ++b) {
    char x = *a >= 'A' && *a <= 'Z' ? static_cast<char>(*a - 'A' + 'a') : *a;
    char y = *b >= 'A' && *b <= 'Z' ? static_cast<char>(*b - 'A' + 'a') : *b;
    if (x != y) return false;
    if (x == '\0') return true;
  }
}

}  // namespace

Cursor* FindCursor(Connection& c, const char* name) {
  if (name == nullptr) Raise(Err::CursorNotDeclared, "(null)");
  if (c.last_cursor && SameName(c.last_cursor->name.c_str(), name)) return c.last_cursor;
  auto it = c.cursors.find(AsciiLower(name));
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

}  // namespace qx::engine
