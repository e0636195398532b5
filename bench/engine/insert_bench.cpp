// Inserts 100,000 rows (int, varchar(40), numeric(12,2), timestamp, double) through a prepared
// INSERT with host variables of the generation-10 client library, in one transaction, into a
// table whose columns have those declared types (every value checked against its column) and
// into a table of the same columns without declared types (nothing to check); prints the ratio,
// the cost of the checks of written values in a bulk insert.
// QX_BENCH_ROWS sets another row count.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/common/BenchSupport.h"
#include "engine/include/sqlca.h"

namespace {

constexpr int kDefaultRows = 100000;
int g_rows = kDefaultRows;
std::string g_db;

// One connection of the client library inserting rows into a table with a prepared statement.
class Inserter {
 public:
  explicit Inserter(const std::string& table) : conn_(g_db, table), ca_(conn_.Ca()), table_(table) {
    auto prepare = conn_.Sym<dbpp_prepare_describe_fn>("dbpp_prepare_describe");
    execute_ = conn_.Sym<dbpp_execute_into_fn>("dbpp_execute_into");
    execute_imm_ = conn_.Sym<dbpp_execute_imm_fn>("dbpp_execute_imm");
    commit_ = conn_.Sym<dbpp_commit_fn>("dbpp_commit");
    prepare(ca_, nullptr, "bench", &number_,
            ("INSERT INTO " + table + " VALUES (?, ?, ?, ?, ?)").c_str(), nullptr, nullptr, 3, 0);
    if (ca_->sqlcode < 0) throw std::runtime_error("engine setup failed");
    // int, NUL-terminated text (name, amount, created), double
    const int16_t types[5] = {SQLT_INT, SQLT_STRING, SQLT_STRING, SQLT_STRING, SQLT_DOUBLE};
    const int16_t lens[5] = {4, 64, 32, 32, 8};
    block_.assign(QX_SQLDA_SIZE(5), 0);
    in_ = reinterpret_cast<SQLDA*>(block_.data());
    std::memcpy(in_->eyecatcher, "SQLDA   ", 8);
    in_->size = static_cast<int32_t>(QX_SQLDA_SIZE(5));
    in_->sqln = in_->sqld = 5;
    for (int i = 0; i < 5; ++i) {
      SQLVAR& v = in_->sqlvar[i];
      v.sqltype = types[i];
      v.sqllen = lens[i];
      v.sqldata = areas_[i];
      v.sqlind = nullptr;
    }
  }
  Inserter(const Inserter&) = delete;
  Inserter& operator=(const Inserter&) = delete;

  // Inserts rows 1 to n and commits; then empties the table again, untimed by the caller.
  void Insert(int n) {
    for (int i = 1; i <= n; ++i) {
      int32_t id = i;
      double ratio = i / 7.0;
      std::memcpy(areas_[0], &id, 4);
      std::snprintf(areas_[1], 64, "customer name number %d", i);
      std::snprintf(areas_[2], 32, "%d.%02d", (i * 37) % 1000000, i % 100);
      std::snprintf(areas_[3], 32, "20%02d-%02d-%02d %02d:%02d:%02d", i % 25, 1 + i % 12,
                    1 + i % 28, i % 24, i % 60, (i * 7) % 60);
      std::memcpy(areas_[4], &ratio, 8);
      execute_(ca_, nullptr, "bench", &number_, in_, nullptr);
      if (ca_->sqlcode < 0) throw std::runtime_error("insert failed");
    }
    commit_(ca_, 0);
  }
  void Empty() {
    execute_imm_(ca_, ("DELETE FROM " + table_).c_str(), 1);
    commit_(ca_, 0);
  }

 private:
  qx::bench::EngineConnection conn_;
  SQLCA* ca_;
  std::string table_;
  int16_t number_ = 0;
  std::vector<char> block_;
  SQLDA* in_ = nullptr;
  alignas(8) char areas_[5][64] = {};
  dbpp_execute_into_fn execute_;
  dbpp_execute_imm_fn execute_imm_;
  dbpp_commit_fn commit_;
};

void InsertInto(benchmark::State& state, const char* table) {
  try {
    Inserter inserter(table);
    for (auto _ : state) {
      inserter.Insert(g_rows);
      state.PauseTiming();
      inserter.Empty();
      state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * g_rows);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

void InsertChecked(benchmark::State& state) {
  InsertInto(state, "typed");
}
void InsertUnchecked(benchmark::State& state) {
  InsertInto(state, "untyped");
}

BENCHMARK(InsertUnchecked)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(InsertChecked)->Unit(benchmark::kMillisecond)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  g_rows = qx::bench::RowsFromEnvironment(kDefaultRows);
  qx::TempFolder folder("qxbench");
  g_db = folder.Path() + "/insert.db";
  qx::engine::CreateDatabase(g_db, "dba", "sql", {});
  sqlite3* db = nullptr;
  qx::bench::CheckSqlite(sqlite3_open(g_db.c_str(), &db), db);
  qx::bench::CheckSqlite(
      sqlite3_exec(db,
                   "CREATE TABLE typed (id INTEGER PRIMARY KEY, name VARCHAR(40) NOT NULL, amount "
                   "NUMERIC(12,2), created TIMESTAMP, ratio DOUBLE); CREATE TABLE untyped (id "
                   "PRIMARY KEY, name NOT NULL, amount, created, ratio)",
                   nullptr, nullptr, nullptr),
      db);
  sqlite3_close(db);
  qx::bench::BestTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (const double ratio = reporter.Ratio("InsertChecked", "InsertUnchecked"); ratio > 0)
    std::printf("insert into checked columns / into unchecked ones, best of each: %.3f\n", ratio);
  benchmark::Shutdown();
  return 0;
}
