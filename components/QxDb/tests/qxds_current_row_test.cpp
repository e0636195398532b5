// The row a user is on after every kind of written change and after a refresh, in every kind of
// dataset and with one or 28 buffers linked, over a table without a key, with a primary key and
// with a unique index: the edited or new row stays current, a deleted row's follower takes its
// place, and an edit typed next reaches that row and no other, as a second connection sees it.
// A refresh after another user changed the current row stays on it where a key finds it, else
// at its record number. Also: long values after an insert through the cursor, a key-less
// WHERE that cannot tell two rows apart, bookmarks across renumbering, rows deleted by another
// user while scrolling back, record numbers after Last and a keyed re-query that fails.
#include <set>
#include <string>
#include <vector>

#include "components/QxDb/QxDbInternal.h"
#include "components/QxDb/tests/DsTestSupport.h"

namespace qx {
namespace {

constexpr int kRows = 60;

// How the dataset reads the table.
enum class Mode { Keyed, KeyLess, OrderedByName, Query, ForwardOnly };
// The change made at row 30.
enum class Write { Edit, Insert, Delete, Apply, Cancel, Refresh };
// The table's own key, which the catalogue tells.
enum class TableKey { None, Primary, Unique };

struct Scenario {
  Mode mode;
  Write write;
  int buffers;
  TableKey key = TableKey::None;
};

std::string ScenarioName(const ::testing::TestParamInfo<Scenario>& info) {
  static const char* modes[] = {"Keyed", "KeyLess", "OrderedByName", "Query", "ForwardOnly"};
  static const char* writes[] = {"Edit", "Insert", "Delete", "Apply", "Cancel", "Refresh"};
  static const char* keys[] = {"", "PrimaryKey", "UniqueIndex"};
  return std::string(modes[static_cast<int>(info.param.mode)]) +
         writes[static_cast<int>(info.param.write)] + std::to_string(info.param.buffers) +
         keys[static_cast<int>(info.param.key)];
}

// A control's view of the dataset.
class GridLink : public TDataLink {};

class CurrentRowFixture : public QxDbTest {
 protected:
  void SetUp() override {
    QxDbTest::SetUp();
    other = std::make_unique<TQxDb>(nullptr);
    Configure(*other, qx100);
    other->SetActive(true);
  }
  void TearDown() override {
    if (ds) ds->Close();
    ds.reset();
    other.reset();
    QxDbTest::TearDown();
  }

  // item: ids 1..Rows, names n001.., notes on even rows only; keyed as Key says.
  void MakeItems(int rows, TableKey key = TableKey::None) {
    const char* keys[] = {"", ", PRIMARY KEY (id)", ", UNIQUE (grp, id)"};
    Exec(
        "CREATE TABLE item (id INTEGER NOT NULL, name VARCHAR(40), grp INTEGER, "
        "notes LONG VARCHAR" +
        std::string(keys[static_cast<int>(key)]) + ")");
    Exec(
        "INSERT INTO item WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE "
        "i < " +
        std::to_string(rows) +
        ") SELECT i, printf('n%03d', i), i % 5, CASE WHEN i % 2 = 0 THEN 'note ' || i END FROM c");
  }

  void MakeDs(Mode mode, int initBuf = 10) {
    ds = std::make_unique<TQxDs>(nullptr);
    ds->SetQxDb(db.get());
    if (mode == Mode::Query) {
      ds->SetQuerySQL("SELECT id, name, grp, notes FROM item ORDER BY id");
      ds->SetTblUpdNames("item");
      ds->SetCursorType(cDynScroll);
    } else {
      ds->SetDsType(dsTable);
      ds->SetTblNames("item");
      ds->SetTblFields("id, name, grp, notes");
      if (mode == Mode::Keyed) ds->SetTblKeys("id");
      ds->SetTblOrder(mode == Mode::OrderedByName ? "name" : "id");
      ds->SetCursorType(mode == Mode::ForwardOnly ? cNoScroll : cDynScroll);
    }
    ds->SetInitBufSize(initBuf);
  }

  // The first column of the first row of a query, read through the other connection.
  std::string Other(const std::string& sql) {
    TQxDs q(nullptr);
    q.SetQxDb(other.get());
    q.SetQuerySQL(sql);
    q.Open();
    return q.IsEmpty() ? std::string("<none>") : q.Fields().Fields(0)->AsString();
  }
  void OtherExec(const std::string& sql) {
    TQxDs q(nullptr);
    q.SetQxDb(other.get());
    q.SetQuerySQL(sql);
    q.ExecuteSQLImmediate();
  }

  int Id() { return ds->FieldByName("id")->AsInteger(); }
  void GoTo(int id) { ASSERT_TRUE(ds->Locate("id", Variant(id), {})) << id; }

  void SetName(const std::string& name) {
    ds->Edit();
    ds->FieldByName("name")->SetAsString(name);
    ds->Post();
  }
  void InsertRow(int id, const std::string& name) {
    ds->Insert();
    ds->FieldByName("id")->SetAsInteger(id);
    ds->FieldByName("name")->SetAsString(name);
    ds->FieldByName("grp")->SetAsInteger(9);
    ds->Post();
  }

  // The ids the grid shows, top to bottom; the grid's current row is left as it was.
  std::vector<int> GridIds(GridLink& grid) {
    std::vector<int> ids;
    const int active = grid.ActiveRecord();
    for (int i = 0; i < grid.RecordCount(); ++i) {
      grid.SetActiveRecord(i);
      ids.push_back(Id());
    }
    grid.SetActiveRecord(active);
    return ids;
  }

  std::unique_ptr<TQxDb> other;
  std::unique_ptr<TQxDs> ds;
};

class CurrentRowTest : public CurrentRowFixture, public ::testing::WithParamInterface<Scenario> {};

TEST_P(CurrentRowTest, TheRowTheUserIsOnStaysCurrentAndTheNextEditReachesIt) {
  const Scenario sc = GetParam();
  MakeItems(kRows, sc.key);
  MakeDs(sc.mode);
  TDataSource source(nullptr);
  GridLink grid;
  grid.SetBufferCount(sc.buffers);
  grid.SetDataSource(&source);
  source.SetDataSet(ds.get());
  ds->Open();
  // A query's rows change only through the cache: each change is applied at once.
  const bool cachedOnly = sc.mode == Mode::Query;
  ds->SetCached(cachedOnly);
  auto written = [&] {
    if (cachedOnly) ds->ApplyCache();
  };
  GoTo(30);
  const bool byName = sc.mode == Mode::OrderedByName;
  const std::string edited = byName ? "zzz" : "edited";  // by name the row moves to the end

  int expected = 30;
  switch (sc.write) {
    case Write::Edit:
      SetName(edited);
      written();
      break;
    case Write::Insert:
      InsertRow(1000, "n0295");
      written();
      expected = 1000;
      break;
    case Write::Delete:
      ds->Delete();
      written();
      expected = 31;
      break;
    case Write::Apply:
    case Write::Cancel:
      ds->SetCached(true);
      GoTo(10);
      InsertRow(1001, "n0095");
      GoTo(20);
      ds->Delete();
      GoTo(30);
      SetName(edited);
      if (sc.write == Write::Apply)
        ds->ApplyCache();
      else
        ds->CancelCache();
      break;
    case Write::Refresh:
      OtherExec("DELETE FROM item WHERE id BETWEEN 5 AND 9");
      OtherExec("INSERT INTO item VALUES (0, 'a0', 0, NULL), (-1, 'a1', 0, NULL)");
      ds->Refresh();
      break;
  }
  ASSERT_EQ(Id(), expected);
  // The name row 30 shows and holds: edited where the edit was written.
  const bool applied = sc.write == Write::Apply;
  const bool edited30 = sc.write == Write::Edit || applied;
  if (expected == 30) {
    EXPECT_EQ(ds->FieldByName("name")->AsString(),
              edited30 || sc.write == Write::Cancel ? (edited30 ? edited : "n030") : "n030");
  }

  // What the grid shows holds the current row where the grid says, each row once.
  const std::vector<int> shown = GridIds(grid);
  ASSERT_LT(grid.ActiveRecord(), static_cast<int>(shown.size()));
  EXPECT_EQ(shown[static_cast<size_t>(grid.ActiveRecord())], expected);
  EXPECT_EQ(std::set<int>(shown.begin(), shown.end()).size(), shown.size());

  // What the database holds.
  EXPECT_EQ(Other("SELECT name FROM item WHERE id = 30"),
            sc.write == Write::Delete ? "<none>" : (edited30 ? edited : "n030"));
  EXPECT_EQ(Other("SELECT count(*) FROM item WHERE id = 1000"),
            sc.write == Write::Insert ? "1" : "0");
  EXPECT_EQ(Other("SELECT count(*) FROM item WHERE id = 1001"), applied ? "1" : "0");
  EXPECT_EQ(Other("SELECT count(*) FROM item WHERE id = 20"), applied ? "0" : "1");

  // The next edit reaches the current row and no other.
  ds->SetCached(cachedOnly);
  ds->Edit();
  ds->FieldByName("grp")->SetAsInteger(777);
  ds->Post();
  written();
  EXPECT_EQ(Id(), expected);
  EXPECT_EQ(Other("SELECT count(*) FROM item WHERE grp = 777"), "1");
  EXPECT_EQ(Other("SELECT id FROM item WHERE grp = 777"), std::to_string(expected));
}

std::vector<Scenario> AllScenarios() {
  std::vector<Scenario> all;
  for (Mode m : {Mode::Keyed, Mode::KeyLess, Mode::OrderedByName, Mode::Query, Mode::ForwardOnly})
    for (Write w :
         {Write::Edit, Write::Insert, Write::Delete, Write::Apply, Write::Cancel, Write::Refresh})
      for (TableKey key : {TableKey::None, TableKey::Primary, TableKey::Unique})
        for (int buffers : {1, 28})
          if (key == TableKey::None || buffers > 1) all.push_back({m, w, buffers, key});
  return all;
}

INSTANTIATE_TEST_SUITE_P(Writes, CurrentRowTest, ::testing::ValuesIn(AllScenarios()), ScenarioName);

// Another user changes the row the user is on, then the user refreshes: where a key finds the
// row (TblKeys, or the table's own key) it stays current with its new values; where nothing
// finds it, the same record number stays current, or the last row where fewer rows are left.
// The next edit reaches the row the user then sees.
TEST_F(CurrentRowFixture, ARefreshAfterAnotherUserChangedTheCurrentRowStaysInPlace) {
  struct Case {
    Mode mode;
    TableKey key;
    bool fewerRows;
  };
  const Case cases[] = {
      {Mode::KeyLess, TableKey::None, false},    {Mode::ForwardOnly, TableKey::None, false},
      {Mode::KeyLess, TableKey::None, true},     {Mode::ForwardOnly, TableKey::None, true},
      {Mode::KeyLess, TableKey::Primary, false}, {Mode::ForwardOnly, TableKey::Unique, false},
      {Mode::Keyed, TableKey::None, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.mode)) + " key " +
                 std::to_string(static_cast<int>(c.key)) + (c.fewerRows ? " fewer rows" : ""));
    if (ds) ds->Close();
    Exec("DROP TABLE IF EXISTS item");
    MakeItems(kRows, c.key);
    MakeDs(c.mode);
    ds->Open();
    GoTo(30);
    const int recNo = ds->RecNo();
    OtherExec("UPDATE item SET name = 'changed' WHERE id = 30");
    if (c.fewerRows) OtherExec("DELETE FROM item WHERE id > 20");
    ds->Refresh();
    const bool found = c.key != TableKey::None || c.mode == Mode::Keyed;
    if (found) {
      EXPECT_EQ(Id(), 30);
      EXPECT_EQ(ds->FieldByName("name")->AsString(), "changed");
    } else if (c.fewerRows) {
      EXPECT_EQ(Id(), 20);  // the last of the 20 rows left
      EXPECT_EQ(ds->RecNo(), 20);
    } else {
      EXPECT_EQ(ds->RecNo(), recNo);
      EXPECT_EQ(Id(), 30);  // the row at that place, read afresh
      EXPECT_EQ(ds->FieldByName("name")->AsString(), "changed");
    }
    const int at = Id();
    ds->Edit();
    ds->FieldByName("grp")->SetAsInteger(555);
    ds->Post();
    EXPECT_EQ(Id(), at);
    EXPECT_EQ(Other("SELECT count(*) FROM item WHERE grp = 555"), "1");
    EXPECT_EQ(Other("SELECT id FROM item WHERE grp = 555"), std::to_string(at));
  }
}

TEST_F(CurrentRowFixture, DeletingTheLastRowLeavesTheOneBeforeItCurrent) {
  MakeItems(5);
  MakeDs(Mode::KeyLess);
  ds->Open();
  ds->Last();
  ds->Delete();
  EXPECT_EQ(Id(), 4);
  EXPECT_EQ(Other("SELECT count(*) FROM item"), "4");
}

// An insert through the cursor leaves every long value readable, and the next edit of another
// row finds its row.
TEST_F(CurrentRowFixture, LongValuesStayReadableAfterAnInsertThroughTheCursor) {
  MakeItems(6);
  MakeDs(Mode::KeyLess);
  ds->SetOptions(ds->Options() + TQxDsOpts{soInsertInToCursor});
  ds->Open();
  GoTo(3);
  InsertRow(100, "new");
  ds->First();
  std::vector<std::string> notes;
  for (; !ds->Eof(); ds->Next()) notes.push_back(ds->FieldByName("notes")->AsString());
  const std::vector<std::string> expected = {"", "note 2", "", "note 4", "", "note 6", ""};
  EXPECT_EQ(notes, expected);  // rows 1 to 6, then 100
  GoTo(2);
  SetName("two");
  EXPECT_EQ(Other("SELECT name FROM item WHERE id = 2"), "two");
  EXPECT_EQ(Other("SELECT notes FROM item WHERE id = 2"), "note 2");
}

// Rows equal but for a long value can't be told apart without it: the edit is refused and
// nothing is written.
TEST_F(CurrentRowFixture, AKeyLessEditThatMatchesTwoRowsIsRefusedWithNothingWritten) {
  Exec("CREATE TABLE memo_log (who VARCHAR(20), city VARCHAR(20), notes LONG VARCHAR)");
  Exec("INSERT INTO memo_log VALUES ('ann', 'Oslo', 'first'), ('ann', 'Oslo', 'second')");
  ds = std::make_unique<TQxDs>(nullptr);
  ds->SetQxDb(db.get());
  ds->SetDsType(dsTable);
  ds->SetTblNames("memo_log");
  ds->Open();
  ds->Edit();
  ds->FieldByName("city")->SetAsString("Bergen");
  EXPECT_THROW(ds->Post(), QxException);
  ds->Cancel();
  EXPECT_EQ(Other("SELECT count(*) FROM memo_log WHERE city = 'Oslo'"), "2");
  ds->First();
  EXPECT_THROW(ds->Delete(), QxException);
  EXPECT_EQ(Other("SELECT count(*) FROM memo_log"), "2");
}

// A bookmark finds its own row or none, never a neighbour.
TEST_F(CurrentRowFixture, ABookmarkAcrossADeleteOrAPendingInsertFindsItsRowOrNone) {
  for (const bool cachedInsert : {false, true}) {
    SCOPED_TRACE(cachedInsert ? "pending insert" : "delete");
    if (ds) ds->Close();
    Exec("DROP TABLE IF EXISTS item");
    MakeItems(20);
    MakeDs(Mode::KeyLess);
    ds->Open();
    GoTo(15);
    TBookmark mark = ds->GetBookmark();
    GoTo(5);
    if (cachedInsert) {
      ds->SetCached(true);
      InsertRow(100, "new");
    } else {
      ds->Delete();
    }
    try {
      ds->GotoBookmark(mark);
      EXPECT_EQ(Id(), 15);
    } catch (const EDatabaseError&) {
      // "Record not found" is the other right answer.
    }
    ds->FreeBookmark(mark);
    if (cachedInsert) ds->CancelCache();
    ds->SetCached(false);
  }
}

// Another user deletes rows the window has shown; scrolling back over them shows each remaining
// row once and none of the deleted ones.
TEST_F(CurrentRowFixture, RowsDeletedByAnotherUserShowAtMostOnceWhileScrollingBack) {
  MakeItems(300);
  ds = std::make_unique<TQxDs>(nullptr);
  ds->SetQxDb(db.get());
  ds->SetQuerySQL("SELECT id, name FROM item ORDER BY id");
  ds->SetCursorType(cDynScroll);
  ds->SetInitBufSize(40);
  ds->Open();
  while (!ds->Eof()) ds->Next();
  OtherExec("DELETE FROM item WHERE id BETWEEN 150 AND 160");
  std::vector<int> ids;
  for (ds->Last(); !ds->Bof(); ds->Prior()) ids.push_back(Id());
  std::set<int> seen;
  for (int id : ids) {
    EXPECT_TRUE(seen.insert(id).second) << "row " << id << " shown twice";
    EXPECT_FALSE(id >= 150 && id <= 160) << "deleted row " << id << " shown";
  }
  EXPECT_EQ(ids.size(), 289u);
}

// After Last the record numbers are positions where the engine counted the rows: the last
// row's number is the row count. Counted or not, a bookmark leads back to its own row, or to
// none once the window was opened afresh from the other end.
TEST_F(CurrentRowFixture, AfterLastTheRecordNumbersArePositionsWhereTheRowsWereCounted) {
  MakeItems(354);
  for (const bool sequenced : {true, false}) {
    SCOPED_TRACE(sequenced ? "counted at open" : "estimated");
    MakeDs(Mode::KeyLess, 100);
    if (sequenced) ds->SetOptions(ds->Options() + TQxDsOpts{soSequenced});
    ds->Open();
    ds->Last();
    EXPECT_EQ(Id(), 354);
    if (sequenced) {
      EXPECT_EQ(ds->RecNo(), 354);
      EXPECT_EQ(ds->RecordCount(), 354);
    }
    ds->MoveBy(-153);
    TBookmark mark = ds->GetBookmark();
    ds->MoveBy(120);
    ds->GotoBookmark(mark);
    EXPECT_EQ(Id(), 201);
    ds->First();
    try {
      ds->GotoBookmark(mark);
      EXPECT_EQ(Id(), 201);
    } catch (const EDatabaseError&) {
      // "Record not found": the other right answer.
    }
    ds->FreeBookmark(mark);
    ds->Close();
  }
}

// A keyed re-query that fails leaves the dataset able to move both ways once the table is back.
TEST_F(CurrentRowFixture, AFailedKeyedReQueryLeavesTheDatasetAbleToMoveBothWays) {
  MakeItems(50);
  MakeDs(Mode::Keyed);
  ds->Open();
  while (Id() < 20) ds->Next();  // the window has moved past its first rows
  OtherExec("ALTER TABLE item RENAME TO item_away");
  bool failed = false;
  try {
    for (int i = 0; i < 30; ++i) ds->Prior();
  } catch (const std::exception&) {
    failed = true;
  }
  OtherExec("ALTER TABLE item_away RENAME TO item");
  if (!failed) GTEST_SKIP() << "the window held every row it needed";
  const int at = Id();
  EXPECT_FALSE(ds->Bof());
  ds->Prior();
  EXPECT_EQ(Id(), at - 1);
  ds->Next();
  ds->Next();
  EXPECT_EQ(Id(), at + 1);
}

}  // namespace
}  // namespace qx
