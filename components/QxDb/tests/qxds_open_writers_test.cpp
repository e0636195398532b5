// Open datasets meeting the property writers and the connection component: which writers close
// an open dataset, the order written to an open dataset, the columns never written back, and
// settings of the connection written while datasets are open.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components/QxDb.h"
#include "components/QxDb/tests/DsTestSupport.h"

namespace qx {
namespace {

using Access = TQxDsTestAccess;

// Fixture with one dataset on table t, whose three rows tell the orders apart: by name the ids
// read 3, 1, 2, by price 1, 2, 3 and by price descending 3, 2, 1. A test can therefore name the
// order that was read from the ids alone.
class OpenDsTest : public QxDbTest {
 protected:
  // The base SetUp runs first because Exec and db are used right after it.
  void SetUp() override {
    QxDbTest::SetUp();
    Exec("CREATE TABLE t (id INTEGER PRIMARY KEY, name VARCHAR(20), price DOUBLE)");
    Exec("INSERT INTO t VALUES (1, 'b', 1.5)");
    Exec("INSERT INTO t VALUES (2, 'c', 2.5)");
    Exec("INSERT INTO t VALUES (3, 'a', 3.5)");
    ds.SetQxDb(db.get());
  }
  void OpenQuery(const std::string& sql) {
    ds.SetDsType(dsQuery);
    ds.SetQuerySQL(sql);
    ds.Open();
  }
  // The key is written as ID while the table declares id, so the tests using this also rely on
  // column names matching without regard to case.
  void OpenTable(const std::string& order) {
    ds.SetDsType(dsTable);
    ds.SetTblNames("t");
    ds.SetTblKeys("ID");
    ds.SetTblOrder(order);
    ds.Open();
  }
  // Moves the cursor: it rewinds, reads to the end and leaves the dataset at Eof. No rows give an
  // empty list.
  std::vector<int32_t> Ids() {
    std::vector<int32_t> ids;
    for (ds.First(); !ds.Eof(); ds.Next()) ids.push_back(ds.FieldByName("ID")->AsInteger());
    return ids;
  }

  // A member of the derived fixture, so it is destroyed before the members of the base class.
  TQxDs ds{nullptr};
};

TEST_F(OpenDsTest, WritersThatChangeWhatIsReadCloseTheDataSet) {
  using Write = std::pair<const char*, std::function<void()>>;
  // Each entry must differ from the state that reset leaves. The Tbl writers are expected to close
  // the dataset even though it is open in query mode.
  const std::vector<Write> closing = {
      {"DsType", [&] { ds.SetDsType(dsTable); }},
      {"QuerySql", [&] { ds.SetQuerySQL("SELECT id FROM t"); }},
      {"QuerySqlLines", [&] { ds.QuerySqlLines()->Add("-- more"); }},
      {"TblNames", [&] { ds.SetTblNames("t"); }},
      {"TblFields", [&] { ds.SetTblFields("id"); }},
      {"TblKeys", [&] { ds.SetTblKeys("id"); }},
      {"TblWhere", [&] { ds.SetTblWhere("id > 1"); }},
      {"TblNullSubs", [&] { ds.SetTblNullSubs("name ''"); }},
      {"CursorType", [&] { ds.SetCursorType(cNoScroll); }},
  };
  // The first two entries write back exactly what reset set. If the query text or cursor type
  // there changes, these must change with it, or they become closing writes.
  const std::vector<Write> keeping = {
      {"same QuerySql", [&] { ds.SetQuerySQL("SELECT id, name FROM t"); }},
      {"same CursorType", [&] { ds.SetCursorType(cDynScroll); }},
      {"TblNoUpdFields", [&] { ds.SetTblNoUpdFields("name"); }},
      {"TblUpdNames", [&] { ds.SetTblUpdNames("t"); }},
      {"Options", [&] { ds.SetOptions(ds.Options() + TQxDsOpts{soCheckReq}); }},
      {"InitBufSize", [&] { ds.SetInitBufSize(5); }},
  };
  // Gives each entry a fresh open dataset, undoing what the closing writers changed. Options,
  // InitBufSize, TblUpdNames and TblNoUpdFields are not restored and carry over to later entries.
  // A failing ASSERT here leaves only the lambda, and the loop goes on to write().
  auto reset = [&] {
    ds.Close();
    ds.SetDsType(dsQuery);
    ds.SetCursorType(cDynScroll);
    ds.QuerySqlLines()->Clear();
    ds.SetTblNames("");
    ds.SetTblFields("");
    ds.SetTblKeys("");
    ds.SetTblWhere("");
    ds.SetTblNullSubs("");
    OpenQuery("SELECT id, name FROM t");
    ASSERT_TRUE(ds.Active());
  };
  for (const auto& [name, write] : closing) {
    SCOPED_TRACE(name);
    reset();
    write();
    EXPECT_FALSE(ds.Active());
  }
  for (const auto& [name, write] : keeping) {
    SCOPED_TRACE(name);
    reset();
    write();
    EXPECT_TRUE(ds.Active());
  }
}

TEST_F(OpenDsTest, OrderWrittenToAnOpenDataSetRefreshesItInTheNewOrder) {
  OpenTable("NAME");
  EXPECT_EQ(Ids(), (std::vector<int32_t>{3, 1, 2}));
  ds.SetTblOrder("PRICE DESC");
  EXPECT_TRUE(ds.Active());
  EXPECT_EQ(ds.TblOrder(), "PRICE DESC");
  EXPECT_EQ(Ids(), (std::vector<int32_t>{3, 2, 1}));
  const TQxOrder& order = Access::Order(ds);
  // One column was written but two items are held: the key column follows as the last item of the
  // order.
  ASSERT_EQ(order.GetItemCount(), 2);
  EXPECT_EQ(order.GetItem(0)->FieldName, "PRICE");
  // FldNum counts from zero and FieldNo from one: PRICE, the third column, has FieldNo 3 and
  // FldNum 2.
  EXPECT_EQ(order.GetItem(0)->FldNum, ds.FieldByName("PRICE")->FieldNo() - 1);
  EXPECT_EQ(order.GetItem(1)->FldNum, ds.FieldByName("ID")->FieldNo() - 1);
}

TEST_F(OpenDsTest, OrderWrittenAtDesignTimeReopensTheDataSet) {
  ds.SetDesigning(true);
  OpenTable("NAME");
  int opens = 0;
  // Attached after the first opening, so the count of 1 below is the reopening alone.
  ds.AfterOpen = [&](TDataSet*) { ++opens; };
  ds.SetTblOrder("PRICE");
  EXPECT_TRUE(ds.Active());
  EXPECT_EQ(opens, 1);
  EXPECT_EQ(Ids(), (std::vector<int32_t>{1, 2, 3}));
}

TEST_F(OpenDsTest, NoUpdFieldsMarkTheNamedColumnsCaseInsensitively) {
  Exec(
      "CREATE TABLE u (a INTEGER, \"b c\" INTEGER, d INTEGER, \"\"\"q\"\"\" INTEGER, \xC6 "
      "INTEGER)");
  Exec("INSERT INTO u VALUES (1, 2, 3, 4, 5)");
  ds.SetTblNoUpdFields("D");
  OpenQuery("SELECT * FROM u");
  // One flag per descriptor, in column order.
  auto marks = [&] {
    std::vector<bool> m;
    for (const TQxFldDesc& d : Access::FldDescs(ds)) m.push_back(d.NoUpd);
    return m;
  };
  // Opening marks the columns already named.
  EXPECT_EQ(marks(), (std::vector<bool>{false, false, true, false, false}));
  // Blanks and tabs around a name are dropped, empty entries are skipped, and a name with a blank
  // matches only when quoted. Doubled quotes inside a quoted name stand for one, so the fifth
  // entry matches the column whose name itself contains quotes. Byte E6 matches the column named
  // by byte C6, so case folding reaches beyond ASCII.
  const std::pair<const char*, std::vector<bool>> cases[] = {
      {"", {false, false, false, false, false}},
      {"a, d", {true, false, true, false, false}},
      {"\t\"b c\" ,D", {false, true, true, false, false}},
      {"b c", {false, false, false, false, false}},
      {"\"\"\"Q\"\"\", \xE6,", {false, false, false, true, true}},
      {"a,,d", {true, false, true, false, false}},
  };
  // The cases share one open dataset, so each list also shows that earlier marks are gone: a,
  // marked by the second case, is clear again in the third.
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    ds.SetTblNoUpdFields(text);
    EXPECT_TRUE(ds.Active());
    EXPECT_EQ(marks(), expected);
  }
}

TEST_F(OpenDsTest, ExecuteSqlClosesTheDataSetAndRunsTheQueryText) {
  OpenTable("NAME");
  ds.SetQuerySQL("DELETE FROM t WHERE id = 1");
  EXPECT_FALSE(ds.Active());
  // DsType is still dsTable, so this opens table t and does not run the DELETE; ExecuteSQL does
  // that.
  ds.Open();
  ds.ExecuteSQL();
  EXPECT_FALSE(ds.Active());
  EXPECT_EQ(ds.RowsAffected(), 1);
  ds.Open();
  // The order by NAME still applies: 'a' is id 3 and 'c' is id 2.
  EXPECT_EQ(Ids(), (std::vector<int32_t>{3, 2}));
}

// A setting of the connection written while a dataset is open closes that dataset before the old
// connection (and, for the generation and the path, the bridge library) goes; closing it again
// and opening it on the new connection work.
TEST_F(OpenDsTest, ConnectionSettingsWrittenUnderAnOpenDataSet) {
  TQxConnectParams params;
  params.Assign(db->ConnectParams());
  const std::vector<std::pair<const char*, std::function<void()>>> writes = {
      {"ConnectParams", [&] { db->SetConnectParams(&params); }},
      {"QxVersion", [&] { db->SetQxVersion(qx70); }},
      {"QxSysDllPath", [&] { db->SetQxSysDllPath(OutputFolder() + "/"); }},
      {"SharedName", [&] { db->SetSharedName("other"); }},
  };
  for (const auto& [name, write] : writes) {
    SCOPED_TRACE(name);
    // Undoes the previous entry's version, path or shared name, so each write meets the same
    // starting state.
    Configure(*db, qx100);
    db->SetSharedName("");
    db->SetActive(true);
    OpenQuery("SELECT id FROM t ORDER BY id");
    // Leaves the first row, so the write arrives while the dataset is in the middle of its data.
    ds.Next();
    write();
    EXPECT_FALSE(ds.Active());
    ds.Close();
    db->SetActive(true);
    ds.Open();
    EXPECT_EQ(Ids(), (std::vector<int32_t>{1, 2, 3}));
  }
}

TEST_F(OpenDsTest, DeactivatingClosesOpenDataSetsAndActivatingLeavesThemClosed) {
  TQxDs other(nullptr);
  other.SetQxDb(db.get());
  other.SetQuerySQL("SELECT name FROM t WHERE id > :id");
  // The parameter exists once the query text is set, and needs its value before Open.
  other.GetUserParam(0)->SetValue(Variant(int32_t{1}));
  other.Open();
  OpenQuery("SELECT id FROM t");
  db->SetActive(false);
  EXPECT_FALSE(ds.Active());
  EXPECT_FALSE(other.Active());
  // Closing through the connection also empties the dataset's list of parameters.
  EXPECT_TRUE(Access::Params(other).empty());
  db->SetActive(true);
  EXPECT_FALSE(ds.Active());
  EXPECT_FALSE(other.Active());

  // Destroying the component closes and detaches an open dataset.
  ds.Open();
  // Here db goes before ds, so ds must have dropped its pointer by the time the fixture destroys
  // it.
  db.reset();
  EXPECT_FALSE(ds.Active());
  EXPECT_EQ(ds.QxDb(), nullptr);
}

}  // namespace
}  // namespace qx
