// Cursors: finding them by name, reading their rows forward-only or scrollably and moving them to
// a row (changing their table's rows through them is in CursorChanges.cpp, going on after their
// connection wrote in CursorResume.cpp). A forward-only cursor
// reads its query's current row straight from SQLite; a scrollable one keeps what it needs to
// come back to the rows it has passed (RowStore.h): a keyed cursor their row ids, any other the
// rows themselves.
#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "engine/src/Session.h"
#include "engine/src/Text.h"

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

// Lets go of the long value a sensitive cursor kept for the pieces still to come.
void ForgetPieces(Cursor& cur) {
  cur.pieces.column = -1;
  std::string().swap(cur.pieces.bytes);
}

}  // namespace

Cursor* FindCursor(Connection& c, const char* name) {
  if (name == nullptr) Raise(Err::CursorNotDeclared, "(null)");
  // Most calls name the cursor found last, spelled as it was declared.
  if (c.last_cursor) {
    const char* last = c.last_cursor->name.c_str();
    if (std::strcmp(last, name) == 0 || SameName(last, name)) return c.last_cursor;
  }
  auto it = c.cursors.find(AsciiLower(name));
  if (it == c.cursors.end()) return nullptr;
  c.last_cursor = it->second.get();
  return c.last_cursor;
}

Cursor& DeclaredCursor(Connection& c, const char* name) {
  Cursor* cur = FindCursor(c, name);
  if (cur == nullptr) {
    // A name no cursor could have been declared with is refused as such.
    CheckNameLength(name);
    Raise(Err::CursorNotDeclared, name);
  }
  return *cur;
}

Cursor& FindOpenCursor(Connection& c, const char* name) {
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

void RewindCursor(Cursor& cur) {
  cur.rows.Reset(cur.stmt ? sqlite3_column_count(cur.stmt.get()) : 0);
  cur.keys.Reset();
  cur.current.assign(
      static_cast<size_t>(cur.forward_only || cur.sensitive ? 0 : cur.rows.Columns()), Value{});
  cur.row_pending = false;
  cur.pos = cur.stepped = cur.seen = 0;
  cur.window.last = -1;
  std::vector<Value>().swap(cur.window.values);
  std::vector<uint32_t>().swap(cur.window.prints);
  cur.window.bytes.reset();
  ForgetPieces(cur);
  cur.done = false;
  cur.suspended = false;
  // The query runs from its first row again.
  if (cur.resume.reading) sqlite3_reset(cur.resume.after.get());
  cur.resume.reading = false;
  cur.resume.key.reset();
  cur.resume.key_row = 0;
}

namespace {

// Lets go of the row a keyed cursor read again last, and of the read snapshot it holds.
void ReleaseReread(Cursor& cur) {
  if (cur.held >= 0) sqlite3_reset(cur.reread[cur.held].get());
  cur.held = -1;
}

}  // namespace

void CloseCursor(Cursor& cur) {
  cur.open = false;
  if (cur.stmt) sqlite3_reset(cur.stmt.get());
  if (cur.count_stmt) sqlite3_reset(cur.count_stmt.get());
  ReleaseReread(cur);
  RewindCursor(cur);
}

void ReleaseRereads(Connection& c) {
  for (auto& [name, cur] : c.cursors) ReleaseReread(*cur);
}

void DropStaleSnapshots(Context& ctx) {
  bool held = false;
  for (auto& [name, c] : ctx.connections) {
    // Mostly nothing has been committed since the snapshot began, which is the cheapest to tell.
    if (c->commits && c->commits->load() != c->read_since &&
        sqlite3_txn_state(c->db, nullptr) != SQLITE_TXN_NONE && sqlite3_get_autocommit(c->db)) {
      ReleaseRereads(*c);
      continue;
    }
    for (auto it = c->cursors.begin(); !held && it != c->cursors.end(); ++it)
      held = it->second->held >= 0;
  }
  ctx.rereads_held = held;
}

int64_t RowIdOf(Cursor& cur, int64_t row) {
  size_t r = static_cast<size_t>(row);
  return cur.sensitive ? cur.keys.Id(r) : cur.rows.Row(r)[cur.rowid_at].i;
}

namespace {

// A scrollable cursor keeps what it needs of the query's new row. A sensitive one makes room for
// the row's id and fingerprint and leaves the row's values where SQLite holds them; both are
// taken when the row is delivered, from the values it delivers, or before the query leaves the
// row (TakePendingRow). The others take the row's values and keep them. When it cannot (no
// memory, no room for its file), it lets go of the query, which runs again up to the last row
// kept when the cursor next needs a row; so no row is lost.
void KeepRow(Cursor& cur) {
  sqlite3_stmt* s = cur.Reading();
  try {
    if (cur.sensitive) {
      cur.keys.Append(0, 0);
      cur.row_pending = true;
      return;
    }
    const int n = static_cast<int>(cur.current.size());
    Value* const current = cur.current.data();
    size_t longest = 0;
    for (int i = 0; i < n; ++i) {
      ReadColumn(s, i, current + i);
      longest += RowStore::Longest(current[i]);
    }
    cur.rows.Append(current, longest);
  } catch (...) {
    sqlite3_reset(s);
    cur.suspended = true;
    throw;
  }
}

// Takes the row id and the fingerprint of the row a sensitive cursor's query stands on, when they
// have not been taken yet; the query still stands on the row. Each value is read once, the row
// id's column (when the query has one) for both.
void TakePendingRow(Cursor& cur) {
  if (!cur.row_pending) return;
  sqlite3_stmt* const s = cur.Reading();
  const int columns = cur.columns, rowid_at = cur.rowid_at;
  RowPrinter print;
  int64_t id = 0;
  for (int i = 0; i < columns; ++i) {
    const Value v = ColumnValue(s, i);
    print.Add(v);
    if (i == rowid_at) id = v.i;
  }
  if (rowid_at == columns) id = sqlite3_column_int64(s, rowid_at);
  cur.keys.Set(static_cast<size_t>(cur.stepped), id, print.Finish());
  cur.row_pending = false;
}

}  // namespace

// Reads one more row of the query; false at its end.
bool StepCursor(Connection& c, Cursor& cur) {
  if (cur.done) return false;
  ResumeCursor(c, cur);
  if (cur.done) return false;
  TakePendingRow(cur);
  sqlite3_stmt* s = cur.Reading();
  if (cur.stepped == 0) NoteReadStart(c);  // the query starts (ResumeCursor notes its own)
  int rc = sqlite3_step(s);
  if (rc == SQLITE_ROW) {
    if (!cur.forward_only) KeepRow(cur);
    ++cur.stepped;
    return true;
  }
  cur.done = true;
  if (rc != SQLITE_DONE) ThrowConn(c);
  return false;
}

// Scrollable cursors: reads until `rows` rows are kept (or the end).
void ReadUpTo(Connection& c, Cursor& cur, int64_t rows) {
  while (cur.stepped < rows && StepCursor(c, cur)) {
  }
}

namespace {

// The values of a row of a scrollable cursor: a keyed cursor's row read again by its row id, or
// the query's current row or a row the cursor kept. Neither when a keyed cursor's row is gone.
struct RowSource {
  sqlite3_stmt* stmt = nullptr;
  const Value* kept = nullptr;
  bool reread = false;   // a keyed cursor's row read again
  bool printed = false;  // `print` holds the fingerprint of the row's values (the window's rows)
  uint32_t print = 0;
  bool Found() const { return stmt || kept; }
  Value operator()(int i) const { return stmt ? ColumnValue(stmt, i) : kept[i]; }
};

// Once the request is done with a row a keyed cursor read again: within a transaction the
// cursor lets go of it; outside one it keeps it, and with it the read snapshot, so that the next
// row it reads again needs no new read transaction while nothing has been committed since.
struct RereadDone {
  Connection& c;
  Cursor& cur;
  ~RereadDone() {
    if (!sqlite3_get_autocommit(c.db)) ReleaseReread(cur);
  }
};

// A keyed sensitive cursor's row `row` read again by its row id.
RowSource RereadRow(Connection& c, Cursor& cur, int64_t row) {
  if (!cur.reread[0]) {
    const Translation::OneTable& one = *cur.result.one_table;
    std::string sql = "SELECT " + one.items + ", " + one.qualifier + ".rowid FROM " + one.table +
                      " WHERE " + one.qualifier + ".rowid = ?";
    for (StmtPtr& st : cur.reread) st = Compile(c, sql, nullptr);
  }
  // The statements take turns: the one that stands on the row read before holds the read
  // snapshot until the other stands on the new row.
  int k = cur.held == 0 ? 1 : 0;
  sqlite3_stmt* s = cur.reread[k].get();
  sqlite3_reset(s);
  sqlite3_bind_int64(s, 1, cur.keys.Id(static_cast<size_t>(row)));
  NoteReadStart(c);
  int rc = Step(c, s);
  ReleaseReread(cur);
  if (rc != SQLITE_ROW) return {};
  cur.held = k;
  if (c.ctx) c.ctx->rereads_held = true;
  return {s, nullptr, true};
}

// Row `row` of a scrollable cursor: the query's current row when the query stands on it and
// `fresh` is false; else a keyed cursor reads it by its row id and the others take the row they
// kept.
RowSource ReadRow(Connection& c, Cursor& cur, int64_t row, bool fresh) {
  if (!fresh && row == cur.stepped && !cur.done && !cur.suspended)
    return cur.sensitive ? RowSource{cur.Reading()} : RowSource{nullptr, cur.current.data()};
  if (!cur.sensitive) return {nullptr, cur.rows.Row(static_cast<size_t>(row))};
  return RereadRow(c, cur, row);
}

constexpr int64_t kWindowRows = 128;
constexpr size_t kWindowBytes = size_t{1} << 20;  // rows of long values are read one by one

// Reads the rows of a keyed sensitive cursor from `first` to `last` into its window, by one scan
// of the range of their row ids, when they fill most of it (as when the rows come in the order of
// their row ids) and their values are not too long; false when not. Each row's values are read
// once, for the window and for their fingerprint alike.
bool FillWindow(Connection& c, Cursor& cur, int64_t first, int64_t last) {
  Cursor::Window& w = cur.window;
  w.last = -1;
  w.wanted.clear();
  int64_t low = INT64_MAX, high = INT64_MIN;
  for (int64_t r = first; r <= last; ++r) {
    int64_t id = cur.keys.Id(static_cast<size_t>(r));
    low = std::min(low, id);
    high = std::max(high, id);
    w.wanted.emplace_back(id, r);
  }
  if (static_cast<uint64_t>(high) - static_cast<uint64_t>(low) >= 2 * kWindowRows) return false;
  // Rows that came in the order of their row ids, the usual case, are in order already.
  if (!std::is_sorted(w.wanted.begin(), w.wanted.end()))
    std::sort(w.wanted.begin(), w.wanted.end());
  // The row id is the column that holds it when the query has one (the table's INTEGER PRIMARY
  // KEY), else a column of its own after the others.
  const int id_at = cur.rowid_at;
  if (!w.scan) {
    const Translation::OneTable& one = *cur.result.one_table;
    const std::string id = one.qualifier + ".rowid";
    // The rows from the lowest row id on, as many as the range holds: SQLite counts them down
    // instead of comparing each row id with the highest.
    w.scan = Compile(c,
                     "SELECT " + one.items + (id_at < cur.columns ? "" : ", " + id) + " FROM " +
                         one.table + " WHERE " + id + " >= ? ORDER BY " + id + " LIMIT ?",
                     nullptr);
  }
  size_t columns = static_cast<size_t>(cur.columns);
  size_t rows = static_cast<size_t>(last - first + 1);
  // The values and fingerprints of rows not found are never read, and are left as they are. The
  // bytes have room for as many as the window takes (only the part written takes memory), so
  // that the values point into them as they are read.
  if (w.values.size() < rows * columns) w.values.resize(rows * columns);
  if (w.prints.size() < rows) w.prints.resize(rows);
  w.found.assign(rows, 0);
  if (!w.bytes) w.bytes = std::make_unique_for_overwrite<char[]>(kWindowBytes);
  char* const bytes = w.bytes.get();
  size_t used = 0;
  sqlite3_stmt* s = w.scan.get();
  sqlite3_reset(s);
  sqlite3_bind_int64(s, 1, low);
  sqlite3_bind_int64(s, 2, high - low + 1);
  struct Reset {
    sqlite3_stmt* s;
    ~Reset() { sqlite3_reset(s); }
  } reset{s};
  NoteReadStart(c);
  // Held in locals: the bytes copied into the window could otherwise alias them.
  const std::pair<int64_t, int64_t>* const wanted = w.wanted.data();
  const size_t count = w.wanted.size();
  Value* const values = w.values.data();
  uint32_t* const prints = w.prints.data();
  size_t k = 0;
  while (Step(c, s) == SQLITE_ROW) {
    const Value id_value = ColumnValue(s, id_at);
    const int64_t id = id_value.kind == Value::Int ? id_value.i : sqlite3_column_int64(s, id_at);
    if (id > high) break;  // the range held fewer rows
    while (k < count && wanted[k].first < id) ++k;
    if (k == count || wanted[k].first != id) continue;
    const size_t slot = static_cast<size_t>(wanted[k].second - first);
    Value* const row = values + slot * columns;
    RowPrinter print;
    for (size_t i = 0; i < columns; ++i) {
      Value& v = row[i];
      if (static_cast<int>(i) == id_at)
        v = id_value;
      else
        ReadColumn(s, static_cast<int>(i), &v);
      print.Add(v);
      if (v.kind == Value::Text || v.kind == Value::Blob) {
        const size_t n = static_cast<size_t>(v.n);
        if (n > kWindowBytes - used) {
          w.bytes.reset();
          return false;
        }
        if (n > 0) std::memcpy(bytes + used, v.p, n);
        v.p = bytes + used;
        used += n;
      }
    }
    w.found[slot] = 1;
    prints[slot] = print.Finish();
    // Rows of the cursor that are the same row of the table share its values.
    for (size_t j = k + 1; j < count && wanted[j].first == id; ++j) {
      const size_t same = static_cast<size_t>(wanted[j].second - first);
      std::copy(row, row + columns, values + same * columns);
      w.found[same] = 1;
      prints[same] = prints[slot];
    }
  }
  w.first = first;
  w.last = last;
  w.since = c.read_since;
  // The cursor now moves through the window: the row it read again before is of no more use,
  // and goes with the read snapshot it held, which the window does not need.
  ReleaseReread(cur);
  return true;
}

// Row `row` from the window when the window holds it and nothing has been committed since it was
// read; a row that is gone is found without values.
bool FromWindow(Connection& c, Cursor& cur, int64_t row, RowSource& source) {
  const Cursor::Window& w = cur.window;
  if (row < w.first || row > w.last || !c.commits || c.commits->load() != w.since) return false;
  size_t slot = static_cast<size_t>(row - w.first);
  source = {};
  if (w.found[slot])
    source = {nullptr, w.values.data() + slot * static_cast<size_t>(cur.columns), true, true,
              w.prints[slot]};
  return true;
}

}  // namespace

void ReadAll(Connection& c, Cursor& cur) {
  while (StepCursor(c, cur)) {
  }
}

int64_t CountRows(Connection& c, Cursor& cur, const SQLDA* input) {
  if (!cur.count_stmt) {
    std::string sql = "SELECT count(*) FROM (" + cur.result.sql + "\n)";
    cur.count_stmt = Compile(c, sql, nullptr);
  }
  sqlite3_stmt* s = cur.count_stmt.get();
  Bind(s, input, BindAs::InPlace, cur.result.output_markers);
  int64_t n = Step(c, s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : 0;
  sqlite3_reset(s);
  return n;
}

namespace {

// The current row's value of a column (from 0). A sensitive scrollable cursor reads the row again
// by its row id, so that it gives the row's values after its own changes; the caller holds a
// RereadDone while it uses the value.
Value CurrentValue(Connection& c, Cursor& cur, int column) {
  if (cur.forward_only) {
    if (cur.pos < 1 || cur.pos != cur.stepped || cur.done) Raise(Err::NoCurrentRow, cur.name);
    ResumeCursor(c, cur);
    if (cur.done) Raise(Err::NoCurrentRow, cur.name);
    return ColumnValue(cur.Reading(), column);
  }
  if (cur.pos < 1 || cur.pos > cur.stepped) Raise(Err::NoCurrentRow, cur.name);
  RowSource row = ReadRow(c, cur, cur.pos, true);
  if (!row.Found()) Raise(Err::NoCurrentRow, cur.name);
  return row(column);
}

// The current row's value of a column for the piece of it that starts at `offset` (GetData). A
// sensitive cursor standing on the row its query stands on takes every piece from the query's
// own reading of the row while the connection has changed nothing since the query stepped onto
// it: reading the row again by its row id would give the same values, from the same snapshot.
// Elsewhere it reads the row again for a value's first piece; the pieces after it come from
// that one reading while the cursor stays on the row and nothing has been committed or changed
// by the connection since, so that a long value costs one reading of the row, not one per piece.
// Outside a transaction the row read again stays held between requests and gives them; within
// one the cursor lets go of it and keeps a copy of the value (KeepPieces). `kept` tells that the
// value came from the query's reading or from that one.
Value PieceValue(Connection& c, Cursor& cur, int column, uint32_t offset, bool& kept) {
  if (cur.sensitive && cur.pos > 0 && cur.pos == cur.stepped && !cur.done && !cur.suspended &&
      cur.step_changes == sqlite3_total_changes64(c.db)) {
    kept = true;
    return ColumnValue(cur.Reading(), column);
  }
  Cursor::Pieces& p = cur.pieces;
  kept = offset > 0 && p.column == column && p.pos == cur.pos && c.commits &&
         p.commits == c.commits->load() && p.changes == sqlite3_total_changes64(c.db);
  if (kept && p.stmt < 0) {
    Value v;
    v.kind = p.kind;
    v.p = p.bytes.data();
    v.n = static_cast<int>(p.bytes.size());
    return v;
  }
  if (kept && cur.held == p.stmt) {
    sqlite3_stmt* s = cur.reread[p.stmt].get();
    if (sqlite3_column_int64(s, cur.columns) == cur.keys.Id(static_cast<size_t>(cur.pos)))
      return ColumnValue(s, column);
  }
  kept = false;
  ForgetPieces(cur);
  // Counted before the row is read: a commit while it is read has the next piece read it again.
  p.commits = c.commits ? c.commits->load() : 0;
  return CurrentValue(c, cur, column);
}

// After a sensitive cursor read the row again for a value's first piece (PieceValue), notes the
// reading for the pieces still to come.
void KeepPieces(Connection& c, Cursor& cur, int column, const Value& v) {
  if (!cur.sensitive || !c.commits || (v.kind != Value::Text && v.kind != Value::Blob)) return;
  Cursor::Pieces& p = cur.pieces;
  p.stmt = sqlite3_get_autocommit(c.db) ? cur.held : -1;
  if (p.stmt < 0) p.bytes.assign(v.p, static_cast<size_t>(v.n));
  p.kind = v.kind;
  p.pos = cur.pos;
  p.changes = sqlite3_total_changes64(c.db);
  p.column = column;
}

}  // namespace

int64_t CurrentRowId(Cursor& cur) {
  if (cur.pos < 1 || cur.pos > cur.stepped) Raise(Err::NoCurrentRow, cur.name);
  return RowIdOf(cur, cur.pos);
}

void RefreshCurrent(Connection& c, Cursor& cur) {
  if (!cur.sensitive || cur.pos < 1 || cur.pos > cur.stepped) return;
  RereadDone done{c, cur};
  RowSource row = ReadRow(c, cur, cur.pos, true);
  if (row.Found()) cur.keys.SetPrint(static_cast<size_t>(cur.pos), RowPrint(row.stmt, cur.columns));
}

void CompileCursor(Connection& c, Cursor& cur) {
  const Translation& tr = cur.result;
  cur.stmt.reset();
  cur.count_stmt.reset();
  cur.resume = {};
  cur.window.scan.reset();
  for (StmtPtr& st : cur.reread) st.reset();
  cur.held = -1;
  cur.keyed = cur.sensitive = false;
  bool appended = false;  // the query reads the row id as a column of its own, the last
  bool wanted = tr.one_table && !cur.forward_only && !(cur.read_only && cur.insensitive) &&
                tr.one_table->items.find('?') == std::string::npos;
  if (wanted) {
    std::string sql = tr.sql;
    sql.insert(tr.one_table->items_end, ", " + tr.one_table->qualifier + ".rowid ");
    try {
      cur.stmt = Compile(c, sql, nullptr);
      cur.keyed = true;
    } catch (const EngineError&) {
      // A view or a table without row ids: the cursor reads, but changes no rows.
    }
    // Only rows made of the table's own columns can be read again by row id.
    sqlite3_stmt* s = cur.stmt.get();
    int n = s ? sqlite3_column_count(s) - 1 : 0;
    for (int i = 0; cur.keyed && i < n; ++i)
      if (sqlite3_column_origin_name(s, i) == nullptr) cur.keyed = false;
    // A column that SQLite takes for the row id itself (the table's INTEGER PRIMARY KEY, which
    // SQLite names as the row id's origin) gives it, and the query reads no column more.
    cur.rowid_at = n;
    const char* id = cur.keyed ? sqlite3_column_origin_name(s, n) : nullptr;
    for (int i = 0; id && i < n && cur.rowid_at == n; ++i)
      if (std::strcmp(sqlite3_column_origin_name(s, i), id) == 0) cur.rowid_at = i;
    if (!cur.keyed || cur.rowid_at < n)
      cur.stmt.reset();
    else
      appended = true;
  }
  if (!cur.stmt) cur.stmt = Compile(c, tr.sql, nullptr);
  cur.columns = sqlite3_column_count(cur.stmt.get()) - (appended ? 1 : 0);
  cur.padding = PaddingFor(c, cur.stmt.get(), cur.columns);
  cur.sensitive = cur.keyed && !cur.forward_only && !cur.insensitive;
}

int64_t StartCursor(Connection& c, Cursor& cur, const SQLDA* input) {
  sqlite3_stmt* s = cur.stmt.get();
  Bind(s, input, BindAs::Copy, cur.result.output_markers);
  const bool writes = !sqlite3_stmt_readonly(s);
  SetCursorOptions(cur, cur.options);
  if (writes) cur.forward_only = false;
  RewindCursor(cur);
  cur.open = true;
  if (!writes) return -1;
  try {
    // Each run from the first row (a statement is run again after a check turns; Changes.cpp).
    RunWholly(c, s, cur.statement->flags, [&] {
      RewindCursor(cur);
      ReadAll(c, cur);
    });
  } catch (...) {
    CloseCursor(cur);
    throw;
  }
  return cur.stepped;
}

void ResumeResults(SQLCA* ca, Context& ctx, Connection& c, Cursor& cur) {
  if (cur.result.further_results.empty()) {
    Warn(ca, ctx, Err::NoMoreResults);
    return;
  }
  Translation next = TranslateFor(c, cur.result.further_results);
  if (!next.is_select) Raise(Err::InvalidStatement, "a result set needs a query");
  cur.result = std::move(next);
  CloseCursor(cur);
  CompileCursor(c, cur);
  int64_t rows = StartCursor(c, cur, nullptr);
  if (rows < 0) rows = CountRows(c, cur, nullptr);
  ca->sqlcount = static_cast<int32_t>(std::min<int64_t>(rows, INT32_MAX));
}

// Writes the piece of a value from `offset` on into a one-variable area: SQLCOUNT the whole
// length, indicator -1 for NULL, positive while the value goes on beyond the piece, else 0.
void GetData(SQLCA* ca, Connection& c, Cursor& cur, int column, uint32_t offset, SQLDA* output) {
  CheckDescriptor(output);
  if (output->sqld < 1 || output->sqln < 1) Raise(Err::InvalidDescriptor, "no variable");
  if (column < 1 || column > cur.columns)
    Raise(Err::ColumnNotFound, "number " + std::to_string(column));
  SQLVAR& var = output->sqlvar[0];
  if (var.sqldata == nullptr) Raise(Err::InvalidDescriptor, "variable has no data area");
  RereadDone done{c, cur};
  bool kept = false;
  Value v = PieceValue(c, cur, column - 1, offset, kept);
  std::string number;
  if (v.kind == Value::Int || v.kind == Value::Real) {
    number = v.kind == Value::Int ? std::to_string(v.i) : std::to_string(v.d);
    v.p = number.data();
    v.n = static_cast<int>(number.size());
  }
  auto* area = static_cast<char*>(var.sqldata);
  int len = std::max<int>(var.sqllen, 0);
  size_t room;
  char* dest;
  switch (var.sqltype & ~1) {
    case SQLT_BINARY:
    case SQLT_VARCHAR:
      room = static_cast<size_t>(std::max(len - 2, 0));
      dest = area + 2;
      break;
    case SQLT_STRING:
      room = static_cast<size_t>(std::max(len - 1, 0));
      dest = area;
      break;
    case SQLT_FIXCHAR:
      room = static_cast<size_t>(len);
      dest = area;
      break;
    default:
      Raise(Err::ConversionError, "a long value to type " + std::to_string(var.sqltype));
  }
  size_t total = v.kind == Value::Null ? 0 : static_cast<size_t>(v.n);
  size_t from = std::min<size_t>(offset, total);
  size_t piece = std::min(room, total - from);
  if (piece) std::memcpy(dest, v.p + from, piece);
  switch (var.sqltype & ~1) {
    case SQLT_BINARY:
    case SQLT_VARCHAR: {
      uint16_t n = static_cast<uint16_t>(piece);
      std::memcpy(area, &n, 2);
      break;
    }
    case SQLT_STRING:
      dest[piece] = '\0';
      break;
    default:
      std::memset(dest + piece, ' ', room - piece);
      break;
  }
  size_t rest = total - from - piece;
  if (rest == 0)
    ForgetPieces(cur);
  else if (!kept)
    KeepPieces(c, cur, column - 1, v);
  if (var.sqlind)
    *var.sqlind = v.kind == Value::Null ? int16_t{-1}
                                        : static_cast<int16_t>(std::min<size_t>(rest, INT16_MAX));
  ca->sqlcount = static_cast<int32_t>(std::min<size_t>(total, INT32_MAX));
}

namespace {

// Delivers the row a sensitive cursor's query has just stepped onto, taking the row's id and
// fingerprint from the same reading of its values (or, when a value fails to convert, on their
// own), so that nothing is left to take once the request is done. Notes the rows the connection
// has changed, for GetData to tell that the query's reading is still the row's.
bool DeliverNewRow(Connection& c, Cursor& cur, SQLDA* output) {
  // What the loop needs is read once: the stores into the areas could otherwise alias it.
  sqlite3_stmt* const s = cur.Reading();
  const int columns = cur.columns, rowid_at = cur.rowid_at;
  const int n = output ? std::min<int>(output->sqld, std::min<int>(output->sqln, columns)) : 0;
  SQLVAR* const vars = n > 0 ? output->sqlvar : nullptr;
  Padding* const pad = cur.padding.Empty() ? nullptr : &cur.padding;
  RowPrinter print;
  int64_t id = 0;
  bool cut = false;
  try {
    for (int i = 0; i < columns; ++i) {
      Value v = ColumnValue(s, i);
      print.Add(v);
      if (i == rowid_at) id = v.i;
      if (i >= n) continue;
      if (pad) v = pad->Apply(v, i);
      cut |= StoreValue(v, vars[i]);
    }
  } catch (...) {
    TakePendingRow(cur);
    throw;
  }
  if (rowid_at == columns) id = sqlite3_column_int64(s, rowid_at);
  cur.keys.Set(static_cast<size_t>(cur.stepped), id, print.Finish());
  cur.row_pending = false;
  cur.step_changes = sqlite3_total_changes64(c.db);
  return cut;
}

}  // namespace

// Moves the cursor to row `target` and reads it into `output`.
void MoveTo(SQLCA* ca, Context& ctx, Connection& c, Cursor& cur, int64_t target, SQLDA* output) {
  if (cur.pieces.column >= 0) ForgetPieces(cur);
  sqlite3_stmt* s = cur.Reading();
  int columns = cur.columns;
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
      if (output)
        WarnIfCut(ca, ctx,
                  StoreRow(output, columns, cur.padding, [&](int i) { return ColumnValue(s, i); }));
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
  bool read_before = target <= cur.seen;
  cur.seen = std::max(cur.seen, target);
  ReadUpTo(c, cur, target);
  if (target > cur.stepped) {
    cur.pos = cur.stepped + 1;
    ca->sqlcount = static_cast<int32_t>(cur.pos - target);
    Warn(ca, ctx, Err::NoRow);
    return;
  }
  // A row a failed request stepped onto without delivering it is read again like the others.
  if (read_before) TakePendingRow(cur);
  int64_t from = cur.pos;
  cur.pos = target;
  if (cur.row_pending) {  // a sensitive cursor's new row, which the query stands on
    WarnIfCut(ca, ctx, DeliverNewRow(c, cur, output));
    ca->sqlcount = 1;
    return;
  }
  // A sensitive cursor reads a row it has delivered before again, to report whether it is gone
  // or changed; outside a transaction the connection first lets go of its read snapshot when
  // others have committed since it began, so that it sees what they committed. Moving row by
  // row through rows it has read, it reads the rows ahead together.
  RowSource row;
  bool windowed = false;
  if (read_before && cur.sensitive && sqlite3_get_autocommit(c.db)) {
    windowed = FromWindow(c, cur, target, row);
    if (!windowed) {
      if (!SnapshotCurrent(c)) SuspendCursors(c);
      if (target + 1 == from)
        windowed = FillWindow(c, cur, std::max<int64_t>(1, target - kWindowRows + 1), target);
      else if (target == from + 1)
        windowed = FillWindow(c, cur, target, std::min(cur.stepped, target + kWindowRows - 1));
      windowed = windowed && FromWindow(c, cur, target, row);
    }
  }
  RereadDone done{c, cur};
  if (!windowed) row = ReadRow(c, cur, target, read_before);
  if (!row.Found()) Raise(Err::NoCurrentRow, cur.name);
  bool changed = false;
  if (row.reread) {
    uint32_t print = row.printed ? row.print : RowPrint(row.stmt, columns);
    changed = read_before && print != cur.keys.Print(static_cast<size_t>(target));
    cur.keys.SetPrint(static_cast<size_t>(target), print);
  }
  // A kept row's values are stored from where they lie, without a copy of each.
  if (output)
    WarnIfCut(ca, ctx,
              row.stmt ? StoreRow(output, columns, cur.padding, row)
                       : StoreRow(output, columns, cur.padding,
                                  [kept = row.kept](int i) -> const Value& { return kept[i]; }));
  ca->sqlcount = 1;
  if (changed) Warn(ca, ctx, Err::RowUpdated);
}

// A cursor in the middle of its rows holds the snapshot of the database it started from, and a
// connection cannot write from an old snapshot once another connection has committed. Before its
// first change the connection therefore lets go of its cursors' snapshots; each such cursor runs
// its query again when it next needs a row and continues after the rows it had already read,
// from what it takes of its last row while its query still stands on it.
void SuspendCursors(Connection& c) {
  ReleaseRereads(c);
  for (auto& [name, cur] : c.cursors) {
    if (cur->open && !cur->done && cur->stepped > 0 && !cur->suspended) {
      TakePendingRow(*cur);
      KeepResumeKey(c, *cur);
      sqlite3_reset(cur->Reading());
      cur->suspended = true;
    }
  }
}

}  // namespace qx::engine
