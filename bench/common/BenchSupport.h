// What the benchmark programs share: a temporary folder, SQLite result checks, the row count
// setting and the table that the fetch benchmarks read.
#pragma once

#include <sqlite3.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "engine/src/Catalog.h"

namespace qx::bench {

// A new folder under the system's temporary folder, removed with the object.
class TempFolder {
 public:
  explicit TempFolder(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

inline void CheckSqlite(int rc, sqlite3* db) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
    throw std::runtime_error(sqlite3_errmsg(db));
}

// The row count: QX_BENCH_ROWS when set (a small one suits counting instructions under
// callgrind), else the fallback.
inline int RowsFromEnvironment(int fallback) {
  const char* rows = getenv("QX_BENCH_ROWS");
  return rows != nullptr && atoi(rows) > 0 ? atoi(rows) : fallback;
}

// A new engine database (user "dba", password "sql") whose table "bench" holds rows 1 to Rows
// of (id INTEGER, name VARCHAR(40), amount NUMERIC(12,2), created TIMESTAMP, ratio DOUBLE).
inline void MakeFetchDatabase(const std::string& file, int rows) {
  engine::CreateDatabase(file, "dba", "sql", {});
  sqlite3* db = nullptr;
  CheckSqlite(sqlite3_open(file.c_str(), &db), db);
  CheckSqlite(sqlite3_exec(db,
                           "CREATE TABLE bench (id INTEGER PRIMARY KEY, name VARCHAR(40) NOT NULL, "
                           "amount NUMERIC(12,2), created TIMESTAMP, ratio DOUBLE); BEGIN",
                           nullptr, nullptr, nullptr),
              db);
  sqlite3_stmt* insert = nullptr;
  CheckSqlite(sqlite3_prepare_v2(db, "INSERT INTO bench VALUES (?,?,?,?,?)", -1, &insert, nullptr),
              db);
  char name[64], created[32], amount[32];
  for (int i = 1; i <= rows; ++i) {
    std::snprintf(name, sizeof name, "customer name number %d", i);
    std::snprintf(amount, sizeof amount, "%d.%02d", (i * 37) % 1000000, i % 100);
    std::snprintf(created, sizeof created, "20%02d-%02d-%02d %02d:%02d:%02d", i % 25, 1 + i % 12,
                  1 + i % 28, i % 24, i % 60, (i * 7) % 60);
    sqlite3_bind_int(insert, 1, i);
    sqlite3_bind_text(insert, 2, name, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 3, amount, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 4, created, -1, SQLITE_TRANSIENT);
    sqlite3_bind_double(insert, 5, i / 7.0);
    CheckSqlite(sqlite3_step(insert), db);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  CheckSqlite(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
  sqlite3_close(db);
}

}  // namespace qx::bench
