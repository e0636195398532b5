// Bookmarks and Locate lead only to the row they name. A bookmark taken before the window was
// opened afresh (a server search, the refresh after a post, the re-read after ApplyCache, Refresh,
// Last then First) finds its row again by its key in a keyed dataset, and is otherwise invalid
// and refused, never followed to the row that now carries its record number; an edit after a
// refused bookmark changes nothing, as the database file shows. A client
// search with an active OnFilterRecord filter does not find a row the filter hides, and a search
// that succeeds leaves the matched row current.
#include <string>

#include "components/QxDb/tests/DsTestSupport.h"

namespace qx {
namespace {

// How the window is opened afresh after the bookmark was taken.
enum class Reopen { ServerLocate, PostRefresh, ApplyCache, Refresh, LastThenFirst };

struct BookmarkCase {
  Reopen reopen;
  bool keyed;
};

std::string CaseName(const ::testing::TestParamInfo<BookmarkCase>& info) {
  static const char* names[] = {"ServerLocate", "PostRefresh", "ApplyCache", "Refresh",
                                "LastThenFirst"};
  return std::string(names[static_cast<int>(info.param.reopen)]) +
         (info.param.keyed ? "Keyed" : "KeyLess");
}

class BookmarkTest : public QxDbTest, public ::testing::WithParamInterface<BookmarkCase> {
 protected:
  void SetUp() override {
    QxDbTest::SetUp();
    Exec("CREATE TABLE t (id INTEGER PRIMARY KEY, name VARCHAR(20))");
    Exec(
        "INSERT INTO t WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < "
        "50) SELECT i, 'n' || i FROM c");
  }
  void TearDown() override {
    ds.reset();
    QxDbTest::TearDown();
  }

  void MakeDs(bool keyed) {
    ds = std::make_unique<TQxDs>(nullptr);
    ds->SetQxDb(db.get());
    ds->SetDsType(dsTable);
    ds->SetTblNames("t");
    ds->SetTblFields("id, name");
    ds->SetTblOrder("id");
    if (keyed) ds->SetTblKeys("id");
    ds->SetCursorType(cDynScroll);
    ds->SetInitBufSize(8);
    ds->Open();
  }
  int Id() { return ds->FieldByName("id")->AsInteger(); }
  void Rename(const std::string& name) {
    ds->Edit();
    ds->FieldByName("name")->SetAsString(name);
    ds->Post();
  }
  std::string Stored(int id) {
    return Scalar("SELECT name FROM t WHERE id = " + std::to_string(id)).AsString();
  }

  std::unique_ptr<TQxDs> ds;
};

// The window is opened afresh at a row, a bookmark is taken next to it; then First, a walk to the
// end, a return and an edit: the edit reaches the marked row, or the bookmark is refused; the row
// that the mark's record number stands for in the new numbering keeps its value.
TEST_P(BookmarkTest, ABookmarkLeadsToItsRowOrIsRefusedAfterTheWindowIsOpenedAfresh) {
  const BookmarkCase c = GetParam();
  MakeDs(c.keyed);
  switch (c.reopen) {
    case Reopen::ServerLocate:
      // The server search of a keyed table re-opens the window at the row found.
      ASSERT_TRUE(ds->Locate("id", Variant(30), {}));
      break;
    case Reopen::PostRefresh:
      ASSERT_TRUE(ds->Locate("id", Variant(20), {}));
      Rename("posted");
      ds->Next();
      break;
    case Reopen::ApplyCache:
      ASSERT_TRUE(ds->Locate("id", Variant(20), {}));
      ds->SetCached(true);
      Rename("applied");
      ds->ApplyCache();
      ds->SetCached(false);
      ds->Next();
      break;
    case Reopen::Refresh:
      ASSERT_TRUE(ds->Locate("id", Variant(20), {}));
      ds->Refresh();
      ds->Next();
      break;
    case Reopen::LastThenFirst:
      ds->Last();
      ds->MoveBy(-20);
      break;
  }
  ds->Next();
  const int marked = Id();
  const int markedRecNo = ds->RecNo();
  TBookmark mark = ds->GetBookmark();
  ds->First();
  while (!ds->Eof()) ds->Next();
  // A keyed dataset's bookmark carries the row's key and finds it again.
  EXPECT_EQ(ds->BookmarkValid(mark), c.keyed);
  try {
    ds->GotoBookmark(mark);
    EXPECT_EQ(Id(), marked);
    Rename("marked");
    EXPECT_EQ(Stored(marked), "marked");
  } catch (const EDatabaseError&) {
    EXPECT_FALSE(c.keyed);
    EXPECT_FALSE(ds->BookmarkValid(mark));
    EXPECT_TRUE(ds->Eof());
  }
  // The row that now carries the mark's record number is not touched.
  if (markedRecNo >= 1 && markedRecNo != marked) {
    EXPECT_EQ(Stored(markedRecNo), "n" + std::to_string(markedRecNo)) << markedRecNo;
  }
  ds->FreeBookmark(mark);
}

INSTANTIATE_TEST_SUITE_P(Reopens, BookmarkTest,
                         ::testing::Values(BookmarkCase{Reopen::ServerLocate, true},
                                           BookmarkCase{Reopen::ServerLocate, false},
                                           BookmarkCase{Reopen::PostRefresh, true},
                                           BookmarkCase{Reopen::PostRefresh, false},
                                           BookmarkCase{Reopen::ApplyCache, true},
                                           BookmarkCase{Reopen::ApplyCache, false},
                                           BookmarkCase{Reopen::Refresh, true},
                                           BookmarkCase{Reopen::Refresh, false},
                                           BookmarkCase{Reopen::LastThenFirst, true},
                                           BookmarkCase{Reopen::LastThenFirst, false}),
                         CaseName);

// Moving within one opening keeps bookmarks: they lead back to their rows.
TEST_F(BookmarkTest, ABookmarkTakenAndFollowedWithinOneOpeningLeadsBackToItsRow) {
  for (const bool keyed : {true, false}) {
    SCOPED_TRACE(keyed ? "keyed" : "key-less");
    MakeDs(keyed);
    ds->MoveBy(4);
    TBookmark mark = ds->GetBookmark();
    ASSERT_EQ(Id(), 5);
    ds->MoveBy(30);  // past the window, which moves on without opening afresh
    EXPECT_TRUE(ds->BookmarkValid(mark));
    ds->GotoBookmark(mark);
    EXPECT_EQ(Id(), 5);
    ds->FreeBookmark(mark);
  }
}

// A keyed dataset's bookmark survives a refresh and a server search; once its row is gone, or
// the dataset was opened again, it is invalid and refused.
TEST_F(BookmarkTest, AKeyedBookmarkFindsItsRowByKeyUntilTheRowIsGone) {
  MakeDs(true);
  ASSERT_TRUE(ds->Locate("id", Variant(33), {}));
  TBookmark mark = ds->GetBookmark();
  ds->Refresh();
  ASSERT_TRUE(ds->Locate("id", Variant(7), {}));
  EXPECT_TRUE(ds->BookmarkValid(mark));
  ds->GotoBookmark(mark);
  EXPECT_EQ(Id(), 33);
  ds->Next();
  EXPECT_EQ(Id(), 34);
  // With cached changes pending the window is not opened afresh for it.
  ASSERT_TRUE(ds->Locate("id", Variant(3), {}));
  ds->SetCached(true);
  Rename("pending");
  EXPECT_THROW(ds->GotoBookmark(mark), EDatabaseError);
  ds->CancelCache();
  ds->SetCached(false);
  Exec("DELETE FROM t WHERE id = 33");
  EXPECT_FALSE(ds->BookmarkValid(mark));
  EXPECT_THROW(ds->GotoBookmark(mark), EDatabaseError);
  ASSERT_TRUE(ds->Locate("id", Variant(40), {}));
  TBookmark other = ds->GetBookmark();
  ds->Close();
  ds->Open();
  EXPECT_FALSE(ds->BookmarkValid(other));
  EXPECT_THROW(ds->GotoBookmark(other), EDatabaseError);
  ds->FreeBookmark(mark);
  ds->FreeBookmark(other);
}

// A client search with an active filter finds only rows the filter shows.
TEST_F(BookmarkTest, AFilteredLocateFindsOnlyShownRowsAndLeavesTheMatchCurrent) {
  for (const bool keyed : {true, false}) {
    SCOPED_TRACE(keyed ? "keyed" : "key-less");
    MakeDs(keyed);
    ds->OnFilterRecord = [](TDataSet* d, bool& accept) {
      accept = d->FieldByName("id")->AsInteger() % 2 == 0;
    };
    ds->SetFiltered(true);
    ASSERT_FALSE(ds->IsExLocateAllowed());
    EXPECT_FALSE(ds->Locate("id", Variant(3), {}));
    EXPECT_TRUE(ds->Locate("id", Variant(44), {}));
    EXPECT_EQ(Id(), 44);
    // A partial key that a hidden row matches first: the first shown row that matches is found.
    EXPECT_TRUE(ds->Locate("name", Variant("n1"), {loPartialKey}));
    EXPECT_EQ(Id(), 10);
    Rename("edited");
    EXPECT_EQ(Stored(10), "edited");
    EXPECT_EQ(Stored(11), "n11");
    Exec("UPDATE t SET name = 'n10' WHERE id = 10");
    ds->SetFiltered(false);
    ds->OnFilterRecord = nullptr;
  }
}

}  // namespace
}  // namespace qx
