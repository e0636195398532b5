// Scrollable cursors of the generation-10 client library on the 1,000,000-row fetch table, over
// the one table and over a join of it with a table of 100 rows: every row forward with relative
// fetches of +1, then back from the last row to the first with -1, then 10,000 absolute fetches
// at random rows; and SQLite reading each query forward on the same file. Prints each time per
// row against SQLite's forward time per row (targets: forward at most 1.3, backward and random at
// most 3) and the resident memory each cursor adds (targets: at most 16 bytes a row over the one
// table, at most 80 MiB over the join). It prints, against the same SQLite forward time, a
// forward-only cursor reading the same query, and the scrollable cursor's forward time against
// it (target over the one table: at most 1.05), the same ratio from the two cursors reading in
// alternating slices, and, for reference, for the one table, SQLite itself reading rows at
// random by their row id.
// QX_BENCH_ROWS sets another row count.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <string>

#include "bench/common/BenchSupport.h"

namespace {

constexpr int kDefaultRows = 1000000;
constexpr int kRandomFetches = 10000;
int g_rows = kDefaultRows;
std::string g_db;

constexpr const char* kOneTable = "SELECT id, name, amount, created, ratio FROM bench ORDER BY id";
constexpr const char* kJoin =
    "SELECT b.id, b.name, b.amount, b.created, b.ratio, s.label FROM bench b JOIN small s ON s.k = "
    "b.id % 100 ORDER BY b.id";

using qx::bench::SecondsSince;

// The resident memory of the process in bytes.
double Resident() {
  return static_cast<double>(qx::bench::ResidentBytes());
}

// The best figures of the repetitions, per query.
struct Figures {
  double raw = 1e9;                                    // SQLite forward, seconds per row
  double forward = 1e9, backward = 1e9, random = 1e9;  // seconds per row or fetch
  double added = 0;           // resident bytes the open cursor added, the most seen
  double forward_only = 1e9;  // a forward-only cursor, seconds per row
  double raw_random = 0;      // SQLite reading a row by its row id, seconds per row; 0 unmeasured
};
Figures g_one, g_join;

// SQLite steps the query and reads every column as the engine reads it.
void RawForward(benchmark::State& state, const char* query, Figures& figures) {
  sqlite3* db = nullptr;
  sqlite3_stmt* stmt = nullptr;
  qx::bench::CheckSqlite(
      sqlite3_open_v2(g_db.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr), db);
  qx::bench::CheckSqlite(sqlite3_prepare_v2(db, query, -1, &stmt, nullptr), db);
  const int columns = sqlite3_column_count(stmt);
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    int rows = 0;
    double sum = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      for (int i = 0; i < columns; ++i) {
        sqlite3_value* v = sqlite3_column_value(stmt, i);
        switch (sqlite3_value_type(v)) {
          case SQLITE_INTEGER:
            sum += static_cast<double>(sqlite3_value_int64(v));
            break;
          case SQLITE_FLOAT:
            sum += sqlite3_value_double(v);
            break;
          default:
            benchmark::DoNotOptimize(sqlite3_value_text(v));
            sum += sqlite3_value_bytes(v);
            break;
        }
      }
      ++rows;
    }
    sqlite3_reset(stmt);
    benchmark::DoNotOptimize(sum);
    figures.raw = std::min(figures.raw, SecondsSince(start) / rows);
    if (rows != g_rows) state.SkipWithError("wrong row count");
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
}

// A scrollable cursor: forward, backward from the last row, then at random rows.
void Scroll(benchmark::State& state, const char* query, Figures& figures) {
  try {
    qx::bench::EngineCursor cursor(g_db, query, 0);
    std::mt19937 random(17);
    for (auto _ : state) {
      const double before = Resident();
      cursor.Open();
      auto start = std::chrono::steady_clock::now();
      const int forward = cursor.Fetch(g_rows + 1, 1);
      figures.forward = std::min(figures.forward, SecondsSince(start) / g_rows);
      figures.added = std::max(figures.added, Resident() - before);
      start = std::chrono::steady_clock::now();
      const int backward = cursor.Fetch(g_rows + 1, -1);
      figures.backward = std::min(figures.backward, SecondsSince(start) / g_rows);
      start = std::chrono::steady_clock::now();
      int found = 0;
      for (int i = 0; i < kRandomFetches; ++i)
        found += cursor.At(SQL_FETCH_ABSOLUTE, static_cast<int32_t>(1 + random() % g_rows));
      figures.random = std::min(figures.random, SecondsSince(start) / kRandomFetches);
      figures.added = std::max(figures.added, Resident() - before);
      cursor.Close();
      if (forward != g_rows || backward != g_rows || found != kRandomFetches)
        state.SkipWithError("wrong row count");
    }
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

// SQLite reads rows at random by their row id, on a file it has just read forward.
void RawRandom(benchmark::State& state) {
  sqlite3* db = nullptr;
  sqlite3_stmt* stmt = nullptr;
  qx::bench::CheckSqlite(
      sqlite3_open_v2(g_db.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr), db);
  qx::bench::CheckSqlite(
      sqlite3_prepare_v2(db, "SELECT id, name, amount, created, ratio FROM bench WHERE id = ?", -1,
                         &stmt, nullptr),
      db);
  std::mt19937 random(17);
  g_one.raw_random = 1e9;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    int found = 0;
    for (int i = 0; i < kRandomFetches; ++i) {
      sqlite3_bind_int(stmt, 1, static_cast<int>(1 + random() % g_rows));
      if (sqlite3_step(stmt) == SQLITE_ROW) {
        for (int c = 0; c < 5; ++c) benchmark::DoNotOptimize(sqlite3_column_value(stmt, c));
        ++found;
      }
      sqlite3_reset(stmt);
    }
    g_one.raw_random = std::min(g_one.raw_random, SecondsSince(start) / kRandomFetches);
    if (found != kRandomFetches) state.SkipWithError("wrong row count");
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
}

// A forward-only cursor reads every row forward.
void ForwardOnly(benchmark::State& state, const char* query, Figures& figures) {
  try {
    qx::bench::EngineCursor cursor(g_db, query, 0x4000);
    for (auto _ : state) {
      cursor.Open();
      auto start = std::chrono::steady_clock::now();
      const int forward = cursor.Fetch(g_rows + 1, 1);
      figures.forward_only = std::min(figures.forward_only, SecondsSince(start) / g_rows);
      cursor.Close();
      if (forward != g_rows) state.SkipWithError("wrong row count");
    }
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

// The scrollable and the forward-only cursor over the one table read their rows in alternating
// slices of 10,000, the order turning with every slice, so that a busy moment of the machine
// falls on both alike: the totals give the scrollable cursor's forward time against the
// forward-only cursor's with less noise than the best passes of runs made one after the other.
constexpr int kSlice = 10000;
double g_interleaved_scroll = 0, g_interleaved_forward_only = 0;

void InterleavedOneTable(benchmark::State& state) {
  try {
    qx::bench::EngineCursor scroll(g_db, kOneTable, 0);
    qx::bench::EngineCursor forward_only(g_db, kOneTable, 0x4000);
    for (auto _ : state) {
      scroll.Open();
      forward_only.Open();
      const bool all = qx::bench::InterleavedSlices(scroll, g_interleaved_scroll, forward_only,
                                                    g_interleaved_forward_only, g_rows, kSlice);
      scroll.Close();
      forward_only.Close();
      if (!all) state.SkipWithError("wrong row count");
    }
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

void RawOneTable(benchmark::State& state) {
  RawForward(state, kOneTable, g_one);
}
void RawJoin(benchmark::State& state) {
  RawForward(state, kJoin, g_join);
}
void ScrollOneTable(benchmark::State& state) {
  Scroll(state, kOneTable, g_one);
}
void ScrollJoin(benchmark::State& state) {
  Scroll(state, kJoin, g_join);
}
void ForwardOnlyOneTable(benchmark::State& state) {
  ForwardOnly(state, kOneTable, g_one);
}
void ForwardOnlyJoin(benchmark::State& state) {
  ForwardOnly(state, kJoin, g_join);
}

BENCHMARK(RawOneTable)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(ScrollOneTable)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(2);
BENCHMARK(ForwardOnlyOneTable)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(2);
BENCHMARK(RawRandom)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(2);
BENCHMARK(InterleavedOneTable)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(RawJoin)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(ScrollJoin)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(2);
BENCHMARK(ForwardOnlyJoin)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(2);

void Print(const char* name, const Figures& f, bool one_table) {
  std::printf("%s: SQLite forward %.3f us a row\n", name, f.raw * 1e6);
  std::printf("  forward  %.3f us a row, ratio %.2f (target at most 1.3)\n", f.forward * 1e6,
              f.forward / f.raw);
  std::printf("  backward %.3f us a row, ratio %.2f (target at most 3)\n", f.backward * 1e6,
              f.backward / f.raw);
  std::printf("  random   %.3f us a fetch, ratio %.2f (target at most 3)\n", f.random * 1e6,
              f.random / f.raw);
  std::printf("  memory added %.1f MiB, %.1f bytes a row\n", f.added / (1 << 20), f.added / g_rows);
  std::printf("  a forward-only cursor %.3f us a row, ratio %.2f; forward against it %.3f",
              f.forward_only * 1e6, f.forward_only / f.raw, f.forward / f.forward_only);
  std::printf(one_table ? " (target at most 1.05)\n" : "\n");
  if (f.raw_random > 0)
    std::printf("  for reference: SQLite at random by row id %.3f us a fetch, ratio %.2f\n",
                f.raw_random * 1e6, f.raw_random / f.raw);
}

// The 100-row table of the join.
void MakeSmallTable(const std::string& file) {
  sqlite3* db = nullptr;
  qx::bench::CheckSqlite(sqlite3_open(file.c_str(), &db), db);
  qx::bench::CheckSqlite(
      sqlite3_exec(db,
                   "CREATE TABLE small (k INTEGER PRIMARY KEY, label VARCHAR(20)); "
                   "WITH RECURSIVE n(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM n WHERE x < 99) "
                   "INSERT INTO small SELECT x, 'label ' || x FROM n",
                   nullptr, nullptr, nullptr),
      db);
  sqlite3_close(db);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  g_rows = qx::bench::RowsFromEnvironment(kDefaultRows);
  qx::TempFolder folder("qxbench");
  g_db = folder.Path() + "/bench.db";
  qx::bench::MakeFetchDatabase(g_db, g_rows);
  MakeSmallTable(g_db);
  benchmark::RunSpecifiedBenchmarks();
  Print("one table", g_one, true);
  if (g_interleaved_scroll > 0 && g_interleaved_forward_only > 0)
    std::printf(
        "  interleaved totals: forward-only %.1f ms, scrollable forward %.1f ms; forward against "
        "forward-only %.3f (target at most 1.05)\n",
        g_interleaved_forward_only * 1e3, g_interleaved_scroll * 1e3,
        g_interleaved_scroll / g_interleaved_forward_only);
  Print("join", g_join, false);
  benchmark::Shutdown();
  return 0;
}
