// The row-count checks of the generated UPDATE and DELETE against the engine: a row that another
// connection changed or deleted first, and a WHERE that matches two rows of a table without a
// unique key. Each check raises, the database (read through another connection) is as it was,
// the changes stay pending, and the next apply after the conflict is gone writes them all.
#include "components/QxDb/tests/DsApplyTestSupport.h"

namespace qx {
namespace {

using QxDsRowCountTest = QxDsApplyTest;
using Lines = std::vector<std::string>;

// The message of a failed apply.
std::string ApplyFailure(TQxDs& ds) {
  return CatchQx([&] { ds.ApplyCache(); }).Message();
}

TEST_F(QxDsRowCountTest, AnUpdateOfARowAnotherUserDeletedRollsBackTheWholeApply) {
  MakeTable(5);
  OpenTable();
  ds->SetCached(true);
  for (int32_t id = 1; id <= 5; ++id) EditName(id, "e" + std::to_string(id));
  auto other = OtherConnection();
  ExecOn(*other, "DELETE FROM t WHERE id = 3");
  QxException e = CatchQx([&] { ds->ApplyCache(); });
  EXPECT_EQ(e.Message(), QxLoadStr(SQxUpdateRecordChanged));
  EXPECT_EQ(e.ErrType, 1);
  EXPECT_EQ(e.CallStack,
            "TQxDs.ApplyCache\r\nTQxDs.ApplyCachedUpdates\r\nTQxDs.DoCache\r\n"
            "TQxDs.ApplyImmediate\r\n");
  const Lines before = {"1|r1|10", "2|r2|20", "4|r4|40", "5|r5|50"};
  EXPECT_EQ(Rows(*other, "SELECT id, name, qty FROM t ORDER BY id"), before);
  EXPECT_TRUE(TQxDsTestAccess::HasChanges(*ds));
  ExecOn(*other, "INSERT INTO t VALUES (3, 'r3', 30)");
  ds->ApplyCache();
  const Lines after = {"1|e1|10", "2|e2|20", "3|e3|30", "4|e4|40", "5|e5|50"};
  EXPECT_EQ(Rows(*other, "SELECT id, name, qty FROM t ORDER BY id"), after);
  EXPECT_EQ(Window(), after);
}

TEST_F(QxDsRowCountTest, ADeleteOfARowAnotherUserChangedRollsBackTheWholeApply) {
  MakeTable(3);
  OpenTable(false);  // every column in the WHERE
  ds->SetCached(true);
  Goto(1);
  ds->Delete();
  Goto(2);
  ds->Delete();
  auto other = OtherConnection();
  ExecOn(*other, "UPDATE t SET qty = 21 WHERE id = 2");
  EXPECT_EQ(ApplyFailure(*ds), QxLoadStr(SQxDeleteRecordChanged));
  EXPECT_EQ(Rows(*other, "SELECT id, name, qty FROM t ORDER BY id"),
            (Lines{"1|r1|10", "2|r2|21", "3|r3|30"}));
  EXPECT_TRUE(TQxDsTestAccess::HasChanges(*ds));
  ExecOn(*other, "UPDATE t SET qty = 20 WHERE id = 2");
  ds->ApplyCache();
  EXPECT_EQ(Rows(*other, "SELECT id, name, qty FROM t ORDER BY id"), Lines{"3|r3|30"});
  EXPECT_EQ(Window(), Lines{"3|r3|30"});
}

// Table D has no unique key: (1, a) twice, then (2, b).
class QxDsTwoRowsTest : public QxDsApplyTest {
 protected:
  void SetUp() override {
    QxDsApplyTest::SetUp();
    Exec("CREATE TABLE d (id INTEGER, name VARCHAR(10))");
    Exec("INSERT INTO d VALUES (1, 'a'), (1, 'a'), (2, 'b')");
  }
  Lines Stored(TQxDb& on) { return Rows(on, "SELECT id, name FROM d ORDER BY id, name"); }
  // Leaves one (1, a) row.
  void RemoveDuplicate(TQxDb& on) {
    ExecOn(on, "DELETE FROM d WHERE id = 1");
    ExecOn(on, "INSERT INTO d VALUES (1, 'a')");
  }
  const Lines original_ = {"1|a", "1|a", "2|b"};
};

TEST_F(QxDsTwoRowsTest, CachedUpdateAndDeleteThatMatchTwoRowsChangeNothing) {
  ds->SetQuerySQL("SELECT id, name FROM d ORDER BY id DESC");
  ds->SetTblUpdNames("d");
  ds->Open();
  ds->SetCached(true);
  auto other = OtherConnection();
  // (2, b) is written first and must be rolled back with the rest.
  ds->First();
  ds->Edit();
  ds->FieldByName("name")->SetAsString("bb");
  ds->Post();
  ds->Next();
  ds->Edit();
  ds->FieldByName("name")->SetAsString("x");
  ds->Post();
  EXPECT_EQ(ApplyFailure(*ds), QxLoadStr(SQxUpdateManyRecords));
  EXPECT_EQ(Stored(*other), original_);
  ds->CancelCache();
  ds->First();
  ds->Next();
  ds->Delete();
  EXPECT_EQ(ApplyFailure(*ds), QxLoadStr(SQxDeleteManyRecords));
  EXPECT_EQ(Stored(*other), original_);
  RemoveDuplicate(*other);
  ds->ApplyCache();
  EXPECT_EQ(Stored(*other), Lines{"2|b"});
}

TEST_F(QxDsTwoRowsTest, AWrittenAtOnceUpdateThatMatchesTwoRowsLeavesTableAndWindowAsTheyWere) {
  ds->SetDsType(dsTable);
  ds->SetTblNames("d");
  ds->Open();
  auto other = OtherConnection();
  ds->First();
  ds->Edit();
  ds->FieldByName("name")->SetAsString("x");
  EXPECT_EQ(CatchQx([&] { ds->Post(); }).Message(), QxLoadStr(SQxUpdateManyRecords));
  EXPECT_EQ(ds->State(), dsEdit);  // the platform keeps the edit open
  ds->Cancel();
  EXPECT_EQ(Stored(*other), original_);
  EXPECT_EQ(Window(), (Lines{"1|a", "1|a", "2|b"}));
  RemoveDuplicate(*other);
  ds->Close();
  ds->Open();
  Goto(1);
  ds->Delete();
  EXPECT_EQ(Stored(*other), Lines{"2|b"});
}

TEST_F(QxDsTwoRowsTest, InsideTheApplicationsTransactionTheApplicationDecides) {
  ds->SetQuerySQL("SELECT id, name FROM d ORDER BY id DESC");
  ds->SetTblUpdNames("d");
  ds->Open();
  ds->SetCached(true);
  ds->First();
  ds->Edit();
  ds->FieldByName("name")->SetAsString("bb");
  ds->Post();
  ds->Next();
  ds->Delete();
  db->TransactStart();
  EXPECT_EQ(ApplyFailure(*ds), QxLoadStr(SQxDeleteManyRecords));
  EXPECT_EQ(Stored(*db), (Lines{"2|bb"}));  // written in the open transaction
  db->TransactRollBack();
  auto other = OtherConnection();
  EXPECT_EQ(Stored(*other), original_);
}

}  // namespace
}  // namespace qx
