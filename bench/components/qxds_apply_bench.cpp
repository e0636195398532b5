// Applying cached changes: 10,000 cached edits of one column of a keyed table written by
// TQxDs::ApplyCache, against the same 10,000 UPDATEs run as one prepared statement straight
// through the statement object in one transaction; prints the ratio (target: at most 2).
// Only the writing is timed: the edits are made with the timer paused.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "bench/common/BenchSupport.h"
#include "bench/components/ComponentBenchSupport.h"
#include "components/QxDb.h"
#include "components/QxDbBase.h"
#include "components/QxDsBase.h"

namespace qx {
namespace {

constexpr int kRows = 10000;
constexpr const char* kUpdate = "UPDATE t SET qty = ? WHERE id = ?";

// One database with the table T (id key, name, qty) of kRows rows and a connection component.
class Fixture {
 public:
  static Fixture& Get() {
    static Fixture fixture;
    return fixture;
  }
  TQxDb& Db() { return *db_; }
  // A connection layer of its own on the same database, for the statement object.
  TQxDbBase& Layer() { return layer_; }
  ~Fixture() {
    layer_.SetActive(false);
    db_.reset();
  }

 private:
  Fixture() : folder_("qxapplybench") {
    const std::string file = folder_.Path() + "/bench.db";
    engine::CreateDatabase(file, "dba", "bench", {});
    db_ = std::make_unique<TQxDb>(nullptr);
    bench::Connect(*db_, qx100, file, "bench");
    TQxDs ds(nullptr);
    ds.SetQxDb(db_.get());
    ds.SetQuerySQL("CREATE TABLE t (id INTEGER PRIMARY KEY, name VARCHAR(40), qty INTEGER)");
    ds.ExecuteSQLImmediate();
    ds.SetQuerySQL(
        "INSERT INTO t WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
        std::to_string(kRows) + ") SELECT i, 'row ' || i, 0 FROM n");
    ds.ExecuteSQLImmediate();
    bench::Connect(layer_, qx100, file, "bench");
  }
  TempFolder folder_;
  std::unique_ptr<TQxDb> db_;
  TQxDbBase layer_;
};

// Through the dataset: the edits are cached, ApplyCache writes and commits them.
void BM_ApplyCache(benchmark::State& state) {
  TQxDs ds(nullptr);
  ds.SetQxDb(&Fixture::Get().Db());
  ds.SetDsType(dsTable);
  ds.SetTblNames("t");
  ds.SetTblKeys("id");
  ds.SetInitBufSize(2 * kRows);
  ds.Open();
  ds.SetCached(true);
  int32_t round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ++round;
    TField* qty = ds.FieldByName("qty");
    int edits = 0;
    for (ds.First(); !ds.Eof(); ds.Next()) {
      ds.Edit();
      qty->SetAsInteger(round);
      ds.Post();
      ++edits;
    }
    if (edits != kRows) state.SkipWithError(("edited " + std::to_string(edits)).c_str());
    state.ResumeTiming();
    ds.ApplyCache();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

// Straight through the statement object: one prepared UPDATE executed kRows times, one commit.
void BM_PreparedUpdates(benchmark::State& state) {
  TQxDbBase& db = Fixture::Get().Layer();
  TQxDsBase statement;
  statement.SetQXDB(&db);
  TQxParamList params;
  params.push_back(std::make_unique<TQxParam>("QTY", 0));
  params.push_back(std::make_unique<TQxParam>("ID", 0));
  int32_t round = 1000;
  for (auto _ : state) {
    ++round;
    db.TransactStart();
    for (int32_t id = 1; id <= kRows; ++id) {
      params[0]->SetValue(Variant(round));
      params[1]->SetValue(Variant(id));
      statement.ExecStatm(kUpdate, &params);
    }
    db.TransactCommit();
  }
  statement.SetQXDB(nullptr);
  state.SetItemsProcessed(state.iterations() * kRows);
}

BENCHMARK(BM_PreparedUpdates)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_ApplyCache)->Unit(benchmark::kMillisecond)->Repetitions(5);

}  // namespace
}  // namespace qx

int main(int argc, char** argv) {
  return qx::bench::RunWithBestTimes(argc, argv, [](const qx::bench::BestTimeReporter& reporter) {
    if (const double ratio = reporter.Ratio("BM_ApplyCache", "BM_PreparedUpdates"); ratio > 0)
      std::printf("ApplyCache / prepared UPDATEs, best of each: %.3f (target at most 2)\n", ratio);
  });
}
