// Editing through the dataset component, written at once (Cached off): a Post of an edit, a
// Delete (each iteration deletes the row the one before it left current, so every Delete but the
// first is a second Delete in a row) and a Prior right after a Post, on a table of 10,000 rows
// and on one of 1,000,000, with the current row at the same place (row 5,000) in both. Three
// kinds of dataset: keyed (TblKeys set), key-less over a scrollable cursor and key-less over a
// forward-only one; the key-less ones find the row by the table's primary key, which the
// catalogue tells. Prints each operation's 1M/10k ratio of the best times against the target of
// 3. QX_BENCH_ROWS sets the large table's row count.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "bench/common/BenchSupport.h"
#include "bench/components/ComponentBenchSupport.h"
#include "components/QxDb.h"

namespace qx {
namespace {

constexpr int kSmallRows = 10000;
constexpr int kLargeRows = 1000000;
constexpr int kStartRow = 5000;
constexpr double kTarget = 3.0;

// The two databases, each with the benchmark table and a connection component on it.
class Fixture {
 public:
  static Fixture& Get() {
    static Fixture fixture;
    return fixture;
  }
  TQxDb& Db(bool large) { return large ? *large_ : *small_; }
  ~Fixture() {
    small_.reset();
    large_.reset();
  }

 private:
  Fixture()
      : folder_("qxedit-bench"),
        small_(bench::ConnectToFetchDatabase(folder_.Path() + "/small.db", kSmallRows)),
        large_(bench::ConnectToFetchDatabase(folder_.Path() + "/large.db",
                                             bench::RowsFromEnvironment(kLargeRows))) {
    for (TQxDb* db : {small_.get(), large_.get()}) Canonical(*db);
  }
  // The table is written straight through SQLite, which keeps a midnight time stamp as written
  // ("2020-01-09 00:00:00"); the engine writes and compares it as the date alone. A key-less
  // edit compares every column, so the time stamps are made the engine's own first.
  static void Canonical(TQxDb& db) {
    TQxDs ds(nullptr);
    ds.SetQxDb(&db);
    ds.SetQuerySQL(
        "UPDATE bench SET created = substr(created, 1, 10) WHERE substr(created, 12) = "
        "'00:00:00'");
    ds.ExecuteSQLImmediate();
  }

  TempFolder folder_;
  std::unique_ptr<TQxDb> small_;
  std::unique_ptr<TQxDb> large_;
};

enum Kind : int64_t { kKeyed = 0, kScroll = 1, kForwardOnly = 2 };
constexpr const char* kKindNames[] = {"keyed", "key-less scroll", "key-less forward-only"};

// A table-mode dataset of the kind over the benchmark table, open, on row kStartRow.
std::unique_ptr<TQxDs> OpenAtStart(bool large, int64_t kind) {
  auto ds = std::make_unique<TQxDs>(nullptr);
  ds->SetQxDb(&Fixture::Get().Db(large));
  ds->SetDsType(dsTable);
  ds->SetTblNames("bench");
  if (kind == kKeyed) ds->SetTblKeys("id");
  ds->SetCursorType(kind == kForwardOnly ? cNoScroll : cDynScroll);
  ds->SetInitBufSize(40);
  ds->Open();
  ds->MoveBy(kStartRow - 1);
  return ds;
}

void PostEdit(TQxDs& ds, int64_t n) {
  ds.Edit();
  ds.FieldByName("amount")->SetAsFloat(static_cast<double>(n % 1000) + 0.25);
  ds.Post();
}

void BM_Post(benchmark::State& state) {
  auto ds = OpenAtStart(state.range(0) != 0, state.range(1));
  int64_t n = 0;
  for (auto _ : state) PostEdit(*ds, ++n);
}

void BM_Delete(benchmark::State& state) {
  auto ds = OpenAtStart(state.range(0) != 0, state.range(1));
  for (auto _ : state) ds->Delete();
}

void BM_PriorAfterPost(benchmark::State& state) {
  auto ds = OpenAtStart(state.range(0) != 0, state.range(1));
  int64_t n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Back on the row that the Prior of the last round left.
    if (n > 0) ds->Next();
    PostEdit(*ds, ++n);
    state.ResumeTiming();
    ds->Prior();
  }
}

void Args(benchmark::internal::Benchmark* b) {
  for (int64_t kind : {kKeyed, kScroll, kForwardOnly})
    for (int64_t large : {0, 1}) b->Args({large, kind});
  b->Unit(benchmark::kMillisecond)->Repetitions(3);
}
void TimedArgs(benchmark::internal::Benchmark* b) {
  Args(b);
  b->MinTime(0.3);
}
// The Post before each Prior is not timed: a count of rounds keeps the run short.
void CountedArgs(benchmark::internal::Benchmark* b) {
  Args(b);
  b->Iterations(300);
}

BENCHMARK(BM_Post)->Apply(TimedArgs);
BENCHMARK(BM_Delete)->Apply(TimedArgs);
BENCHMARK(BM_PriorAfterPost)->Apply(CountedArgs);

}  // namespace
}  // namespace qx

int main(int argc, char** argv) {
  return qx::bench::RunWithBestTimes(argc, argv, [](const qx::bench::BestTimeReporter& reporter) {
    for (const char* op : {"BM_Post", "BM_Delete", "BM_PriorAfterPost"})
      for (int kind = 0; kind < 3; ++kind) {
        const std::string kindArg = "/" + std::to_string(kind);
        const double ratio =
            reporter.Ratio(std::string(op) + "/1" + kindArg, std::string(op) + "/0" + kindArg);
        if (ratio > 0)
          std::printf("%s, %s: 1M / 10k rows, best of each: %.2f (target at most %.0f)%s\n", op,
                      qx::kKindNames[kind], ratio, qx::kTarget,
                      ratio <= qx::kTarget ? "" : "  MISSED");
      }
  });
}
