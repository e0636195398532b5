// What every database of the engine holds besides the user's tables: its settings (SYSINFO), its
// users with salted password hashes, and stable table ids; and the per-connection system objects
// SYSTABLE, SYSCOLUMN, SYSINDEX, SYSIXCOL, SYSINFO and DUMMY served from SQLite's own schema.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qx::engine {

struct DatabaseSettings {
  bool case_sensitive = false;
  bool blank_padding = false;
};

// The engine's own tables (qx_ names); with the system objects, the names no user's object takes.
bool IsInternalTable(const char* name);
bool IsReserved(const char* name);

// Marks a new database file as made under the current rules (its user version), so that its
// first connection has nothing to bring up to date (TextRules.cpp).
void StampRulesEdition(sqlite3* db);
// Registers the collations a database's schema names on a connection to its file: QXNOCASE and
// the date-time collations (TextRules.cpp, ColumnRules.cpp).
void RegisterCollations(sqlite3* db);
// Creates a new database file with its first user. Raises EngineError when the file exists or
// cannot be created.
void CreateDatabase(const std::string& path, const std::string& user, const std::string& password,
                    const DatabaseSettings& settings);

// Gives the database file's -wal and -shm the file's rights again when a connection that could
// only read the file left them without its owner's right to write, and the file has it again.
void FreeLeftoverFiles(const std::string& path);

// Adds a user or sets the password of an existing one.
void SetUserPassword(sqlite3* db, const std::string& user, const std::string& password);

// True when the database holds the engine's own tables. Raises when the file is damaged, or when
// it cannot be read because its folder cannot be written (naming the folder).
bool IsEngineDatabase(sqlite3* db);

// Checks a login against the stored hash. A login verified once in this process is accepted
// again from an in-memory record keyed by a keyed hash (never the password itself).
bool VerifyLogin(sqlite3* db, const std::string& db_path, const std::string& user,
                 const std::string& password);

// Gives new tables and views their ids and forgets dropped ones; run inside the transaction of
// the change (or in a short one of its own at connect).
void SyncTableIds(sqlite3* db);
bool TableIdsInSync(sqlite3* db);

// Creates the connection's system objects (temporary tables and views).
void CreateSystemObjects(sqlite3* db);
// Refills SYSTABLE, SYSCOLUMN, SYSINDEX and SYSIXCOL when the schema changed since `seen_version`.
int64_t SchemaVersion(sqlite3* db);
void RefreshCatalog(sqlite3* db, int64_t& seen_version);

// One column of a table or view as SQLite describes it.
struct ColumnRow {
  int64_t id = 0;  // from 1
  bool pk = false, not_null = false;
  std::string type, name;
  bool has_default = false;
  std::string default_value;
};

// Reads the columns of tables and views, one object at a time, so that one that cannot be read
// hides nothing else.
class ColumnReader {
 public:
  explicit ColumnReader(sqlite3* db);
  ~ColumnReader();
  ColumnReader(const ColumnReader&) = delete;
  ColumnReader& operator=(const ColumnReader&) = delete;
  // The columns of the object `name` of `schema` ("main" or "temp") into `rows`. False, with no
  // rows, when SQLite cannot describe it (a view whose table or column is gone); with `raise`
  // that error is raised instead, as damage to the file always is.
  bool Read(const char* schema, const std::string& name, std::vector<ColumnRow>& rows,
            bool raise = false);

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_;
};

// Runs an internal statement (no result); raises EngineError on failure.
void Exec(sqlite3* db, const char* sql);

// The table of the first of the user's tables row count estimate: -(highest rowid), or -1.
int64_t EstimateRows(sqlite3* db, const char* database, const char* table);

}  // namespace qx::engine
