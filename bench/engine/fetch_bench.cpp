// Fetches 1,000,000 rows (int, varchar(40), numeric(12,2), timestamp, double) through dbpp_fetch
// of the generation-10 client library into a filled descriptor, and the same rows with
// sqlite3_step and sqlite3_column_* on the same file; prints the ratio (target: at most 1.3).
// QX_BENCH_ROWS sets another row count, e.g. a small one for counting instructions under
// callgrind.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>

#include "Catalog.h"
#include "sqlca.h"

namespace {

constexpr int kDefaultRows = 1000000;
int g_rows = kDefaultRows;
constexpr const char* kQuery = "SELECT id, name, amount, created, ratio FROM bench ORDER BY id";

std::string g_dir, g_db;

void Check(int rc, sqlite3* db) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
    throw std::runtime_error(sqlite3_errmsg(db));
}

void MakeDatabase() {
  char pattern[] = "/tmp/qxbench-XXXXXX";
  if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp");
  g_dir = pattern;
  g_db = g_dir + "/bench.db";
  qx::engine::CreateDatabase(g_db, "dba", "sql", {});
  sqlite3* db = nullptr;
  Check(sqlite3_open(g_db.c_str(), &db), db);
  Check(sqlite3_exec(db,
                     "CREATE TABLE bench (id INTEGER PRIMARY KEY, name VARCHAR(40) NOT NULL, "
                     "amount NUMERIC(12,2), created TIMESTAMP, ratio DOUBLE); BEGIN",
                     nullptr, nullptr, nullptr),
        db);
  sqlite3_stmt* ins = nullptr;
  Check(sqlite3_prepare_v2(db, "INSERT INTO bench VALUES (?,?,?,?,?)", -1, &ins, nullptr), db);
  char name[64], created[32], amount[32];
  for (int i = 1; i <= g_rows; ++i) {
    snprintf(name, sizeof name, "customer name number %d", i);
    snprintf(amount, sizeof amount, "%d.%02d", (i * 37) % 1000000, i % 100);
    snprintf(created, sizeof created, "20%02d-%02d-%02d %02d:%02d:%02d", i % 25, 1 + i % 12,
             1 + i % 28, i % 24, i % 60, (i * 7) % 60);
    sqlite3_bind_int(ins, 1, i);
    sqlite3_bind_text(ins, 2, name, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(ins, 3, amount, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(ins, 4, created, -1, SQLITE_TRANSIENT);
    sqlite3_bind_double(ins, 5, i / 7.0);
    Check(sqlite3_step(ins), db);
    sqlite3_reset(ins);
  }
  sqlite3_finalize(ins);
  Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
  sqlite3_close(db);
}

void RawSqlite(benchmark::State& state) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(g_db.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db, kQuery, -1, &s, nullptr);
  for (auto _ : state) {
    int64_t rows = 0;
    double sum = 0;
    size_t bytes = 0;
    while (sqlite3_step(s) == SQLITE_ROW) {
      sum += sqlite3_column_int(s, 0);
      bytes += static_cast<size_t>(sqlite3_column_bytes(s, 1));
      benchmark::DoNotOptimize(sqlite3_column_text(s, 1));
      sum += sqlite3_column_double(s, 2);
      benchmark::DoNotOptimize(sqlite3_column_text(s, 3));
      bytes += static_cast<size_t>(sqlite3_column_bytes(s, 3));
      sum += sqlite3_column_double(s, 4);
      ++rows;
    }
    sqlite3_reset(s);
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(bytes);
    if (rows != g_rows) state.SkipWithError("wrong row count");
  }
  state.SetItemsProcessed(state.iterations() * g_rows);
  sqlite3_finalize(s);
  sqlite3_close(db);
}

void EngineFetch(benchmark::State& state) {
  const char* out_dir = getenv("QX_OUTPUT_DIR");
  std::string lib = std::string(out_dir ? out_dir : ".") + "/dblib10.so";
  void* h = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    state.SkipWithError(dlerror());
    return;
  }
  auto sym = [&](const char* n) { return dlsym(h, n); };
  auto db_init = reinterpret_cast<db_init_fn>(sym("db_init"));
  auto db_fini = reinterpret_cast<db_fini_fn>(sym("db_fini"));
  auto connect = reinterpret_cast<db_string_connect_fn>(sym("db_string_connect"));
  auto prepare = reinterpret_cast<dbpp_prepare_describe_fn>(sym("dbpp_prepare_describe"));
  auto declare = reinterpret_cast<dbpp_declare_fn>(sym("dbpp_declare"));
  auto open = reinterpret_cast<dbpp_open_fn>(sym("dbpp_open"));
  auto fetch = reinterpret_cast<dbpp_fetch_fn>(sym("dbpp_fetch"));
  auto close = reinterpret_cast<dbpp_close_fn>(sym("dbpp_close"));
  auto describe = reinterpret_cast<dbpp_describe_cursor_fn>(sym("dbpp_describe_cursor"));
  auto alloc = reinterpret_cast<alloc_sqlda_fn>(sym("alloc_sqlda"));
  auto fill = reinterpret_cast<fill_sqlda_fn>(sym("fill_sqlda"));
  auto free_filled = reinterpret_cast<free_filled_sqlda_fn>(sym("free_filled_sqlda"));
  auto disconnect = reinterpret_cast<dbpp_disconnect_fn>(sym("dbpp_disconnect"));

  SQLCA ca{};
  db_init(&ca);
  connect(&ca, ("uid=dba;pwd=sql;con=bench;dbf=" + g_db).c_str());
  int16_t number = 0;
  prepare(&ca, nullptr, "bench", &number, kQuery, nullptr, nullptr, 3, 0);
  declare(&ca, "c", nullptr, "bench", &number, 0x4000);  // forward-only
  open(&ca, "c", nullptr, nullptr, nullptr, nullptr, 0, 0, 0);
  SQLDA* out = alloc(5);
  describe(&ca, "c", out, SQL_DESCRIBE_OUTPUT);
  // The fetch types the bridge asks for: the 14-byte record for the timestamp.
  out->sqlvar[3].sqltype = static_cast<int16_t>(SQLT_DATETIME | (out->sqlvar[3].sqltype & 1));
  out->sqlvar[3].sqllen = 14;
  fill(out);
  close(&ca, "c");
  if (ca.sqlcode < 0) {
    state.SkipWithError("engine setup failed");
    return;
  }
  for (auto _ : state) {
    open(&ca, "c", nullptr, nullptr, nullptr, nullptr, 0, 0, 0);
    int64_t rows = 0;
    while (true) {
      fetch(&ca, "c", SQL_FETCH_RELATIVE, 1, out, 0, 0);
      if (ca.sqlcode != 0) break;
      ++rows;
    }
    close(&ca, "c");
    if (rows != g_rows) state.SkipWithError("wrong row count");
  }
  state.SetItemsProcessed(state.iterations() * g_rows);
  free_filled(out);
  disconnect(&ca, "bench");
  db_fini(&ca);
  dlclose(h);
}

// Several repetitions each; the ratio compares the best of each, which is the least disturbed by
// whatever else the machine runs.
BENCHMARK(RawSqlite)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(EngineFetch)->Unit(benchmark::kMillisecond)->Repetitions(5);

// Keeps each benchmark's best time per iteration so that the ratio can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
      double t = r.GetAdjustedRealTime();
      auto [it, fresh] = times_.emplace(r.run_name.function_name, t);
      if (!fresh && t < it->second) it->second = t;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (const char* rows = getenv("QX_BENCH_ROWS"); rows && atoi(rows) > 0) g_rows = atoi(rows);
  MakeDatabase();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto raw = reporter.times_.find("RawSqlite");
  auto engine = reporter.times_.find("EngineFetch");
  int rc = 0;
  if (raw != reporter.times_.end() && engine != reporter.times_.end() && raw->second > 0) {
    double ratio = engine->second / raw->second;
    std::printf("engine fetch / raw SQLite, best of each: %.3f (target at most 1.3)\n", ratio);
  }
  std::filesystem::remove_all(g_dir);
  benchmark::Shutdown();
  return rc;
}
