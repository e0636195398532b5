// The check of written values: what a statement stores in a column of a declared type must read
// back through that type as it was stored. A value too long for its VARCHAR(n), CHAR(n) or
// BINARY(n) column, out of the range of its numeric column, or not a number (a date-time) for a
// numeric (date-time) column is refused by the statement that writes it, whichever statement
// that is (INSERT, UPDATE, REPLACE, an upsert, a trigger's or a cascade's change, a change
// through a cursor), and the statement leaves nothing behind.
//
// The checks are triggers of the connection's own temporary schema, one after insert and one
// after update of the checked columns per table, each calling qx_fit with the row's new values.
// Temporary triggers are never written to the database file, so they cover databases made
// before the checks existed and other programs see nothing of them; the connection makes them
// again before its next change whenever the schema has changed (another connection's ALTER
// TABLE included) or a rollback may have taken them away.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/src/Session.h"

namespace qx::engine {
namespace {

// A checked column in the text a trigger passes to qx_fit: its name and declared type, each
// ended by kEnd (a character no name or type of the engine holds).
constexpr char kEnd = '\x1f';

// The names of the checking triggers: "qx_fit_i_" (after insert) or "qx_fit_u_" (after update),
// the table's schema, "_" and the table.
constexpr char kPrefix[] = "qx_fit_";

using ColumnCheck = Connection::WriteChecks::Column;
using TableChecks = Connection::WriteChecks::Table;

std::vector<ColumnCheck> ParseChecks(std::string_view spec) {
  std::vector<ColumnCheck> out;
  while (!spec.empty()) {
    size_t a = spec.find(kEnd);
    size_t b = a == std::string_view::npos ? a : spec.find(kEnd, a + 1);
    if (b == std::string_view::npos) break;
    ColumnCheck col;
    col.name = spec.substr(0, a);
    col.declared = spec.substr(a + 1, b - a - 1);
    col.type = ParseDeclaredType(col.declared).sql;
    out.push_back(std::move(col));
    spec.remove_prefix(b + 1);
  }
  return out;
}

// Whether a column of this declared type is checked: every type of the engine but the long ones,
// which take any value.
bool Checked(const DeclaredType& d) {
  return d.known && d.sql.type != SQLT_LONGVARCHAR && d.sql.type != SQLT_LONGBINARY;
}

// The bytes of a value in a column of a character or binary type (a number in a column of
// binary type stays a number: its text).
size_t Bytes(const Value& v) {
  if (v.kind == Value::Text || v.kind == Value::Blob) return static_cast<size_t>(v.n);
  return QuotedValue(v).size() - 2;
}

// The condition a stored value breaks; false when it reads back through its column's type as
// it was stored.
bool Unfit(const Value& v, const ColumnCheck& col, Err& err) {
  if (v.kind == Value::Null) return false;
  int16_t type = col.type.type;
  if (type == SQLT_VARCHAR || type == SQLT_BINARY || type == SQLT_FIXCHAR) {
    err = Err::RightTruncation;
    return Bytes(v) > static_cast<size_t>(col.type.len - (type == SQLT_FIXCHAR ? 0 : 3));
  }
  if (IsIntegerType(type) && v.kind == Value::Real) {
    // A fraction would be lost, and so would a number beyond every integer.
    bool in_range = v.d >= -9.2e18 && v.d <= 9.2e18;
    if (!in_range || v.d != std::trunc(v.d)) {
      err = in_range ? Err::ConversionError : Err::ValueOutOfRange;
      return true;
    }
  }
  // Beyond what the type's integers hold as they are read: no sign for an unsigned BIGINT; a
  // TINYINT's byte is read with its sign (200 would read as -56).
  if (v.kind == Value::Int && ((type == SQLT_UNSBIGINT && v.i < 0) ||
                               (type == SQLT_TINYINT && (v.i < -128 || v.i > 127)))) {
    err = Err::ValueOutOfRange;
    return true;
  }
  // Otherwise the value must read back through the type the column is fetched in.
  alignas(8) uint8_t scratch[64];
  int16_t ind = 0;
  SQLVAR var{};
  bool date = type == SQLT_DATE || type == SQLT_TIME || type == SQLT_TIMESTAMP;
  var.sqltype = date ? static_cast<int16_t>(SQLT_DATETIME) : type;
  var.sqllen = col.type.len;
  var.sqldata = scratch;
  var.sqlind = &ind;
  try {
    StoreConverted(v, var);
    return false;
  } catch (const EngineError& e) {
    err = e.Code();
    return true;
  }
}

// The message's detail for a value that does not fit its column.
std::string UnfitDetail(const Value& v, const ColumnCheck& col, const std::string& table, Err err) {
  std::string where = "column '" + col.name + "' of '" + table + "' (" + col.declared + ")";
  switch (err) {
    case Err::RightTruncation:
      return QuotedValue(v) + " has " + std::to_string(Bytes(v)) + " bytes, " + where + " holds " +
             std::to_string(col.type.len - (col.type.type == SQLT_FIXCHAR ? 0 : 3));
    case Err::ConversionError:
      return QuotedValue(v) + " to " + where;
    default:
      return QuotedValue(v) + " for " + where;
  }
}

// Whether an update left a value as it was (a value stored before the checks stays as it is
// while other columns change).
bool Same(const Value& a, const Value& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case Value::Int:
      return a.i == b.i;
    case Value::Real:
      return a.d == b.d;
    case Value::Text:
    case Value::Blob:
      return a.n == b.n && (a.n == 0 || std::memcmp(a.p, b.p, static_cast<size_t>(a.n)) == 0);
    default:
      return true;
  }
}

// qx_fit(checks, value...): the first argument names the table and its checked columns ("i"
// after an insert or "u" after an update, the table, kEnd, then ParseChecks' text), the others
// are the row's values of those columns, after an update each new value followed by the old one.
// Raises the condition of the first value that does not fit; the connection carries it to the
// error of the statement (ThrowSqlite).
void Fit(sqlite3_context* fc, int argc, sqlite3_value** argv) {
  auto& c = *static_cast<Connection*>(sqlite3_user_data(fc));
  try {
    // Parsed once per table and connection (SQLite keeps nothing between a trigger's calls).
    const char* p = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    std::string_view spec(p ? p : "", static_cast<size_t>(sqlite3_value_bytes(argv[0])));
    auto& parsed = c.write_checks.parsed;
    auto it = parsed.find(spec);
    if (it == parsed.end()) {
      size_t end = spec.find(kEnd);
      TableChecks made;
      made.update = !spec.empty() && spec[0] == 'u';
      made.table = spec.substr(spec.empty() ? 0 : 1, end == std::string_view::npos ? end : end - 1);
      if (end != std::string_view::npos) made.columns = ParseChecks(spec.substr(end + 1));
      it = parsed.emplace(std::string(spec), std::move(made)).first;
    }
    const TableChecks* checks = &it->second;
    int stride = checks->update ? 2 : 1;
    int n = std::min((argc - 1) / stride, static_cast<int>(checks->columns.size()));
    for (int i = 0; i < n; ++i) {
      Err err = Err::ConversionError;
      Value v = ValueOf(argv[1 + i * stride]);
      if (checks->update && Same(v, ValueOf(argv[2 + i * stride]))) continue;
      const ColumnCheck& col = checks->columns[static_cast<size_t>(i)];
      if (!Unfit(v, col, err)) continue;
      c.denial.set = true;
      c.denial.err = err;
      c.denial.detail = UnfitDetail(v, col, checks->table, err);
      return sqlite3_result_error(fc, kValueRefused, -1);
    }
    sqlite3_result_null(fc);
  } catch (...) {  // nothing may leave a SQLite callback
    sqlite3_result_error_nomem(fc);
  }
}

// A rollback may take away triggers the connection made in its transaction.
void ForgetChecks(void* user) {
  static_cast<Connection*>(user)->write_checks.main_version = -1;
}

std::string Quoted(std::string_view name, char quote) {
  std::string out(1, quote);
  for (char ch : name) {
    out += ch;
    if (ch == quote) out += quote;
  }
  out += quote;
  return out;
}

int64_t Version(Connection& c, StmtPtr& stmt, const char* sql) {
  if (!stmt) stmt = Compile(c, sql, nullptr);
  sqlite3_stmt* s = stmt.get();
  int64_t v = Step(c, s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : -1;
  sqlite3_reset(s);
  return v;
}

// The checking triggers every table of the users should have (main and temporary tables, not
// virtual tables or the tables those keep their data in), by name: "CREATE TRIGGER ..." as
// SQLite keeps their text.
std::vector<std::pair<std::string, std::string>> WantedTriggers(Connection& c) {
  static constexpr const char* kColumns =
      "SELECT s.db, s.name, p.name, p.type FROM (SELECT 'main' AS db, name, sql FROM "
      "main.sqlite_schema WHERE type = 'table' UNION ALL SELECT 'temp', name, sql FROM "
      "temp.sqlite_schema WHERE type = 'table' AND lower(name) NOT IN ('systable', 'syscolumn', "
      "'sysindex', 'sysixcol', 'dummy')) s JOIN pragma_table_info(s.name, s.db) p WHERE s.name NOT "
      "LIKE 'qx\\_%' ESCAPE "
      "'\\' AND s.name NOT LIKE 'sqlite\\_%' ESCAPE '\\' AND s.sql NOT LIKE 'CREATE VIRTUAL%' "
      "AND NOT EXISTS (SELECT 1 FROM main.sqlite_schema v WHERE v.type = 'table' AND v.sql LIKE "
      "'CREATE VIRTUAL%' AND substr(s.name, 1, length(v.name) + 1) = v.name || '_') "
      "ORDER BY s.db, s.name, p.cid";
  std::vector<std::pair<std::string, std::string>> out;
  StmtPtr st = Compile(c, kColumns, nullptr);
  sqlite3_stmt* s = st.get();
  auto text = [s](int i) {
    const unsigned char* p = sqlite3_column_text(s, i);
    return std::string(p ? reinterpret_cast<const char*>(p) : "");
  };
  std::string db, table, spec, values, pairs, names;
  auto finish = [&] {
    if (names.empty()) return;
    std::string on = " ON " + Quoted(db, '"') + "." + Quoted(table, '"') + " BEGIN SELECT qx_fit(";
    std::string name = db + "_" + table;
    out.emplace_back("qx_fit_i_" + name,
                     "CREATE TRIGGER " + Quoted("qx_fit_i_" + name, '"') + " AFTER INSERT" + on +
                         Quoted("i" + table + kEnd + spec, '\'') + values + "); END");
    out.emplace_back("qx_fit_u_" + name,
                     "CREATE TRIGGER " + Quoted("qx_fit_u_" + name, '"') + " AFTER UPDATE OF " +
                         names + on + Quoted("u" + table + kEnd + spec, '\'') + pairs + "); END");
    spec.clear();
    values.clear();
    pairs.clear();
    names.clear();
  };
  while (Step(c, s) == SQLITE_ROW) {
    if (text(0) != db || text(1) != table) {
      finish();
      db = text(0);
      table = text(1);
    }
    std::string column = text(2), declared = text(3);
    if (!Checked(ParseDeclaredType(declared))) continue;
    spec += column + kEnd + declared + kEnd;
    values += ", new." + Quoted(column, '"');
    pairs += ", new." + Quoted(column, '"') + ", old." + Quoted(column, '"');
    names += (names.empty() ? "" : ", ") + Quoted(column, '"');
  }
  finish();
  return out;
}

}  // namespace

bool IsWriteCheck(const char* trigger) {
  return trigger != nullptr && std::strncmp(trigger, kPrefix, sizeof kPrefix - 1) == 0;
}

void RegisterWriteChecks(Connection& c) {
  sqlite3_create_function_v2(c.db, "qx_fit", -1, SQLITE_UTF8 | SQLITE_INNOCUOUS, &c, Fit, nullptr,
                             nullptr, nullptr);
  sqlite3_rollback_hook(c.db, ForgetChecks, &c);
}

void SyncWriteChecks(Connection& c) {
  Internal in(c);
  Connection::WriteChecks& w = c.write_checks;
  // The checks follow every change of the schema, other connections' included, and never fail
  // the statement they run for: what cannot be made now is made before the next change.
  try {
    int64_t main = Version(c, w.main_stmt, "PRAGMA main.schema_version");
    int64_t temp = Version(c, w.temp_stmt, "PRAGMA temp.schema_version");
    if (main == w.main_version && temp == w.temp_version) return;
    w.main_version = -1;
    ForgetOrphanTriggers(c);
    std::vector<std::pair<std::string, std::string>> wanted = WantedTriggers(c);
    // The checking triggers the connection has made, by name, with their text.
    auto made = [&c] {
      std::vector<std::pair<std::string, std::string>> have;
      StmtPtr st = Compile(c,
                           "SELECT name, sql FROM temp.sqlite_schema WHERE type = 'trigger' AND "
                           "name LIKE 'qx\\_fit\\_%' ESCAPE '\\'",
                           nullptr);
      while (Step(c, st.get()) == SQLITE_ROW) {
        auto text = [&](int i) {
          const unsigned char* p = sqlite3_column_text(st.get(), i);
          return std::string(p ? reinterpret_cast<const char*>(p) : "");
        };
        have.emplace_back(text(0), text(1));
      }
      return have;
    };
    std::vector<std::pair<std::string, std::string>> have = made();
    bool whole = true;
    auto run = [&](const std::string& sql) {
      try {
        StmtPtr st = Compile(c, sql, nullptr);
        Step(c, st.get());
        return true;
      } catch (const EngineError&) {
        return whole = false;
      }
    };
    std::vector<std::string> dropped;
    for (const auto& h : have)
      if (std::find(wanted.begin(), wanted.end(), h) == wanted.end() &&
          run("DROP TRIGGER IF EXISTS temp." + Quoted(h.first, '"')))
        dropped.push_back(h.first);
    // A trigger SQLite no longer holds (its table dropped by another connection, and made again
    // since) keeps its row after its DROP.
    if (!dropped.empty()) {
      ForgetOrphanTriggers(c, dropped);
      have = made();
    }
    for (const auto& want : wanted)
      if (std::find(have.begin(), have.end(), want) == have.end())
        run("CREATE TEMP" + want.second.substr(6));  // "CREATE" TRIGGER ...
    w.parsed.clear();
    if (!whole) return;
    w.main_version = main;
    w.temp_version = Version(c, w.temp_stmt, "PRAGMA temp.schema_version");
  } catch (const EngineError&) {
    w.main_version = -1;
  }
}

}  // namespace qx::engine
