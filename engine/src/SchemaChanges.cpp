// What a change of the schema asks of a connection, whether the change is its own or another
// connection's. Another connection's committed change never fails this one's statements: SQLite
// reads the schema again when a statement fails against a schema that has changed since, and the
// rows of temporary triggers SQLite let go of (their table dropped elsewhere) are deleted. No
// object a user makes stops others' statements: a DROP or ALTER TABLE that would leave a view or
// a trigger unable to run is refused naming it, a trigger that can never run is refused when it
// is made, and ALTER TABLE passes over views and triggers that already cannot run (left so by a
// program outside the engine, or temporary ones of this connection whose table another dropped).
#include <sqlite3.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/src/Session.h"
#include "engine/src/Text.h"

namespace qx::engine {

SchemaLeniency::SchemaLeniency(Connection& c, bool on) : db_(on ? c.db : nullptr) {
  if (!db_) return;
  sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 0, nullptr);
  sqlite3_db_config(db_, SQLITE_DBCONFIG_WRITABLE_SCHEMA, 1, nullptr);
}

SchemaLeniency::~SchemaLeniency() {
  if (!db_) return;
  sqlite3_db_config(db_, SQLITE_DBCONFIG_WRITABLE_SCHEMA, 0, nullptr);
  sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
}

namespace {

std::string ColumnText(sqlite3_stmt* s, int i) {
  const unsigned char* p = sqlite3_column_text(s, i);
  return p ? reinterpret_cast<const char*>(p) : "";
}

// Temporary triggers whose table is neither in the database nor among the temporary tables.
constexpr const char* kOrphans =
    "SELECT name FROM temp.sqlite_schema t WHERE type = 'trigger' AND NOT EXISTS (SELECT 1 FROM "
    "main.sqlite_schema m WHERE m.type IN ('table', 'view') AND lower(m.name) = "
    "lower(t.tbl_name)) AND NOT EXISTS (SELECT 1 FROM temp.sqlite_schema s WHERE s.type IN "
    "('table', 'view') AND lower(s.name) = lower(t.tbl_name))";

// Runs one of the connection's own statements, with one text value bound (when not null).
void RunOwn(Connection& c, const char* sql, const std::string* value = nullptr) {
  StmtPtr st = Compile(c, sql, nullptr);
  if (value)
    sqlite3_bind_text(st.get(), 1, value->data(), static_cast<int>(value->size()), SQLITE_STATIC);
  while (Step(c, st.get()) == SQLITE_ROW) {
  }
}

// Sets the connection to compile as a user's statement would be (the authorizer's checks on, as
// part of a change): the statements that stand for changes the triggers would run for.
class AsUsersChange {
 public:
  explicit AsUsersChange(Connection& c) : c_(c), internal_(c.internal), compiling_(c.compiling) {
    c.internal = false;
    c.compiling = &flags_;
  }
  ~AsUsersChange() {
    c_.internal = internal_;
    c_.compiling = compiling_;
  }
  AsUsersChange(const AsUsersChange&) = delete;
  AsUsersChange& operator=(const AsUsersChange&) = delete;

 private:
  Connection& c_;
  bool internal_;
  CompileFlags* compiling_;
  CompileFlags flags_;
};

// Compiles a statement (as a user's change unless `own`); the error it fails with, if any.
std::optional<EngineError> CompileError(Connection& c, const std::string& sql, bool own = false) {
  std::optional<AsUsersChange> as_user;
  std::optional<Internal> in;
  if (own)
    in.emplace(c);
  else
    as_user.emplace(c);
  Denial kept = std::move(c.denial);
  c.denial = Denial{};
  sqlite3_stmt* s = nullptr;
  int rc = sqlite3_prepare_v2(c.db, sql.c_str(), static_cast<int>(sql.size()), &s, nullptr);
  sqlite3_finalize(s);
  std::optional<EngineError> error;
  if (rc != SQLITE_OK) {
    try {
      ThrowSqlite(c.db, &c.denial);
    } catch (const EngineError& e) {
      error = e;
    }
  }
  c.denial = std::move(kept);
  return error;
}

// The changes of a table or view that run its triggers: an insert, an update of every column
// and a delete, for the triggers on `table` of `schema` (temporary triggers find their table by
// its name alone).
std::vector<std::pair<const char*, std::string>> TriggeringChanges(Connection& c,
                                                                   const std::string& schema,
                                                                   const std::string& table) {
  std::string target = (schema == "main" ? "main." : "") + QuotedName(table);
  std::string columns, nulls, sets;
  {
    Internal in(c);
    StmtPtr st = Compile(c,
                         "SELECT name FROM pragma_table_xinfo(?1, ?2) WHERE hidden = 0 ORDER "
                         "BY cid",
                         nullptr);
    sqlite3_bind_text(st.get(), 1, table.c_str(), -1, SQLITE_STATIC);
    if (schema == "main") sqlite3_bind_text(st.get(), 2, "main", -1, SQLITE_STATIC);
    try {
      while (Step(c, st.get()) == SQLITE_ROW) {
        std::string column = QuotedName(ColumnText(st.get(), 0));
        columns += (columns.empty() ? "" : ", ") + column;
        nulls += nulls.empty() ? "NULL" : ", NULL";
        sets += (sets.empty() ? "" : ", ") + column + " = " + column;
      }
    } catch (const EngineError&) {  // a view that cannot be read: told as a view
    }
  }
  if (columns.empty()) return {};
  return {{"insert", "INSERT INTO " + target + " (" + columns + ") VALUES (" + nulls + ")"},
          {"update", "UPDATE " + target + " SET " + sets},
          {"delete", "DELETE FROM " + target}};
}

}  // namespace

void ForgetOrphanTriggers(Connection& c, const std::vector<std::string>& names) {
  Internal in(c);
  std::vector<std::string> orphans;
  {
    StmtPtr st = Compile(c, kOrphans, nullptr);
    while (Step(c, st.get()) == SQLITE_ROW) orphans.push_back(ColumnText(st.get(), 0));
  }
  if (!names.empty()) {
    StmtPtr st = Compile(c, "SELECT 1 FROM temp.sqlite_schema WHERE type = 'trigger' AND name = ?1",
                         nullptr);
    for (const std::string& name : names) {
      sqlite3_reset(st.get());
      sqlite3_bind_text(st.get(), 1, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
      if (Step(c, st.get()) == SQLITE_ROW) orphans.push_back(name);
    }
  }
  if (orphans.empty()) return;
  // SQLite holds none of these triggers: deleting their rows makes the schema say what it holds.
  SchemaLeniency lenient(c, true);
  for (const std::string& name : orphans)
    RunOwn(c, "DELETE FROM temp.sqlite_schema WHERE type = 'trigger' AND name = ?1", &name);
}

StrandedObjects FindStranded(Connection& c) {
  struct Triggered {
    std::string schema, table, names;
  };
  std::vector<std::pair<std::string, std::string>> views;  // schema, name
  std::map<std::string, Triggered> triggered;              // by schema and lower-case table
  {
    Internal in(c);
    StmtPtr st = Compile(c,
                         "SELECT 'main', type, name, tbl_name FROM main.sqlite_schema WHERE type "
                         "IN ('view', 'trigger') UNION ALL SELECT 'temp', type, name, tbl_name "
                         "FROM temp.sqlite_schema WHERE type IN ('view', 'trigger')",
                         nullptr);
    while (Step(c, st.get()) == SQLITE_ROW) {
      std::string schema = ColumnText(st.get(), 0), name = ColumnText(st.get(), 2);
      if (ColumnText(st.get(), 1) == "view") {
        views.emplace_back(schema, name);
      } else if (!IsWriteCheck(name.c_str())) {
        std::string table = ColumnText(st.get(), 3);
        Triggered& t = triggered[schema + "." + AsciiLower(table)];
        t.schema = schema;
        t.table = table;
        t.names += (t.names.empty() ? "" : ", ") + name;
      }
    }
  }
  StrandedObjects out;
  // A view's query is compiled (SQLite keeps the columns it described of a view while its table
  // goes within one transaction).
  for (const auto& [schema, name] : views)
    if (std::optional<EngineError> e =
            CompileError(c, "SELECT 1 FROM " + schema + "." + QuotedName(name), true))
      out.emplace("1 view " + schema + "." + name, Stranded{"view " + name, *e});
  // A change of a view that none of its triggers takes the place of is no trigger's doing.
  for (const auto& [key, t] : triggered)
    for (const auto& [change, sql] : TriggeringChanges(c, t.schema, t.table))
      if (std::optional<EngineError> e = CompileError(c, sql);
          e && !std::string_view(e->what()).ends_with("because it is a view"))
        out.emplace("2 " + std::string(change) + " " + key, Stranded{"trigger " + t.names, *e});
  return out;
}

void CheckNothingStranded(Connection& c, const StrandedObjects& before, const CompileFlags& flags) {
  for (const auto& [key, now] : FindStranded(c)) {
    auto was = before.find(key);
    if (was != before.end() && std::string(was->second.why.what()) == now.why.what()) continue;
    // The authorizer's refusal stands as it is.
    Err err = now.why.Code();
    if (err == Err::SystemObjectChange || err == Err::PermissionDenied || err == Err::ReservedName)
      throw now.why;
    if (!flags.created_trigger.empty() && now.what.rfind("trigger ", 0) == 0)
      Raise(Err::InvalidStatement,
            "trigger " + flags.created_trigger + " cannot run: " + now.why.what());
    if (!flags.dropped.empty())
      Raise(Err::InvalidStatement,
            flags.dropped + " cannot be dropped: " + now.what + " depends on it");
    Raise(Err::InvalidStatement,
          (flags.alters_table ? "table " + flags.altered_table + " cannot be changed so: "
                              : std::string()) +
              now.what + " depends on what the change takes away (" + now.why.what() + ")");
  }
}

void CatchUpSchema(Connection& c) {
  {
    // A statement that reads the schema makes SQLite read it again when it has changed.
    Internal in(c);
    try {
      RunOwn(c, "SELECT 1 FROM main.sqlite_schema LIMIT 1");
    } catch (const EngineError&) {
    }
  }
  SyncWriteChecks(c);
  RuleNewTables(c);
}

}  // namespace qx::engine
