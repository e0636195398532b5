// Inserts 100,000 rows (int, varchar(40), numeric(12,2), timestamp, double) in one transaction,
// then updates each of them by its id in another, through prepared statements with host variables
// of the generation-10 client library into a table whose columns have those declared types (every
// value checked against its column), and the same rows through SQLite's own prepared statements
// into the same table of a database file of its own. The two take turns in slices of 10,000 rows,
// the order turning with every slice, so that a busy moment of the machine falls on both alike;
// the totals give the ratios printed after the runs (target: at most 2). Beginning, committing
// and emptying the tables fall outside the slices, and so does making the rows' values.
// QX_BENCH_ROWS sets another row count, e.g. a small one for counting instructions under
// callgrind.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/common/BenchSupport.h"
#include "engine/include/sqlca.h"

namespace {

constexpr int kDefaultRows = 100000;
constexpr int kSlice = 10000;
int g_rows = kDefaultRows;
std::string g_engine_db, g_raw_db;

constexpr const char* kTable =
    "CREATE TABLE typed (id INTEGER PRIMARY KEY, name VARCHAR(40) NOT NULL, amount NUMERIC(12,2), "
    "created TIMESTAMP, ratio DOUBLE)";
constexpr const char* kInsert =
    "INSERT INTO typed (id, name, amount, created, ratio) VALUES (?, ?, ?, ?, ?)";
constexpr const char* kUpdate =
    "UPDATE typed SET name = ?, amount = ?, created = ?, ratio = ? WHERE id = ?";

// The values of rows 1 to g_rows, made before the runs; `round` gives each update new values.
struct RowValues {
  std::vector<std::string> name, amount, created;
  std::vector<double> ratio;
  explicit RowValues(int round) {
    char text[64];
    for (int i = 1; i <= g_rows; ++i) {
      std::snprintf(text, sizeof text, "customer name number %d/%d", i, round);
      name.emplace_back(text);
      std::snprintf(text, sizeof text, "%d.%02d", (i * 37 + round) % 1000000, i % 100);
      amount.emplace_back(text);
      std::snprintf(text, sizeof text, "20%02d-%02d-%02d %02d:%02d:%02d", (i + round) % 25,
                    1 + i % 12, 1 + i % 28, i % 24, i % 60, (i * 7) % 60);
      created.emplace_back(text);
      ratio.push_back(i / 7.0 + round);
    }
  }
};

enum class Kind { Insert, Update };

// SQLite's own prepared statements on a file of their own: each row's values bound where they
// lie and the statement stepped, as a program on SQLite writes them.
class RawWriter {
 public:
  RawWriter() {
    qx::bench::CheckSqlite(sqlite3_open_v2(g_raw_db.c_str(), &db_,
                                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr),
                           db_);
    qx::bench::CheckSqlite(sqlite3_prepare_v2(db_, kInsert, -1, &insert_, nullptr), db_);
    qx::bench::CheckSqlite(sqlite3_prepare_v2(db_, kUpdate, -1, &update_, nullptr), db_);
  }
  ~RawWriter() {
    sqlite3_finalize(insert_);
    sqlite3_finalize(update_);
    sqlite3_close(db_);
  }
  RawWriter(const RawWriter&) = delete;
  RawWriter& operator=(const RawWriter&) = delete;

  void Begin(Kind kind, const RowValues& values) {
    kind_ = kind;
    values_ = &values;
    next_ = 0;
    Exec("BEGIN");
  }
  void Commit() { Exec("COMMIT"); }
  void Empty() { Exec("DELETE FROM typed"); }
  // Writes the next n rows; how many it wrote.
  int operator()(int n) {
    const RowValues& v = *values_;
    sqlite3_stmt* s = kind_ == Kind::Insert ? insert_ : update_;
    // The id comes first in the INSERT and last in the UPDATE.
    const int id_at = kind_ == Kind::Insert ? 1 : 5, first = kind_ == Kind::Insert ? 2 : 1;
    int done = 0;
    for (; done < n && next_ < g_rows; ++done, ++next_) {
      const size_t r = static_cast<size_t>(next_);
      sqlite3_bind_int(s, id_at, next_ + 1);
      sqlite3_bind_text(s, first, v.name[r].c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_text(s, first + 1, v.amount[r].c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_text(s, first + 2, v.created[r].c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_double(s, first + 3, v.ratio[r]);
      if (sqlite3_step(s) != SQLITE_DONE || sqlite3_changes(db_) != 1)
        throw std::runtime_error(sqlite3_errmsg(db_));
      sqlite3_reset(s);
    }
    return done;
  }

 private:
  void Exec(const char* sql) {
    qx::bench::CheckSqlite(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr), db_);
  }
  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  sqlite3_stmt* update_ = nullptr;
  Kind kind_ = Kind::Insert;
  const RowValues* values_ = nullptr;
  int next_ = 0;
};

// The same statements through the client library: prepared once, each row's values put into the
// host variables' areas and the statement executed with them. The first change opens the
// transaction.
class EngineWriter {
 public:
  EngineWriter() : conn_(g_engine_db, "bench"), ca_(conn_.Ca()) {
    auto prepare = conn_.Sym<dbpp_prepare_describe_fn>("dbpp_prepare_describe");
    execute_ = conn_.Sym<dbpp_execute_into_fn>("dbpp_execute_into");
    execute_imm_ = conn_.Sym<dbpp_execute_imm_fn>("dbpp_execute_imm");
    commit_ = conn_.Sym<dbpp_commit_fn>("dbpp_commit");
    prepare(ca_, nullptr, "bench", &insert_, kInsert, nullptr, nullptr, 3, 0);
    prepare(ca_, nullptr, "bench", &update_, kUpdate, nullptr, nullptr, 3, 0);
    if (ca_->sqlcode < 0) throw std::runtime_error("engine setup failed");
    block_.assign(QX_SQLDA_SIZE(5), 0);
    in_ = reinterpret_cast<SQLDA*>(block_.data());
    std::memcpy(in_->eyecatcher, "SQLDA   ", 8);
    in_->size = static_cast<int32_t>(QX_SQLDA_SIZE(5));
    in_->sqln = in_->sqld = 5;
  }
  EngineWriter(const EngineWriter&) = delete;
  EngineWriter& operator=(const EngineWriter&) = delete;

  void Begin(Kind kind, const RowValues& values) {
    kind_ = kind;
    values_ = &values;
    next_ = 0;
    // int, NUL-terminated text (name, amount, created), double; the id first in the INSERT and
    // last in the UPDATE.
    const int16_t types[5] = {SQLT_INT, SQLT_STRING, SQLT_STRING, SQLT_STRING, SQLT_DOUBLE};
    const int16_t lens[5] = {4, 64, 32, 32, 8};
    for (int i = 0; i < 5; ++i) {
      SQLVAR& v = in_->sqlvar[kind == Kind::Insert ? i : (i + 4) % 5];
      v.sqltype = types[i];
      v.sqllen = lens[i];
      v.sqldata = areas_[i];
      v.sqlind = nullptr;
    }
  }
  void Commit() {
    commit_(ca_, 0);
    if (ca_->sqlcode < 0) throw std::runtime_error("commit failed");
  }
  void Empty() {
    execute_imm_(ca_, "DELETE FROM typed", 1);
    Commit();
  }
  int operator()(int n) {
    const RowValues& v = *values_;
    int16_t* number = kind_ == Kind::Insert ? &insert_ : &update_;
    int done = 0;
    for (; done < n && next_ < g_rows; ++done, ++next_) {
      const size_t r = static_cast<size_t>(next_);
      const int32_t id = next_ + 1;
      std::memcpy(areas_[0], &id, 4);
      std::memcpy(areas_[1], v.name[r].c_str(), v.name[r].size() + 1);
      std::memcpy(areas_[2], v.amount[r].c_str(), v.amount[r].size() + 1);
      std::memcpy(areas_[3], v.created[r].c_str(), v.created[r].size() + 1);
      std::memcpy(areas_[4], &v.ratio[r], 8);
      execute_(ca_, nullptr, "bench", number, in_, nullptr);
      if (ca_->sqlcode != 0 || ca_->sqlcount != 1) throw std::runtime_error("write failed");
    }
    return done;
  }

 private:
  qx::bench::EngineConnection conn_;
  SQLCA* ca_;
  int16_t insert_ = 0, update_ = 0;
  std::vector<char> block_;
  SQLDA* in_ = nullptr;
  alignas(8) char areas_[5][64] = {};
  dbpp_execute_into_fn execute_;
  dbpp_execute_imm_fn execute_imm_;
  dbpp_commit_fn commit_;
  Kind kind_ = Kind::Insert;
  const RowValues* values_ = nullptr;
  int next_ = 0;
};

// The seconds each side took, over all iterations.
struct Totals {
  double raw = 0, engine = 0;
} g_insert, g_update;

// Runs one transaction of each side in turns, and commits both.
bool Interleaved(RawWriter& raw, EngineWriter& engine, Kind kind, const RowValues& values,
                 Totals& totals) {
  raw.Begin(kind, values);
  engine.Begin(kind, values);
  const bool all =
      qx::bench::InterleavedSlices(raw, totals.raw, engine, totals.engine, g_rows, kSlice);
  raw.Commit();
  engine.Commit();
  return all;
}

void InterleavedInsert(benchmark::State& state) {
  try {
    const RowValues values(0);
    RawWriter raw;
    EngineWriter engine;
    for (auto _ : state) {
      if (!Interleaved(raw, engine, Kind::Insert, values, g_insert))
        state.SkipWithError("wrong row count");
      state.PauseTiming();
      raw.Empty();
      engine.Empty();
      state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 2 * g_rows);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

// Each round gives every row new values, so that every update changes the row it writes.
void InterleavedUpdate(benchmark::State& state) {
  try {
    RawWriter raw;
    EngineWriter engine;
    Totals filling;
    const RowValues first(0);
    Interleaved(raw, engine, Kind::Insert, first, filling);
    const RowValues values[2] = {RowValues(1), RowValues(2)};
    int round = 0;
    for (auto _ : state) {
      if (!Interleaved(raw, engine, Kind::Update, values[round++ % 2], g_update))
        state.SkipWithError("wrong row count");
    }
    state.SetItemsProcessed(state.iterations() * 2 * g_rows);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

BENCHMARK(InterleavedInsert)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(InterleavedUpdate)->Unit(benchmark::kMillisecond)->Iterations(5);

void PrintRatio(const char* what, const Totals& t) {
  if (t.raw > 0 && t.engine > 0)
    std::printf("%s: raw SQLite %.1f ms, engine %.1f ms; ratio %.3f (target at most 2)\n", what,
                t.raw * 1e3, t.engine * 1e3, t.engine / t.raw);
}

// Makes the table in a new database of the engine and in a plain SQLite file, both in WAL mode.
void MakeDatabases() {
  qx::engine::CreateDatabase(g_engine_db, "dba", "sql", {});
  for (const std::string& file : {g_engine_db, g_raw_db}) {
    sqlite3* db = nullptr;
    qx::bench::CheckSqlite(sqlite3_open(file.c_str(), &db), db);
    qx::bench::CheckSqlite(sqlite3_exec(db, kTable, nullptr, nullptr, nullptr), db);
    qx::bench::CheckSqlite(sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr),
                           db);
    sqlite3_close(db);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  g_rows = qx::bench::RowsFromEnvironment(kDefaultRows);
  qx::TempFolder folder("qxbench");
  g_engine_db = folder.Path() + "/insert.db";
  g_raw_db = folder.Path() + "/raw.db";
  MakeDatabases();
  benchmark::RunSpecifiedBenchmarks();
  PrintRatio("insert, interleaved totals", g_insert);
  PrintRatio("update, interleaved totals", g_update);
  benchmark::Shutdown();
  return 0;
}
