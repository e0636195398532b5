// A million rows opened and fetched into the output descriptor, once through the statement
// object TQxDsBase and once through the bridge's exports directly, on the same connection.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/components/ComponentBenchSupport.h"
#include "components/QxDbBase.h"
#include "components/QxDsBase.h"
#include "engine/src/Catalog.h"
#include "tests/TempFolder.h"

namespace qx {
namespace {

constexpr int kRows = 1000000;
constexpr const char* kQuery = "SELECT id, amount, name FROM rows_table";

// One database with a million rows and one connection to it, made on first use.
class Fixture {
 public:
  static Fixture& Get() {
    static Fixture fixture;
    return fixture;
  }
  TQxDbBase& Db() { return db_; }
  ~Fixture() { db_.SetActive(false); }

 private:
  Fixture() : folder_("qxbench") {
    const std::string file = folder_.Path() + "/bench.db";
    engine::CreateDatabase(file, "dba", "bench", {});
    bench::Connect(db_, qx70, file, "bench");
    TQxDsBase ds;
    ds.SetQXDB(&db_);
    ds.ExecStatmImm("CREATE TABLE rows_table (id INTEGER, amount DOUBLE, name VARCHAR(20))");
    ds.ExecStatmImm(
        "INSERT INTO rows_table WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
        "WHERE i < " +
        std::to_string(kRows) + ") SELECT i, i * 0.5, 'row ' || i FROM n");
    ds.SetQXDB(nullptr);
  }
  TempFolder folder_;
  TQxDbBase db_;
};

void CheckRows(benchmark::State& state, int rows) {
  if (rows != kRows) state.SkipWithError(("fetched " + std::to_string(rows) + " rows").c_str());
}

// Through the statement object: open a forward-only cursor and fetch every row with its data.
void BM_StatementObject(benchmark::State& state) {
  TQxDbBase& db = Fixture::Get().Db();
  TQxDsBase ds;
  ds.SetQXDB(&db);
  for (auto _ : state) {
    ds.OpenCurs(kQuery, 2, nullptr);
    int rows = 0;
    while (ds.Fetch(true, false, 1) == fsRow) ++rows;
    ds.CloseCurs();
    CheckRows(state, rows);
  }
  ds.SetQXDB(nullptr);
  state.SetItemsProcessed(state.iterations() * kRows);
}

// The same calls made on the bridge's exports directly.
void BM_BridgeDirect(benchmark::State& state) {
  TQxDbBase& db = Fixture::Get().Db();
  const TQxLinkDll& link = *db.Link();
  void* handle = db.Handle();
  for (auto _ : state) {
    int16_t stmt = 0;
    const char* cursor = "bench_cursor";
    SQLDA* in = nullptr;
    SQLDA* out = nullptr;
    if (link.qx_prepare(handle, kQuery, &stmt) != 0 ||
        link.qx_declare(handle, cursor, stmt, 2) != 0 ||
        link.qx_describe(handle, -1, nullptr, stmt, &in) != 0 ||
        link.qx_open(handle, cursor, in) != 0 ||
        link.qx_describe(handle, 0, cursor, stmt, &out) != 0 || link.qx_fillda(handle, out) != 0) {
      state.SkipWithError("bridge call failed");
      break;
    }
    int rows = 0;
    while (link.qx_fetch(handle, cursor, out, 0, 1) == 0) ++rows;
    link.qx_close(handle, cursor);
    link.qx_freefilledda(out);
    link.qx_freefilledda(in);
    link.qx_unprepare(handle, stmt);
    CheckRows(state, rows);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

BENCHMARK(BM_BridgeDirect)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_StatementObject)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace qx

BENCHMARK_MAIN();
