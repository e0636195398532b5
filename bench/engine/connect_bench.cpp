// Connecting once a process has verified the login (target: well under 10 ms), against the first
// connect that verifies the password hash; and connecting to a file of many tables, whose columns'
// rules are looked over at every connect.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <string>

#include "bench/common/BenchSupport.h"
#include "engine/include/sqlca.h"
#include "engine/src/Catalog.h"

namespace {

// The connect entry points of the generation-10 client library.
struct Client {
  qx::bench::Library lib{"dblib10.so"};
  db_init_fn init = lib.Sym<db_init_fn>("db_init");
  db_fini_fn fini = lib.Sym<db_fini_fn>("db_fini");
  db_string_connect_fn connect = lib.Sym<db_string_connect_fn>("db_string_connect");
  dbpp_disconnect_fn disconnect = lib.Sym<dbpp_disconnect_fn>("dbpp_disconnect");
  // One connect and disconnect; false when the connect failed.
  bool Round(const std::string& text) {
    SQLCA ca{};
    init(&ca);
    connect(&ca, text.c_str());
    bool ok = ca.sqlcode == 0;
    if (ok) disconnect(&ca, "bench");
    fini(&ca);
    return ok;
  }
};

// A new database in the folder.
std::string MakeDatabase(const qx::TempFolder& folder, const std::string& name) {
  std::string db = folder.File(name);
  qx::engine::CreateDatabase(db, "dba", "sql", {});
  return db;
}

void ConnectAfterVerifiedLogin(benchmark::State& state) {
  try {
    Client client;
    qx::TempFolder folder("qxconnect-verified");
    std::string text = "uid=dba;pwd=sql;con=bench;dbf=" + MakeDatabase(folder, "bench.db");
    client.Round(text);  // the process verifies the login once
    for (auto _ : state)
      if (!client.Round(text)) state.SkipWithError("connect failed");
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

void FirstConnectOfAProcess(benchmark::State& state) {
  try {
    Client client;
    qx::TempFolder folder("qxconnect-first");
    int round = 0;
    for (auto _ : state) {
      state.PauseTiming();
      // A fresh database has a fresh salt: nothing of it is remembered yet.
      std::string text = "uid=dba;pwd=sql;con=bench;dbf=" +
                         MakeDatabase(folder, "bench" + std::to_string(++round) + ".db");
      state.ResumeTiming();
      if (!client.Round(text)) state.SkipWithError("connect failed");
    }
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

// A database of `tables` tables of date-time, decimal and text columns, made by SQLite alone and
// given their rules by one connection of the engine.
std::string MakeManyTables(const qx::TempFolder& folder, int tables) {
  std::string db = MakeDatabase(folder, "many.db");
  sqlite3* raw = nullptr;
  qx::bench::CheckSqlite(sqlite3_open(db.c_str(), &raw), raw);
  std::string sql = "BEGIN;";
  for (int i = 0; i < tables; ++i)
    sql += "CREATE TABLE t" + std::to_string(i) +
           " (id INTEGER PRIMARY KEY, name VARCHAR(40), amount NUMERIC(12,2), day DATE, at "
           "TIMESTAMP, note LONG VARCHAR);";
  qx::bench::CheckSqlite(sqlite3_exec(raw, (sql + "COMMIT").c_str(), nullptr, nullptr, nullptr),
                         raw);
  sqlite3_close(raw);
  return db;
}

void ConnectToManyTables(benchmark::State& state) {
  try {
    Client client;
    qx::TempFolder folder("qxconnect-tables");
    std::string text =
        "uid=dba;pwd=sql;con=bench;dbf=" + MakeManyTables(folder, static_cast<int>(state.range(0)));
    client.Round(text);  // the login verified, the tables given their rules
    for (auto _ : state)
      if (!client.Round(text)) state.SkipWithError("connect failed");
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

BENCHMARK(ConnectAfterVerifiedLogin)->Unit(benchmark::kMillisecond);
BENCHMARK(FirstConnectOfAProcess)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(ConnectToManyTables)->Unit(benchmark::kMillisecond)->Arg(200);

}  // namespace

BENCHMARK_MAIN();
