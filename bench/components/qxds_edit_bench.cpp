// Editing through the dataset component, written at once (Cached off): a Post of an edit, a
// Delete, a Delete moving forward, and a Prior right after a Post, on a table of 10,000 rows and on
// one of 1,000,000, with the current row near the top (row 20) and in the middle of the table. Two
// kinds of dataset: keyed (TblKeys set) and without TblKeys over a scrollable cursor, which finds
// the row by the table's primary key as the catalogue tells it. The tables keep their size: each
// row a Delete takes is put back, outside the timed part; the next Delete takes the row before it,
// or, moving forward as a user does, the row after it, which the Delete made current (the row put
// back lies behind it). Prints each case's 1M/10k ratio of the best times against the target of 3.
// QX_BENCH_ROWS sets the large table's row count.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/common/BenchSupport.h"
#include "bench/components/ComponentBenchSupport.h"
#include "components/QxDb.h"

namespace qx {
namespace {

constexpr int kSmallRows = 10000;
constexpr int kLargeRows = 1000000;
constexpr int kTopRow = 20;
constexpr double kTarget = 3.0;

// The two databases, each with the benchmark table and a connection component on it.
class Fixture {
 public:
  static Fixture& Get() {
    static Fixture fixture;
    return fixture;
  }
  TQxDb& Db(bool large) { return large ? *large_ : *small_; }
  int Rows(bool large) const { return large ? largeRows_ : kSmallRows; }
  ~Fixture() {
    small_.reset();
    large_.reset();
  }

 private:
  Fixture()
      : folder_("qxedit-bench"),
        largeRows_(bench::RowsFromEnvironment(kLargeRows)),
        small_(bench::ConnectToFetchDatabase(folder_.Path() + "/small.db", kSmallRows)),
        large_(bench::ConnectToFetchDatabase(folder_.Path() + "/large.db", largeRows_)) {}

  TempFolder folder_;
  int largeRows_;
  std::unique_ptr<TQxDb> small_;
  std::unique_ptr<TQxDb> large_;
};

enum Kind : int64_t { kKeyed = 0, kKeyLess = 1 };
constexpr const char* kKindNames[] = {"keyed", "without TblKeys"};
enum Place : int64_t { kTop = 0, kMiddle = 1 };
constexpr const char* kPlaceNames[] = {"top", "middle"};

struct Case {
  bool large;
  int64_t kind;
  int64_t place;
  explicit Case(const benchmark::State& state)
      : large(state.range(0) != 0), kind(state.range(1)), place(state.range(2)) {}
};

// A table-mode dataset of the case's kind over the benchmark table, open, on the case's row.
std::unique_ptr<TQxDs> OpenAt(const Case& c) {
  auto ds = std::make_unique<TQxDs>(nullptr);
  ds->SetQxDb(&Fixture::Get().Db(c.large));
  ds->SetDsType(dsTable);
  ds->SetTblNames("bench");
  if (c.kind == kKeyed) ds->SetTblKeys("id");
  ds->SetCursorType(cDynScroll);
  ds->SetInitBufSize(40);
  ds->Open();
  const int row = c.place == kTop ? kTopRow : Fixture::Get().Rows(c.large) / 2;
  ds->MoveBy(row - 1);
  return ds;
}

void PostEdit(TQxDs& ds, int64_t n) {
  ds.Edit();
  ds.FieldByName("amount")->SetAsFloat(static_cast<double>(n % 1000) + 0.25);
  ds.Post();
}

// Puts back the rows a Delete took, with the values they had.
class RowRestorer {
 public:
  explicit RowRestorer(TQxDb& db) : insert_(nullptr) {
    insert_.SetQxDb(&db);
    insert_.SetQuerySQL(
        "INSERT INTO bench (id, name, amount, created, ratio) VALUES (:ID, :NAME, :AMOUNT, "
        ":CREATED, :RATIO)");
  }
  // Takes the values of the current row of Ds.
  void Keep(TQxDs& ds) {
    Row& row = kept_.emplace_back();
    for (int i = 0; i < 5; ++i) row[i] = ds.Fields().Fields(i)->Value();
  }
  // Puts back every row kept since the last time.
  void PutBack() {
    for (const Row& row : kept_) {
      for (int i = 0; i < 5; ++i) insert_.GetUserParam(i)->SetValue(row[i]);
      insert_.ExecuteSQL();
    }
    kept_.clear();
  }

 private:
  using Row = std::array<Variant, 5>;
  TQxDs insert_;
  std::vector<Row> kept_;
};

void BM_Post(benchmark::State& state) {
  auto ds = OpenAt(Case(state));
  int64_t n = 0;
  for (auto _ : state) PostEdit(*ds, ++n);
}

// Deletes at the case's place, round after round. Moving back, each row deleted is put back at
// once and the next round deletes the row before it, which the window shows (at the top, the first
// row again), so that each round deletes at the case's place. Moving forward, as a user deletes,
// the row after the one deleted becomes current and is deleted next, so that the window keeps
// reading rows it had not reached, each time after a write; the rows deleted are put back once the
// rounds are done (a row put back behind the current one would be another user's insert among the
// rows the dataset has passed).
void Deletes(benchmark::State& state, bool forward) {
  const Case c(state);
  auto ds = OpenAt(c);
  RowRestorer restorer(Fixture::Get().Db(c.large));
  for (auto _ : state) {
    state.PauseTiming();
    restorer.Keep(*ds);
    state.ResumeTiming();
    ds->Delete();
    if (forward) continue;
    state.PauseTiming();
    restorer.PutBack();
    ds->Prior();
    state.ResumeTiming();
  }
  ds.reset();
  restorer.PutBack();
}

void BM_Delete(benchmark::State& state) {
  Deletes(state, false);
}

void BM_DeleteForward(benchmark::State& state) {
  Deletes(state, true);
}

void BM_PriorAfterPost(benchmark::State& state) {
  auto ds = OpenAt(Case(state));
  int64_t n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Back on the row that the Prior of the last round left.
    if (n > 0) ds->Next();
    PostEdit(*ds, ++n);
    state.ResumeTiming();
    ds->Prior();
  }
}

void Args(benchmark::internal::Benchmark* b) {
  for (int64_t kind : {kKeyed, kKeyLess})
    for (int64_t place : {kTop, kMiddle})
      for (int64_t large : {0, 1}) b->Args({large, kind, place});
  b->Unit(benchmark::kMillisecond)->Repetitions(3);
}
void TimedArgs(benchmark::internal::Benchmark* b) {
  Args(b);
  b->MinTime(0.3);
}
// What is put back or posted between the timed parts is not timed: a count of rounds keeps the
// run short.
void CountedArgs(benchmark::internal::Benchmark* b) {
  Args(b);
  b->Iterations(300);
}

BENCHMARK(BM_Post)->Apply(TimedArgs);
BENCHMARK(BM_Delete)->Apply(CountedArgs);
BENCHMARK(BM_DeleteForward)->Apply(CountedArgs);
BENCHMARK(BM_PriorAfterPost)->Apply(CountedArgs);

}  // namespace
}  // namespace qx

int main(int argc, char** argv) {
  return qx::bench::RunWithBestTimes(argc, argv, [](const qx::bench::BestTimeReporter& reporter) {
    for (const char* op : {"BM_Post", "BM_Delete", "BM_DeleteForward", "BM_PriorAfterPost"})
      for (int kind = 0; kind < 2; ++kind)
        for (int place = 0; place < 2; ++place) {
          const std::string args = "/" + std::to_string(kind) + "/" + std::to_string(place);
          const double ratio =
              reporter.Ratio(std::string(op) + "/1" + args, std::string(op) + "/0" + args);
          if (ratio > 0)
            std::printf("%s, %s, %s: 1M / 10k rows, best of each: %.2f (target at most %.0f)%s\n",
                        op, qx::kKindNames[kind], qx::kPlaceNames[place], ratio, qx::kTarget,
                        ratio <= qx::kTarget ? "" : "  MISSED");
        }
  });
}
