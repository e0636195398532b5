// Fetches 1,000,000 rows (int, varchar(40), numeric(12,2), timestamp, double) through dbpp_fetch
// of the generation-10 client library into a filled descriptor, and the same rows with
// sqlite3_step and sqlite3_column_* on the same file; prints the ratio (target: at most 1.3) of
// the best whole passes and of the totals of interleaved slices.
// QX_BENCH_ROWS sets another row count, e.g. a small one for counting instructions under
// callgrind.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>

#include "bench/common/BenchSupport.h"
#include "engine/include/sqlca.h"

namespace {

constexpr int kDefaultRows = 1000000;
int g_rows = kDefaultRows;
constexpr const char* kQuery = "SELECT id, name, amount, created, ratio FROM bench ORDER BY id";

std::string g_db;

// The query straight on SQLite: each row's values read as the engine reads them.
class RawCursor {
 public:
  RawCursor() {
    sqlite3_open_v2(g_db.c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    qx::bench::CheckSqlite(sqlite3_prepare_v2(db_, kQuery, -1, &stmt_, nullptr), db_);
  }
  ~RawCursor() {
    sqlite3_finalize(stmt_);
    sqlite3_close(db_);
  }
  void Open() {}
  void Close() { sqlite3_reset(stmt_); }
  // Reads up to n rows; how many came.
  int Fetch(int n) {
    int rows = 0;
    double sum = 0;
    size_t bytes = 0;
    while (rows < n && sqlite3_step(stmt_) == SQLITE_ROW) {
      sum += sqlite3_column_int(stmt_, 0);
      bytes += static_cast<size_t>(sqlite3_column_bytes(stmt_, 1));
      benchmark::DoNotOptimize(sqlite3_column_text(stmt_, 1));
      sum += sqlite3_column_double(stmt_, 2);
      benchmark::DoNotOptimize(sqlite3_column_text(stmt_, 3));
      bytes += static_cast<size_t>(sqlite3_column_bytes(stmt_, 3));
      sum += sqlite3_column_double(stmt_, 4);
      ++rows;
    }
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(bytes);
    return rows;
  }

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

// The same query through the client library: a forward-only cursor fetched row by row into a
// filled descriptor.
class EngineCursor : public qx::bench::EngineCursor {
 public:
  EngineCursor() : qx::bench::EngineCursor(g_db, kQuery, 0x4000) {}
};

template <typename Cursor>
void WholePasses(benchmark::State& state) {
  try {
    Cursor cursor;
    for (auto _ : state) {
      cursor.Open();
      const int rows = cursor.Fetch(g_rows + 1);
      cursor.Close();
      if (rows != g_rows) state.SkipWithError("wrong row count");
    }
    state.SetItemsProcessed(state.iterations() * g_rows);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

void RawSqlite(benchmark::State& state) {
  WholePasses<RawCursor>(state);
}
void EngineFetch(benchmark::State& state) {
  WholePasses<EngineCursor>(state);
}

// Both cursors read their rows in alternating slices of 10,000, the order turning with every
// slice, so that a busy moment of the machine falls on both alike; the totals give the second
// ratio.
constexpr int kSlice = 10000;
double g_raw_seconds = 0;
double g_engine_seconds = 0;

void Interleaved(benchmark::State& state) {
  try {
    RawCursor raw;
    EngineCursor engine;
    for (auto _ : state) {
      raw.Open();
      engine.Open();
      const bool all = qx::bench::InterleavedSlices(raw, g_raw_seconds, engine, g_engine_seconds,
                                                    g_rows, kSlice);
      raw.Close();
      engine.Close();
      if (!all) state.SkipWithError("wrong row count");
    }
    state.SetItemsProcessed(state.iterations() * 2 * g_rows);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

// Several repetitions each; the first ratio compares the best of each, which is the least
// disturbed by whatever else the machine runs.
BENCHMARK(RawSqlite)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(EngineFetch)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(Interleaved)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  g_rows = qx::bench::RowsFromEnvironment(kDefaultRows);
  qx::TempFolder folder("qxbench");
  g_db = folder.Path() + "/bench.db";
  qx::bench::MakeFetchDatabase(g_db, g_rows);
  qx::bench::BestTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  int rc = 0;
  if (const double ratio = reporter.Ratio("EngineFetch", "RawSqlite"); ratio > 0)
    std::printf("engine fetch / raw SQLite, best of each: %.3f (target at most 1.3)\n", ratio);
  if (g_raw_seconds > 0 && g_engine_seconds > 0) {
    std::printf(
        "interleaved totals: raw SQLite %.1f ms, engine fetch %.1f ms; ratio %.3f (target at most "
        "1.3)\n",
        g_raw_seconds * 1e3, g_engine_seconds * 1e3, g_engine_seconds / g_raw_seconds);
  }
  benchmark::Shutdown();
  return rc;
}
