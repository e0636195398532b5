// Posting and deleting at once in the middle of a table through a dataset without TblKeys, over a
// table with a primary key, with a unique index and with neither: the change lands on the row the
// user sees, the window shows the row as the table stores it (a trigger's change included), the
// record numbers stay positions, and scrolling on past the window in either direction shows every
// row once, in order, afterwards as before. With a key the row is read again by it in place; with
// neither the window is read afresh; the user sees the same.
#include <algorithm>
#include <string>
#include <vector>

#include "components/QxDb/tests/DsTestSupport.h"

namespace qx {
namespace {

constexpr int kRows = 300;
constexpr int kAt = 150;

enum class TableKey { None, Primary, Unique };

std::string KeyName(const ::testing::TestParamInfo<TableKey>& info) {
  static const char* names[] = {"NoKey", "PrimaryKey", "UniqueIndex"};
  return names[static_cast<int>(info.param)];
}

class EditInPlaceTest : public QxDbTest, public ::testing::WithParamInterface<TableKey> {
 protected:
  void SetUp() override {
    QxDbTest::SetUp();
    const char* keys[] = {"", ", PRIMARY KEY (id)", ", UNIQUE (code)"};
    Exec(
        "CREATE TABLE item (id INTEGER NOT NULL, code VARCHAR(10), name VARCHAR(20), "
        "stamp INTEGER" +
        std::string(keys[static_cast<int>(GetParam())]) + ")");
    Exec(
        "INSERT INTO item WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i "
        "< " +
        std::to_string(kRows) + ") SELECT i, 'c' || i, 'n' || i, 0 FROM c");
    // What the table stores differs from what the dataset wrote.
    Exec(
        "CREATE TRIGGER item_stamp AFTER UPDATE OF name ON item BEGIN UPDATE item SET stamp = "
        "stamp + 1 WHERE id = new.id; END");
    ds = std::make_unique<TQxDs>(nullptr);
    ds->SetQxDb(db.get());
    ds->SetDsType(dsTable);
    ds->SetTblNames("item");
    ds->SetTblFields("id, code, name, stamp");
    ds->SetTblOrder("id");
    ds->SetCursorType(cDynScroll);
    ds->SetInitBufSize(10);
    ds->Open();
    ds->MoveBy(kAt - 1);
    ASSERT_EQ(Id(), kAt);
  }
  void TearDown() override {
    ds.reset();
    QxDbTest::TearDown();
  }

  int Id() { return ds->FieldByName("id")->AsInteger(); }
  std::string Stored(const std::string& column, int id) {
    return Scalar("SELECT " + column + " FROM item WHERE id = " + std::to_string(id)).AsString();
  }
  void Rename(const std::string& name) {
    ds->Edit();
    ds->FieldByName("name")->SetAsString(name);
    ds->Post();
  }
  // Moves Count rows (backward when negative) and checks each row's id and record number: the
  // ids in order with those in Gone missing, numbered by their place.
  void Walk(int count, const std::vector<int>& gone = {}) {
    const int step = count < 0 ? -1 : 1;
    for (int k = 0; k < count * step; ++k) {
      int expected = Id() + step;
      while (std::count(gone.begin(), gone.end(), expected) > 0) expected += step;
      if (step < 0) {
        ds->Prior();
      } else {
        ds->Next();
      }
      ASSERT_EQ(Id(), expected);
      const auto before =
          std::count_if(gone.begin(), gone.end(), [&](int g) { return g < expected; });
      ASSERT_EQ(ds->RecNo(), expected - before);
    }
  }

  std::unique_ptr<TQxDs> ds;
};

TEST_P(EditInPlaceTest, APostInTheMiddleLandsOnTheRowAndShowsWhatIsStored) {
  const int32_t generation = TQxDsTestAccess::BookmarkGen(*ds);
  Rename("edited");
  // With a key the window is not opened afresh: its numbering, and bookmarks, stay.
  EXPECT_EQ(TQxDsTestAccess::BookmarkGen(*ds) == generation, GetParam() != TableKey::None);
  EXPECT_EQ(Id(), kAt);
  EXPECT_EQ(ds->RecNo(), kAt);
  EXPECT_EQ(Stored("name", kAt), "edited");
  EXPECT_EQ(Scalar("SELECT count(*) FROM item WHERE name = 'edited'").AsInteger(), 1);
  // The trigger's change shows.
  EXPECT_EQ(ds->FieldByName("stamp")->AsInteger(), 1);
  EXPECT_EQ(ds->FieldByName("name")->AsString(), "edited");

  // On past the window and back: every row once, in order; the edited row as stored.
  Walk(40);
  Walk(-80);
  Walk(40);
  EXPECT_EQ(Id(), kAt);
  EXPECT_EQ(ds->FieldByName("name")->AsString(), "edited");
  EXPECT_EQ(ds->FieldByName("stamp")->AsInteger(), 1);
  // An edit after scrolling reaches the row the user is on.
  Walk(25);
  Rename("later");
  EXPECT_EQ(Stored("name", kAt + 25), "later");
  EXPECT_EQ(Stored("name", kAt), "edited");
  EXPECT_EQ(Scalar("SELECT count(*) FROM item WHERE name LIKE 'n%'").AsInteger(), kRows - 2);
}

TEST_P(EditInPlaceTest, ADeleteInTheMiddleLeavesTheNextRowCurrentAndNumbersTheRestOneLower) {
  ds->Delete();
  EXPECT_EQ(Scalar("SELECT count(*) FROM item").AsInteger(), kRows - 1);
  EXPECT_EQ(Scalar("SELECT count(*) FROM item WHERE id = " + std::to_string(kAt)).AsInteger(), 0);
  EXPECT_EQ(Id(), kAt + 1);
  EXPECT_EQ(ds->RecNo(), kAt);

  Walk(40, {kAt});
  Walk(-80, {kAt});
  Walk(40, {kAt});
  EXPECT_EQ(Id(), kAt + 1);
  // Another delete and an edit after scrolling reach the rows the user is on.
  ds->Delete();
  EXPECT_EQ(Id(), kAt + 2);
  EXPECT_EQ(Scalar("SELECT count(*) FROM item WHERE id = " + std::to_string(kAt + 1)).AsInteger(),
            0);
  EXPECT_EQ(ds->RecNo(), kAt);
  Walk(30, {kAt, kAt + 1});
  Walk(-60, {kAt, kAt + 1});
  EXPECT_EQ(Id(), kAt - 30);
  Rename("edited");
  EXPECT_EQ(Stored("name", kAt - 30), "edited");
  // Walked to the end and back to the start, the dataset shows every row left once.
  std::vector<int> ids;
  for (ds->First(); !ds->Eof(); ds->Next()) ids.push_back(Id());
  ASSERT_EQ(ids.size(), static_cast<size_t>(kRows - 2));
  for (size_t k = 1; k < ids.size(); ++k) EXPECT_LT(ids[k - 1], ids[k]);
}

INSTANTIATE_TEST_SUITE_P(Keys, EditInPlaceTest,
                         ::testing::Values(TableKey::None, TableKey::Primary, TableKey::Unique),
                         KeyName);

}  // namespace
}  // namespace qx
