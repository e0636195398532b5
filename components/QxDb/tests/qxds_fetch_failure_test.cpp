// A fetch that fails while the window reads on (the request cancelled, -299, or the connection
// dropped by another one, -308) never passes for the end of the data: after a cancel, Last stands
// on the last row, Next walks every row to Eof and First comes back to the first; after a drop,
// every move that needs rows reports the failure, and none reports an end. For a keyed table, a
// scrollable and a forward-only cursor, 20 rows through a window of 4.
#include <string>

#include "components/QxDb/tests/DsTestSupport.h"

namespace qx {
namespace {

constexpr int kRows = 20;

enum class Kind { Keyed, Scroll, ForwardOnly };

std::string KindName(const ::testing::TestParamInfo<Kind>& info) {
  static const char* names[] = {"Keyed", "Scroll", "ForwardOnly"};
  return names[static_cast<int>(info.param)];
}

class FetchFailureTest : public QxDbTest, public ::testing::WithParamInterface<Kind> {
 protected:
  void SetUp() override {
    QxDbTest::SetUp();
    Exec("CREATE TABLE t (id INTEGER PRIMARY KEY, name VARCHAR(20))");
    Exec("INSERT INTO t WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < " +
         std::to_string(kRows) + ") SELECT i, 'n' || i FROM c");
    // Each row costs the engine some work, so that a cancelled request stops in its fetch.
    Exec(
        "CREATE VIEW v AS SELECT id, name, (WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x "
        "+ 1 FROM n WHERE x < 200 + t.id * 0) SELECT count(*) FROM n) AS w FROM t");
  }
  void TearDown() override {
    ds.reset();
    QxDbTest::TearDown();
  }

  void Open(Kind kind) {
    ds = std::make_unique<TQxDs>(nullptr);
    ds->SetQxDb(db.get());
    if (kind == Kind::Scroll) {
      ds->SetQuerySQL("SELECT id, name, w FROM v ORDER BY id");
    } else {
      ds->SetDsType(dsTable);
      ds->SetTblNames("v");
      ds->SetTblFields("id, name, w");
      ds->SetTblOrder("id");
      if (kind == Kind::Keyed) ds->SetTblKeys("id");
    }
    ds->SetCursorType(kind == Kind::ForwardOnly ? cNoScroll : cDynScroll);
    ds->SetInitBufSize(4);
    ds->Open();
  }
  int Id() { return ds->FieldByName("id")->AsInteger(); }
  // Moves on until a fetch fails; the row it stood on when the fetch failed.
  int NextUntilItFails() {
    for (int i = 0; i < kRows; ++i) {
      const int id = Id();
      try {
        ds->Next();
      } catch (const QxException&) {
        EXPECT_FALSE(ds->Eof());
        EXPECT_EQ(Id(), id);
        return id;
      }
    }
    ADD_FAILURE() << "no fetch failed";
    return 0;
  }

  // The same, the first request that runs long enough being cancelled as it starts.
  int NextUntilACancelledFetch() {
    int cancels = 1;
    db->OnStartRequest = [&](TObject*) {
      if (cancels > 0 && TQxDsTestAccess::DbBase(*db).CancelRequest()) --cancels;
    };
    const int stoppedAt = NextUntilItFails();
    db->OnStartRequest = nullptr;
    EXPECT_EQ(cancels, 0);
    return stoppedAt;
  }

  std::unique_ptr<TQxDs> ds;
};

TEST_P(FetchFailureTest, ACancelledFetchIsReadAgainAndNeverPassesForTheEnd) {
  Open(GetParam());
  ds->Next();  // within the first window
  ASSERT_EQ(Id(), 2);
  const int stoppedAt = NextUntilACancelledFetch();
  EXPECT_GT(stoppedAt, 1);
  ds->Last();
  EXPECT_EQ(Id(), kRows);
  EXPECT_TRUE(ds->Eof());
  ds->First();
  EXPECT_EQ(Id(), 1);
  int expected = 1;
  for (; !ds->Eof(); ds->Next()) ASSERT_EQ(Id(), expected++);
  EXPECT_EQ(expected, kRows + 1);
  ds->First();
  EXPECT_EQ(Id(), 1);
}

TEST_P(FetchFailureTest, ACancelledFetchThenNextWalksOnToTheEnd) {
  Open(GetParam());
  int expected = NextUntilACancelledFetch() + 1;
  for (ds->Next(); !ds->Eof(); ds->Next()) ASSERT_EQ(Id(), expected++);
  EXPECT_EQ(expected, kRows + 1);
}

// With cached changes pending the window is not read afresh (that would drop them): it keeps
// the rows it has. A keyed window reads on from its edge; another cursor refuses to read past the
// window until the changes are applied or cancelled. No end is reported before the last row.
TEST_P(FetchFailureTest, ACancelledFetchKeepsPendingCachedChanges) {
  const Kind kind = GetParam();
  ds = std::make_unique<TQxDs>(nullptr);
  ds->SetQxDb(db.get());
  // The table itself, each row still costing some work.
  const std::string work =
      "(WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 200 + t.id * 0) "
      "SELECT count(*) FROM n) AS w";
  if (kind == Kind::Scroll) {
    ds->SetQuerySQL("SELECT id, name, " + work + " FROM t ORDER BY id");
    ds->SetTblUpdNames("t");
  } else {
    ds->SetDsType(dsTable);
    ds->SetTblNames("t");
    ds->SetTblFields("id, name, " + work);
    ds->SetTblOrder("id");
    if (kind == Kind::Keyed) ds->SetTblKeys("id");
  }
  ds->SetTblNoUpdFields("w");
  ds->SetCursorType(kind == Kind::ForwardOnly ? cNoScroll : cDynScroll);
  ds->SetInitBufSize(4);
  ds->Open();
  ds->SetCached(true);
  ds->Edit();
  ds->FieldByName("name")->SetAsString("pending");
  ds->Post();
  const int stoppedAt = NextUntilACancelledFetch();
  int expected = stoppedAt + 1;
  if (kind != Kind::Keyed) {
    EXPECT_THROW(ds->Next(), QxException);
    EXPECT_FALSE(ds->Eof());
    ds->First();
    EXPECT_EQ(ds->FieldByName("name")->AsString(), "pending");
    ds->CancelCache();
    for (int id = 1; id <= stoppedAt; ++id, ds->Next()) ASSERT_EQ(Id(), id);
    expected = stoppedAt + 1;
  } else {
    ds->Next();
  }
  for (; !ds->Eof(); ds->Next()) ASSERT_EQ(Id(), expected++);
  EXPECT_EQ(expected, kRows + 1);
  if (kind == Kind::Keyed) {
    ds->First();
    EXPECT_EQ(ds->FieldByName("name")->AsString(), "pending");
    ds->CancelCache();
  }
  EXPECT_EQ(Scalar("SELECT name FROM t WHERE id = 1").AsString(), "n1");
}

TEST_P(FetchFailureTest, ADroppedConnectionFailsEveryMoveAndReportsNoEnd) {
  Open(GetParam());
  TQxDb other(nullptr);
  Configure(other, qx100);
  other.SetActive(true);
  TQxDs query(nullptr);
  query.SetQxDb(db.get());
  query.SetQuerySQL("SELECT connection_property('Name') AS n");
  query.Open();
  const std::string name = query.Fields().Fields(0)->AsString();
  query.Close();
  ASSERT_FALSE(name.empty());
  {
    TQxDs drop(nullptr);
    drop.SetQxDb(&other);
    drop.SetQuerySQL("DROP CONNECTION " + name);
    drop.ExecuteSQLImmediate();
  }
  NextUntilItFails();
  EXPECT_THROW(ds->Next(), QxException);
  EXPECT_FALSE(ds->Eof());
  EXPECT_THROW(ds->Last(), QxException);
  EXPECT_THROW(ds->First(), QxException);
  // Connected again, the dataset reads every row.
  db->SetActive(false);
  db->SetActive(true);
  ds->Open();
  ds->Last();
  EXPECT_EQ(Id(), kRows);
}

INSTANTIATE_TEST_SUITE_P(Kinds, FetchFailureTest,
                         ::testing::Values(Kind::Keyed, Kind::Scroll, Kind::ForwardOnly), KindName);

}  // namespace
}  // namespace qx
