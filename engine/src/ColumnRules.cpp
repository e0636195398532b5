// The rules a column takes from its declared type and the database's case setting, named in the
// schema as its collation: date-time columns compare and sort by the day (QXDATE), time of day
// (QXTIME) or instant (QXTIMESTAMP) their texts name in whole seconds, in whatever form the engine
// takes them ('2020-01-09', ' 2020-01-09 00:00:00', '2020-01-09T10:20', '10:20:30.5'), so that
// `=`, ORDER BY, indexes, MIN and MAX and the dataset's generated WHERE agree on them, values
// stored before in other forms included (new ones are stored in one form: WriteChecks.cpp); the
// text columns of a case-insensitive database take QXNOCASE (TextRules.cpp).
// A CREATE TABLE or ALTER TABLE ... ADD names the collations as it is translated (Dialect.cpp);
// a table made another way (CREATE TABLE ... AS, another program) takes them after the change
// that made it, and a file made before the rules takes them once (TextRules.cpp): its tables'
// texts are changed in the schema and their indexes built again, and the values its rows hold in
// other forms than their types' are stored in them.
#include <sqlite3.h>

#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/src/Catalog.h"
#include "engine/src/Session.h"
#include "engine/src/Text.h"

namespace qx::engine {
namespace {

enum class Part { Date, Time, Instant };

// The order of a date-time of one part: a day as yyyymmdd, a time of day in seconds, an instant
// as both. In whole seconds, as the types store them (DateTimeForm).
int64_t KeyOf(const DateTime& dt, Part part) {
  const int64_t day = dt.year * 10000LL + dt.month * 100 + dt.day;
  const int64_t time = (dt.hour * 60LL + dt.minute) * 60 + dt.second;
  switch (part) {
    case Part::Date:
      return day;
    case Part::Time:
      return time;
    case Part::Instant:
      return day * 86400 + time;
  }
  return 0;
}

// Texts compare by what they name; a text that names no date-time comes after all that do, in
// the order of its bytes (values another program stored).
template <Part part>
int CompareDateTimes(void*, int an, const void* a, int bn, const void* b) {
  if (an == bn && std::memcmp(a, b, static_cast<size_t>(an)) == 0) return 0;
  DateTime x, y;
  const bool x_is = ParseDateTime(std::string_view(static_cast<const char*>(a), an), x);
  const bool y_is = ParseDateTime(std::string_view(static_cast<const char*>(b), bn), y);
  if (x_is && y_is) {
    const int64_t p = KeyOf(x, part), q = KeyOf(y, part);
    return p < q ? -1 : p > q ? 1 : 0;
  }
  if (x_is != y_is) return x_is ? -1 : 1;
  const int c = std::memcmp(a, b, static_cast<size_t>(std::min(an, bn)));
  return c != 0 ? c : an < bn ? -1 : an > bn ? 1 : 0;
}

std::string Text(sqlite3_stmt* s, int i) {
  const unsigned char* p = sqlite3_column_text(s, i);
  return p ? std::string(reinterpret_cast<const char*>(p),
                         static_cast<size_t>(sqlite3_column_bytes(s, i)))
           : std::string();
}

bool Run(sqlite3* db, const std::string& sql) {
  return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Gives one table its rules: its text changed in the schema (which every connection reads again,
// the schema's version moved on) and its indexes built again under them. A table whose indexes
// cannot be (a unique index whose values now repeat) is left as it was.
void RuleTable(sqlite3* db, const std::string& table, const std::string& sql) {
  if (!Run(db, "SAVEPOINT qx_rules")) return;
  bool done = false;
  {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db,
                           "UPDATE main.sqlite_schema SET sql = ?1 WHERE type = 'table' AND "
                           "name = ?2",
                           -1, &s, nullptr) == SQLITE_OK) {
      sqlite3_bind_text(s, 1, sql.data(), static_cast<int>(sql.size()), SQLITE_STATIC);
      sqlite3_bind_text(s, 2, table.data(), static_cast<int>(table.size()), SQLITE_STATIC);
      done = sqlite3_step(s) == SQLITE_DONE;
    }
    sqlite3_finalize(s);
  }
  int64_t version = -1;
  if (done) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA main.schema_version", -1, &s, nullptr) == SQLITE_OK &&
        sqlite3_step(s) == SQLITE_ROW)
      version = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
  }
  done = version >= 0 && Run(db, "PRAGMA main.schema_version = " + std::to_string(version + 1)) &&
         Run(db, "REINDEX main." + QuotedName(table));
  if (!done) Run(db, "ROLLBACK TO qx_rules");
  Run(db, "RELEASE qx_rules");
}

// One column's values that are not in their type's form, by row id (BringValuesToForm).
struct Unformed {
  int64_t rowid;
  bool number;
  ValueForm form;
};

std::vector<Unformed> UnformedValues(sqlite3* db, const std::string& select,
                                     const Connection::WriteChecks::Column& col) {
  std::vector<Unformed> out;
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, select.c_str(), -1, &s, nullptr) == SQLITE_OK) {
    while (sqlite3_step(s) == SQLITE_ROW) {
      const Value v = ColumnValue(s, 1);
      Err err = Err::ConversionError;
      ValueForm form;
      if (Unfit(v, col, err) || InForm(v, col, form)) continue;  // a value that does not fit stays
      out.push_back({sqlite3_column_int64(s, 0), col.type.type == SQLT_DECIMAL, std::move(form)});
    }
  }
  sqlite3_finalize(s);
  return out;
}

}  // namespace

void BringValuesToForm(sqlite3* db) {
  // The date-time and decimal columns of the users' tables with row ids (not generated ones).
  std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> tables;
  {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db,
                           "SELECT t.name, p.name, p.type FROM pragma_table_list t, "
                           "pragma_table_xinfo(t.name, 'main') p WHERE t.schema = 'main' AND "
                           "t.type = 'table' AND NOT t.wr AND p.hidden = 0 AND t.name NOT LIKE "
                           "'sqlite\\_%' ESCAPE '\\' ORDER BY t.name, p.cid",
                           -1, &s, nullptr) == SQLITE_OK)
      while (sqlite3_step(s) == SQLITE_ROW) {
        const std::string table = Text(s, 0), column = Text(s, 1), declared = Text(s, 2);
        const int16_t type = ParseDeclaredType(declared).sql.type;
        if (IsInternalTable(table.c_str()) || !(type == SQLT_DECIMAL || type == SQLT_DATE ||
                                                type == SQLT_TIME || type == SQLT_TIMESTAMP))
          continue;
        if (tables.empty() || tables.back().first != table) tables.push_back({table, {}});
        tables.back().second.emplace_back(column, declared);
      }
    sqlite3_finalize(s);
  }
  if (tables.empty()) return;
  // The users' triggers see nothing of it.
  int triggers = 1;
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, -1, &triggers);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
  for (const auto& [table, columns] : tables) {
    const std::string from = " FROM main." + QuotedName(table);
    for (const auto& [column, declared] : columns) {
      const std::string name = QuotedName(column);
      const std::vector<Unformed> unformed =
          UnformedValues(db, "SELECT rowid, " + name + from + " WHERE " + name + " IS NOT NULL",
                         CheckOfColumn(declared));
      if (unformed.empty()) continue;
      // A form that another row holds already under a unique index, or that a CHECK refuses,
      // leaves the value as it was.
      sqlite3_stmt* s = nullptr;
      if (sqlite3_prepare_v2(db,
                             ("UPDATE OR IGNORE main." + QuotedName(table) + " SET " + name +
                              " = ?1 WHERE rowid = ?2")
                                 .c_str(),
                             -1, &s, nullptr) == SQLITE_OK)
        for (const Unformed& u : unformed) {
          if (u.number)
            sqlite3_bind_double(s, 1, u.form.number);
          else
            sqlite3_bind_text(s, 1, u.form.text.data(), static_cast<int>(u.form.text.size()),
                              SQLITE_STATIC);
          sqlite3_bind_int64(s, 2, u.rowid);
          sqlite3_step(s);
          sqlite3_reset(s);
        }
      sqlite3_finalize(s);
    }
  }
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, triggers, nullptr);
}

void RegisterColumnRules(sqlite3* db) {
  sqlite3_create_collation_v2(db, "QXDATE", SQLITE_UTF8, nullptr, CompareDateTimes<Part::Date>,
                              nullptr);
  sqlite3_create_collation_v2(db, "QXTIME", SQLITE_UTF8, nullptr, CompareDateTimes<Part::Time>,
                              nullptr);
  sqlite3_create_collation_v2(db, "QXTIMESTAMP", SQLITE_UTF8, nullptr,
                              CompareDateTimes<Part::Instant>, nullptr);
}

bool ApplyColumnRules(sqlite3* db, bool nocase_text) {
  // The tables of the users whose columns lack a rule, with their texts as they should be.
  std::vector<std::pair<std::string, std::string>> changes;
  {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db,
                           "SELECT name, sql FROM main.sqlite_schema WHERE type = 'table' AND "
                           "sql LIKE 'CREATE TABLE%' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'",
                           -1, &s, nullptr) != SQLITE_OK) {
      sqlite3_finalize(s);
      return false;
    }
    while (sqlite3_step(s) == SQLITE_ROW) {
      std::string name = Text(s, 0), sql = Text(s, 1);
      if (IsInternalTable(name.c_str())) continue;
      try {
        std::string ruled = WithColumnRules(sql, nocase_text);
        if (ruled != sql) changes.emplace_back(std::move(name), std::move(ruled));
      } catch (const EngineError&) {
        // A text the engine cannot read keeps its columns as they are.
      }
    }
    sqlite3_finalize(s);
  }
  if (changes.empty()) return true;
  int defensive = 0;
  sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, -1, &defensive);
  sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_WRITABLE_SCHEMA, 1, nullptr);
  for (const auto& [table, sql] : changes) RuleTable(db, table, sql);
  sqlite3_db_config(db, SQLITE_DBCONFIG_WRITABLE_SCHEMA, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, defensive, nullptr);
  return true;
}

}  // namespace qx::engine
