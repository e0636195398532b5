// The rules a column takes from its declared type and the database's case setting, named in the
// schema as its collation: date-time columns compare and sort by the day (QXDATE), time of day
// (QXTIME) or instant (QXTIMESTAMP) their texts name in whole seconds, in whatever form the engine
// takes them ('2020-01-09', ' 2020-01-09 00:00:00', '2020-01-09T10:20', '10:20:30.5'), so that
// `=`, ORDER BY, indexes, MIN and MAX and the dataset's generated WHERE agree on them, values
// stored before in other forms included (new ones are stored in one form: WriteChecks.cpp); the
// text columns of a case-insensitive database take QXNOCASE (TextRules.cpp).
// A CREATE TABLE or ALTER TABLE ... ADD names the collations as it is translated (Dialect.cpp);
// a table made by CREATE TABLE ... AS takes them after the change that made it, one that another
// program made at the next connect or statement of a connection (RuleNewTables), and a file made
// before the rules takes them once (TextRules.cpp): its tables' texts are changed in the schema
// and their indexes built again, and the values its rows hold in other forms than their types'
// are stored in them.
#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/src/Catalog.h"
#include "engine/src/Session.h"
#include "engine/src/Text.h"
#include "platform/Lasting.h"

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
bool RuleTable(sqlite3* db, const std::string& table, const std::string& sql) {
  if (!Run(db, "SAVEPOINT qx_rules")) return false;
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
  return done;
}

// The texts of tables found to lack no rule, of case-sensitive databases and of case-insensitive
// ones, kept for the process: a connect to a file whose tables were looked over before finds
// each of their texts here rather than parsing it again. Forgotten when they grow past a bound.
struct TextsRuled {
  static constexpr size_t kMost = 100000;
  std::unordered_set<std::string> texts[2];
  bool InUse() const { return false; }
};
constinit Lasting<TextsRuled> g_texts_ruled;
LastingStatics<TextsRuled> g_texts_ruled_statics(g_texts_ruled);

// The tables of the users whose columns lack a rule, with their texts as they should be (false
// when the schema could not be read).
bool TablesLackingRules(sqlite3* db, bool nocase_text,
                        std::vector<std::pair<std::string, std::string>>& changes) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db,
                         "SELECT name, sql FROM main.sqlite_schema WHERE type = 'table' AND "
                         "sql LIKE 'CREATE TABLE%' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'",
                         -1, &s, nullptr) != SQLITE_OK) {
    sqlite3_finalize(s);
    return false;
  }
  std::vector<std::pair<std::string, std::string>> tables;  // name, text
  int rc;
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
    std::string name = Text(s, 0);
    if (!IsInternalTable(name.c_str())) tables.emplace_back(std::move(name), Text(s, 1));
  }
  sqlite3_finalize(s);
  if (rc != SQLITE_DONE) return false;
  g_texts_ruled.With([&](TextsRuled& known) {
    std::erase_if(tables,
                  [&](const auto& t) { return known.texts[nocase_text].contains(t.second); });
  });
  std::vector<std::string> fine;
  for (auto& [name, sql] : tables) {
    try {
      std::string ruled = WithColumnRules(sql, nocase_text);
      if (ruled != sql)
        changes.emplace_back(std::move(name), std::move(ruled));
      else
        fine.push_back(std::move(sql));
    } catch (const EngineError&) {
      // A text the engine cannot read keeps its columns as they are.
    }
  }
  if (!fine.empty())
    g_texts_ruled.With([&](TextsRuled& known) {
      auto& texts = known.texts[nocase_text];
      if (texts.size() + fine.size() > TextsRuled::kMost) texts.clear();
      for (std::string& sql : fine) texts.insert(std::move(sql));
    });
  return true;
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

void BringValuesToForm(sqlite3* db, const std::vector<std::string>* only) {
  if (only && only->empty()) return;
  // The date-time and decimal columns of the users' tables with row ids (not generated ones), of
  // `only` those tables when given.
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
        if (IsInternalTable(table.c_str()) ||
            !(type == SQLT_DECIMAL || type == SQLT_DATE || type == SQLT_TIME ||
              type == SQLT_TIMESTAMP) ||
            (only && std::find(only->begin(), only->end(), table) == only->end()))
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

bool ApplyColumnRules(sqlite3* db, bool nocase_text, std::vector<std::string>* ruled) {
  std::vector<std::pair<std::string, std::string>> changes;
  if (!TablesLackingRules(db, nocase_text, changes)) return false;
  if (changes.empty()) return true;
  int defensive = 0;
  sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, -1, &defensive);
  sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_WRITABLE_SCHEMA, 1, nullptr);
  for (const auto& [table, sql] : changes)
    if (RuleTable(db, table, sql) && ruled) ruled->push_back(table);
  sqlite3_db_config(db, SQLITE_DBCONFIG_WRITABLE_SCHEMA, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, defensive, nullptr);
  return true;
}

namespace {

// Whether one of the connection's statements is in the middle of its rows (holding a snapshot
// that a change of the schema would leave behind).
bool AnyStatementRunning(sqlite3* db) {
  for (sqlite3_stmt* s = sqlite3_next_stmt(db, nullptr); s; s = sqlite3_next_stmt(db, s))
    if (sqlite3_stmt_busy(s)) return true;
  return false;
}

// Gives the tables lacking their rules them, and their values their forms, in a transaction of
// its own (`own`) or under a savepoint of the connection's writing one; whether that was done.
// A file another connection writes is not waited for.
enum class Ruled { Done, Later, NotNow };
Ruled RuleTablesNow(Connection& c, bool own) {
  const int64_t waits = c.blocking_timeout_ms;
  c.blocking_timeout_ms = 0;
  const int rc = sqlite3_exec(c.db, own ? "BEGIN IMMEDIATE" : "SAVEPOINT qx_rule_tables", nullptr,
                              nullptr, nullptr);
  c.blocking_timeout_ms = waits;
  if (rc != SQLITE_OK) {
    if (own && !sqlite3_get_autocommit(c.db)) Run(c.db, "ROLLBACK");
    const int kind = rc & 0xFF;
    return kind == SQLITE_BUSY || kind == SQLITE_LOCKED ? Ruled::Later : Ruled::NotNow;
  }
  std::vector<std::string> ruled;
  bool done = ApplyColumnRules(c.db, !c.case_sensitive, &ruled);
  if (done) BringValuesToForm(c.db, &ruled);
  if (own) {
    done = done && Run(c.db, "COMMIT");
    if (!sqlite3_get_autocommit(c.db)) Run(c.db, "ROLLBACK");
  } else {
    if (!done) Run(c.db, "ROLLBACK TO qx_rule_tables");
    Run(c.db, "RELEASE qx_rule_tables");
  }
  return done ? Ruled::Done : Ruled::Later;
}

}  // namespace

void RuleNewTables(Connection& c) {
  Connection::Rules& r = c.rules;
  // A reading transaction sees no change of the schema, and may not give rules; a writing one
  // has seen every change once it made its checks of written values (no other connection changes
  // the schema while it writes).
  const int state = sqlite3_txn_state(c.db, "main");
  if (state == SQLITE_TXN_READ ||
      (state == SQLITE_TXN_WRITE && !r.lacking && c.write_checks.current &&
       c.write_checks.main_version == r.version))
    return;
  Internal in(c);
  if (!r.version_stmt) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v3(c.db, "PRAGMA main.schema_version", -1, SQLITE_PREPARE_PERSISTENT, &s,
                           nullptr) != SQLITE_OK) {
      sqlite3_finalize(s);
      return;
    }
    r.version_stmt.reset(s);
  }
  auto version = [&r] {
    sqlite3_stmt* s = r.version_stmt.get();
    const int64_t v = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : -1;
    sqlite3_reset(s);
    return v;
  };
  const int64_t now = version();
  if (now < 0 || (now == r.version && !r.lacking)) return;
  // A connection that may only read leaves them to others (and looks again when the schema
  // changes).
  if (sqlite3_db_readonly(c.db, "main") == 1) {
    r.version = now;
    r.lacking = false;
    return;
  }
  if (now != r.version) {
    std::vector<std::pair<std::string, std::string>> lacking;
    if (!TablesLackingRules(c.db, !c.case_sensitive, lacking)) return;
    r.version = now;
    r.lacking = !lacking.empty();
    if (!r.lacking) return;
  }
  // Only between the connection's statements, and outside a transaction or in one that writes
  // already (a reading one would hold the write lock until it ends): else before a later one.
  const bool own = sqlite3_get_autocommit(c.db);
  if ((!own && state != SQLITE_TXN_WRITE) || AnyStatementRunning(c.db)) return;
  switch (RuleTablesNow(c, own)) {
    case Ruled::Done:
      r.version = version();
      r.lacking = false;
      break;
    case Ruled::NotNow:
      r.lacking = false;
      break;
    case Ruled::Later:
      break;
  }
}

}  // namespace qx::engine
