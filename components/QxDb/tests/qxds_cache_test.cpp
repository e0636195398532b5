// The dataset's cache of record copies against the engine: what an apply sends for edits,
// inserts and deletes recorded in the cache, what cancelling and committing leave in the window,
// and how the application's OnUpdateRecord handler steers the apply.
#include "components/QxDb/tests/DsApplyTestSupport.h"

namespace qx {
namespace {

using QxDsCacheTest = QxDsApplyTest;
using Lines = std::vector<std::string>;

// Each string is id, name and qty, as Table() and Window() return them: MakeTable gives row n the
// name rn and the quantity 10 * n, so row 4 reads 4|r4|40.
const Lines kFiveRows = {"1|r1|10", "2|r2|20", "3|r3|30", "4|r4|40", "5|r5|50"};

TEST_F(QxDsCacheTest, EditingARowTwiceSendsOneUpdateWithTheLatestValues) {
  MakeTable(3);
  OpenTable();
  ds->SetCached(true);
  EditName(2, "first");
  EditName(2, "second");
  EXPECT_EQ(Table(), (Lines{"1|r1|10", "2|r2|20", "3|r3|30"}));  // nothing written yet
  // Drops what was logged so far, so that the check below sees only what the apply sends.
  monitor->messages.clear();
  ds->ApplyCache();
  // Both edits of row 2 share one cache entry, so "first" never reaches the engine. SET names only
  // the changed column; qty is left out.
  EXPECT_EQ(monitor->Changes(), Lines{"UPDATE t SET name = 'second'  WHERE id = '2' "});
  EXPECT_EQ(Table(), (Lines{"1|r1|10", "2|second|20", "3|r3|30"}));
  EXPECT_EQ(Window(), Table());
}

TEST_F(QxDsCacheTest, EditingAnInsertedRowKeepsItAnInsert) {
  MakeTable(2);
  OpenTable();
  ds->SetCached(true);
  ds->Append();
  ds->FieldByName("id")->SetAsInteger(7);
  ds->FieldByName("name")->SetAsString("new");
  ds->Post();
  EditName(7, "newer");
  monitor->messages.clear();
  ds->ApplyCache();
  // Row 7 is not in the table yet, so an UPDATE for it would match nothing. The later edit has to
  // change the values of the pending insert instead.
  EXPECT_TRUE(monitor->Sent("UPDATE").empty());
  // The ~ stands for the null in qty, which was never assigned.
  EXPECT_EQ(Table(), (Lines{"1|r1|10", "2|r2|20", "7|newer|~"}));
}

TEST_F(QxDsCacheTest, DeletingACachedInsertSendsNothingAndRenumbersTheRowsAfterIt) {
  MakeTable(3);
  OpenTable();
  ds->SetCached(true);
  Goto(2);
  ds->Insert();
  ds->FieldByName("id")->SetAsInteger(9);
  ds->Post();
  Goto(3);
  // Insert puts the new row before the current one, so the window runs 1, 9, 2, 3 and id 3 is
  // fourth.
  EXPECT_EQ(ds->RecNo(), 4);
  Goto(9);
  ds->Delete();
  Goto(3);
  EXPECT_EQ(ds->RecNo(), 3);
  EXPECT_EQ(Window(), (Lines{"1|r1|10", "2|r2|20", "3|r3|30"}));
  monitor->messages.clear();
  ds->ApplyCache();
  // The table never held row 9, so its insert and its delete cancel out and neither statement is
  // due.
  EXPECT_TRUE(monitor->Changes().empty());
}

TEST_F(QxDsCacheTest, CancelRestoresTheFetchedRows) {
  MakeTable(5);
  OpenTable();
  ds->SetCached(true);
  EditName(2, "edited");
  Goto(4);
  ds->Delete();
  Goto(3);
  ds->Insert();
  ds->FieldByName("id")->SetAsInteger(8);
  ds->Post();
  // The window now runs 1, 2 (edited), 8, 3, 5. Without this check the test would also pass if
  // nothing had been cached.
  EXPECT_NE(Window(), kFiveRows);
  ds->CancelCache();
  EXPECT_EQ(Window(), kFiveRows);
  EXPECT_EQ(Table(), kFiveRows);
  monitor->messages.clear();
  ds->ApplyCache();  // nothing pending
  EXPECT_TRUE(monitor->Changes().empty());
}

TEST_F(QxDsCacheTest, CommitAfterApplyShowsTheWrittenRowsAndRenumbersAfterDeletes) {
  MakeTable(5);
  OpenTable();
  ds->SetCached(true);
  Goto(2);
  ds->Delete();
  Goto(4);
  ds->Delete();
  EditName(5, "five");
  ds->ApplyCache();
  const Lines expected = {"1|r1|10", "3|r3|30", "5|five|50"};
  EXPECT_EQ(Table(), expected);
  EXPECT_EQ(Window(), expected);
  Goto(5);
  // Rows 2 and 4 are gone, so id 5 moves from record number 5 to 3.
  EXPECT_EQ(ds->RecNo(), 3);
}

TEST_F(QxDsCacheTest, CommittedDeletesKeepAScrollingWindowInStepWithItsCursor) {
  MakeTable(6);
  // Starts with a buffer smaller than the six rows, so reading them all has to scroll.
  ds->SetInitBufSize(2);
  OpenTable(false);
  ds->SetCached(true);
  // Two neighbours at the start and one row further on: positions after each deleted row shift by
  // a different amount, and a wrong shift would skip or repeat rows.
  for (int32_t id : {1, 2, 5}) {
    Goto(id);
    ds->Delete();
  }
  ds->ApplyCache();
  EXPECT_EQ(Table(), (Lines{"3|r3|30", "4|r4|40", "6|r6|60"}));
  EXPECT_EQ(Window(), Table());
}

TEST_F(QxDsCacheTest, SwitchingCachedOffDropsPendingChanges) {
  MakeTable(5);
  OpenTable();
  ds->SetCached(true);
  EditName(1, "x");
  Goto(3);
  ds->Delete();
  // Acts as a cancel, not as an apply: neither the edit nor the delete is written.
  ds->SetCached(false);
  EXPECT_EQ(Window(), kFiveRows);
  EXPECT_EQ(Table(), kFiveRows);
  ds->SetCached(false);  // the value it has: nothing
  EXPECT_FALSE(ds->Cached());
}

TEST_F(QxDsCacheTest, StopOnTheSecondOfThreeEntriesWritesTheFirstAndKeepsTheOthersPending) {
  MakeTable(5);
  OpenTable();
  ds->SetCached(true);
  EditName(1, "one");
  EditName(2, "two");
  EditName(3, "three");
  int32_t calls = 0;
  ds->SetOnUpdateRecord([&](TDataSet*, TQxDs*, TUpdateKind kind, TQxUpdateAction& action) {
    EXPECT_EQ(kind, ukModify);
    // The first call leaves action alone, so row 1 is written. The stop on the second keeps row 2
    // unwritten and ends the apply, so row 3 never gets a call.
    if (++calls == 2) action = auaStop;
  });
  monitor->messages.clear();
  ds->ApplyCache();
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(monitor->Changes().size(), 1u);
  EXPECT_EQ(Table(), (Lines{"1|one|10", "2|r2|20", "3|r3|30", "4|r4|40", "5|r5|50"}));
  // The window shows the entries as they stand: the second and third still pending.
  EXPECT_EQ(Window(), (Lines{"1|one|10", "2|two|20", "3|three|30", "4|r4|40", "5|r5|50"}));
  ds->SetOnUpdateRecord(nullptr);
  monitor->messages.clear();
  ds->ApplyCache();
  // Two, not three: row 1 was settled by the stopped apply and is not sent again.
  EXPECT_EQ(monitor->Changes().size(), 2u);
  EXPECT_EQ(Table(), (Lines{"1|one|10", "2|two|20", "3|three|30", "4|r4|40", "5|r5|50"}));
  EXPECT_EQ(Window(), Table());
}

TEST_F(QxDsCacheTest, AFailingHandlerUndoesWhatTheApplyWroteBeforeIt) {
  MakeTable(3);
  OpenTable();
  ds->SetCached(true);
  EditName(1, "one");
  EditName(2, "two");
  int32_t calls = 0;
  ds->SetOnUpdateRecord([&](TDataSet*, TQxDs*, TUpdateKind, TQxUpdateAction&) {
    // By the second call the update of row 1 has already been sent. Unlike auaStop, which keeps
    // earlier writes, an exception takes them back.
    if (++calls == 2) throw EDatabaseError("refused");
  });
  EXPECT_EQ(CatchQx([&] { ds->ApplyCache(); }).Message(), "refused");
  EXPECT_EQ(Table(), (Lines{"1|r1|10", "2|r2|20", "3|r3|30"}));
  // Row 1 must be pending again as well, or the retry below would write only "two".
  EXPECT_TRUE(TQxDsTestAccess::HasChanges(*ds));
  ds->SetOnUpdateRecord(nullptr);
  ds->ApplyCache();
  EXPECT_EQ(Table(), (Lines{"1|one|10", "2|two|20", "3|r3|30"}));
}

TEST_F(QxDsCacheTest, SkipLeavesTheWritingToAHandlerThatUsesTheUpdateDataset) {
  MakeTable(3);
  OpenTable();
  ds->SetCached(true);
  EditName(2, "edited");
  ds->SetOnUpdateRecord(
      [&](TDataSet* dataSet, TQxDs* updateDs, TUpdateKind kind, TQxUpdateAction& action) {
        // A failed ASSERT returns from this lambda only, not from the test.
        ASSERT_EQ(kind, ukModify);
        TField* name = dataSet->FieldByName("name");
        // The handler sees the new and the old value of the entry it is called for.
        EXPECT_EQ(name->NewValue().AsString(), "edited");
        EXPECT_EQ(name->OldValue().AsString(), "r2");
        updateDs->SetQuerySQL("UPDATE t SET name = :n, qty = 0 WHERE id = 2");
        updateDs->GetUserParam(0)->SetValue(Variant(name->NewValue().AsString() + "!"));
        updateDs->ExecuteSQL();
        // Without the skip the dataset would send its own update after this one and put "edited"
        // over "edited!".
        action = auaSkip;
      });
  monitor->messages.clear();
  ds->ApplyCache();
  EXPECT_EQ(monitor->Changes(), Lines{"UPDATE t SET name = 'edited!' , qty = 0 WHERE id = 2"});
  EXPECT_EQ(Table(), (Lines{"1|r1|10", "2|edited!|0", "3|r3|30"}));
  // A skipped entry counts as done, so a later apply would not offer it again.
  EXPECT_FALSE(TQxDsTestAccess::HasChanges(*ds));
}

}  // namespace
}  // namespace qx
