// What the benchmark programs share: SQLite result checks, the row count setting, timing and
// resident-memory readings, a reporter that keeps the best times for the ratios printed after the
// runs, the table that the fetch benchmarks read and a cursor of the client library on it.
#pragma once

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/include/sqlca.h"
#include "engine/src/Catalog.h"
#include "tests/OutputFolder.h"
#include "tests/TempFolder.h"

namespace qx::bench {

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

// A shared library of the output folder, loaded for the object's life.
class Library {
 public:
  explicit Library(const std::string& file)
      : handle_(dlopen((OutputFolder() + "/" + file).c_str(), RTLD_NOW | RTLD_LOCAL)) {
    if (handle_ == nullptr) throw std::runtime_error(dlerror());
  }
  ~Library() { dlclose(handle_); }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  // The entry point `name` as a function pointer of type Fn; throws when it is missing.
  template <typename Fn>
  Fn Sym(const char* name) const {
    void* p = dlsym(handle_, name);
    if (p == nullptr) throw std::runtime_error(std::string("missing ") + name);
    return reinterpret_cast<Fn>(p);
  }

 private:
  void* handle_;
};

// The seconds gone since `start`.
inline double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Fetches up to n rows with the cursor's Fetch (or, for a cursor that is a function of the row
// count, such as a writer's next rows, calls it), adds the time it took to `seconds` and returns
// how many rows came: one slice of a run that alternates between cursors.
template <typename Cursor>
int TimedSlice(Cursor& cursor, int n, double& seconds) {
  const auto start = std::chrono::steady_clock::now();
  int rows;
  if constexpr (std::is_invocable_r_v<int, Cursor&, int>)
    rows = cursor(n);
  else
    rows = cursor.Fetch(n);
  seconds += SecondsSince(start);
  return rows;
}

// Reads `rows` rows with each of two open cursors in alternating slices of `slice` rows, the order
// turning with every slice, so that a busy moment of the machine falls on both alike; each
// cursor's time goes into its total. True when both gave every row.
template <typename A, typename B>
bool InterleavedSlices(A& a, double& a_seconds, B& b, double& b_seconds, int rows, int slice) {
  int a_rows = 0, b_rows = 0;
  for (int i = 0; i < (rows + slice - 1) / slice; ++i) {
    if (i % 2 == 0) {
      a_rows += TimedSlice(a, slice, a_seconds);
      b_rows += TimedSlice(b, slice, b_seconds);
    } else {
      b_rows += TimedSlice(b, slice, b_seconds);
      a_rows += TimedSlice(a, slice, a_seconds);
    }
  }
  return a_rows == rows && b_rows == rows;
}

// The resident memory of the process now, in bytes.
inline int64_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  int64_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

// Keeps each benchmark's best time per iteration so that ratios can be printed after the runs;
// a benchmark is named by its function and its arguments ("RawBlobRead/3000").
class BestTimeReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
      const double t = r.GetAdjustedRealTime();
      const std::string& args = r.run_name.args;
      auto [it, fresh] =
          times_.emplace(r.run_name.function_name + (args.empty() ? "" : "/" + args), t);
      if (!fresh && t < it->second) it->second = t;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // The best time of the benchmark `measured` over that of `base`; 0 when either did not run.
  double Ratio(const std::string& measured, const std::string& base) const {
    const auto m = times_.find(measured);
    const auto b = times_.find(base);
    if (m == times_.end() || b == times_.end() || b->second <= 0) return 0;
    return m->second / b->second;
  }

 private:
  std::map<std::string, double> times_;
};

// Runs the benchmarks that the command line names with a BestTimeReporter, then hands the
// reporter to Report, which prints the ratios of their best times; the program's result.
template <typename Report>
int RunWithBestTimes(int argc, char** argv, Report report) {
  benchmark::Initialize(&argc, argv);
  BestTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  report(reporter);
  benchmark::Shutdown();
  return 0;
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

// A connection of the generation-10 client library to the database file `db`, named `name`, for
// the object's life; Sym gives the library's other entry points.
class EngineConnection {
 public:
  EngineConnection(const std::string& db, const std::string& name)
      : lib_("dblib10.so"),
        name_(name),
        disconnect_(lib_.Sym<dbpp_disconnect_fn>("dbpp_disconnect")),
        db_fini_(lib_.Sym<db_fini_fn>("db_fini")) {
    lib_.Sym<db_init_fn>("db_init")(&ca_);
    lib_.Sym<db_string_connect_fn>("db_string_connect")(
        &ca_, ("uid=dba;pwd=sql;con=" + name + ";dbf=" + db).c_str());
    if (ca_.sqlcode < 0) {
      db_fini_(&ca_);
      throw std::runtime_error("cannot connect to " + db);
    }
  }
  ~EngineConnection() {
    disconnect_(&ca_, name_.c_str());
    db_fini_(&ca_);
  }
  EngineConnection(const EngineConnection&) = delete;
  EngineConnection& operator=(const EngineConnection&) = delete;

  template <typename Fn>
  Fn Sym(const char* name) const {
    return lib_.Sym<Fn>(name);
  }
  SQLCA* Ca() { return &ca_; }

 private:
  Library lib_;
  std::string name_;
  SQLCA ca_{};
  dbpp_disconnect_fn disconnect_;
  db_fini_fn db_fini_;
};

// A query of the "bench" database read through a cursor of the generation-10 client library,
// as the bridge reads it: output variables described, date-time columns fetched as the 14-byte
// record, filled, then fetched row by row.
class EngineCursor {
 public:
  EngineCursor(const std::string& db, const char* query, uint32_t options)
      : conn_(db, "bench"), ca_(conn_.Ca()) {
    auto prepare = conn_.Sym<dbpp_prepare_describe_fn>("dbpp_prepare_describe");
    auto declare = conn_.Sym<dbpp_declare_fn>("dbpp_declare");
    auto describe = conn_.Sym<dbpp_describe_cursor_fn>("dbpp_describe_cursor");
    auto alloc = conn_.Sym<alloc_sqlda_fn>("alloc_sqlda");
    auto fill = conn_.Sym<fill_sqlda_fn>("fill_sqlda");
    open_ = conn_.Sym<dbpp_open_fn>("dbpp_open");
    fetch_ = conn_.Sym<dbpp_fetch_fn>("dbpp_fetch");
    close_ = conn_.Sym<dbpp_close_fn>("dbpp_close");
    free_filled_ = conn_.Sym<free_filled_sqlda_fn>("free_filled_sqlda");

    int16_t number = 0;
    prepare(ca_, nullptr, "bench", &number, query, nullptr, nullptr, 3, 0);
    declare(ca_, "c", nullptr, "bench", &number, options);
    Open();
    out_ = alloc(10);
    describe(ca_, "c", out_, SQL_DESCRIBE_OUTPUT);
    for (int i = 0; i < out_->sqld && i < out_->sqln; ++i) {
      SQLVAR& var = out_->sqlvar[i];
      if ((var.sqltype & ~1) == SQLT_TIMESTAMP) {
        var.sqltype = static_cast<int16_t>(SQLT_DATETIME | (var.sqltype & 1));
        var.sqllen = 14;
      }
    }
    fill(out_);
    Close();
    if (ca_->sqlcode < 0) throw std::runtime_error("engine setup failed");
  }
  ~EngineCursor() { free_filled_(out_); }
  EngineCursor(const EngineCursor&) = delete;
  EngineCursor& operator=(const EngineCursor&) = delete;

  void Open() { open_(ca_, "c", nullptr, nullptr, nullptr, nullptr, 0, 0, 0); }
  void Close() { close_(ca_, "c"); }
  // Fetches up to n rows with relative fetches of `step`; how many came.
  int Fetch(int n, int32_t step = 1) {
    int rows = 0;
    while (rows < n && At(SQL_FETCH_RELATIVE, step)) ++rows;
    return rows;
  }
  // One fetch; false when no row came.
  bool At(uint32_t mode, int32_t offset) {
    fetch_(ca_, "c", mode, offset, out_, 0, 0);
    return ca_->sqlcode == 0;
  }

 private:
  EngineConnection conn_;
  SQLCA* ca_;
  SQLDA* out_ = nullptr;
  dbpp_open_fn open_;
  dbpp_fetch_fn fetch_;
  dbpp_close_fn close_;
  free_filled_sqlda_fn free_filled_;
};

}  // namespace qx::bench
