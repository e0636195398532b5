// Connecting once a process has verified the login (target: well under 10 ms), against the first
// connect that verifies the password hash.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <string>

#include "engine/include/sqlca.h"
#include "engine/src/Catalog.h"
#include "tests/OutputFolder.h"
#include "tests/TempFolder.h"

namespace {

struct Library {
  void* handle = nullptr;
  db_init_fn init = nullptr;
  db_fini_fn fini = nullptr;
  db_string_connect_fn connect = nullptr;
  dbpp_disconnect_fn disconnect = nullptr;
  Library() {
    std::string path = qx::OutputFolder() + "/dblib10.so";
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return;
    init = reinterpret_cast<db_init_fn>(dlsym(handle, "db_init"));
    fini = reinterpret_cast<db_fini_fn>(dlsym(handle, "db_fini"));
    connect = reinterpret_cast<db_string_connect_fn>(dlsym(handle, "db_string_connect"));
    disconnect = reinterpret_cast<dbpp_disconnect_fn>(dlsym(handle, "dbpp_disconnect"));
  }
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
  Library lib;
  if (!lib.handle) return state.SkipWithError("client library not found");
  qx::TempFolder folder("qxconnect-verified");
  std::string text = "uid=dba;pwd=sql;con=bench;dbf=" + MakeDatabase(folder, "bench.db");
  lib.Round(text);  // the process verifies the login once
  for (auto _ : state)
    if (!lib.Round(text)) state.SkipWithError("connect failed");
}

void FirstConnectOfAProcess(benchmark::State& state) {
  Library lib;
  if (!lib.handle) return state.SkipWithError("client library not found");
  qx::TempFolder folder("qxconnect-first");
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // A fresh database has a fresh salt: nothing of it is remembered yet.
    std::string text = "uid=dba;pwd=sql;con=bench;dbf=" +
                       MakeDatabase(folder, "bench" + std::to_string(++round) + ".db");
    state.ResumeTiming();
    if (!lib.Round(text)) state.SkipWithError("connect failed");
  }
}

BENCHMARK(ConnectAfterVerifiedLogin)->Unit(benchmark::kMillisecond);
BENCHMARK(FirstConnectOfAProcess)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
