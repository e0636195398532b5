// Connecting once a process has verified the login (target: well under 10 ms), against the first
// connect that verifies the password hash.
#include <benchmark/benchmark.h>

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

BENCHMARK(ConnectAfterVerifiedLogin)->Unit(benchmark::kMillisecond);
BENCHMARK(FirstConnectOfAProcess)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
