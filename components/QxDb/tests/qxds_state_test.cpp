// The dataset's state overrides: opening needs an active connection, CanModify by mode, filtering
// by event, re-opening refused while cached changes are pending, the next result set of a
// request, record numbers and counts, and a dataset stored active that opens when its form has
// been read.
#include <string>
#include <vector>

#include "components/QxConsts.h"
#include "components/QxDb/QxDbInternal.h"
#include "components/QxDb/tests/DsTestSupport.h"

namespace qx {
namespace {

using A = TQxDsTestAccess;

// The table has 30 rows and the datasets are made with a buffer size of 8, so walking through the
// rows goes well beyond what the first window was set up for.
class StateTest : public QxDbTest {
 protected:
  void SetUp() override {
    QxDbTest::SetUp();
    Exec("CREATE TABLE t (id INTEGER NOT NULL PRIMARY KEY, name VARCHAR(40))");
    for (int i = 1; i <= 30; ++i)
      Exec("INSERT INTO t VALUES (" + std::to_string(i) + ", 'row " + std::to_string(i) + "')");
  }

  // The dataset comes back closed, so a test can still set options, handlers or caching before it
  // opens it.
  std::unique_ptr<TQxDs> Query(const std::string& sql) {
    auto ds = std::make_unique<TQxDs>(nullptr);
    ds->SetQxDb(db.get());
    ds->SetQuerySQL(sql);
    ds->SetInitBufSize(8);
    return ds;
  }

  std::unique_ptr<TQxDs> Table() {
    auto ds = std::make_unique<TQxDs>(nullptr);
    ds->SetQxDb(db.get());
    ds->SetDsType(dsTable);
    ds->SetTblNames("t");
    ds->SetTblFields("id, name");
    ds->SetTblKeys("id");
    ds->SetInitBufSize(8);
    return ds;
  }

  // Walks the dataset itself from first to last, so the caller's current row is lost and the
  // dataset is left at its end.
  static std::vector<int32_t> Ids(TQxDs& ds) {
    std::vector<int32_t> ids;
    for (ds.First(); !ds.Eof(); ds.Next()) ids.push_back(ds.FieldByName("id")->AsInteger());
    return ids;
  }
};

// Two ways to have no connection are tried: a dataset with no TQxDb set, and one whose TQxDb is
// inactive.
TEST_F(StateTest, OpeningNeedsAnActiveConnection) {
  const std::string message = QxLoadStr(SQxNoConnection);
  TQxDs alone(nullptr);
  alone.SetQuerySQL("SELECT id FROM t");
  try {
    alone.Open();
    FAIL() << "opened without a connection";
  } catch (const QxException& e) {
    EXPECT_EQ(e.ErrType, 1);
    EXPECT_EQ(std::string(e.what()), message);
    // The call stack text is searched and not compared whole, so other entries in it do not
    // matter.
    EXPECT_NE(e.CallStack.find("TQxDs.InternalOpen"), std::string::npos);
  }
  EXPECT_FALSE(alone.Active());

  auto ds = Query("SELECT id FROM t");
  db->SetActive(false);
  EXPECT_THROW(ds->Open(), QxException);
  EXPECT_FALSE(ds->Active());
  db->SetActive(true);
  // The same dataset that failed before opens now, so a refused open must leave it in a state from
  // which it can be opened again.
  ds->Open();
  EXPECT_TRUE(ds->Active());
}

// A table can be modified once it is open. A query can be modified only with caching on, and the
// switch takes effect on the open dataset without opening it again.
TEST_F(StateTest, CanModifyByMode) {
  auto table = Table();
  EXPECT_FALSE(table->CanModify());
  table->Open();
  EXPECT_TRUE(table->CanModify());
  auto query = Query("SELECT id FROM t");
  query->Open();
  EXPECT_FALSE(query->CanModify());
  query->SetCached(true);
  EXPECT_TRUE(query->CanModify());
}

// Record numbers start at 1, and 0 stands for a closed dataset, both before the first open and
// after the close.
TEST_F(StateTest, RecordNumbersCountsAndSequencing) {
  auto ds = Query("SELECT id FROM t ORDER BY id");
  EXPECT_EQ(ds->RecNo(), 0);
  EXPECT_FALSE(ds->IsSequenced());
  ds->SetOptions(ds->Options() + TQxDsOpts{soSequenced});
  EXPECT_TRUE(ds->IsSequenced());
  ds->Open();
  EXPECT_EQ(ds->RecNo(), 1);
  EXPECT_EQ(ds->RecordCount(), 30);  // sequenced: the exact count
  // Nine steps from row 1 lead to row 10, past the buffer size of 8, so the number must count from
  // the start of the result and not from the start of the window.
  ds->MoveBy(9);
  EXPECT_EQ(ds->RecNo(), 10);
  ds->Close();
  EXPECT_EQ(ds->RecNo(), 0);
}

TEST_F(StateTest, FilteredByEvent) {
  auto ds = Query("SELECT id, name FROM t ORDER BY id");
  int calls = 0;
  ds->OnFilterRecord = [&calls](TDataSet* d, bool& accept) {
    ++calls;
    // While the handler runs, the dataset is in the state dsFilter and its fields read the row
    // being judged, not the current one.
    EXPECT_EQ(d->State(), dsFilter);
    accept = d->FieldByName("id")->AsInteger() % 5 == 0;
  };
  ds->Open();
  EXPECT_EQ(calls, 0);  // not filtered yet
  ds->MoveBy(3);
  ds->SetFiltered(false);  // its present value: nothing re-opens
  // Three steps from row 1 give row 4. A re-open would have put the dataset back on row 1, so this
  // shows that none took place.
  EXPECT_EQ(ds->FieldByName("id")->AsInteger(), 4);

  ds->SetFiltered(true);  // re-opens from the first row
  EXPECT_EQ(ds->FieldByName("id")->AsInteger(), 5);
  EXPECT_EQ(Ids(*ds), (std::vector<int32_t>{5, 10, 15, 20, 25, 30}));
  std::vector<int32_t> back;
  // Going backwards has to skip the rejected rows too, and Bof must come after row 5 although rows
  // 1 to 4 lie before it.
  for (ds->Last(); !ds->Bof(); ds->Prior()) back.push_back(ds->FieldByName("id")->AsInteger());
  EXPECT_EQ(back, (std::vector<int32_t>{30, 25, 20, 15, 10, 5}));

  ds->OnFilterRecord = [](TDataSet*, bool& accept) { accept = false; };
  // Writing the present value does nothing, so the filter is switched off and on again to make the
  // new handler judge the rows.
  ds->SetFiltered(false);
  ds->SetFiltered(true);
  EXPECT_TRUE(ds->Eof());
  EXPECT_TRUE(ds->IsEmpty());
  // With every row rejected, Next has nothing to find; it must return and leave the dataset at its
  // end.
  ds->Next();
  EXPECT_TRUE(ds->Eof());

  ds->SetFiltered(false);
  EXPECT_EQ(Ids(*ds).size(), 30u);
}

// The refusal must come before anything is changed: the filter flag, the pending edit and the
// current row are all checked after it.
TEST_F(StateTest, ReOpenRefusedWhilePendingChangesAndNothingChanges) {
  auto ds = Table();
  ds->SetCached(true);
  ds->Open();
  ds->MoveBy(2);
  ds->Edit();
  ds->FieldByName("name")->SetAsString("edited");
  ds->Post();
  // The rest of the test depends on a pending change, so it stops here when there is none.
  ASSERT_TRUE(A::HasChanges(*ds));
  try {
    ds->SetFiltered(true);
    FAIL() << "re-opened with pending changes";
  } catch (const QxException& e) {
    EXPECT_EQ(e.ErrType, 1);
    EXPECT_EQ(std::string(e.what()), Format(QxLoadStr(SQxInvalidCall), {"TQxDs.ReOpen"}));
  }
  // The setter was refused, so the property must still tell how the rows on show were read.
  EXPECT_FALSE(ds->Filtered());
  EXPECT_TRUE(A::HasChanges(*ds));
  EXPECT_EQ(ds->FieldByName("name")->AsString(), "edited");
  EXPECT_THROW(ds->ReOpen(), QxException);
  ds->CancelCache();
  ds->ReOpen();
  // The dataset stood on row 3; opening it again puts it on the first row.
  EXPECT_EQ(ds->FieldByName("id")->AsInteger(), 1);
}

TEST_F(StateTest, ResumeOpensTheNextResultSet) {
  auto ds =
      Query("SELECT id, name FROM t WHERE id = 1; SELECT name FROM t WHERE id >= 29 ORDER BY id");
  EXPECT_FALSE(ds->Resume());  // closed
  ds->Open();
  EXPECT_EQ(ds->FieldCount(), 2);
  EXPECT_EQ(ds->FieldByName("id")->AsInteger(), 1);
  ASSERT_TRUE(ds->Resume());
  EXPECT_TRUE(ds->Active());
  // The second result has one column where the first had two, so the fields must have been built
  // anew.
  ASSERT_EQ(ds->FieldCount(), 1);
  std::vector<std::string> names;
  for (ds->First(); !ds->Eof(); ds->Next()) names.push_back(ds->FieldByName("name")->AsString());
  EXPECT_EQ(names, (std::vector<std::string>{"row 29", "row 30"}));
  // After the last result set: false, and the dataset stays on the old result.
  ds->First();
  // The loop above ended past the last row, so First is called before this to have a current row.
  // The failed Resume must leave that row readable.
  EXPECT_FALSE(ds->Resume());
  EXPECT_TRUE(ds->Active());
  EXPECT_EQ(ds->FieldByName("name")->AsString(), "row 29");
}

TEST_F(StateTest, StoredActiveDatasetOpensWhenTheFormIsRead) {
  TComponent form(nullptr);
  auto* conn = new TQxDb(&form);
  auto* ds = new TQxDs(&form);
  // Inside the callback the properties are set as if read from a stored form. SetActive on the
  // dataset is only noted there, and the opening happens once the reading is over, when connection
  // and text are both set.
  ReadComponents(form, [&] {
    Configure(*conn, qx100);
    conn->SetActive(true);
    ds->SetQxDb(conn);
    ds->SetQuerySQL("SELECT id FROM t ORDER BY id");
    ds->SetActive(true);
    EXPECT_FALSE(ds->Active());  // only the wish while reading
  });
  EXPECT_TRUE(conn->Active());
  EXPECT_TRUE(ds->Active());
  EXPECT_EQ(ds->FieldByName("id")->AsInteger(), 1);
}

// The same form is read twice. At run time the failed opening reaches the caller as an exception;
// while designing it is swallowed, so that a form can be loaded without a connection. The dataset
// stays closed both times.
TEST_F(StateTest, StoredActiveDatasetWithoutConnectionFailsAtRunTimeOnly) {
  TComponent form(nullptr);
  auto* ds = new TQxDs(&form);
  auto read = [&] {
    ReadComponents(form, [&] {
      ds->SetQuerySQL("SELECT id FROM t");
      ds->SetActive(true);
    });
  };
  EXPECT_THROW(read(), QxException);
  EXPECT_FALSE(ds->Active());
  form.SetDesigning(true);
  EXPECT_NO_THROW(read());
  EXPECT_FALSE(ds->Active());
}

// An open dataset that is destroyed closes without raising its close events: whatever the handlers
// reach (their form, the owner) may already be gone.
TEST_F(StateTest, DestroyingAnOpenDatasetRaisesNoCloseEvents) {
  int events = 0;
  auto ds = Query("SELECT id FROM t");
  ds->BeforeClose = [&](TDataSet*) { ++events; };
  ds->AfterClose = [&](TDataSet*) { ++events; };
  ds->Open();
  ds->Close();
  // A normal close raises both events, which proves that the handlers are attached; without this,
  // the 0 at the end would show nothing.
  EXPECT_EQ(events, 2);
  ds->Open();
  // The second open raised no close event, and the counter is cleared so that it counts just what
  // the destruction raises.
  events = 0;
  ds.reset();
  EXPECT_EQ(events, 0);
}

}  // namespace
}  // namespace qx
