// The cost of the bridge: 1,000,000 rows (int, varchar(40), numeric(12,2), double) fetched one by
// one through qx_fetch of qxlink100.so, against the same fetches straight through dbpp_fetch of
// the generation-10 client library, on the same database file with the same descriptor types.
//
// DirectFetch and BridgeFetch time whole passes. Interleaved reads the cursors in alternating
// slices of 10,000 rows, so that a busy moment of the machine falls on every side alike; its
// totals give the printed ratio (target: under 5% overhead). A third side makes its connection
// current with dbpp_setconnect before each dbpp_fetch, as the bridge must: it tells the client
// library's share of the overhead from the bridge's own.
//
// QX_BENCH_ROWS sets another row count, e.g. a small one for counting instructions under
// callgrind.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "bench/common/BenchSupport.h"
#include "bridge/QxLinkApi.h"
#include "engine/include/sqlca.h"
#include "tests/OutputFolder.h"

namespace {

constexpr int kDefaultRows = 1000000;
constexpr int kSlice = 10000;
int g_rows = kDefaultRows;
constexpr const char* kQuery = "SELECT id, name, amount, ratio FROM bench ORDER BY id";
constexpr uint32_t kForwardOnly = 0x4000;  // what the generation-10 bridge declares for flag 2

std::string g_db, g_out;
double g_direct_seconds = 0;
double g_bridge_seconds = 0;
double g_activating_seconds = 0;

std::string ConnectionString() {
  return "uid=dba;pwd=sql;dbf=" + g_db;
}

// The query's cursor straight on the client library.
class DirectCursor {
 public:
  explicit DirectCursor(bool activate = false) : lib_("dblib10.so"), activate_(activate) {
    lib_.Sym<db_init_fn>("db_init")(&ca_);
    const std::string text = ConnectionString() + ";con=direct";
    lib_.Sym<db_string_connect_fn>("db_string_connect")(&ca_, text.c_str());
    open_ = lib_.Sym<dbpp_open_fn>("dbpp_open");
    fetch_ = lib_.Sym<dbpp_fetch_fn>("dbpp_fetch");
    close_ = lib_.Sym<dbpp_close_fn>("dbpp_close");
    setconnect_ = lib_.Sym<dbpp_setconnect_fn>("dbpp_setconnect");
    lib_.Sym<dbpp_prepare_describe_fn>("dbpp_prepare_describe")(&ca_, nullptr, "qxlink", &number_,
                                                                kQuery, nullptr, nullptr, 3, 0);
    lib_.Sym<dbpp_declare_fn>("dbpp_declare")(&ca_, "cdirect", nullptr, "qxlink", &number_,
                                              kForwardOnly);
    Open();
    da_ = lib_.Sym<alloc_sqlda_fn>("alloc_sqlda")(10);
    lib_.Sym<dbpp_describe_cursor_fn>("dbpp_describe_cursor")(&ca_, "cdirect", da_,
                                                              SQL_DESCRIBE_OUTPUT);
    lib_.Sym<fill_sqlda_fn>("fill_sqlda")(da_);
    Close();
    if (ca_.sqlcode < 0) throw std::runtime_error("cannot set up the direct cursor");
  }
  ~DirectCursor() {
    lib_.Sym<free_filled_sqlda_fn>("free_filled_sqlda")(da_);
    lib_.Sym<dbpp_disconnect_fn>("dbpp_disconnect")(&ca_, "direct");
    lib_.Sym<db_fini_fn>("db_fini")(&ca_);
  }
  void Open() { open_(&ca_, "cdirect", nullptr, nullptr, nullptr, nullptr, 0, 0, 0); }
  void Close() { close_(&ca_, "cdirect"); }
  // Fetches up to n rows; how many came.
  int Fetch(int n) {
    int rows = 0;
    while (rows < n) {
      if (activate_) setconnect_(&ca_, "direct");
      fetch_(&ca_, "cdirect", SQL_FETCH_RELATIVE, 1, da_, 0, 0);
      if (ca_.sqlcode != 0) break;
      ++rows;
      benchmark::DoNotOptimize(da_->sqlvar[0].sqldata);
    }
    return rows;
  }

 private:
  qx::bench::Library lib_;
  bool activate_;
  SQLCA ca_{};
  int16_t number_ = 0;
  SQLDA* da_ = nullptr;
  dbpp_open_fn open_;
  dbpp_fetch_fn fetch_;
  dbpp_close_fn close_;
  dbpp_setconnect_fn setconnect_;
};

// The same cursor through the bridge's exports.
class BridgeCursor {
 public:
  BridgeCursor() : lib_("qxlink100.so") {
    if (lib_.Sym<decltype(&qx_init_dll)>("qx_init_dll")(-1, g_out.c_str()) != 0) {
      throw std::runtime_error("the bridge found no client library");
    }
    connect_ = lib_.Sym<decltype(&qx_connect)>("qx_connect");
    open_ = lib_.Sym<decltype(&qx_open)>("qx_open");
    fetch_ = lib_.Sym<decltype(&qx_fetch)>("qx_fetch");
    close_ = lib_.Sym<decltype(&qx_close)>("qx_close");
    connect_(-1, &handle_, "bridged", ConnectionString().c_str(), "", nullptr, nullptr);
    const bool ready =
        lib_.Sym<decltype(&qx_prepare)>("qx_prepare")(handle_, kQuery, &number_) == 0 &&
        lib_.Sym<decltype(&qx_declare)>("qx_declare")(handle_, "cbridge", number_, 2) == 0 &&
        open_(handle_, "cbridge", nullptr) == 0 &&
        lib_.Sym<decltype(&qx_describe)>("qx_describe")(handle_, 0, "cbridge", 0, &da_) == 0 &&
        lib_.Sym<decltype(&qx_fillda)>("qx_fillda")(handle_, da_) == 0 &&
        close_(handle_, "cbridge") == 0;
    if (!ready) throw std::runtime_error("cannot set up the bridged cursor");
  }
  ~BridgeCursor() {
    lib_.Sym<decltype(&qx_freefilledda)>("qx_freefilledda")(da_);
    lib_.Sym<decltype(&qx_unprepare)>("qx_unprepare")(handle_, number_);
    connect_(0, &handle_, nullptr, nullptr, nullptr, nullptr, nullptr);
    lib_.Sym<decltype(&qx_init_dll)>("qx_init_dll")(0, nullptr);
  }
  void Open() { open_(handle_, "cbridge", nullptr); }
  void Close() { close_(handle_, "cbridge"); }
  int Fetch(int n) {
    int rows = 0;
    while (rows < n && fetch_(handle_, "cbridge", da_, 0, 1) == 0) {
      ++rows;
      benchmark::DoNotOptimize(da_->sqlvar[0].sqldata);
    }
    return rows;
  }

 private:
  qx::bench::Library lib_;
  void* handle_ = nullptr;
  int16_t number_ = 0;
  SQLDA* da_ = nullptr;
  decltype(&qx_connect) connect_;
  decltype(&qx_open) open_;
  decltype(&qx_fetch) fetch_;
  decltype(&qx_close) close_;
};

template <typename Cursor>
void WholePasses(benchmark::State& state) {
  try {
    Cursor cursor;
    for (auto _ : state) {
      state.PauseTiming();
      cursor.Open();
      state.ResumeTiming();
      const int rows = cursor.Fetch(g_rows + 1);
      state.PauseTiming();
      cursor.Close();
      if (rows != g_rows) state.SkipWithError("not every row was fetched");
      state.SetItemsProcessed(state.items_processed() + rows);
      state.ResumeTiming();
    }
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

void Interleaved(benchmark::State& state) {
  try {
    DirectCursor direct;
    DirectCursor activating(true);
    BridgeCursor bridge;
    for (auto _ : state) {
      direct.Open();
      activating.Open();
      bridge.Open();
      int direct_rows = 0, activating_rows = 0, bridge_rows = 0;
      // The order turns with every slice, so that no side always follows the same one.
      for (int slice = 0; slice < (g_rows + kSlice - 1) / kSlice; ++slice) {
        for (int turn = 0; turn < 3; ++turn) {
          switch ((slice + turn) % 3) {
            case 0:
              direct_rows += qx::bench::TimedSlice(direct, kSlice, g_direct_seconds);
              break;
            case 1:
              bridge_rows += qx::bench::TimedSlice(bridge, kSlice, g_bridge_seconds);
              break;
            default:
              activating_rows += qx::bench::TimedSlice(activating, kSlice, g_activating_seconds);
              break;
          }
        }
      }
      direct.Close();
      activating.Close();
      bridge.Close();
      if (direct_rows != g_rows || activating_rows != g_rows || bridge_rows != g_rows) {
        state.SkipWithError("not every row was fetched");
      }
      state.SetItemsProcessed(state.items_processed() + direct_rows + activating_rows +
                              bridge_rows);
    }
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

}  // namespace

int main(int argc, char** argv) {
  g_out = qx::OutputFolder();
  g_rows = qx::bench::RowsFromEnvironment(kDefaultRows);
  qx::TempFolder folder("qxbridgebench");
  g_db = folder.Path() + "/bench.db";
  qx::bench::MakeFetchDatabase(g_db, g_rows);
  benchmark::RegisterBenchmark("DirectFetch/1000000", WholePasses<DirectCursor>)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(3);
  benchmark::RegisterBenchmark("BridgeFetch/1000000", WholePasses<BridgeCursor>)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(3);
  benchmark::RegisterBenchmark("Interleaved/1000000", Interleaved)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(5);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_direct_seconds > 0 && g_bridge_seconds > 0) {
    const double ratio = g_bridge_seconds / g_direct_seconds;
    std::printf(
        "interleaved totals: direct %.1f ms, through the bridge %.1f ms; ratio %.4f "
        "(overhead %.2f%%, target under 5%%)\n",
        g_direct_seconds * 1e3, g_bridge_seconds * 1e3, ratio, (ratio - 1) * 100);
    std::printf(
        "of which the client library's dbpp_setconnect before each fetch: %.2f%%; the bridge's "
        "own code: %.2f%%\n",
        (g_activating_seconds / g_direct_seconds - 1) * 100,
        (g_bridge_seconds - g_activating_seconds) / g_direct_seconds * 100);
  }
  return 0;
}
