// Navigation over the ring of record buffers, resynchronisation, bookmarks and data links.
#include <gtest/gtest.h>

#include "platform/tests/db_memdataset.h"

namespace qx::test {
namespace {

// A control-like link that shows BufferCount rows and records what it was told.
class RowsLink : public TDataLink {
 public:
  std::vector<int> scrolled;
  int changes = 0;
  int activeChanges = 0;

  // IDs of the rows the link can show, read the way a grid paints them.
  std::vector<int> VisibleIds() {
    std::vector<int> ids;
    // SetActiveRecord points field reads at another buffered row without moving the dataset, so
    // the index found here is put back after the loop. Otherwise the link would stay on its last
    // row, and later checks of the current row would read the wrong one.
    int saved = ActiveRecord();
    for (int i = 0; i < RecordCount(); ++i) {
      SetActiveRecord(i);
      ids.push_back(DataSet()->FieldByName("ID")->AsInteger());
    }
    SetActiveRecord(saved);
    return ids;
  }

 protected:
  void DataSetScrolled(int distance) override { scrolled.push_back(distance); }
  void DataSetChanged() override { ++changes; }
  void ActiveChanged() override { ++activeChanges; }
};

// Each test gets a fresh set of ten rows, IDs 1 to 10, seen through a window of four, so the
// expected ID lists in the tests are four consecutive rows.
class Navigation : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 1; i <= 10; ++i) ds.AddRow({i, "row" + std::to_string(i)});
    source.SetDataSet(&ds);
    // The link asks for four rows before it joins the source, so the ring already has that size
    // when Open fills it.
    link.SetBufferCount(4);
    link.SetDataSource(&source);
    ds.Open();
  }
  int Id() { return ds.FieldByName("ID")->AsInteger(); }

  // Members are destroyed in reverse order: the link goes first, then the source, then the dataset
  // they refer to. Keep the dataset declared first.
  TMemDataSet ds{{{"ID", ftInteger}, {"NAME", ftString, 10}}};
  TDataSource source{nullptr};
  RowsLink link;
};

TEST_F(Navigation, OpenFillsTheRingFromTheFirstRow) {
  EXPECT_TRUE(ds.Active());
  EXPECT_EQ(ds.BufferCount(), 4);
  EXPECT_EQ(Id(), 1);
  // Bof holds right after opening, with no failed step back needed. RecNo counts from 1, while
  // ActiveRecord counts from 0 within the window.
  EXPECT_TRUE(ds.Bof());
  EXPECT_FALSE(ds.Eof());
  EXPECT_EQ(link.VisibleIds(), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(link.ActiveRecord(), 0);
  EXPECT_EQ(ds.RecNo(), 1);
  EXPECT_EQ(ds.RecordCount(), 10);
}

TEST_F(Navigation, ForwardPastTheRingShiftsBuffersAndKeepsTheRightRow) {
  // Three steps reach index 3, the last buffer (row 4). The other two shift the window from 1..4
  // to 3..6 while the index stays at 3. MoveBy returns the distance really moved.
  EXPECT_EQ(ds.MoveBy(5), 5);
  EXPECT_EQ(Id(), 6);
  EXPECT_EQ(link.VisibleIds(), (std::vector<int>{3, 4, 5, 6}));
  EXPECT_EQ(link.ActiveRecord(), 3);
  ds.Next();
  EXPECT_EQ(Id(), 7);
  EXPECT_EQ(link.VisibleIds(), (std::vector<int>{4, 5, 6, 7}));
  // The ring moved one row under the link, and the link followed it by one row.
  ASSERT_FALSE(link.scrolled.empty());
  EXPECT_EQ(link.scrolled.back(), 1);
}

TEST_F(Navigation, BackwardPastTheRingFetchesPriorRows) {
  ds.MoveBy(5);  // rows 3..6 buffered, on 6
  // Going from index 3 to index 0 stays inside the ring, so the window is still 3..6. Only the
  // Prior below has to fetch: row 2 comes in at the front and row 6 drops out.
  ds.MoveBy(-3);
  EXPECT_EQ(Id(), 3);
  EXPECT_EQ(link.ActiveRecord(), 0);
  ds.Prior();
  EXPECT_EQ(Id(), 2);
  EXPECT_EQ(link.VisibleIds(), (std::vector<int>{2, 3, 4, 5}));
  EXPECT_EQ(link.ActiveRecord(), 0);
  // Only one row lies before row 2, so the result is -1 and not the -5 asked for, and running into
  // the start sets Bof.
  EXPECT_EQ(ds.MoveBy(-5), -1);
  EXPECT_TRUE(ds.Bof());
  EXPECT_EQ(Id(), 1);
}

TEST_F(Navigation, LastAndFirstSetTheEnds) {
  // Last sets Eof at once, without a failed Next, and fills the window so that the last row sits
  // in its last buffer.
  ds.Last();
  EXPECT_TRUE(ds.Eof());
  EXPECT_EQ(Id(), 10);
  EXPECT_EQ(link.VisibleIds(), (std::vector<int>{7, 8, 9, 10}));
  EXPECT_EQ(ds.MoveBy(1), 0);
  EXPECT_TRUE(ds.Eof());
  // Any real move away from the end clears Eof, even by one row.
  ds.Prior();
  EXPECT_FALSE(ds.Eof());
  EXPECT_EQ(Id(), 9);
  ds.First();
  EXPECT_TRUE(ds.Bof());
  EXPECT_EQ(Id(), 1);
  // Nine rows follow row 1, so a request for 100 stops after nine and sets Eof.
  EXPECT_EQ(ds.MoveBy(100), 9);
  EXPECT_TRUE(ds.Eof());
  EXPECT_EQ(Id(), 10);
}

TEST_F(Navigation, ResyncKeepsTheCurrentRowAndCanCentreIt) {
  ds.MoveBy(5);          // on 6, active index 3
  ds.UpdateCursorPos();  // Resync re-reads around the row the cursor stands on
  ds.Resync({});
  EXPECT_EQ(Id(), 6);
  EXPECT_EQ(link.ActiveRecord(), 3);
  ds.UpdateCursorPos();
  // Without a mode the row kept index 3. With rmCenter it moves to index 1 of the four, with one
  // row before it and two after.
  ds.Resync({rmCenter});
  EXPECT_EQ(Id(), 6);
  EXPECT_EQ(link.VisibleIds(), (std::vector<int>{5, 6, 7, 8}));
  EXPECT_EQ(link.ActiveRecord(), 1);
}

TEST_F(Navigation, ResyncSeesRowsAddedBehindTheDataset) {
  ds.Last();
  // The row goes straight into the storage, so the ring knows nothing of it. Resync keeps row 10
  // current, and Next can then reach row 11 although Last had set Eof.
  ds.AddRow({11, "new"});
  ds.UpdateCursorPos();
  ds.Resync({});
  EXPECT_EQ(Id(), 10);
  ds.Next();
  EXPECT_EQ(Id(), 11);
}

TEST_F(Navigation, BookmarksReturnToTheirRow) {
  ds.MoveBy(6);
  TBookmark seven = ds.GetBookmark();
  ASSERT_NE(seven, nullptr);
  ds.First();
  TBookmark one = ds.GetBookmark();
  EXPECT_TRUE(ds.BookmarkValid(seven));
  // The sign follows row order: 7 comes after 1, so the result is positive. A null bookmark
  // compares as 0, so 0 alone does not prove that two bookmarks mark the same row.
  EXPECT_GT(ds.CompareBookmarks(seven, one), 0);
  EXPECT_EQ(ds.CompareBookmarks(seven, nullptr), 0);
  ds.GotoBookmark(seven);
  EXPECT_EQ(Id(), 7);
  // Going to a bookmark centres its row in the ring.
  EXPECT_EQ(link.ActiveRecord(), 1);
  // A null bookmark leaves the dataset where it is and raises nothing.
  ds.GotoBookmark(nullptr);
  EXPECT_EQ(Id(), 7);
  // Deleting the row makes its bookmark invalid but does not release it, so both bookmarks are
  // still freed below.
  ds.Delete();
  EXPECT_FALSE(ds.BookmarkValid(seven));
  ds.FreeBookmark(seven);
  ds.FreeBookmark(one);
}

TEST_F(Navigation, NoBookmarkOnAnEmptyDataset) {
  TMemDataSet empty{{{"ID", ftInteger}}};
  empty.Open();
  // With no rows, Bof and Eof hold together, and a move returns 0 instead of raising.
  EXPECT_TRUE(empty.IsEmpty());
  EXPECT_TRUE(empty.Bof());
  EXPECT_TRUE(empty.Eof());
  EXPECT_EQ(empty.GetBookmark(), nullptr);
  EXPECT_EQ(empty.MoveBy(1), 0);
}

TEST_F(Navigation, ALinkWithMoreBuffersThanRowsShowsAllRows) {
  TMemDataSet small{{{"ID", ftInteger}}};
  for (int i = 1; i <= 3; ++i) small.AddRow({i});
  TDataSource src{nullptr};
  src.SetDataSet(&small);
  RowsLink grid;
  grid.SetBufferCount(10);
  grid.SetDataSource(&src);
  // Both links share one ring, but each has its own window. On row 3 the grid stands at index 2,
  // while the edit link, one row wide, stays at index 0 and has its window moved instead.
  TDataLink edit;  // one-row link on the same source
  edit.SetDataSource(&src);
  small.Open();
  EXPECT_EQ(grid.RecordCount(), 3);
  EXPECT_EQ(grid.VisibleIds(), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(edit.RecordCount(), 1);
  small.MoveBy(2);
  EXPECT_EQ(grid.ActiveRecord(), 2);
  EXPECT_EQ(edit.ActiveRecord(), 0);
  // There is no fourth row yet, so this Next only sets Eof and the grid keeps index 2.
  small.Next();
  EXPECT_TRUE(small.Eof());
  EXPECT_EQ(grid.ActiveRecord(), 2);
  // The grid has ten buffers for three rows, so the appended row joins its window as a fourth and
  // nothing scrolls out.
  small.Append();
  small.FieldByName("ID")->SetAsInteger(4);
  small.Post();
  EXPECT_EQ(grid.VisibleIds(), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(grid.ActiveRecord(), 3);
  small.Close();
  EXPECT_FALSE(grid.Active());
  EXPECT_EQ(grid.RecordCount(), 0);
}

TEST_F(Navigation, ShrinkingTheRingKeepsTheCurrentRow) {
  link.SetBufferCount(5);
  ds.MoveBy(7);
  EXPECT_EQ(Id(), 8);
  // Detaching the only link shrinks the ring to one buffer, and the buffer that survives must be
  // the current row's, not the first one's.
  link.SetDataSource(nullptr);
  EXPECT_EQ(ds.BufferCount(), 1);
  EXPECT_EQ(Id(), 8);
  ds.Prior();
  EXPECT_EQ(Id(), 7);
  // With a single buffer every step needs a fetch. Going back to 7 and then forward twice to 9
  // shows that the cursor still agrees with the buffer.
  ds.Next();
  ds.Next();
  EXPECT_EQ(Id(), 9);
}

TEST_F(Navigation, BuffersAreFreedOnClose) {
  EXPECT_GT(ds.allocatedBuffers, 0);
  ds.Close();
  EXPECT_EQ(ds.allocatedBuffers, 0);
  EXPECT_EQ(ds.FieldCount(), 0);  // default fields go with the close
  EXPECT_FALSE(link.Active());
}

TEST_F(Navigation, ClosedDatasetRefusesNavigation) {
  // The dataset's name becomes the prefix of the error text, so it is set before the failing call.
  ds.SetName("Mem1");
  ds.Close();
  try {
    ds.Next();
    FAIL() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Mem1: Cannot perform this operation on a closed dataset");
  }
}

TEST_F(Navigation, OpeningTellsTheDataSourceOfTheChangedData) {
  int dataChanges = 0;
  // The handler holds a reference to a local counter, so it is cleared before the test returns.
  // The source outlives the local and could call it during teardown.
  source.OnDataChange = [&](TDataSource*, TField*) { ++dataChanges; };
  ds.Close();
  EXPECT_EQ(dataChanges, 0);
  ds.Open();
  // Opening may report more than one change, so only a lower bound is checked.
  EXPECT_GE(dataChanges, 1);
  source.OnDataChange = nullptr;
}

TEST_F(Navigation, DisabledControlsHearOneChangeAtTheEnd) {
  int dataChanges = 0;
  source.OnDataChange = [&](TDataSource*, TField*) { ++dataChanges; };
  // Opening in SetUp has already counted changes, so the counter starts again from zero here.
  link.changes = 0;
  ds.DisableControls();
  ds.Next();
  ds.Next();
  ds.Last();
  EXPECT_EQ(dataChanges, 0);
  EXPECT_TRUE(link.scrolled.empty());
  // The three moves above reach the link and the source as one change each, and by then the window
  // already shows the final rows 7..10.
  ds.EnableControls();
  EXPECT_EQ(dataChanges, 1);
  EXPECT_EQ(link.changes, 1);
  EXPECT_EQ(link.VisibleIds(), (std::vector<int>{7, 8, 9, 10}));
  source.OnDataChange = nullptr;
}

TEST_F(Navigation, DisabledSourceIsInactiveForItsLinks) {
  int stateChanges = 0;
  source.OnStateChange = [&](TDataSource*) { ++stateChanges; };
  // The dataset itself stays open. Only the source reports dsInactive, so its links go inactive,
  // and each switch raises one state change, two in total.
  source.SetEnabled(false);
  EXPECT_EQ(source.State(), dsInactive);
  EXPECT_FALSE(link.Active());
  source.SetEnabled(true);
  EXPECT_EQ(source.State(), dsBrowse);
  EXPECT_TRUE(link.Active());
  EXPECT_EQ(stateChanges, 2);
  source.OnStateChange = nullptr;
}

TEST_F(Navigation, SourceAndLinkOutliveOrDieBeforeTheDataset) {
  // The dataset lives on the heap so that the test can choose when it dies: after a link that was
  // still attached, but before its source.
  auto temp = std::make_unique<TMemDataSet>(std::vector<MemColumn>{{"ID", ftInteger}});
  TDataSource src{nullptr};
  src.SetDataSet(temp.get());
  {
    RowsLink shortLived;
    shortLived.SetDataSource(&src);
    temp->Open();
  }
  // The source still refers to the dataset here and must drop the pointer as the dataset goes, or
  // the calls below would reach freed memory.
  temp.reset();
  EXPECT_EQ(src.DataSet(), nullptr);
  EXPECT_EQ(src.State(), dsInactive);
}

}  // namespace
}  // namespace qx::test
