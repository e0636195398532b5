// Posting, deleting and refreshing against the engine: changes written at once, the refresh that
// puts an edited row of a keyed table at its new place, refreshes refused while changes are
// pending, a stopped change that leaves no trace, a delete in the smallest window, and a large
// mixed batch of cached changes that leaves the table equal to the window.
#include <algorithm>

#include "components/QxDb/tests/DsApplyTestSupport.h"

namespace qx {
namespace {

using QxDsPostTest = QxDsApplyTest;
using Lines = std::vector<std::string>;

TEST_F(QxDsPostTest, ChangesWrittenAtOnceReachTheTableAndTheWindow) {
  MakeTable(3);
  OpenTable();
  EditName(2, "two");
  ds->Append();
  ds->FieldByName("id")->SetAsInteger(4);
  ds->FieldByName("name")->SetAsString("four");
  ds->Post();
  Goto(1);
  ds->Delete();
  // Row 4 never had its qty set, and the null shows as ~ in the row text.
  const Lines expected = {"2|two|20", "3|r3|30", "4|four|~"};
  EXPECT_EQ(Table(), expected);
  EXPECT_EQ(Window(), expected);
  EXPECT_FALSE(TQxDsTestAccess::HasChanges(*ds));
}

TEST_F(QxDsPostTest, ANewRowStartsWithEveryFieldNull) {
  MakeTable(1);
  OpenTable();
  ds->Append();
  for (int32_t i = 0; i < ds->FieldCount(); ++i) EXPECT_TRUE(ds->Fields()[i]->IsNull()) << i;
  // Drops the appended row, so the test ends without posting a row that has no values.
  ds->Cancel();
}

TEST_F(QxDsPostTest, AKeyedTableIsRefreshedAfterAPostSoTheRowStandsAtItsNewPlace) {
  MakeTable(3);
  ds->SetTblOrder("name");
  int32_t refreshes = 0;
  // Starts at -1 so that an AfterPost that never ran can be told from one that ran before the
  // refresh, which would store 0.
  int32_t refreshesAtAfterPost = -1;
  ds->SetOnRefresh([&](TObject* sender) {
    EXPECT_EQ(sender, ds.get());
    ++refreshes;
  });
  ds->AfterPost = [&](TDataSet*) { refreshesAtAfterPost = refreshes; };
  OpenTable();
  EditName(1, "z");
  EXPECT_EQ(refreshesAtAfterPost, 1);  // the refresh comes before AfterPost
  // The row moved from first to last place, since r2 and r3 sort before z, yet the dataset still
  // stands on it after the refresh.
  EXPECT_EQ(ds->FieldByName("id")->AsInteger(), 1);
  EXPECT_EQ(Window(), (Lines{"2|r2|20", "3|r3|30", "1|z|10"}));
  // Cached posts are not refreshed.
  ds->SetCached(true);
  EditName(2, "zz");
  EXPECT_EQ(refreshes, 1);
}

TEST_F(QxDsPostTest, AQueryIsNotRefreshedAfterAPost) {
  MakeTable(2);
  OpenTable(false);
  // A query can be modified only while changes are cached, so the edit is posted to the cache and
  // written by ApplyCache.
  ds->SetCached(true);
  int32_t refreshes = 0;
  ds->SetOnRefresh([&](TObject*) { ++refreshes; });
  EditName(1, "x");
  ds->ApplyCache();
  EXPECT_EQ(refreshes, 0);
}

// Pending changes block a refresh until they are either applied or cancelled, and both ways out
// are tried. The refusal comes before OnRefresh is raised, so the counter stays at 0.
TEST_F(QxDsPostTest, ARefreshIsRefusedWhileChangesArePending) {
  MakeTable(2);
  OpenTable();
  int32_t refreshes = 0;
  ds->SetOnRefresh([&](TObject*) { ++refreshes; });
  ds->SetCached(true);
  EditName(1, "x");
  QxException e = CatchQx([&] { ds->Refresh(); });
  EXPECT_EQ(e.Message(), Format(QxLoadStr(SQxInvalidCall), {std::string("TQxDs.ReFresh")}));
  EXPECT_EQ(refreshes, 0);
  ds->ApplyCache();
  ds->Refresh();
  EXPECT_EQ(refreshes, 1);
  EditName(2, "y");
  ds->CancelCache();
  ds->Refresh();
  EXPECT_EQ(refreshes, 2);
  // The applied x is in the table, while y went away with CancelCache and row 2 reads r2 again.
  EXPECT_EQ(Window(), (Lines{"1|x|10", "2|r2|20"}));
}

// Setting the order needs a refresh, which is refused here. Both the property and the order list
// parsed from it must then hold their old state, or the dataset would claim an order its rows do
// not have.
TEST_F(QxDsPostTest, WritingTblOrderWhileChangesArePendingChangesNothing) {
  MakeTable(3);
  OpenTable();
  ds->SetCached(true);
  EditName(1, "z");
  QxException e = CatchQx([&] { ds->SetTblOrder("name desc"); });
  EXPECT_EQ(e.Message(), Format(QxLoadStr(SQxInvalidCall), {std::string("TQxDs.ReFresh")}));
  EXPECT_EQ(ds->TblOrder(), "");
  EXPECT_EQ(TQxDsTestAccess::Order(*ds).GetItemCount(), 1);  // the key only
  ds->ApplyCache();
  ds->SetTblOrder("name desc");
  // Descending by name puts z first, then r3 and r2.
  EXPECT_EQ(Window(), (Lines{"1|z|10", "3|r3|30", "2|r2|20"}));
}

TEST_F(QxDsPostTest, AStoppedChangeWrittenAtOnceLeavesTheWindowAsItWas) {
  MakeTable(2);
  OpenTable();
  // The handler stops every change it is asked about, so the insert, the edit and the delete below
  // each have to be taken back from the window as well as kept from the table.
  ds->SetOnUpdateRecord(
      [](TDataSet*, TQxDs*, TUpdateKind, TQxUpdateAction& action) { action = auaStop; });
  ds->Append();
  ds->FieldByName("id")->SetAsInteger(3);
  ds->Post();
  EditName(1, "x");
  Goto(2);
  ds->Delete();
  const Lines before = {"1|r1|10", "2|r2|20"};
  EXPECT_EQ(Window(), before);
  EXPECT_EQ(Table(), before);
}

TEST_F(QxDsPostTest, DeletingInTheSmallestWindowEnds) {
  MakeTable(3);
  ds->SetInitBufSize(2);
  OpenTable();
  // The order covers three places: 2 stands between two rows, 3 is then the last row, and 1 is the
  // only one left.
  for (int32_t id : {2, 3, 1}) {
    Goto(id);
    ds->Delete();
  }
  EXPECT_TRUE(Table().empty());
  EXPECT_TRUE(ds->IsEmpty());
}

// Ids 1 to 1500 give 250 deletes (multiples of 6), 600 edits (750 ids end in 0 to 4, of which 150
// are multiples of 6 and already deleted) and 150 inserts (ids ending in 1, which are odd and so
// never deleted). That makes the 1000 changes checked below.
TEST_F(QxDsPostTest, AMixedBatchOfAThousandCachedChangesLeavesTheTableEqualToTheWindow) {
  std::string values;
  for (int32_t i = 1; i <= 1500; ++i)
    values += (i > 1 ? ", (" : "(") + std::to_string(i) + ", 'r" + std::to_string(i) + "', " +
              std::to_string(i) + ")";
  Exec("CREATE TABLE t (id INTEGER PRIMARY KEY, name VARCHAR(40), qty INTEGER)");
  Exec("INSERT INTO t VALUES " + values);
  OpenTable();
  ds->SetCached(true);
  int32_t changes = 0;
  ds->First();
  while (!ds->Eof()) {
    const int32_t id = ds->FieldByName("id")->AsInteger();
    if (id % 6 == 0) {
      ds->Delete();  // the next row becomes current
      ++changes;
      // The delete has already moved on to the next row; calling Next as well would skip that row.
      continue;
    }
    if (id % 10 < 5) {
      ds->Edit();
      ds->FieldByName("name")->SetAsString("e" + std::to_string(id));
      ds->Post();
      ++changes;
    }
    if (id % 10 == 1) {
      ds->Insert();
      // Adding 10000 keeps the new ids, 10001 to 11491, clear of the existing 1 to 1500.
      ds->FieldByName("id")->SetAsInteger(10000 + id);
      ds->FieldByName("qty")->SetAsInteger(-id);
      ds->Post();
      ++changes;
      ds->Next();  // back on the row the insert stood before
    }
    ds->Next();
  }
  EXPECT_EQ(changes, 1000);
  ds->ApplyCache();
  Lines window = Window();
  // Both sides are sorted as text, so the comparison is about content and not about where the
  // inserted rows stand.
  std::sort(window.begin(), window.end());
  Lines table = Table();
  std::sort(table.begin(), table.end());
  EXPECT_EQ(table.size(), 1500u - 250u + 150u);
  EXPECT_EQ(window, table);
}

}  // namespace
}  // namespace qx
