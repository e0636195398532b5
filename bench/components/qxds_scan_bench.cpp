// Scanning a table through the dataset TQxDs: a million rows (QX_BENCH_ROWS for fewer) of five
// columns, every row visited with Next and every field read natively, in each record-set type
// (keyed table, scrollable query, forward-only query, insensitive query), and backward from Last
// with Prior. The same query read with sqlite3_step and sqlite3_column_* on a connection opened
// as the engine opens its own (without SQLite's mutex) is the yardstick; Qt's QSqlQuery reading
// the same file forward-only, each value taken in its cheapest form, is measured too when Qt's
// SQL module and its SQLite driver are there. Two more runs show where the time goes: the
// statement object alone fetching and converting each row into a record, and the dataset moving
// with Next without reading any field. Each scan and Qt's query are run once more in turns with
// raw SQLite, slice by slice, which gives their ratios to it without the noise of a busy machine.
// After the runs a table gives each scan's time per row, its ratio to raw SQLite (best runs
// apart, and read in turns) and the resident memory the scan added at its peak, and one line per
// target gives its ratio, from the runs in turns: a forward scan at most 1.5 times raw SQLite,
// Last then Prior to the first row at most 2 times, and a forward scan at most 0.5 of Qt's time.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "bench/common/BenchSupport.h"
#include "bench/components/ComponentBenchSupport.h"
#include "components/QxDb.h"
#include "components/QxDbBase.h"
#include "components/QxDsBase.h"

#ifdef QX_HAVE_QT_SQL
#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>
#endif

namespace qx {
namespace {

constexpr const char* kFields = "id, name, amount, created, ratio";
constexpr const char* kQuery = "SELECT id, name, amount, created, ratio FROM bench ORDER BY id";

int Rows() {
  static const int rows = bench::RowsFromEnvironment(1000000);
  return rows;
}

// The peak of resident memory during a scan, over what it was before; sampled as rows go by.
class MemoryPeak {
 public:
  // Memory freed by earlier scans goes back to the system first, so that it does not hide what
  // this one takes.
  MemoryPeak() : base_((malloc_trim(0), bench::ResidentBytes())), peak_(base_) {}
  void Sample(int row) {
    if ((row & 4095) == 0) peak_ = std::max(peak_, bench::ResidentBytes());
  }
  int64_t Added() {
    peak_ = std::max(peak_, bench::ResidentBytes());
    return peak_ - base_;
  }

 private:
  int64_t base_;
  int64_t peak_;
};

// What each benchmark measured, for the table after the runs: the best seconds per row and the
// largest memory a scan added.
struct Figures {
  double secondsPerRow = 0;
  int64_t addedBytes = 0;
};
std::map<std::string, Figures>& Results() {
  static std::map<std::string, Figures> results;
  return results;
}
void Record(const std::string& name, double seconds, int rows, int64_t added) {
  Figures& f = Results()[name];
  const double perRow = seconds / rows;
  if (f.secondsPerRow == 0 || perRow < f.secondsPerRow) f.secondsPerRow = perRow;
  f.addedBytes = std::max(f.addedBytes, added);
}

// The database and a connection component on it, made on first use.
class Fixture {
 public:
  static Fixture& Get() {
    static Fixture fixture;
    return fixture;
  }
  const std::string& File() const { return file_; }
  TQxDb& Db() { return *db_; }

 private:
  Fixture() : folder_("qxds-scan-bench") {
    file_ = folder_.Path() + "/bench.db";
    bench::MakeFetchDatabase(file_, Rows());
    db_ = std::make_unique<TQxDb>(nullptr);
    bench::Connect(*db_, qx100, file_, "sql");
  }
  TempFolder folder_;
  std::string file_;
  std::unique_ptr<TQxDb> db_;
};

enum Kind { kKeyed, kScroll, kForwardOnly, kInsensitive };
const char* const kKindNames[] = {"keyed", "scroll", "forward-only", "insensitive"};
constexpr Kind kKinds[] = {kKeyed, kScroll, kForwardOnly, kInsensitive};

std::unique_ptr<TQxDs> MakeDs(Kind kind) {
  auto ds = std::make_unique<TQxDs>(nullptr);
  ds->SetQxDb(&Fixture::Get().Db());
  if (kind == kKeyed) {
    ds->SetDsType(dsTable);
    ds->SetTblNames("bench");
    ds->SetTblFields(kFields);
    ds->SetTblKeys("id");
  } else {
    ds->SetQuerySQL(kQuery);
    ds->SetCursorType(kind == kScroll        ? cDynScroll
                      : kind == kForwardOnly ? cNoScroll
                                             : cInsensitive);
  }
  ds->SetInitBufSize(100);
  return ds;
}

// Reads every field of the current row natively; the sum keeps the reads from being dropped.
struct Fields {
  explicit Fields(TQxDs& ds)
      : id(ds.FieldByName("id")),
        name(ds.FieldByName("name")),
        amount(ds.FieldByName("amount")),
        created(ds.FieldByName("created")),
        ratio(ds.FieldByName("ratio")) {}
  double Read() const {
    const std::string n = name->AsString();
    const TBcd a = amount->AsBCD();
    return id->AsInteger() + static_cast<double>(n.size()) + a.Precision + created->AsDateTime() +
           ratio->AsFloat();
  }
  TField *id, *name, *amount, *created, *ratio;
};

void CheckRows(benchmark::State& state, int rows) {
  if (rows != Rows()) state.SkipWithError(("visited " + std::to_string(rows) + " rows").c_str());
}

// Every value of the statement's current row, each in its cheapest form.
double ReadRawRow(sqlite3_stmt* stmt) {
  return sqlite3_column_int(stmt, 0) + sqlite3_column_bytes(stmt, 1) +
         (sqlite3_column_text(stmt, 1) != nullptr) + sqlite3_column_double(stmt, 2) +
         sqlite3_column_bytes(stmt, 3) + (sqlite3_column_text(stmt, 3) != nullptr) +
         sqlite3_column_double(stmt, 4);
}

// A connection to the file opened as the engine opens its own: without SQLite's mutex, which
// would cost the yardstick a fifth of its time.
sqlite3* OpenRaw() {
  sqlite3* db = nullptr;
  bench::CheckSqlite(sqlite3_open_v2(Fixture::Get().File().c_str(), &db,
                                     SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr),
                     db);
  return db;
}

// SQLite reading the query straight.
void BM_RawSqlite(benchmark::State& state) {
  sqlite3* db = OpenRaw();
  for (auto _ : state) {
    MemoryPeak memory;
    const auto start = std::chrono::steady_clock::now();
    sqlite3_stmt* stmt = nullptr;
    bench::CheckSqlite(sqlite3_prepare_v2(db, kQuery, -1, &stmt, nullptr), db);
    int rows = 0;
    double sum = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      sum += ReadRawRow(stmt);
      memory.Sample(++rows);
    }
    sqlite3_finalize(stmt);
    benchmark::DoNotOptimize(sum);
    Record("raw SQLite forward", bench::SecondsSince(start), rows, memory.Added());
    CheckRows(state, rows);
  }
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations() * Rows());
}

// A dataset of the kind in state.range(0) opened and walked by `walk`, which returns how many rows
// it visited; the time and memory of opening and walking are recorded as "TQxDs <kind> <what>".
template <typename Walk>
void ScanDs(benchmark::State& state, const char* what, Walk walk) {
  const auto kind = static_cast<Kind>(state.range(0));
  for (auto _ : state) {
    MemoryPeak memory;
    const auto start = std::chrono::steady_clock::now();
    auto ds = MakeDs(kind);
    ds->Open();
    const int rows = walk(*ds, memory);
    const double seconds = bench::SecondsSince(start);
    const int64_t added = memory.Added();
    ds.reset();  // closing is not part of the scan
    Record(std::string("TQxDs ") + kKindNames[kind] + " " + what, seconds, rows, added);
    CheckRows(state, rows);
  }
  state.SetItemsProcessed(state.iterations() * Rows());
}

void BM_QxDsForward(benchmark::State& state) {
  ScanDs(state, "forward", [](TQxDs& ds, MemoryPeak& memory) {
    const Fields fields(ds);
    int rows = 0;
    double sum = 0;
    for (; !ds.Eof(); ds.Next()) {
      sum += fields.Read();
      memory.Sample(++rows);
    }
    benchmark::DoNotOptimize(sum);
    return rows;
  });
}

void BM_QxDsBackward(benchmark::State& state) {
  ScanDs(state, "backward", [](TQxDs& ds, MemoryPeak& memory) {
    const Fields fields(ds);
    int rows = 0;
    double sum = 0;
    for (ds.Last(); !ds.Bof(); ds.Prior()) {
      sum += fields.Read();
      memory.Sample(++rows);
    }
    benchmark::DoNotOptimize(sum);
    return rows;
  });
}

// The statement object alone: a forward-only cursor, each row fetched and converted into a record
// the way the dataset's window fills its slots.
void BM_StatementIntoRecord(benchmark::State& state) {
  TQxDbBase db;
  bench::Connect(db, qx100, Fixture::Get().File(), "sql");
  {
    TQxDsBase ds;
    ds.SetQXDB(&db);
    for (auto _ : state) {
      MemoryPeak memory;
      const auto start = std::chrono::steady_clock::now();
      ds.OpenCurs(kQuery, 2, nullptr);
      std::vector<TQxFldDesc> descs;
      const int32_t n = ds.AllocateFldDescs(descs);
      std::vector<uint8_t> record(static_cast<size_t>(descs.back().Offset + descs.back().Size));
      int rows = 0;
      while (ds.Fetch(true, false, 1) == fsRow) {
        for (int32_t j = 0; j < n; ++j)
          ds.GetSQLDABuf(true, true, j, true, record.data() + descs[static_cast<size_t>(j)].Offset,
                         nullptr, 0);
        memory.Sample(++rows);
      }
      ds.CloseCurs();
      benchmark::DoNotOptimize(record.data());
      Record("statement object into records", bench::SecondsSince(start), rows, memory.Added());
      CheckRows(state, rows);
    }
    ds.SetQXDB(nullptr);
  }
  db.SetActive(false);
  state.SetItemsProcessed(state.iterations() * Rows());
}

// The dataset moving with Next and reading no field.
void BM_QxDsNextOnly(benchmark::State& state) {
  ScanDs(state, "Next only", [](TQxDs& ds, MemoryPeak& memory) {
    int rows = 0;
    for (; !ds.Eof(); ds.Next()) memory.Sample(++rows);
    return rows;
  });
}

#ifdef QX_HAVE_QT_SQL
// Qt's QSqlQuery forward-only read in slices, each value taken in its cheapest form: the integer
// as a 64-bit integer, the numbers as doubles, the texts and the date-time (which Qt's SQLite
// driver keeps as text) as strings.
class QtReader {
 public:
  explicit QtReader(const QSqlDatabase& db) : query_(db) {
    query_.setForwardOnly(true);
    query_.exec(kQuery);
  }
  int Fetch(int n) {
    int rows = 0;
    while (rows < n && query_.next()) {
      sum_ += static_cast<double>(query_.value(0).toLongLong());
      sum_ += static_cast<double>(query_.value(1).toString().size());
      sum_ += query_.value(2).toDouble();
      sum_ += static_cast<double>(query_.value(3).toString().size());
      sum_ += query_.value(4).toDouble();
      ++rows;
    }
    benchmark::DoNotOptimize(sum_);
    return rows;
  }

 private:
  QSqlQuery query_;
  double sum_ = 0;
};

// Runs `use` with a Qt connection to the file, named `name`; the benchmark is skipped when Qt's
// SQLite driver is not installed.
template <typename Use>
void WithQtDatabase(benchmark::State& state, const char* name, Use use) {
  if (!QSqlDatabase::isDriverAvailable("QSQLITE")) {
    state.SkipWithError("Qt's SQLite driver is not installed");
    for (auto _ : state) {
    }
    return;
  }
  {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
    db.setDatabaseName(QString::fromStdString(Fixture::Get().File()));
    db.open();
    use(db);
    db.close();
  }
  QSqlDatabase::removeDatabase(name);
}

void BM_QtSqlQuery(benchmark::State& state) {
  WithQtDatabase(state, "bench", [&](const QSqlDatabase& db) {
    for (auto _ : state) {
      MemoryPeak memory;
      const auto start = std::chrono::steady_clock::now();
      QtReader reader(db);
      int rows = 0;
      for (int n = 0; (n = reader.Fetch(4096)) > 0;) memory.Sample(rows += n);
      Record("Qt QSqlQuery forward-only", bench::SecondsSince(start), rows, memory.Added());
      CheckRows(state, rows);
    }
  });
  state.SetItemsProcessed(state.iterations() * Rows());
}
#endif

// The same comparisons with both sides read in turns: the query through raw SQLite and a scan
// take slices of 10,000 rows in alternation, the order turning with every slice, so that a busy
// moment of the machine falls on both alike. The totals give each ratio with far less noise than
// best times of runs made one after the other. A scan's first slice includes its opening (and
// Last, backward), as in the runs above.
constexpr int kSlice = 10000;

// The query read with sqlite3_step in slices.
class RawReader {
 public:
  explicit RawReader(sqlite3* db) {
    bench::CheckSqlite(sqlite3_prepare_v2(db, kQuery, -1, &stmt_, nullptr), db);
  }
  ~RawReader() { sqlite3_finalize(stmt_); }
  RawReader(const RawReader&) = delete;
  RawReader& operator=(const RawReader&) = delete;
  int Fetch(int n) {
    int rows = 0;
    while (rows < n && sqlite3_step(stmt_) == SQLITE_ROW) {
      sum_ += ReadRawRow(stmt_);
      ++rows;
    }
    benchmark::DoNotOptimize(sum_);
    return rows;
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  double sum_ = 0;
};

// A dataset of one kind walked in slices: forward with Next, or from Last back with Prior.
class DsReader {
 public:
  DsReader(Kind kind, bool backward) : kind_(kind), backward_(backward) {}
  int Fetch(int n) {
    if (!ds_) {
      ds_ = MakeDs(kind_);
      ds_->Open();
      fields_ = std::make_unique<Fields>(*ds_);
      if (backward_) ds_->Last();
    }
    int rows = 0;
    while (rows < n && !(backward_ ? ds_->Bof() : ds_->Eof())) {
      sum_ += fields_->Read();
      ++rows;
      if (backward_)
        ds_->Prior();
      else
        ds_->Next();
    }
    benchmark::DoNotOptimize(sum_);
    return rows;
  }

 private:
  Kind kind_;
  bool backward_;
  std::unique_ptr<TQxDs> ds_;
  std::unique_ptr<Fields> fields_;
  double sum_ = 0;
};

// The ratio of each interleaved scan's total time to raw SQLite's beside it, by scan name.
std::map<std::string, double>& InterleavedRatios() {
  static std::map<std::string, double> ratios;
  return ratios;
}

// Reads the query through `reader` and raw SQLite in turns, and keeps the lowest ratio of the
// iterations as "name".
template <typename MakeReader>
void Interleave(benchmark::State& state, const std::string& name, MakeReader make) {
  sqlite3* db = OpenRaw();
  for (auto _ : state) {
    double raw_seconds = 0, seconds = 0;
    bool all = false;
    {
      RawReader raw(db);
      auto reader = make();
      all = bench::InterleavedSlices(raw, raw_seconds, *reader, seconds, Rows(), kSlice);
    }
    if (!all) state.SkipWithError("a side did not give every row");
    double& kept = InterleavedRatios()[name];
    const double ratio = seconds / raw_seconds;
    if (kept == 0 || ratio < kept) kept = ratio;
  }
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations() * 2 * Rows());
}

void BM_InterleavedDs(benchmark::State& state) {
  const auto kind = static_cast<Kind>(state.range(0));
  const bool backward = state.range(1) != 0;
  Interleave(state,
             std::string("TQxDs ") + kKindNames[kind] + (backward ? " backward" : " forward"),
             [&] { return std::make_unique<DsReader>(kind, backward); });
}

#ifdef QX_HAVE_QT_SQL
void BM_InterleavedQt(benchmark::State& state) {
  WithQtDatabase(state, "interleaved", [&](const QSqlDatabase& db) {
    Interleave(state, "Qt QSqlQuery forward-only", [&] { return std::make_unique<QtReader>(db); });
  });
}
#endif

BENCHMARK(BM_RawSqlite)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_QxDsForward)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->Arg(kKeyed)
    ->Arg(kScroll)
    ->Arg(kForwardOnly)
    ->Arg(kInsensitive);
BENCHMARK(BM_StatementIntoRecord)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_QxDsNextOnly)->Unit(benchmark::kMillisecond)->Iterations(2)->Arg(kForwardOnly);
BENCHMARK(BM_QxDsBackward)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->Arg(kKeyed)
    ->Arg(kScroll)
    ->Arg(kForwardOnly)
    ->Arg(kInsensitive);

BENCHMARK(BM_InterleavedDs)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->ArgsProduct({{kKeyed, kScroll, kForwardOnly, kInsensitive}, {0, 1}});

#ifdef QX_HAVE_QT_SQL
// Last, so that what Qt leaves in the heap does not weigh on the other runs.
BENCHMARK(BM_QtSqlQuery)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_InterleavedQt)->Unit(benchmark::kMillisecond)->Iterations(2);
#endif

void PrintSummary() {
  const auto& results = Results();
  const auto& interleaved = InterleavedRatios();
  const auto raw = results.find("raw SQLite forward");
  if (raw == results.end()) return;
  std::printf(
      "\n%d rows; ratio = time per row / raw SQLite forward, best runs apart and read in "
      "turns with it\n",
      Rows());
  std::printf("%-28s %12s %8s %12s %14s\n", "scan", "ns per row", "ratio", "in turns",
              "memory added");
  for (const auto& [name, f] : results) {
    char turns[16] = "";
    if (const auto t = interleaved.find(name); t != interleaved.end())
      std::snprintf(turns, sizeof turns, "%.2f", t->second);
    std::printf("%-28s %12.1f %8.2f %12s %11.1f MiB\n", name.c_str(), f.secondsPerRow * 1e9,
                f.secondsPerRow / raw->second.secondsPerRow, turns,
                static_cast<double>(f.addedBytes) / (1024.0 * 1024.0));
  }
  // One line per target: the scan's time over the yardstick's, from the runs in turns where they
  // ran (against Qt, the two ratios to raw SQLite read in turns), else from the best runs apart.
  auto ratio = [&](const std::string& name, const std::string& base) -> double {
    const auto m = interleaved.find(name);
    const auto b = interleaved.find(base);
    if (m != interleaved.end() && base == "raw SQLite forward") return m->second;
    if (m != interleaved.end() && b != interleaved.end()) return m->second / b->second;
    const auto mr = results.find(name);
    const auto br = results.find(base);
    if (mr == results.end() || br == results.end()) return 0;
    return mr->second.secondsPerRow / br->second.secondsPerRow;
  };
  auto target = [&](const std::string& name, const std::string& base, const std::string& what,
                    double most) {
    const double r = ratio(name, base);
    if (r == 0) return;
    std::printf("%s: %.2f (target at most %g)%s\n", what.c_str(), r, most,
                r <= most ? "" : ", missed");
  };
  std::printf("\n");
  for (Kind kind : kKinds) {
    const std::string ds = std::string("TQxDs ") + kKindNames[kind];
    target(ds + " forward", "raw SQLite forward", ds + " forward / raw SQLite", 1.5);
    target(ds + " backward", "raw SQLite forward",
           ds + " Last then Prior to the first row / raw SQLite", 2);
    target(ds + " forward", "Qt QSqlQuery forward-only",
           ds + " forward / Qt QSqlQuery forward-only", 0.5);
  }
}

}  // namespace
}  // namespace qx

int main(int argc, char** argv) {
#ifdef QX_HAVE_QT_SQL
  QCoreApplication app(argc, argv);
#endif
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  qx::PrintSummary();
  return 0;
}
