// Locating records through the dataset component: random keys of a million-row keyed table found
// by the server search (one keyed SELECT, then the window re-opened at the row), and random keys
// among the first 10,000 rows of the same table in query mode, found by the client search walking
// the record window. Each iteration is one search, so the time shown is microseconds per search.
// QX_BENCH_ROWS sets the table's row count.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/common/BenchSupport.h"
#include "bench/components/ComponentBenchSupport.h"
#include "components/QxDb.h"

namespace qx {
namespace {

constexpr int kDefaultRows = 1000000;
constexpr int kClientRange = 10000;
constexpr int kServerSearches = 1000;
constexpr int kClientSearches = 100;

// One database with the benchmark table and one connection component on it, made on first use.
class Fixture {
 public:
  static Fixture& Get() {
    static Fixture fixture;
    return fixture;
  }
  TQxDb& Db() { return *db_; }
  int Rows() const { return rows_; }

 private:
  Fixture() : folder_("qxlocate-bench"), rows_(bench::RowsFromEnvironment(kDefaultRows)) {
    db_ = bench::ConnectToFetchDatabase(folder_.Path() + "/bench.db", rows_);
  }

  TempFolder folder_;
  int rows_;
  std::unique_ptr<TQxDb> db_;
};

// Keys 1 .. Range in a fixed random order.
std::vector<int32_t> RandomKeys(int count, int range) {
  std::mt19937 random(20261217);
  std::uniform_int_distribution<int32_t> pick(1, range);
  std::vector<int32_t> keys(static_cast<size_t>(count));
  for (int32_t& k : keys) k = pick(random);
  return keys;
}

void Search(benchmark::State& state, TQxDs& ds, const std::vector<int32_t>& keys) {
  size_t next = 0;
  for (auto _ : state) {
    const int32_t key = keys[next++ % keys.size()];
    if (!ds.Locate("id", Variant(key), {}) || ds.FieldByName("id")->AsInteger() != key) {
      state.SkipWithError(("key " + std::to_string(key) + " not found").c_str());
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}

// The keyed table: every search runs on the server.
void BM_ServerLocate(benchmark::State& state) {
  Fixture& f = Fixture::Get();
  TQxDs ds(nullptr);
  ds.SetQxDb(&f.Db());
  ds.SetDsType(dsTable);
  ds.SetTblNames("bench");
  ds.SetTblFields("id, name, amount, created, ratio");
  ds.SetTblKeys("id");
  ds.Open();
  if (!ds.IsExLocateAllowed()) state.SkipWithError("the server search is not allowed");
  Search(state, ds, RandomKeys(kServerSearches, f.Rows()));
}

// The same table as a query: every search walks the window from the first row, in each cursor
// type. A scrollable window fetches its rows from the engine chunk by chunk as it walks; a
// forward-only one holds every row it has read, so its walk compares rows in memory.
void BM_ClientLocate(benchmark::State& state) {
  Fixture& f = Fixture::Get();
  TQxDs ds(nullptr);
  ds.SetQxDb(&f.Db());
  ds.SetQuerySQL("SELECT id, name, amount, created, ratio FROM bench ORDER BY id");
  ds.SetCursorType(static_cast<TQxCursorType>(state.range(0)));
  ds.Open();
  if (ds.IsExLocateAllowed()) state.SkipWithError("the query searches on the server");
  Search(state, ds, RandomKeys(kClientSearches, std::min(kClientRange, f.Rows())));
}

BENCHMARK(BM_ServerLocate)->Unit(benchmark::kMicrosecond)->Iterations(kServerSearches);
BENCHMARK(BM_ClientLocate)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(kClientSearches)
    ->Arg(cInsensitive)
    ->Arg(cDynScroll)
    ->Arg(cNoScroll);

}  // namespace
}  // namespace qx

BENCHMARK_MAIN();
