// The dataset through the platform's protocol only: a data link of 20 rows walks a 10,000-row
// table of every field type the engine gives, forward and backward, in every record-set type,
// and sees every row once, in order, with its values; moves by distances, record numbers and
// bookmarks agree with the rows; editing and deleting act on the row the link shows.
#include <sqlite3.h>

#include <cmath>
#include <string>

#include "components/QxDb/QxDbInternal.h"
#include "components/QxDb/tests/DsTestSupport.h"
#include "platform/DateTime.h"

namespace qx {
namespace {

using A = TQxDsTestAccess;

constexpr int kRows = 10000;

enum class Kind { Keyed, Scroll, ForwardOnly };

std::string KindName(const ::testing::TestParamInfo<Kind>& info) {
  switch (info.param) {
    case Kind::Keyed:
      return "Keyed";
    case Kind::Scroll:
      return "Scroll";
    case Kind::ForwardOnly:
      return "ForwardOnly";
  }
  return "";
}

// A control's view of the dataset: a number of rows at once.
class GridLink : public TDataLink {};

// The values row i holds (NULL name on every seventh row).
struct Row {
  static int16_t Small(int i) { return static_cast<int16_t>(i % 30000 - 15000); }
  static int64_t Big(int i) { return static_cast<int64_t>(i) * 1000000007LL; }
  static std::string Name(int i) { return "name " + std::to_string(i); }
  static double Amount(int i) { return (i * 37 % 100000) + (i % 100) / 100.0; }
  static TDateTime Day(int i) { return EncodeDate(2000, 1, 1) + (i % 5000); }
  static TDateTime Clock(int i) { return (i % 86400) / 86400.0; }
  static std::string Memo(int i) {
    std::string s = "memo " + std::to_string(i) + ":";
    for (int k = 0; k < 200; ++k) s += "ab";
    return s;
  }
  static std::string Bin(int i) { return "bin " + std::to_string(i); }
  static std::string VarBin(int i) { return "v" + std::to_string(i); }
};

class ScanFixture : public QxDbTest {
 protected:
  void SetUp() override {
    QxDbTest::SetUp();
    Exec(
        "CREATE TABLE t (id INTEGER NOT NULL PRIMARY KEY, si SMALLINT, bi BIGINT, flag BIT, "
        "name VARCHAR(255), amount NUMERIC(12,2), d DATE, tm TIME, ts TIMESTAMP, ratio DOUBLE, "
        "memo LONG VARCHAR, bin LONG BINARY, vb VARBINARY(20))");
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
    const std::string sql =
        "INSERT INTO t WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < " +
        std::to_string(kRows) +
        ") SELECT i, i % 30000 - 15000, i * 1000000007, i % 2, "
        "CASE WHEN i % 7 = 0 THEN NULL ELSE 'name ' || i END, "
        "printf('%d.%02d', i * 37 % 100000, i % 100), date('2000-01-01', '+' || (i % 5000) || "
        "' days'), time(i % 86400, 'unixepoch'), date('2000-01-01', '+' || (i % 5000) || ' "
        "days') || ' ' || time(i % 86400, 'unixepoch'), i / 7.0, 'memo ' || i || ':' || "
        "replace(hex(zeroblob(200)), '00', 'ab'), CAST('bin ' || i AS BLOB), CAST('v' || i AS "
        "BLOB) FROM c";
    EXPECT_EQ(sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(raw);
    sqlite3_close(raw);
  }

  std::unique_ptr<TQxDs> MakeDs(Kind kind) {
    auto ds = std::make_unique<TQxDs>(nullptr);
    ds->SetQxDb(db.get());
    const char* fields = "id, si, bi, flag, name, amount, d, tm, ts, ratio, memo, bin, vb";
    if (kind == Kind::Keyed) {
      ds->SetDsType(dsTable);
      ds->SetTblNames("t");
      ds->SetTblFields(fields);
      ds->SetTblKeys("id");
    } else {
      ds->SetQuerySQL(std::string("SELECT ") + fields + " FROM t ORDER BY id");
      ds->SetCursorType(kind == Kind::Scroll ? cDynScroll : cNoScroll);
    }
    ds->SetInitBufSize(100);
    return ds;
  }

  // A long value of the active record, read from its column.
  static std::string LongValue(TQxDs& ds, const char* name) {
    const TQxFldDesc& d = A::FldDescs(ds)[static_cast<size_t>(ds.FieldByName(name)->FieldNo() - 1)];
    const uint8_t* column = A::ActiveRecord(ds) + d.Offset;
    if ((column[0] & csNull) != 0) return "<null>";
    const VLRec v = LoadUnaligned<VLRec>(column + 1);
    return std::string(reinterpret_cast<const char*>(v.Data), static_cast<size_t>(v.Length));
  }

  // Checks every field of the current row; returns its id.
  static int CheckRow(TQxDs& ds) {
    const int i = ds.FieldByName("id")->AsInteger();
    EXPECT_EQ(ds.FieldByName("si")->AsInteger(), Row::Small(i));
    EXPECT_EQ(ds.FieldByName("bi")->AsLargeInt(), Row::Big(i));
    EXPECT_EQ(ds.FieldByName("flag")->AsBoolean(), i % 2 == 1);
    if (i % 7 == 0) {
      EXPECT_TRUE(ds.FieldByName("name")->IsNull());
    } else {
      EXPECT_EQ(ds.FieldByName("name")->AsString(), Row::Name(i));
    }
    EXPECT_NEAR(ds.FieldByName("amount")->AsFloat(), Row::Amount(i), 1e-6);
    EXPECT_EQ(ds.FieldByName("d")->AsDateTime(), Row::Day(i));
    EXPECT_NEAR(ds.FieldByName("tm")->AsDateTime(), Row::Clock(i), 1e-8);
    EXPECT_NEAR(ds.FieldByName("ts")->AsDateTime(), Row::Day(i) + Row::Clock(i), 1e-8);
    EXPECT_DOUBLE_EQ(ds.FieldByName("ratio")->AsFloat(), i / 7.0);
    EXPECT_EQ(LongValue(ds, "memo"), Row::Memo(i));
    EXPECT_EQ(LongValue(ds, "bin"), Row::Bin(i));
    EXPECT_EQ(ds.FieldByName("vb")->AsString(), Row::VarBin(i));
    return i;
  }
};

// The same in every record-set type.
class ScanTest : public ScanFixture, public ::testing::WithParamInterface<Kind> {};

TEST_P(ScanTest, GridWalksEveryRowOnceForwardAndBackward) {
  auto ds = MakeDs(GetParam());
  TDataSource source(nullptr);
  GridLink grid;
  grid.SetBufferCount(20);
  grid.SetDataSource(&source);
  source.SetDataSet(ds.get());
  ds->Open();
  EXPECT_EQ(ds->FieldByName("si")->DataType(), ftSmallint);
  EXPECT_EQ(ds->FieldByName("bi")->DataType(), ftLargeint);
  EXPECT_EQ(ds->FieldByName("amount")->DataType(), ftBCD);
  EXPECT_EQ(ds->FieldByName("memo")->DataType(), ftMemo);
  EXPECT_EQ(ds->FieldByName("vb")->DataType(), ftVarBytes);

  int expected = 1;
  for (ds->First(); !ds->Eof(); ds->Next()) {
    ASSERT_EQ(CheckRow(*ds), expected) << "forward";
    ASSERT_EQ(ds->RecNo(), expected);
    ++expected;
  }
  EXPECT_EQ(expected, kRows + 1);
  EXPECT_EQ(grid.RecordCount(), 20);

  expected = kRows;
  int recNo = 0;
  for (ds->Last(); !ds->Bof(); ds->Prior()) {
    ASSERT_EQ(ds->FieldByName("id")->AsInteger(), expected) << "backward";
    if (expected % 97 == 0) CheckRow(*ds);
    if (expected != kRows) {
      ASSERT_EQ(ds->RecNo(), recNo - 1);
    }
    recNo = ds->RecNo();
    --expected;
  }
  EXPECT_EQ(expected, 0);
}

TEST_P(ScanTest, MovesRecordNumbersAndBookmarksAgree) {
  auto ds = MakeDs(GetParam());
  TDataSource source(nullptr);
  GridLink grid;
  grid.SetBufferCount(20);
  grid.SetDataSource(&source);
  source.SetDataSet(ds.get());
  ds->Open();
  EXPECT_EQ(ds->MoveBy(4999), 4999);
  EXPECT_EQ(ds->FieldByName("id")->AsInteger(), 5000);
  EXPECT_EQ(ds->RecNo(), 5000);
  TBookmark at5000 = ds->GetBookmark();
  EXPECT_TRUE(ds->BookmarkValid(at5000));
  EXPECT_EQ(ds->MoveBy(-1234), -1234);
  EXPECT_EQ(ds->FieldByName("id")->AsInteger(), 3766);
  TBookmark at3766 = ds->GetBookmark();
  EXPECT_EQ(ds->CompareBookmarks(at5000, at3766), 1234);
  EXPECT_EQ(ds->CompareBookmarks(at5000, nullptr), 0);
  ds->MoveBy(3000);
  ds->GotoBookmark(at5000);
  EXPECT_EQ(ds->FieldByName("id")->AsInteger(), 5000);
  ds->GotoBookmark(at3766);
  EXPECT_EQ(ds->FieldByName("id")->AsInteger(), 3766);

  ds->Last();
  EXPECT_EQ(ds->FieldByName("id")->AsInteger(), kRows);
  if (GetParam() == Kind::Keyed) {
    // Opened from the end, the numbering starts afresh: a keyed bookmark finds its row by its
    // key, and the window opens there.
    EXPECT_TRUE(ds->BookmarkValid(at5000));
    ds->GotoBookmark(at5000);
    EXPECT_EQ(ds->FieldByName("id")->AsInteger(), 5000);
    ds->Next();
    EXPECT_EQ(ds->FieldByName("id")->AsInteger(), 5001);
  } else if (GetParam() != Kind::ForwardOnly) {
    // Opened from the end: the numbering starts afresh, so the old bookmarks lead nowhere.
    EXPECT_FALSE(ds->BookmarkValid(at5000));
    EXPECT_THROW(ds->GotoBookmark(at5000), EDatabaseError);
    EXPECT_EQ(ds->FieldByName("id")->AsInteger(), kRows);
    ds->MoveBy(-10);
    EXPECT_EQ(ds->FieldByName("id")->AsInteger(), kRows - 10);
    TBookmark fromEnd = ds->GetBookmark();
    ds->First();
    EXPECT_FALSE(ds->BookmarkValid(fromEnd));
    EXPECT_THROW(ds->GotoBookmark(fromEnd), EDatabaseError);
    ds->FreeBookmark(fromEnd);
  }
  ds->FreeBookmark(at5000);
  ds->FreeBookmark(at3766);
}

// Records the row the window stands on when the platform posts or deletes.
class ProbeDs : public TQxDs {
 public:
  using TQxDs::TQxDs;
  int postedId = 0;
  int deletedId = 0;

 protected:
  void InternalPost() override { postedId = CurrentId(); }
  void InternalDelete() override { deletedId = CurrentId(); }

 private:
  int CurrentId() {
    const uint8_t* rec = A::GlRec(*this, A::GlTop(*this));
    return rec == nullptr ? 0 : LoadUnaligned<int32_t>(rec + A::FldDescs(*this)[0].Offset + 1);
  }
};

TEST_F(ScanFixture, EditAndDeleteActOnTheRowTheGridShows) {
  ProbeDs ds(nullptr);
  ds.SetQxDb(db.get());
  ds.SetDsType(dsTable);
  ds.SetTblNames("t");
  ds.SetTblFields("id, name");
  ds.SetTblKeys("id");
  ds.SetInitBufSize(100);
  TDataSource source(nullptr);
  GridLink grid;
  grid.SetBufferCount(20);
  grid.SetDataSource(&source);
  source.SetDataSet(&ds);
  ds.Open();
  // The grid shows rows 1 to 20 and the cursor has read up to row 20; the user picks row 8.
  ds.MoveBy(19);
  ds.MoveBy(-12);
  ASSERT_EQ(ds.FieldByName("id")->AsInteger(), 8);
  ds.Edit();
  ds.FieldByName("name")->SetAsString("changed");
  ds.Post();
  EXPECT_EQ(ds.postedId, 8);
  ds.MoveBy(5);
  ds.Delete();
  EXPECT_EQ(ds.deletedId, 13);
}

INSTANTIATE_TEST_SUITE_P(RecordSetTypes, ScanTest,
                         ::testing::Values(Kind::Keyed, Kind::Scroll, Kind::ForwardOnly), KindName);

}  // namespace
}  // namespace qx
