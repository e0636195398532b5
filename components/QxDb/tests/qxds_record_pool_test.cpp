// The pool the dataset's records come from: blocks given back are handed out again before the
// pool takes more memory, a new block size leaves the blocks of the old one valid, and trimming
// keeps what is still out. Through the dataset: every record goes back by the time it closes, and
// rows read right while records are reused across window shifts, a reopening on a wider result,
// cached inserts and deletes.
#include <set>
#include <string>
#include <vector>

#include "components/QxDb/RecordPool.h"
#include "components/QxDb/tests/DsTestSupport.h"

namespace qx {
namespace {

using A = TQxDsTestAccess;

TEST(RecordPool, BlocksGivenBackAreHandedOutAgain) {
  TQxRecordPool pool;
  std::vector<uint8_t*> first;
  for (int i = 0; i < 100; ++i) first.push_back(pool.Take(40));
  EXPECT_EQ(std::set<uint8_t*>(first.begin(), first.end()).size(), first.size());
  for (uint8_t* block : first) pool.Give(block);
  EXPECT_EQ(pool.Taken(), 0U);
  const std::set<uint8_t*> before(first.begin(), first.end());
  for (int i = 0; i < 100; ++i) {
    uint8_t* block = pool.Take(40);
    EXPECT_TRUE(before.count(block) == 1) << "block " << i << " is new memory";
    std::memset(block, 0xAB, 40);
    pool.Give(block);
  }
}

TEST(RecordPool, BlocksOfAnOldSizeStayValidUntilGivenBack) {
  TQxRecordPool pool;
  uint8_t* narrow = pool.Take(24);
  std::memset(narrow, 0x11, 24);
  std::vector<uint8_t*> wide;
  for (int i = 0; i < 40; ++i) {
    wide.push_back(pool.Take(200));
    std::memset(wide.back(), 0x22, 200);
  }
  EXPECT_EQ(pool.Taken(), 41U);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(narrow), 24), std::string(24, '\x11'));
  // Trimming while blocks are out keeps every one of them.
  pool.Trim();
  pool.Give(narrow);
  EXPECT_EQ(pool.Taken(), 40U);
  pool.Trim();
  for (uint8_t* block : wide) {
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block), 200), std::string(200, '\x22'));
    pool.Give(block);
  }
  EXPECT_EQ(pool.Taken(), 0U);
  pool.Trim();
  std::memset(pool.Take(24), 0x33, 24);
}

class RecordReuseTest : public QxDbTest {
 protected:
  void SetUp() override {
    QxDbTest::SetUp();
    Exec("CREATE TABLE t (id INTEGER NOT NULL PRIMARY KEY, name VARCHAR(40), memo LONG VARCHAR)");
    for (int i = 1; i <= kRows; ++i)
      Exec("INSERT INTO t VALUES (" + std::to_string(i) + ", 'name " + std::to_string(i) +
           "', 'memo " + std::to_string(i) + "')");
  }

  std::unique_ptr<TQxDs> MakeDs(const std::string& sql, TQxCursorType type) {
    auto ds = std::make_unique<TQxDs>(nullptr);
    ds->SetQxDb(db.get());
    ds->SetQuerySQL(sql);
    ds->SetCursorType(type);
    ds->SetInitBufSize(4);  // a small window: records go back and come again on every shift
    return ds;
  }

  // Each row forward as "id name memo", the columns the dataset has.
  static std::vector<std::string> Scan(TQxDs& ds) {
    std::vector<std::string> rows;
    for (ds.First(); !ds.Eof(); ds.Next()) {
      std::string row;
      for (int i = 0; i < ds.FieldCount(); ++i)
        row += (i > 0 ? " " : "") + ds.Fields()[i]->AsString();
      rows.push_back(row);
    }
    return rows;
  }

  static std::vector<std::string> Expected(int first, int last, bool wide) {
    std::vector<std::string> rows;
    for (int i = first; i <= last; ++i)
      rows.push_back(std::to_string(i) +
                     (wide ? " name " + std::to_string(i) + " memo " + std::to_string(i) : ""));
    return rows;
  }

  static constexpr int kRows = 30;
};

TEST_F(RecordReuseTest, ReopeningOnAWiderResultReadsEveryRow) {
  for (TQxCursorType type : {cDynScroll, cNoScroll, cInsensitive}) {
    SCOPED_TRACE(static_cast<int>(type));
    auto ds = MakeDs("SELECT id FROM t ORDER BY id", type);
    ds->Open();
    EXPECT_EQ(Scan(*ds), Expected(1, kRows, false));
    ds->Close();
    EXPECT_EQ(A::RecordsOut(*ds), 0U);
    ds->SetQuerySQL("SELECT id, name, memo FROM t ORDER BY id");
    ds->Open();
    EXPECT_EQ(Scan(*ds), Expected(1, kRows, true));
    ds->Refresh();
    EXPECT_EQ(Scan(*ds), Expected(1, kRows, true));
    ds->Close();
    EXPECT_EQ(A::RecordsOut(*ds), 0U);
  }
}

TEST_F(RecordReuseTest, CachedInsertsAndDeletesLeaveEveryOtherRowIntact) {
  for (TQxCursorType type : {cDynScroll, cNoScroll}) {
    SCOPED_TRACE(static_cast<int>(type));
    auto ds = MakeDs("SELECT id, name, memo FROM t ORDER BY id", type);
    ds->Open();
    ds->SetCached(true);
    ds->MoveBy(9);  // row 10
    ds->Delete();   // row 11 is current
    ds->Insert();
    ds->FieldByName("id")->SetAsInteger(100);
    ds->FieldByName("name")->SetAsString("name 100");
    ds->FieldByName("memo")->SetAsString("memo 100");
    ds->Post();
    std::vector<std::string> expected = Expected(1, 9, true);
    expected.push_back("100 name 100 memo 100");
    for (const std::string& row : Expected(11, kRows, true)) expected.push_back(row);
    EXPECT_EQ(Scan(*ds), expected);
    ds->CancelCache();
    EXPECT_EQ(Scan(*ds), Expected(1, kRows, true));
    ds->Close();
    EXPECT_EQ(A::RecordsOut(*ds), 0U);
  }
}

}  // namespace
}  // namespace qx
