// Reads a 10 MB long value through dbpp_get_data of the generation-10 client library, piece by
// piece as the bridge does (3000 bytes) and in the largest pieces a descriptor variable holds,
// through a forward-only cursor and through a scrollable cursor that sees others' changes (which
// reads its current row again by its row id), and the same blob with sqlite3_blob_read in pieces
// of the same size; reports MB/s of each, and the speed of the sensitive cursor against
// sqlite3_blob_read for each piece size (target: at least 0.6).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/common/BenchSupport.h"
#include "engine/include/sqlca.h"
#include "tests/OutputFolder.h"

namespace {

constexpr int kValueBytes = 10 * 1024 * 1024;

std::string g_db;

void MakeDatabase() {
  qx::engine::CreateDatabase(g_db, "dba", "sql", {});
  sqlite3* db = nullptr;
  if (sqlite3_open(g_db.c_str(), &db) != SQLITE_OK) throw std::runtime_error("open");
  sqlite3_exec(db, "CREATE TABLE doc (id INTEGER PRIMARY KEY, body LONG BINARY)", nullptr, nullptr,
               nullptr);
  std::vector<char> value(kValueBytes);
  for (size_t i = 0; i < value.size(); ++i) value[i] = static_cast<char>(i * 131 + i / 4093);
  sqlite3_stmt* ins = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO doc VALUES (1, ?)", -1, &ins, nullptr);
  sqlite3_bind_blob(ins, 1, value.data(), kValueBytes, SQLITE_STATIC);
  if (sqlite3_step(ins) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
  sqlite3_finalize(ins);
  sqlite3_close(db);
}

void RawBlobRead(benchmark::State& state) {
  const int piece = static_cast<int>(state.range(0));
  sqlite3* db = nullptr;
  sqlite3_open_v2(g_db.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
  std::vector<char> buffer(static_cast<size_t>(piece));
  for (auto _ : state) {
    sqlite3_blob* blob = nullptr;
    if (sqlite3_blob_open(db, "main", "doc", "body", 1, 0, &blob) != SQLITE_OK) {
      state.SkipWithError("blob_open failed");
      break;
    }
    int total = sqlite3_blob_bytes(blob);
    for (int at = 0; at < total; at += piece) {
      int n = std::min(piece, total - at);
      sqlite3_blob_read(blob, buffer.data(), n, at);
      benchmark::DoNotOptimize(buffer.data());
    }
    sqlite3_blob_close(blob);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kValueBytes));
  sqlite3_close(db);
}

// Reads the long value in pieces of state.range(0) bytes through a cursor with the options.
void ReadInPieces(benchmark::State& state, uint32_t cursor_options) {
  const int piece = static_cast<int>(state.range(0));
  qx::bench::EngineConnection conn(g_db, "bench");
  auto prepare = conn.Sym<dbpp_prepare_describe_fn>("dbpp_prepare_describe");
  auto declare = conn.Sym<dbpp_declare_fn>("dbpp_declare");
  auto open = conn.Sym<dbpp_open_fn>("dbpp_open");
  auto fetch = conn.Sym<dbpp_fetch_fn>("dbpp_fetch");
  auto get_data = conn.Sym<dbpp_get_data_fn>("dbpp_get_data");
  auto close = conn.Sym<dbpp_close_fn>("dbpp_close");

  SQLCA& ca = *conn.Ca();
  int16_t number = 0;
  prepare(&ca, nullptr, "bench", &number, "SELECT body FROM doc WHERE id = 1", nullptr, nullptr, 3,
          0);
  declare(&ca, "c", nullptr, "bench", &number, cursor_options);
  // The piece descriptor of the bridge: varying bytes, a length word and the piece.
  std::vector<char> block(QX_SQLDA_SIZE(1));
  auto* da = reinterpret_cast<SQLDA*>(block.data());
  std::memcpy(da->eyecatcher, "SQLDA   ", 8);
  da->size = static_cast<int32_t>(block.size());
  da->sqln = da->sqld = 1;
  std::vector<char> area(static_cast<size_t>(piece) + 2);
  int16_t indicator = 0;
  da->sqlvar[0].sqltype = SQLT_BINARY | 1;
  da->sqlvar[0].sqllen = static_cast<int16_t>(piece + 2);
  da->sqlvar[0].sqldata = area.data();
  da->sqlvar[0].sqlind = &indicator;
  // The row is fetched without its long column, as the record window does.
  std::vector<char> out_block(QX_SQLDA_SIZE(1));
  auto* out = reinterpret_cast<SQLDA*>(out_block.data());
  std::memcpy(out->eyecatcher, "SQLDA   ", 8);
  out->size = static_cast<int32_t>(out_block.size());
  out->sqln = out->sqld = 1;
  out->sqlvar[0].sqltype = SQLT_BINARY | 1;
  if (ca.sqlcode < 0) {
    state.SkipWithError("engine setup failed");
    return;
  }
  for (auto _ : state) {
    open(&ca, "c", nullptr, nullptr, nullptr, nullptr, 0, 0, 0);
    fetch(&ca, "c", SQL_FETCH_RELATIVE, 1, out, 0, 0);
    uint32_t offset = 0;
    do {
      get_data(&ca, "c", 1, offset, da, 0);
      uint16_t n;
      std::memcpy(&n, area.data(), 2);
      offset += n;
      benchmark::DoNotOptimize(area.data());
    } while (ca.sqlcode == 0 && indicator > 0);
    close(&ca, "c");
    if (offset != static_cast<uint32_t>(kValueBytes)) {
      state.SkipWithError("wrong length");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kValueBytes));
}

void EngineGetData(benchmark::State& state, uint32_t cursor_options) {
  try {
    ReadInPieces(state, cursor_options);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

BENCHMARK(RawBlobRead)->Arg(3000)->Arg(32000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(EngineGetData, forward_only, 0x4002u)  // forward-only, read-only
    ->Arg(3000)
    ->Arg(32000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(EngineGetData, sensitive, 0u)  // scrollable, neither insensitive nor read-only
    ->Arg(3000)
    ->Arg(32000)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  qx::TempFolder folder("qxbench");
  g_db = folder.Path() + "/long.db";
  MakeDatabase();
  qx::bench::BestTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* piece : {"3000", "32000"}) {
    const std::string raw = std::string("RawBlobRead/") + piece;
    for (const char* cursor : {"forward_only", "sensitive"}) {
      const double ratio =
          reporter.Ratio(raw, std::string("EngineGetData/") + cursor + "/" + piece);
      if (ratio > 0)
        std::printf("%s cursor, pieces of %s bytes: %.2f of sqlite3_blob_read's speed%s\n", cursor,
                    piece, ratio,
                    std::string(cursor) == "sensitive" ? " (target at least 0.6)" : "");
    }
  }
  benchmark::Shutdown();
  return 0;
}
