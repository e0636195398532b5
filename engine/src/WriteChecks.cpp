// The check of written values: what a statement stores in a column of a declared type must read
// back through that type as it was stored. A value too long for its VARCHAR(n), CHAR(n) or
// BINARY(n) column, out of the range of its numeric column, or not a number (a date-time) for a
// numeric (date-time) column is refused by the statement that writes it, whichever statement
// that is (INSERT, UPDATE, REPLACE, an upsert, a trigger's or a cascade's change, a change
// through a cursor), and the statement leaves nothing behind. Generated columns are checked like
// the others, and an ALTER TABLE that adds a column whose default (or generated value) does not
// fit it is refused.
//
// The checks are triggers of the connection's own temporary schema, one after insert and one
// after update of the checked columns per table, each calling qx_fit with the row's new values.
// After an update a value that does not fit may be one stored before the checks, left as it was:
// the check after an update takes the new values alone until such a value turns up in a table,
// and then, for that table, each new value with its old one; the statement that found it, undone,
// runs again (RunWholly). Reading the old values costs an update a good part of its time, and
// only tables holding such values need them.
// Temporary triggers are never written to the database file, so they cover databases made
// before the checks existed and other programs see nothing of them; the connection makes them
// again before its next change whenever the schema has changed (another connection's ALTER
// TABLE included) or a rollback may have taken them away.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/src/Session.h"

namespace qx::engine {
namespace {

// The names of the checking triggers: "qx_fit_i_" (after insert) or "qx_fit_u_" (after update),
// the table's schema, "_" and the table.
constexpr char kPrefix[] = "qx_fit_";

using ColumnCheck = Connection::WriteChecks::Column;
using Named = Connection::WriteChecks::Named;
using TableChecks = Connection::WriteChecks::Table;

// The text a check passes to qx_fit as its first argument: "i" (the row's values), "n" (after an
// update, the new values alone) or "u" (after an update, each new value with its old one); "r"
// when the row id follows the values, "k" when the values of the primary key's columns do (a
// table without row ids), else "-"; then the table's schema and name, for "k" the count of the
// key's columns and their names, and each checked column's name and declared type. Each of those
// is its length in decimal digits, ':' and its bytes, so that a name may hold any character.
void AddField(std::string& spec, std::string_view field) {
  spec += std::to_string(field.size());
  spec += ':';
  spec += field;
}

// `keys`: the names of a table's primary key without row ids; null: none passed.
std::string SpecOf(char kind, const std::vector<std::string>* keys, std::string_view schema,
                   std::string_view table, const std::vector<Named>& columns) {
  std::string spec{kind, !keys ? '-' : keys->empty() ? 'r' : 'k'};
  AddField(spec, schema);
  AddField(spec, table);
  if (keys && !keys->empty()) {
    AddField(spec, std::to_string(keys->size()));
    for (const std::string& key : *keys) AddField(spec, key);
  }
  for (const Named& col : columns) {
    AddField(spec, col.name);
    AddField(spec, col.declared);
  }
  return spec;
}

// The next field of a spec, taken off its front; false when there is none.
bool TakeField(std::string_view& spec, std::string& field) {
  size_t colon = spec.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  size_t n = 0;
  for (char ch : spec.substr(0, colon)) {
    if (ch < '0' || ch > '9') return false;
    n = n * 10 + static_cast<size_t>(ch - '0');
  }
  if (n > spec.size() - colon - 1) return false;
  field = spec.substr(colon + 1, n);
  spec.remove_prefix(colon + 1 + n);
  return true;
}

TableChecks ParseSpec(std::string_view spec) {
  TableChecks made;
  if (spec.size() < 2) return made;
  made.with_old = spec[0] == 'u';
  made.new_only = spec[0] == 'n';
  const char key = spec[1];
  spec.remove_prefix(2);
  if (!TakeField(spec, made.schema) || !TakeField(spec, made.table)) return made;
  std::string field;
  if (key == 'k' && TakeField(spec, field))
    for (size_t n = std::strtoul(field.c_str(), nullptr, 10); n > 0; --n) {
      if (!TakeField(spec, field)) return made;
      made.keys.push_back(field);
    }
  made.keyed = key == 'r' || (key == 'k' && !made.keys.empty());
  Named col;
  while (TakeField(spec, col.name) && TakeField(spec, col.declared)) {
    made.columns.push_back(CheckOfColumn(col.declared));
    made.named.push_back(col);
  }
  return made;
}

// Whether a column of this type keeps one form of its values (InForm).
bool HasForms(const SqlType& type) {
  return type.type == SQLT_DECIMAL || type.type == SQLT_DATE || type.type == SQLT_TIME ||
         type.type == SQLT_TIMESTAMP;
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

}  // namespace

ColumnCheck CheckOfColumn(std::string_view declared) {
  ColumnCheck col;
  col.type = ParseDeclaredType(declared).sql;
  const int16_t type = col.type.type;
  col.holds = type == SQLT_VARCHAR || type == SQLT_BINARY ? static_cast<uint32_t>(col.type.len - 3)
              : type == SQLT_FIXCHAR                      ? static_cast<uint32_t>(col.type.len)
                                                          : 0;
  if (type == SQLT_DECIMAL) col.decimal = DecimalFitOf(col.type.len);
  col.forms = HasForms(col.type);
  // Beyond what the type's integers hold as they are read: no sign for an unsigned BIGINT; a
  // TINYINT's byte is read with its sign (200 would read as -56).
  col.ints = AreaRange(type);
  if (type == SQLT_UNSBIGINT) col.ints.lo = 0;
  if (type == SQLT_TINYINT) col.ints.hi = 127;
  return col;
}

bool Unfit(const Value& v, const ColumnCheck& col, Err& err) {
  if (v.kind == Value::Null) return false;
  int16_t type = col.type.type;
  if (col.holds > 0) {
    err = Err::RightTruncation;
    return Bytes(v) > col.holds;
  }
  if (IsIntegerType(type) && v.kind == Value::Real) {
    // A fraction would be lost, and so would a number beyond every integer.
    bool in_range = v.d >= -9.2e18 && v.d <= 9.2e18;
    if (!in_range || v.d != std::trunc(v.d)) {
      err = in_range ? Err::ConversionError : Err::ValueOutOfRange;
      return true;
    }
  }
  if (v.kind == Value::Int && IsIntegerType(type)) {
    err = Err::ValueOutOfRange;
    return !col.ints.Holds(v.i);
  }
  // A decimal of more digits than a real number keeps has been changed on its way in.
  if (type == SQLT_DECIMAL && v.kind == Value::Real &&
      !RealKeptExactly(v.d, (col.type.len >> 8) & 0xFF)) {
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

// Whether a value that fits its column is in the one form its column's type stores; when not,
// `form` is set to that form: a date-time in the form of its type (DateTimeForm) and a decimal
// rounded to its scale. The forms written most are told at a glance.
bool InForm(const Value& v, const ColumnCheck& col, ValueForm& form) {
  const int16_t type = col.type.type;
  if (type == SQLT_DECIMAL) {
    if (v.kind != Value::Real) return true;
    const double rounded = RoundedToScale(v.d, col.type.len);
    if (rounded == v.d) return true;
    form.number = rounded;
    return false;
  }
  if (v.kind != Value::Text || (type != SQLT_DATE && type != SQLT_TIME && type != SQLT_TIMESTAMP))
    return true;
  if (type == SQLT_TIMESTAMP && IsCanonicalTimestamp(v)) return true;
  const std::string_view written(v.p, static_cast<size_t>(v.n));
  DateTime dt;
  if (!ParseDateTime(written, dt)) return true;  // none: the check has refused it
  // "YYYY-MM-DD" and "HH:MM:SS" read whole are what they look like.
  const size_t plain = type == SQLT_DATE ? 10 : type == SQLT_TIME ? 8 : 0;
  if (written.size() == plain && written.front() != ' ' && written.back() != ' ' &&
      dt.microsecond == 0)
    return true;
  form.text = DateTimeForm(dt, type);
  return form.text == written;
}

namespace {

// The message's detail for a value that does not fit its column.
std::string UnfitDetail(const Value& v, const ColumnCheck& col, const Named& named,
                        const std::string& table, Err err) {
  std::string where = "column '" + named.name + "' of '" + table + "' (" + named.declared + ")";
  switch (err) {
    case Err::RightTruncation:
      return QuotedValue(v) + " has " + std::to_string(Bytes(v)) + " bytes, " + where + " holds " +
             std::to_string(col.holds);
    case Err::ConversionError:
      return QuotedValue(v) + " to " + where;
    case Err::ValueOutOfRange:
      if (col.type.type == SQLT_DECIMAL && v.kind == Value::Real &&
          !RealKeptExactly(v.d, (col.type.len >> 8) & 0xFF))
        return QuotedValue(v) + " for " + where + ": " + DigitsNotKept();
      return QuotedValue(v) + " for " + where;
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

// The checks a spec names, parsed once per table and connection (SQLite keeps nothing between a
// trigger's calls): mostly those that ran last, told by their text without a lookup.
const TableChecks& ChecksOf(RecentMap<TableChecks>& parsed, sqlite3_value* arg) {
  const char* p = reinterpret_cast<const char*>(sqlite3_value_text(arg));
  std::string_view spec(p ? p : "", static_cast<size_t>(sqlite3_value_bytes(arg)));
  return parsed.Find(spec, [&] { return ParseSpec(spec); });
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

// A value of a column brought to the one form its type stores.
struct Form : ValueForm {
  size_t column = 0;
};

// qx_fit(checks, value..., row id): the first argument names the table and its checked columns
// (SpecOf), the others are the row's values of those columns, after an update with old values
// each new value followed by the old one, then the row's id where the table has row ids.
// Raises the condition of the first value that does not fit; the connection carries it to the
// error of the statement (ThrowSqlite). A check of new values alone names the table as unsure:
// the value may be one the update left as it was. Values that fit but were written in another form
// than their type's are noted, to be stored in it when the statement is done (ApplyForms).
void Fit(sqlite3_context* fc, int argc, sqlite3_value** argv) {
  auto& c = *static_cast<Connection*>(sqlite3_user_data(fc));
  try {
    const TableChecks& checks = ChecksOf(c.write_checks.parsed, argv[0]);
    const int stride = checks.with_old ? 2 : 1;
    // The row's key: its id, or its primary key's values, after the values.
    const int key_at = argc - (checks.keys.empty() ? 1 : static_cast<int>(checks.keys.size()));
    const bool keyed = checks.keyed && key_at >= 1;
    const int n =
        std::min(((keyed ? key_at : argc) - 1) / stride, static_cast<int>(checks.columns.size()));
    std::vector<Form> forms;  // none for most rows, without an allocation
    Form form;
    for (int i = 0; i < n; ++i) {
      const ColumnCheck& col = checks.columns[static_cast<size_t>(i)];
      const Value v = ValueOf(argv[1 + i * stride]);
      const bool plain = PlainlyFits(v, col);
      if (!plain) {
        Err err = Err::ConversionError;
        if (Unfit(v, col, err)) {
          if (checks.with_old && Same(v, ValueOf(argv[2 + i * stride]))) continue;
          if (checks.new_only) c.write_checks.unsure = checks.table;
          c.denial.set = true;
          c.denial.err = err;
          c.denial.detail =
              UnfitDetail(v, col, checks.named[static_cast<size_t>(i)], checks.table, err);
          return sqlite3_result_error(fc, kValueRefused, -1);
        }
      }
      // A text a TIMESTAMP takes at a glance is in its form.
      const bool told = plain && v.kind == Value::Text && col.type.type == SQLT_TIMESTAMP;
      if (keyed && col.forms && !told && !InForm(v, col, form)) {
        form.column = static_cast<size_t>(i);
        forms.push_back(std::move(form));
        form = Form{};
      }
    }
    for (Form& f : forms) {
      Connection::WriteChecks::Reform r;
      r.schema = checks.schema;
      r.table = checks.table;
      r.column = checks.named[f.column].name;
      r.keys = checks.keys;
      for (int k = key_at; k < argc; ++k) r.key.emplace_back(sqlite3_value_dup(argv[k]));
      const Value written = ValueOf(argv[1 + static_cast<int>(f.column) * stride]);
      r.number = written.kind == Value::Real;
      r.d = f.number;
      r.written_d = written.d;
      r.text = std::move(f.text);
      if (!r.number) r.written_text.assign(written.p, static_cast<size_t>(written.n));
      c.write_checks.reforms.push_back(std::move(r));
    }
    sqlite3_result_null(fc);
  } catch (...) {  // nothing may leave a SQLite callback
    sqlite3_result_error_nomem(fc);
  }
}

// A rollback may take away triggers the connection made in its transaction, and ends it.
void ForgetChecks(void* user) {
  auto& c = *static_cast<Connection*>(user);
  c.writing = false;
  c.write_checks.main_version = -1;
  c.write_checks.current = false;
}

int64_t Version(Connection& c, StmtPtr& stmt, const char* sql) {
  if (!stmt) stmt = Compile(c, sql, nullptr);
  sqlite3_stmt* s = stmt.get();
  int64_t v = Step(c, s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : -1;
  sqlite3_reset(s);
  return v;
}

// The columns of the users' tables that the checks cover, in the order of their tables (main and
// temporary tables; not virtual tables, nor the tables a virtual table keeps its data in, which
// SQLite names as its own by their exact names, nor the engine's and SQLite's own), each row the
// table's schema and name, the column's name, declared type and whether it is generated, whether
// the table is one without row ids, and the column's place in its primary key (0: none). The
// engine's catalogue tables, temporary tables of each connection, are left out as they are read
// (WantedTriggers).
constexpr const char* kCheckedColumns =
    "SELECT s.schema, s.name, p.name, p.type, p.hidden IN (2, 3), s.wr, p.pk FROM (SELECT "
    "schema, name, "
    "wr FROM "
    "pragma_table_list WHERE type = 'table' AND schema IN ('main', 'temp') AND name NOT LIKE "
    "'qx\\_%' ESCAPE '\\' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\') s JOIN "
    "pragma_table_xinfo(s.name, s.schema) p ORDER BY s.schema, s.name, p.cid";

std::string Text(sqlite3_stmt* s, int i) {
  const unsigned char* p = sqlite3_column_text(s, i);
  return std::string(p ? reinterpret_cast<const char*>(p) : "",
                     static_cast<size_t>(sqlite3_column_bytes(s, i)));
}

// Whether the form of a value of the table may be refused where the value written was not: the
// table has an index, a CHECK or a foreign key, or another table's foreign key refers to it.
bool FormsMayFail(Connection& c, const std::string& schema, const std::string& table) {
  StmtPtr st = Compile(c,
                       "SELECT EXISTS (SELECT 1 FROM pragma_index_list(?1, ?2)) OR EXISTS (SELECT "
                       "1 FROM pragma_foreign_key_list(?1, ?2)) OR EXISTS (SELECT 1 FROM "
                       "pragma_table_list t, pragma_foreign_key_list(t.name, t.schema) f WHERE "
                       "f.\"table\" = ?1 COLLATE NOCASE) OR EXISTS (SELECT 1 FROM "
                       "main.sqlite_schema WHERE ?2 = 'main' AND name = ?1 AND lower(sql) LIKE "
                       "'%check%') OR EXISTS (SELECT 1 FROM temp.sqlite_schema WHERE ?2 = 'temp' "
                       "AND name = ?1 AND lower(sql) LIKE '%check%')",
                       nullptr);
  sqlite3_bind_text(st.get(), 1, table.data(), static_cast<int>(table.size()), SQLITE_STATIC);
  sqlite3_bind_text(st.get(), 2, schema.data(), static_cast<int>(schema.size()), SQLITE_STATIC);
  return Step(c, st.get()) != SQLITE_ROW || sqlite3_column_int(st.get(), 0) != 0;
}

// The checking triggers every table of the users should have, by name: "CREATE TRIGGER ..." as
// SQLite keeps their text. The trigger after an update fires on an update of the checked columns,
// or on any update when one of them is generated (its value follows the columns it is made of),
// and takes the old values with the new ones in the tables that need them.
std::vector<std::pair<std::string, std::string>> WantedTriggers(Connection& c) {
  std::vector<std::pair<std::string, std::string>> out;
  StmtPtr st = Compile(c, kCheckedColumns, nullptr);
  sqlite3_stmt* s = st.get();
  const std::set<std::string>& with_old = c.write_checks.with_old;
  std::string db, table, values, pairs, names;
  std::vector<Named> columns;
  bool generated = false, keyed = false, forms = false;
  std::vector<std::pair<int, std::string>> primary;  // a table without row ids: its key by place
  std::vector<std::string> keys;
  bool forms_may_fail = false;
  auto finish = [&] {
    if (columns.empty()) return;
    if ((keyed || !primary.empty()) && forms && !forms_may_fail)
      forms_may_fail = FormsMayFail(c, db, table);
    std::string on = " ON " + Quoted(db, '"') + "." + Quoted(table, '"') + " BEGIN SELECT qx_fit(";
    std::string name = db + "_" + table;
    // The row's key: its id, or in a table without row ids its primary key's values.
    std::string row = keyed ? ", new.rowid" : "";
    std::sort(primary.begin(), primary.end());
    keys.clear();
    for (const auto& [place, key] : primary) {
      keys.push_back(key);
      row += ", new." + Quoted(key, '"');
    }
    out.emplace_back("qx_fit_i_" + name, "CREATE TRIGGER " + Quoted("qx_fit_i_" + name, '"') +
                                             " AFTER INSERT" + on +
                                             Quoted(SpecOf('i', &keys, db, table, columns), '\'') +
                                             values + row + "); END");
    const bool old = with_old.count(table) > 0;
    out.emplace_back("qx_fit_u_" + name,
                     "CREATE TRIGGER " + Quoted("qx_fit_u_" + name, '"') + " AFTER UPDATE" +
                         (generated ? "" : " OF " + names) + on +
                         Quoted(SpecOf(old ? 'u' : 'n', &keys, db, table, columns), '\'') +
                         (old ? pairs : values) + row + "); END");
    columns.clear();
    values.clear();
    pairs.clear();
    names.clear();
    generated = false;
    forms = false;
    primary.clear();
  };
  while (Step(c, s) == SQLITE_ROW) {
    if (Text(s, 0) != db || Text(s, 1) != table) {
      finish();
      db = Text(s, 0);
      table = Text(s, 1);
      keyed = sqlite3_column_int(s, 5) == 0;
    }
    if (db == "temp" && IsSystemObject(table)) continue;  // the engine's catalogue
    Named col;
    col.name = Text(s, 2);
    col.declared = Text(s, 3);
    if (!keyed && sqlite3_column_int(s, 6) > 0)
      primary.emplace_back(sqlite3_column_int(s, 6), col.name);
    const DeclaredType type = ParseDeclaredType(col.declared);
    if (!Checked(type)) continue;
    forms = forms || HasForms(type.sql);
    generated = generated || sqlite3_column_int(s, 4) != 0;
    values += ", new." + Quoted(col.name, '"');
    pairs += ", new." + Quoted(col.name, '"') + ", old." + Quoted(col.name, '"');
    names += (names.empty() ? "" : ", ") + Quoted(col.name, '"');
    columns.push_back(std::move(col));
  }
  finish();
  c.write_checks.forms_may_fail = forms_may_fail;
  return out;
}

}  // namespace

bool IsWriteCheck(const char* trigger) {
  return trigger != nullptr && std::strncmp(trigger, kPrefix, sizeof kPrefix - 1) == 0;
}

int ColumnCount(Connection& c, const std::string& schema, const std::string& table) {
  Internal in(c);
  StmtPtr st = Compile(c, "SELECT count(*) FROM pragma_table_xinfo(?, ?)", nullptr);
  sqlite3_bind_text(st.get(), 1, table.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(st.get(), 2, schema.c_str(), -1, SQLITE_TRANSIENT);
  return Step(c, st.get()) == SQLITE_ROW ? sqlite3_column_int(st.get(), 0) : 0;
}

void CheckAddedColumn(Connection& c, const std::string& schema, const std::string& table) {
  Named col;
  std::string preset;  // the default's text
  bool generated = false;
  {
    Internal in(c);
    StmtPtr st = Compile(c,
                         "SELECT name, type, dflt_value, hidden IN (2, 3) FROM "
                         "pragma_table_xinfo(?, ?) ORDER BY cid DESC LIMIT 1",
                         nullptr);
    sqlite3_stmt* s = st.get();
    sqlite3_bind_text(s, 1, table.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(s, 2, schema.c_str(), -1, SQLITE_TRANSIENT);
    if (Step(c, s) != SQLITE_ROW) return;
    col.name = Text(s, 0);
    col.declared = Text(s, 1);
    preset = Text(s, 2);
    generated = sqlite3_column_int(s, 3) != 0;
  }
  if (!Checked(ParseDeclaredType(col.declared))) return;
  std::string fit =
      "SELECT qx_fit(" + Quoted(SpecOf('i', nullptr, schema, table, {col}), '\'') + ", ";
  // A generated column's value is made from each row's; an added column that is not generated
  // reads its default in every row, a constant (SQLite adds no column with any other default).
  StmtPtr st;
  if (generated)
    st = Compile(
        c, fit + Quoted(col.name, '"') + ") FROM " + Quoted(schema, '"') + "." + Quoted(table, '"'),
        nullptr);
  else if (!preset.empty())
    st = Compile(c, fit + preset + ")", nullptr);
  else
    return;
  while (Step(c, st.get()) == SQLITE_ROW) {
  }
}

void ApplyForms(Connection& c) {
  std::vector<Connection::WriteChecks::Reform> reforms;
  reforms.swap(c.write_checks.reforms);
  if (reforms.empty()) return;
  Internal in(c);
  // Off while the changes are compiled and run: a statement compiled again as it runs would take
  // them. (Switched while no statement of the connection runs: the switch makes the connection's
  // statements compile again at their next run.)
  struct TriggersOff {
    sqlite3* db;
    int was = 1;
    explicit TriggersOff(sqlite3* d) : db(d) {
      sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, -1, &was);
      sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    }
    ~TriggersOff() { sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, was, nullptr); }
  } off(c.db);
  std::map<std::string, StmtPtr> compiled;  // by text: a statement's rows take the same
  for (const auto& r : reforms) {
    const std::string column = Quoted(r.column, '"');
    std::string sql = "UPDATE " + Quoted(r.schema, '"') + "." + Quoted(r.table, '"') + " SET " +
                      column + " = ?1 WHERE ";
    int at = 2;
    if (r.keys.empty()) sql += "rowid = ?" + std::to_string(at++) + " AND ";
    for (const std::string& key : r.keys)
      sql += Quoted(key, '"') + " IS ?" + std::to_string(at++) + " AND ";
    sql += column + " IS ?" + std::to_string(at);
    StmtPtr& st = compiled[sql];
    if (!st) st = Compile(c, sql, nullptr);
    sqlite3_stmt* s = st.get();
    sqlite3_reset(s);
    for (size_t k = 0; k < r.key.size(); ++k)
      sqlite3_bind_value(s, static_cast<int>(k + 2), r.key[k].get());
    if (r.number) {
      sqlite3_bind_double(s, 1, r.d);
      sqlite3_bind_double(s, at, r.written_d);
    } else {
      sqlite3_bind_text(s, 1, r.text.data(), static_cast<int>(r.text.size()), SQLITE_STATIC);
      sqlite3_bind_text(s, at, r.written_text.data(), static_cast<int>(r.written_text.size()),
                        SQLITE_STATIC);
    }
    Step(c, s);
  }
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
    w.forms_may_fail = true;  // not known: statements keep their savepoint
  }
}

}  // namespace qx::engine
