// Editing: edit, insert, append, post, cancel and delete with their events, the filter state, and
// the framework's errors.
#include <gtest/gtest.h>

#include "platform/tests/db_memdataset.h"

namespace qx::test {
namespace {

// Runs editing operations on an in-memory dataset of five rows and checks three things: the order
// of events, the state changes seen through a data source, and the rows really stored. The fixture
// opens the dataset and then empties its records, so each test sees only its own steps. The
// dataset's counters of internal posts, cancels and deletes show whether an operation reached
// storage or was settled earlier. Tests that need an empty, streamed or broken dataset build their
// own.
class Editing : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 1; i <= 5; ++i) ds.AddRow({i, "row" + std::to_string(i)});
    // Makes one handler per event. Each keeps the pointer to its name, which stays valid because
    // the names are string literals.
    auto log = [this](const char* name) {
      return [this, name](TDataSet*) { events.push_back(name); };
    };
    ds.BeforeInsert = log("BeforeInsert");
    ds.AfterInsert = log("AfterInsert");
    ds.BeforeEdit = log("BeforeEdit");
    ds.AfterEdit = log("AfterEdit");
    ds.BeforePost = log("BeforePost");
    ds.AfterPost = log("AfterPost");
    ds.BeforeCancel = log("BeforeCancel");
    ds.AfterCancel = log("AfterCancel");
    ds.BeforeDelete = log("BeforeDelete");
    ds.AfterDelete = log("AfterDelete");
    ds.BeforeScroll = log("BeforeScroll");
    ds.AfterScroll = log("AfterScroll");
    ds.OnNewRecord = log("OnNewRecord");
    source.SetDataSet(&ds);
    source.OnStateChange = [this](TDataSource* s) { states.push_back(s->State()); };
    ds.Open();
    // Opening fires events and state changes of its own; they are dropped here so that the
    // expected lists start with the test's first step.
    events.clear();
    states.clear();
  }
  // The vector of states is destroyed before the source and the dataset, so a state change while
  // those are torn down must no longer reach the handler.
  void TearDown() override { source.OnStateChange = nullptr; }

  TField* F(const char* name) { return ds.FieldByName(name); }
  // Reads the IDs from storage and not through the fields, so neither the current row, the filter
  // nor a pending edit affects the result. The bytes are copied out, which needs no alignment.
  std::vector<int> StoredIds() {
    std::vector<int> ids;
    for (int i = 0; i < ds.RowCount(); ++i) {
      int32_t v = 0;
      std::memcpy(&v, ds.StoredValue(i, 0), sizeof v);
      ids.push_back(v);
    }
    return ids;
  }

  // Declared before the source, so it outlives it. NAME is a string of size 10 that must have a
  // value, which the tests of failing posts rely on.
  TMemDataSet ds{{{"ID", ftInteger}, {"NAME", ftString, 10, true}}};
  TDataSource source{nullptr};
  std::vector<std::string> events;
  std::vector<TDataSetState> states;
};

using Events = std::vector<std::string>;

TEST_F(Editing, EditAndPostStoreTheValueWithEventsInOrder) {
  ds.MoveBy(2);
  events.clear();
  ds.Edit();
  EXPECT_EQ(ds.State(), dsEdit);
  // Entering edit mode alone doesn't count as a change; setting a field does.
  EXPECT_FALSE(ds.Modified());
  F("NAME")->SetAsString("changed");
  EXPECT_TRUE(ds.Modified());
  ds.Post();
  EXPECT_EQ(ds.State(), dsBrowse);
  EXPECT_FALSE(ds.Modified());
  EXPECT_EQ(events, (Events{"BeforeEdit", "AfterEdit", "BeforePost", "AfterPost"}));
  EXPECT_EQ(states, (std::vector<TDataSetState>{dsEdit, dsBrowse}));
  EXPECT_EQ(F("ID")->AsInteger(), 3);
  EXPECT_EQ(F("NAME")->AsString(), "changed");
  // Row index 2 is the third row and column 1 is NAME: the value has reached storage, not only the
  // record buffer.
  EXPECT_STREQ(reinterpret_cast<const char*>(ds.StoredValue(2, 1)), "changed");
}

TEST_F(Editing, OldValueReadsTheStoredRowWhileEditing) {
  ds.Edit();
  F("NAME")->SetAsString("new");
  EXPECT_EQ(F("NAME")->OldValue().AsString(), "row1");
  EXPECT_EQ(F("NAME")->Value().AsString(), "new");
  EXPECT_EQ(F("NAME")->NewValue().AsString(), "new");
  // Reading the old value has to look at another buffer for a moment; the dataset must be back in
  // edit state afterwards.
  EXPECT_EQ(ds.State(), dsEdit);
  ds.Cancel();
}

TEST_F(Editing, CancelOfAnEditRestoresTheRow) {
  ds.Edit();
  F("NAME")->SetAsString("lost");
  ds.Cancel();
  EXPECT_EQ(events, (Events{"BeforeEdit", "AfterEdit", "BeforeCancel", "AfterCancel"}));
  EXPECT_EQ(F("NAME")->AsString(), "row1");
  EXPECT_EQ(ds.internalCancels, 1);
}

TEST_F(Editing, InsertPutsTheRowBeforeTheCurrentOne) {
  ds.Next();  // on 2
  events.clear();
  ds.Insert();
  EXPECT_EQ(ds.State(), dsInsert);
  EXPECT_TRUE(F("ID")->IsNull());
  F("ID")->SetAsInteger(99);
  F("NAME")->SetAsString("ins");
  ds.Post();
  // Insert changes the current record, so it scrolls, and OnNewRecord comes before AfterInsert so
  // that defaults can be set there. Post stays on the new row and does not scroll.
  EXPECT_EQ(events, (Events{"BeforeInsert", "BeforeScroll", "OnNewRecord", "AfterInsert",
                            "AfterScroll", "BeforePost", "AfterPost"}));
  EXPECT_EQ(StoredIds(), (std::vector<int>{1, 99, 2, 3, 4, 5}));
  EXPECT_EQ(F("ID")->AsInteger(), 99);
  ds.Next();
  EXPECT_EQ(F("ID")->AsInteger(), 2);
}

TEST_F(Editing, AppendAddsTheRowAtTheEnd) {
  ds.Append();
  F("ID")->SetAsInteger(6);
  F("NAME")->SetAsString("six");
  ds.Post();
  EXPECT_EQ(StoredIds(), (std::vector<int>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(F("ID")->AsInteger(), 6);
  // The appended row is the last one, so Next only sets Eof and stays on it; Prior then leads to
  // 5.
  ds.Next();
  EXPECT_TRUE(ds.Eof());
  ds.Prior();
  EXPECT_EQ(F("ID")->AsInteger(), 5);
}

TEST_F(Editing, InsertIntoAnEmptyDataset) {
  TMemDataSet empty{{{"ID", ftInteger}}};
  empty.Open();
  empty.Insert();
  empty.FieldByName("ID")->SetAsInteger(7);
  empty.Post();
  EXPECT_EQ(empty.RowCount(), 1);
  EXPECT_FALSE(empty.IsEmpty());
  EXPECT_EQ(empty.FieldByName("ID")->AsInteger(), 7);
}

TEST_F(Editing, CancelOfAnInsertReturnsToTheRowBefore) {
  ds.MoveBy(3);  // on 4
  events.clear();
  ds.Insert();
  F("ID")->SetAsInteger(50);
  ds.Cancel();
  // Cancelling an insert leaves the new record for the old one, so unlike the cancel of an edit it
  // scrolls as well.
  EXPECT_EQ(events,
            (Events{"BeforeInsert", "BeforeScroll", "OnNewRecord", "AfterInsert", "AfterScroll",
                    "BeforeCancel", "BeforeScroll", "AfterCancel", "AfterScroll"}));
  EXPECT_EQ(ds.RowCount(), 5);
  EXPECT_EQ(F("ID")->AsInteger(), 4);
  EXPECT_EQ(ds.internalPosts, 0);
}

TEST_F(Editing, DeleteMovesToTheNextRowOrThePriorAtTheEnd) {
  ds.Next();
  events.clear();
  ds.Delete();
  EXPECT_EQ(events, (Events{"BeforeDelete", "BeforeScroll", "AfterDelete", "AfterScroll"}));
  EXPECT_EQ(StoredIds(), (std::vector<int>{1, 3, 4, 5}));
  // The row after the deleted one becomes current; when the last row, 5, is deleted below, there
  // is none and the cursor falls back to 4.
  EXPECT_EQ(F("ID")->AsInteger(), 3);
  ds.Last();
  ds.Delete();
  EXPECT_EQ(F("ID")->AsInteger(), 4);
  EXPECT_EQ(ds.internalDeletes, 2);
}

// The new row isn't stored yet, so Delete just abandons it: the counter stays at 0 and all five
// rows remain.
TEST_F(Editing, DeleteWhileInsertingCancels) {
  ds.Insert();
  ds.Delete();
  EXPECT_EQ(ds.State(), dsBrowse);
  EXPECT_EQ(ds.internalDeletes, 0);
  EXPECT_EQ(ds.RowCount(), 5);
}

TEST_F(Editing, MovingPostsAModifiedEditAndCancelsAnUnmodifiedOne) {
  ds.Edit();
  F("NAME")->SetAsString("moved");
  ds.Next();
  EXPECT_EQ(ds.internalPosts, 1);
  EXPECT_STREQ(reinterpret_cast<const char*>(ds.StoredValue(0, 1)), "moved");
  // This edit changes nothing, so the move discards it: the posts stay at 1 and a cancel is
  // counted.
  ds.Edit();
  ds.Next();
  EXPECT_EQ(ds.internalPosts, 1);
  EXPECT_EQ(ds.internalCancels, 1);
}

TEST_F(Editing, DataSourceEditFollowsAutoEdit) {
  source.SetAutoEdit(false);
  // With AutoEdit off the request is ignored without an error.
  source.Edit();
  EXPECT_EQ(ds.State(), dsBrowse);
  source.SetAutoEdit(true);
  source.Edit();
  EXPECT_EQ(ds.State(), dsEdit);
  ds.Cancel();
}

TEST_F(Editing, FieldChangeReachesTheDataSource) {
  std::vector<TField*> changed;
  source.OnDataChange = [&](TDataSource*, TField* f) { changed.push_back(f); };
  ds.Edit();
  // Entering edit mode may send its own data change, so only what the assignment causes is
  // counted.
  changed.clear();
  F("NAME")->SetAsString("x");
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0], F("NAME"));
  ds.Cancel();
  // The handler refers to a local vector that ends with this test, while the source lives on until
  // the fixture goes.
  source.OnDataChange = nullptr;
}

TEST_F(Editing, InsertAndCancelInAFullRingKeepTheRowsInView) {
  for (int i = 6; i <= 10; ++i) ds.AddRow({i, "row" + std::to_string(i)});
  // Stands for a grid that shows a window of rows. Reading a row makes it the active record for a
  // moment, so the former one is put back at the end; an inserted row whose ID is still null is
  // listed as 0.
  struct Grid : TDataLink {
    std::vector<int> Ids() {
      std::vector<int> ids;
      int saved = ActiveRecord();
      for (int i = 0; i < RecordCount(); ++i) {
        SetActiveRecord(i);
        ids.push_back(
            DataSet()->FieldByName("ID")->IsNull() ? 0 : DataSet()->FieldByName("ID")->AsInteger());
      }
      SetActiveRecord(saved);
      return ids;
    }
  } grid;
  // Four buffers for ten rows, so the ring is full and each inserted row has to push another out.
  grid.SetBufferCount(4);
  grid.SetDataSource(&source);
  ds.MoveBy(5);  // on 6, rows 3..6 in the ring
  ds.Insert();   // the new row takes 6's place, 6 leaves the ring
  EXPECT_EQ(grid.Ids(), (std::vector<int>{3, 4, 5, 0}));
  ds.Cancel();
  EXPECT_EQ(grid.Ids(), (std::vector<int>{3, 4, 5, 6}));
  EXPECT_EQ(F("ID")->AsInteger(), 6);
  ds.First();
  ds.Insert();  // at the top of the ring
  F("ID")->SetAsInteger(0);
  F("NAME")->SetAsString("top");
  ds.Post();
  // At the top the new row pushes the others down and the last one out of the window.
  EXPECT_EQ(grid.Ids(), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(grid.ActiveRecord(), 0);
  ds.Last();
  ds.Insert();
  F("ID")->SetAsInteger(95);
  F("NAME")->SetAsString("before10");
  ds.Post();
  // Last shows 7 to 10. The row inserted before 10 takes its place at the bottom and 10 leaves the
  // window, to return with Next.
  EXPECT_EQ(grid.Ids(), (std::vector<int>{7, 8, 9, 95}));
  ds.Next();
  EXPECT_EQ(F("ID")->AsInteger(), 10);
  EXPECT_EQ(StoredIds(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 95, 10}));
}

// ---- Errors.

TEST_F(Editing, WritingOutsideEditModeIsRefused) {
  // The component's name becomes the prefix of the message.
  ds.SetName("Mem1");
  EXPECT_EQ(ErrorOf([&] { F("NAME")->SetAsString("x"); }),
            "Mem1: Dataset not in edit or insert mode");
  EXPECT_EQ(ErrorOf([&] { ds.Post(); }), "Mem1: Dataset not in edit or insert mode");
  EXPECT_EQ(F("NAME")->AsString(), "row1");
}

TEST_F(Editing, ReadOnlyDatasetRefusesChanges) {
  ds.SetReadOnlyData(true);
  EXPECT_FALSE(ds.CanModify());
  EXPECT_FALSE(F("NAME")->CanModify());
  // Each way of starting a change is called through a member pointer. All must refuse before
  // firing an event, which the empty event list confirms after the loop.
  for (auto op : {&TDataSet::Edit, &TDataSet::Insert, &TDataSet::Append}) {
    EXPECT_EQ(ErrorOf([&] { (ds.*op)(); }), "Cannot modify a read-only dataset");
    EXPECT_EQ(ds.State(), dsBrowse);
  }
  EXPECT_TRUE(events.empty());
}

TEST_F(Editing, ReadOnlyFieldRefusesAValue) {
  F("ID")->SetReadOnly(true);
  ds.Edit();
  EXPECT_EQ(ErrorOf([&] { F("ID")->SetAsInteger(5); }), "Field 'ID' cannot be modified");
  ds.Cancel();
}

TEST_F(Editing, RequiredFieldLeftNullRefusesThePost) {
  struct Editor : TDataLink {
    TField* focused = nullptr;
    void FocusControl(TField* f) override { focused = f; }
  } editor;
  editor.SetDataSource(&source);
  F("NAME")->SetDisplayLabel("Name");
  ds.Append();
  F("ID")->SetAsInteger(6);
  // The message uses the display label, not the field name. The check fails before anything is
  // stored, moves the focus to the field and leaves the dataset inserting, so the user can fill it
  // in and post again.
  EXPECT_EQ(ErrorOf([&] { ds.Post(); }), "Field 'Name' must have a value");
  EXPECT_EQ(editor.focused, F("NAME"));
  EXPECT_EQ(ds.State(), dsInsert);
  EXPECT_EQ(ds.internalPosts, 0);
  F("NAME")->SetAsString("ok");
  ds.Post();
  EXPECT_EQ(ds.RowCount(), 6);
}

TEST_F(Editing, PostErrorHandlerMayRetryOrAbort) {
  int calls = 0;
  // NAME was left null, so the first attempt fails. The handler fills it and asks for a retry,
  // which succeeds, hence a single call.
  ds.OnPostError = [&](TDataSet* d, EDatabaseError&, TDataAction& action) {
    ++calls;
    d->FieldByName("NAME")->SetAsString("fixed");
    action = daRetry;
  };
  ds.Append();
  F("ID")->SetAsInteger(6);
  ds.Post();
  EXPECT_EQ(calls, 1);
  EXPECT_STREQ(reinterpret_cast<const char*>(ds.StoredValue(5, 1)), "fixed");

  ds.OnPostError = [](TDataSet*, EDatabaseError&, TDataAction& action) { action = daAbort; };
  ds.Append();
  // Aborting ends the post with EAbort and keeps the unsaved row, so it must be cancelled
  // explicitly.
  EXPECT_THROW(ds.Post(), EAbort);
  EXPECT_EQ(ds.State(), dsInsert);
  ds.Cancel();
}

TEST_F(Editing, DeletingFromAnEmptyDatasetIsRefused) {
  TMemDataSet empty{{{"ID", ftInteger}}};
  empty.Open();
  EXPECT_EQ(ErrorOf([&] { empty.Delete(); }), "Cannot perform this operation on an empty dataset");
}

TEST_F(Editing, UnknownFieldNameIsReported) {
  // FindField answers null for an unknown name, whereas FieldByName raises; both look up names
  // without regard to case.
  EXPECT_EQ(ds.FindField("nope"), nullptr);
  EXPECT_EQ(ds.FindField("name"), F("NAME"));
  ds.SetName("Mem1");
  EXPECT_EQ(ErrorOf([&] { ds.FieldByName("nope"); }), "Mem1: Field 'nope' not found");
}

// ---- Filtering by event.

TEST_F(Editing, FilterRecordJudgesTheTemporaryBufferInTheFilterState) {
  std::vector<TDataSetState> seen;
  // While the handler runs, the fields read the row being judged, not the current one.
  ds.OnFilterRecord = [&](TDataSet* d, bool& accept) {
    seen.push_back(d->State());
    accept = d->FieldByName("ID")->AsInteger() % 2 == 0;
  };
  ds.SetFiltered(true);
  // Moves to the first row that passes, 2, as row 1 is rejected.
  ds.First();
  std::vector<int> ids;
  while (!ds.Eof()) {
    ids.push_back(F("ID")->AsInteger());
    ds.Next();
  }
  EXPECT_EQ(ids, (std::vector<int>{2, 4}));
  ASSERT_FALSE(seen.empty());
  for (TDataSetState s : seen) EXPECT_EQ(s, dsFilter);
  EXPECT_EQ(ds.State(), dsBrowse);
  ds.SetFiltered(false);
  ds.First();
  EXPECT_EQ(F("ID")->AsInteger(), 1);
}

TEST_F(Editing, FilterThatRejectsEverythingLeavesAnEmptyView) {
  ds.OnFilterRecord = [](TDataSet*, bool& accept) { accept = false; };
  ds.SetFiltered(true);
  ds.First();
  EXPECT_TRUE(ds.IsEmpty());
  EXPECT_TRUE(ds.Eof());
  // With no row accepted, both ends are reached at once, just as in a dataset without rows.
  EXPECT_TRUE(ds.Bof());
}

TEST_F(Editing, FailingFilterHandlerRestoresTheState) {
  ds.OnFilterRecord = [](TDataSet*, bool&) { throw EDatabaseError("filter failed"); };
  ds.SetFiltered(true);
  EXPECT_THROW(ds.First(), EDatabaseError);
  // The exception leaves in the middle of a scan, yet neither the filter state nor disabled
  // controls may remain, or the dataset would stay unusable.
  EXPECT_EQ(ds.State(), dsBrowse);
  EXPECT_FALSE(ds.ControlsDisabled());
}

TEST_F(Editing, SettingFilteredPostsAPendingEdit) {
  ds.Edit();
  F("NAME")->SetAsString("kept");
  ds.SetFiltered(true);
  EXPECT_EQ(ds.State(), dsBrowse);
  // The pending change is stored, not dropped, before the filter takes effect.
  EXPECT_EQ(ds.internalPosts, 1);
}

TEST_F(Editing, RefreshRunsTheDescendantAndItsEvents) {
  std::vector<std::string> refresh;
  ds.BeforeRefresh = [&](TDataSet*) { refresh.push_back("before"); };
  ds.AfterRefresh = [&](TDataSet*) { refresh.push_back("after"); };
  ds.MoveBy(2);
  ds.Refresh();
  EXPECT_EQ(ds.internalRefreshes, 1);
  EXPECT_EQ(refresh, (std::vector<std::string>{"before", "after"}));
  // The cursor stays on the same row across the refresh.
  EXPECT_EQ(F("ID")->AsInteger(), 3);
}

TEST_F(Editing, StreamedActiveOpensWhenLoaded) {
  TMemDataSet streamed{{{"ID", ftInteger}}};
  streamed.AddRow({1});
  // Activating during reading is only remembered; the dataset opens once loading has finished.
  ReadComponents(streamed, [&] { streamed.SetActive(true); });
  EXPECT_TRUE(streamed.Active());
  EXPECT_EQ(streamed.FieldByName("ID")->AsInteger(), 1);
}

TEST_F(Editing, FailedOpenLeavesTheDatasetClosed) {
  TMemDataSet broken{{{"ID", ftInteger}}};
  auto* persistent = new TStringField(&broken);  // owned by the dataset, freed with it
  // A field set up in advance for a column the dataset doesn't have makes the open fail while
  // fields are being bound.
  persistent->SetFieldName("MISSING");
  persistent->SetDataSet(&broken);
  EXPECT_EQ(ErrorOf([&] { broken.Open(); }), "Field 'MISSING' not found");
  EXPECT_FALSE(broken.Active());
  // Record buffers must not outlive the failed open.
  EXPECT_EQ(broken.allocatedBuffers, 0);
}

}  // namespace
}  // namespace qx::test
