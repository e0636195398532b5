// Converting fetched rows into window records, without the engine: the scan benchmark's five
// columns (integer, VARCHAR(40), NUMERIC(12,2), TIMESTAMP, DOUBLE) in a hand-built output
// descriptor, read into a record column by column with GetSQLDABuf and as a whole row with
// ReadRow, the way the window fills its slots. Each run converts the same row many times, so
// the figures are the conversion's own cost per row.
#include <benchmark/benchmark.h>

#include <vector>

#include "components/QxDsBase.h"
#include "components/tests/qxdsbase_descriptor.h"

namespace qx {
namespace {

// A row as the engine leaves it in the descriptor, and the record layout made from it.
class Row {
 public:
  Row() {
    const std::string name = "customer name number 123456";
    const auto length = static_cast<uint16_t>(name.size());
    out_.Add(497, 4);
    out_.SetBytes(0, std::string(reinterpret_cast<const char*>(&kId), sizeof kId));
    out_.Add(449, 43);
    out_.SetBytes(1, std::string(reinterpret_cast<const char*>(&length), 2) + name);
    out_.Add(485, 12 | (2 << 8));
    out_.SetBytes(2, "\x00\x01\x23\x45\x67\x8C");
    out_.Add(391, 14, 393);
    SQLDATETIME dt{};
    dt.year = 2021;
    dt.month = 6;
    dt.day = 1;
    dt.hour = 12;
    dt.minute = 34;
    dt.second = 56;
    out_.SetBytes(3, std::string(reinterpret_cast<const char*>(&dt), sizeof dt));
    out_.Add(481, 8);
    out_.SetBytes(4, std::string(reinterpret_cast<const char*>(&kRatio), sizeof kRatio));
    ds_.UseDescriptors(out_.da(), nullptr, "c1");
    ds_.AllocateFldDescs(descs_);
    record_.assign(static_cast<size_t>(descs_.back().Offset + descs_.back().Size), 0);
  }
  ~Row() { ds_.UseDescriptors(nullptr, nullptr, ""); }

  TQxDsBase& Ds() { return ds_; }
  const std::vector<TQxFldDesc>& Descs() const { return descs_; }
  uint8_t* Record() { return record_.data(); }

 private:
  static constexpr int32_t kId = 123456;
  static constexpr double kRatio = 17636.571428;
  test::Descriptor out_;
  TQxDsBase ds_;
  std::vector<TQxFldDesc> descs_;
  std::vector<uint8_t> record_;
};

void BM_ColumnByColumn(benchmark::State& state) {
  Row row;
  for (auto _ : state) {
    for (const TQxFldDesc& d : row.Descs())
      row.Ds().GetSQLDABuf(true, true, d.Index, true, row.Record() + d.Offset, nullptr, 0);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_ReadRow(benchmark::State& state) {
  Row row;
  for (auto _ : state) {
    row.Ds().ReadRow(row.Record(), row.Descs(), 0);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_ColumnByColumn);
BENCHMARK(BM_ReadRow);

}  // namespace
}  // namespace qx

BENCHMARK_MAIN();
