// Changes through a cursor (dbpp_put_into, dbpp_update, dbpp_delete), what a scrollable cursor
// sees of other connections' changes, several result sets with dbpp_resume, and SELECT ... INTO
// output host variables.
#include "engine/tests/EngineTestSupport.h"

namespace qx::engine::test {
namespace {

constexpr uint32_t kInsensitive = 0x400;
constexpr uint32_t kReadOnly = 0x2;
constexpr uint32_t kForwardOnly = 0x4000;

class CursorChangeTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(s_->Exec("CREATE TABLE t (id INTEGER PRIMARY KEY, name VARCHAR(20))"), 0);
    ASSERT_EQ(s_->Exec("CREATE TABLE u (id INTEGER PRIMARY KEY, t_id INTEGER)"), 0);
    ASSERT_EQ(s_->Exec("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < "
                       "10) INSERT INTO t SELECT x, 'row ' || x FROM n"),
              0);
    ASSERT_EQ(s_->Exec("INSERT INTO u VALUES (1, 1)"), 0);
    ASSERT_EQ(s_->Commit(), 0);
  }
  void TearDown() override {
    if (out_) s_->FreeFilled(out_);
    SessionTest::TearDown();
  }
  void OpenOn(const std::string& sql, uint32_t options) {
    if (out_) s_->FreeFilled(out_);
    out_ = s_->OpenQuery("c", sql, options);
    ASSERT_NE(out_, nullptr) << s_->Message();
  }
  // "id name" of the fetched row, or the SQLCODE.
  std::string At(int32_t row) {
    int code = s_->Fetch("c", SQL_FETCH_ABSOLUTE, row, out_);
    std::string text = VarText(out_->sqlvar[0]) + " " + VarText(out_->sqlvar[1]);
    if (code == 0) return text;
    if (code > 0 && code != 100) return "warning " + std::to_string(code) + ": " + text;
    return "code " + std::to_string(code);
  }
  std::string Names() {
    std::string all;
    SQLDA* out = s_->OpenQuery("names", "SELECT name FROM t ORDER BY id", kForwardOnly);
    while (s_->Fetch("names", SQL_FETCH_RELATIVE, 1, out) == 0)
      all += VarText(out->sqlvar[0]) + ",";
    s_->Close("names");
    s_->FreeFilled(out);
    return all;
  }
  SQLDA* out_ = nullptr;
};

TEST_F(CursorChangeTest, InsertsUpdatesAndDeletesThroughTheCursor) {
  ASSERT_EQ(s_->Exec("DELETE FROM t WHERE id > 3"), 0);
  OpenOn("SELECT id, name FROM t ORDER BY id", 0);
  Vars row(2);
  row.SetInt(0, 20);
  row.SetString(1, "new");
  QX_DBPP(lib_, dbpp_put_into, s_->Ca(), "c", row.Da(), static_cast<SQLDA*>(nullptr));
  ASSERT_EQ(s_->Code(), 0) << s_->Message();
  EXPECT_EQ(s_->Count(), 1);
  ASSERT_EQ(At(2), "2 row 2");
  Vars change(2);
  change.SetInt(0, 2);
  change.SetString(1, "changed");
  QX_DBPP(lib_, dbpp_update, s_->Ca(), "c", change.Da());
  ASSERT_EQ(s_->Code(), 0) << s_->Message();
  EXPECT_EQ(s_->Count(), 1);
  EXPECT_EQ(At(2), "2 changed");  // its own change is no news to the cursor
  ASSERT_EQ(At(1), "1 row 1");
  QX_DBPP(lib_, dbpp_delete, s_->Ca(), "c", static_cast<const char*>(nullptr),
          static_cast<const char*>(nullptr));
  ASSERT_EQ(s_->Code(), 0) << s_->Message();
  EXPECT_EQ(s_->Count(), 1);
  s_->Close("c");
  EXPECT_EQ(Names(), "changed,row 3,new,");
}

TEST_F(CursorChangeTest, CursorsThatCannotChangeRowsSayWhy) {
  struct Case {
    const char* sql;
    uint32_t options;
    bool fetch;
    int put, update;
  } cases[] = {
      {"SELECT id, name FROM t", kReadOnly, true, -633, -633},
      {"SELECT t.id, u.t_id FROM t JOIN u ON u.t_id = t.id", 0, true, -633, -633},
      {"SELECT id, name || '!' FROM t", 0, true, -633, -633},
      {"SELECT count(*), max(name) FROM t", 0, true, -633, -633},
      {"SELECT id, name FROM t", 0, false, 0, -197},  // no current row
  };
  for (const Case& c : cases) {
    OpenOn(c.sql, c.options);
    if (c.fetch) {
      ASSERT_EQ(s_->Fetch("c", SQL_FETCH_RELATIVE, 1, out_), 0);
    }
    Vars row(2);
    row.SetInt(0, 99);
    row.SetString(1, "x");
    QX_DBPP(lib_, dbpp_put_into, s_->Ca(), "c", row.Da(), static_cast<SQLDA*>(nullptr));
    EXPECT_EQ(s_->Code(), c.put) << c.sql;
    QX_DBPP(lib_, dbpp_update, s_->Ca(), "c", row.Da());
    EXPECT_EQ(s_->Code(), c.update) << c.sql;
    EXPECT_FALSE(s_->Message().empty());
    QX_DBPP(lib_, dbpp_delete, s_->Ca(), "c", static_cast<const char*>(nullptr),
            static_cast<const char*>(nullptr));
    EXPECT_EQ(s_->Code(), c.update) << c.sql;
    s_->Close("c");
  }
  s_->Rollback();
}

TEST_F(CursorChangeTest, ScrollableCursorSeesAnotherConnectionsDeletesAndUpdates) {
  Session other(lib_, ConnectString(Db(), "con=other"));
  ASSERT_EQ(other.Code(), 0) << other.Message();
  for (uint32_t options : {0u, kInsensitive}) {
    ASSERT_EQ(s_->Exec("DELETE FROM t"), 0);
    ASSERT_EQ(s_->Exec("INSERT INTO t SELECT x, 'row ' || x FROM (SELECT 1 x UNION SELECT 2 UNION "
                       "SELECT 3 UNION SELECT 4 UNION SELECT 5 UNION SELECT 6)"),
              0);
    ASSERT_EQ(s_->Commit(), 0);
    OpenOn("SELECT id, name FROM t ORDER BY id", options);
    for (int row = 1; row <= 4; ++row)
      ASSERT_EQ(At(row), std::to_string(row) + " row " + std::to_string(row));
    ASSERT_EQ(other.Exec("DELETE FROM t WHERE id = 2"), 0) << other.Message();
    ASSERT_EQ(other.Exec("UPDATE t SET name = 'new 3' WHERE id = 3"), 0) << other.Message();
    ASSERT_EQ(other.Commit(), 0) << other.Message();
    if (options == kInsensitive) {
      EXPECT_EQ(At(2), "2 row 2");
      EXPECT_EQ(At(3), "3 row 3");
    } else {
      EXPECT_EQ(At(2), "code -197");
      EXPECT_EQ(At(3), "warning 104: 3 new 3");
      EXPECT_EQ(At(3), "3 new 3");  // reported once
    }
    EXPECT_EQ(At(4), "4 row 4");
    EXPECT_EQ(At(5), "5 row 5");
    s_->Close("c");
  }
}

// A keyed cursor finds its rows by the row id, which it takes from the column SQLite makes the
// row id of (an INTEGER PRIMARY KEY the query reads) or reads itself; either way the rows others
// change and the row changed through the cursor are the right ones.
TEST_F(CursorChangeTest, KeyedCursorFindsItsRowsByTheirRowIds) {
  Session other(lib_, ConnectString(Db(), "con=other"));
  ASSERT_EQ(other.Code(), 0) << other.Message();
  struct Case {
    const char* create;
    bool name_first;  // the query reads name, id; else id, name
  } cases[] = {
      {"CREATE TABLE v (id INTEGER PRIMARY KEY, name VARCHAR(20))", false},
      {"CREATE TABLE v (id INTEGER PRIMARY KEY, name VARCHAR(20))", true},
      {"CREATE TABLE v (id INTEGER, name VARCHAR(20), PRIMARY KEY (id DESC))", false},
      {"CREATE TABLE v (id INT PRIMARY KEY, name VARCHAR(20))", true},
      {"CREATE TABLE v (id INTEGER PRIMARY KEY DESC, name VARCHAR(20))", false},
      {"CREATE TABLE v (name VARCHAR(20), id INTEGER)", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.create) + (c.name_first ? ", name first" : ""));
    ASSERT_EQ(s_->Exec(c.create), 0) << s_->Message();
    // Row ids 1 to 6 where the id is not the row id.
    ASSERT_EQ(s_->Exec("INSERT INTO v (id, name) SELECT id * 10, 'row ' || (id * 10) FROM t "
                       "WHERE id <= 6"),
              0)
        << s_->Message();
    ASSERT_EQ(s_->Commit(), 0) << s_->Message();
    OpenOn(
        c.name_first ? "SELECT name, id FROM v ORDER BY id" : "SELECT id, name FROM v ORDER BY id",
        0);
    auto row = [&](int id, const std::string& name) {
      return c.name_first ? name + " " + std::to_string(id) : std::to_string(id) + " " + name;
    };
    for (int r = 1; r <= 4; ++r) ASSERT_EQ(At(r), row(10 * r, "row " + std::to_string(10 * r)));
    ASSERT_EQ(other.Exec("DELETE FROM v WHERE id = 20"), 0) << other.Message();
    ASSERT_EQ(other.Exec("UPDATE v SET name = 'new 30' WHERE id = 30"), 0) << other.Message();
    ASSERT_EQ(other.Commit(), 0) << other.Message();
    EXPECT_EQ(At(2), "code -197");
    EXPECT_EQ(At(3), "warning 104: " + row(30, "new 30"));
    EXPECT_EQ(At(4), row(40, "row 40"));
    Vars change(2);
    change.SetInt(c.name_first ? 1 : 0, 40);
    change.SetString(c.name_first ? 0 : 1, "changed");
    QX_DBPP(lib_, dbpp_update, s_->Ca(), "c", change.Da());
    EXPECT_EQ(s_->Code(), 0) << s_->Message();
    EXPECT_EQ(At(4), row(40, "changed"));
    EXPECT_EQ(At(5), row(50, "row 50"));
    s_->Close("c");
    ASSERT_EQ(s_->Commit(), 0) << s_->Message();
    SQLDA* out = s_->OpenQuery("names", "SELECT name FROM v ORDER BY id", kForwardOnly);
    std::string names;
    while (s_->Fetch("names", SQL_FETCH_RELATIVE, 1, out) == 0)
      names += VarText(out->sqlvar[0]) + ",";
    s_->Close("names");
    s_->FreeFilled(out);
    EXPECT_EQ(names, "row 10,new 30,changed,row 50,row 60,");
    ASSERT_EQ(s_->Exec("DROP TABLE v"), 0) << s_->Message();
    ASSERT_EQ(s_->Commit(), 0) << s_->Message();
  }
}

// A sensitive cursor tells a row whose value another connection changed in one character, be the
// value short or long and the character at its start, in its middle or at its end.
TEST_F(CursorChangeTest, ChangeOfOneCharacterAnywhereInAValueIsReported) {
  Session other(lib_, ConnectString(Db(), "con=other"));
  ASSERT_EQ(other.Code(), 0) << other.Message();
  ASSERT_EQ(s_->Exec("CREATE TABLE w (id INTEGER PRIMARY KEY, note LONG VARCHAR)"), 0)
      << s_->Message();
  ASSERT_EQ(s_->Commit(), 0) << s_->Message();
  for (int length : {3, 8, 16, 64, 65, 200, 70000}) {
    for (int at : {1, length / 2 + 1, length}) {
      SCOPED_TRACE("length " + std::to_string(length) + ", character " + std::to_string(at));
      const std::string n = std::to_string(length), k = std::to_string(at);
      ASSERT_GE(s_->Exec("DELETE FROM w"), 0) << s_->Message();
      ASSERT_EQ(s_->Exec("INSERT INTO w VALUES (1, replace(hex(zeroblob(" + n +
                         ")), '00', 'a')), (2, 'x')"),
                0)
          << s_->Message();
      ASSERT_EQ(s_->Commit(), 0) << s_->Message();
      OpenOn("SELECT id, note FROM w ORDER BY id", 0);
      // A long note is cut to its variable, with the truncation warning.
      const int first = s_->Fetch("c", SQL_FETCH_RELATIVE, 1, out_);
      ASSERT_TRUE(first == 0 || first == 101) << s_->Message();
      ASSERT_EQ(s_->Fetch("c", SQL_FETCH_RELATIVE, 1, out_), 0) << s_->Message();
      ASSERT_EQ(other.Exec("UPDATE w SET note = substr(note, 1, " + k + " - 1) || 'b' || " +
                           "substr(note, " + k + " + 1) WHERE id = 1"),
                0)
          << other.Message();
      ASSERT_EQ(other.Commit(), 0) << other.Message();
      EXPECT_EQ(s_->Fetch("c", SQL_FETCH_RELATIVE, -1, out_), 104) << s_->Message();
      s_->Close("c");
    }
  }
}

// A cursor that has read rows again keeps its read snapshot between fetches while nothing is
// committed; after another connection's commit neither the cursor nor a new statement of its
// connection reads from it, and its own connection still writes.
TEST_F(CursorChangeTest, RowsReadAgainKeepNoOutdatedSnapshot) {
  Session other(lib_, ConnectString(Db(), "con=other"));
  ASSERT_EQ(other.Code(), 0) << other.Message();
  OpenOn("SELECT id, name FROM t ORDER BY id", 0);
  EXPECT_EQ(At(11), "code 100");
  EXPECT_EQ(At(3), "3 row 3");
  EXPECT_EQ(At(2), "2 row 2");
  ASSERT_EQ(other.Exec("UPDATE t SET name = 'new 2' WHERE id = 2"), 0) << other.Message();
  ASSERT_EQ(other.Exec("DELETE FROM t WHERE id = 4"), 0) << other.Message();
  ASSERT_EQ(other.Commit(), 0) << other.Message();
  EXPECT_EQ(Names(), "row 1,new 2,row 3,row 5,row 6,row 7,row 8,row 9,row 10,");
  EXPECT_EQ(At(2), "warning 104: 2 new 2");
  EXPECT_EQ(At(4), "code -197");
  EXPECT_EQ(At(5), "5 row 5");
  ASSERT_EQ(s_->Exec("UPDATE t SET name = 'mine' WHERE id = 1"), 0) << s_->Message();
  ASSERT_EQ(s_->Commit(), 0) << s_->Message();
  EXPECT_EQ(At(6), "6 row 6");
  ASSERT_EQ(other.Exec("UPDATE t SET name = 'new 7' WHERE id = 7"), 0) << other.Message();
  ASSERT_EQ(other.Commit(), 0) << other.Message();
  EXPECT_EQ(At(7), "warning 104: 7 new 7");
  EXPECT_EQ(At(6), "6 row 6");
  // A transaction begun meanwhile reads and writes from a snapshot of its own.
  ASSERT_EQ(s_->Exec("BEGIN TRANSACTION"), 0) << s_->Message();
  ASSERT_EQ(other.Exec("UPDATE t SET name = 'new 8' WHERE id = 8"), 0) << other.Message();
  ASSERT_EQ(other.Commit(), 0) << other.Message();
  EXPECT_EQ(s_->Exec("UPDATE t SET name = 'mine 9' WHERE id = 9"), 0) << s_->Message();
  ASSERT_EQ(s_->Commit(), 0) << s_->Message();
  EXPECT_EQ(Names(), "mine,new 2,row 3,row 5,row 6,new 7,new 8,mine 9,row 10,");
  s_->Close("c");
}

// Requests that read nothing again still let go of a snapshot a cursor keeps with a row it read
// again once another connection has committed, however many requests ran in between; a cursor
// that moved on to a row read with the rows around it keeps none, and keeps one again when it
// next reads a row on its own.
TEST_F(CursorChangeTest, RequestsBetweenRowsReadAgainKeepNoOutdatedSnapshot) {
  Session other(lib_, ConnectString(Db(), "con=other"));
  ASSERT_EQ(other.Code(), 0) << other.Message();
  OpenOn("SELECT id, name FROM t ORDER BY id", 0);
  EXPECT_EQ(At(11), "code 100");
  EXPECT_EQ(At(5), "5 row 5");
  EXPECT_EQ(Names(), "row 1,row 2,row 3,row 4,row 5,row 6,row 7,row 8,row 9,row 10,");
  ASSERT_EQ(other.Exec("UPDATE t SET name = 'new 8' WHERE id = 8"), 0) << other.Message();
  ASSERT_EQ(other.Commit(), 0) << other.Message();
  EXPECT_EQ(Names(), "row 1,row 2,row 3,row 4,row 5,row 6,row 7,new 8,row 9,row 10,");
  // Row by row: the rows before come together; the row read on its own before goes.
  EXPECT_EQ(s_->Fetch("c", SQL_FETCH_RELATIVE, -1, out_), 0) << s_->Message();
  EXPECT_EQ(VarText(out_->sqlvar[0]), "4");
  EXPECT_EQ(Names(), "row 1,row 2,row 3,row 4,row 5,row 6,row 7,new 8,row 9,row 10,");
  EXPECT_EQ(At(9), "9 row 9");
  EXPECT_EQ(Names(), "row 1,row 2,row 3,row 4,row 5,row 6,row 7,new 8,row 9,row 10,");
  ASSERT_EQ(other.Exec("UPDATE t SET name = 'new 2' WHERE id = 2"), 0) << other.Message();
  ASSERT_EQ(other.Commit(), 0) << other.Message();
  EXPECT_EQ(Names(), "row 1,new 2,row 3,row 4,row 5,row 6,row 7,new 8,row 9,row 10,");
  EXPECT_EQ(At(2), "warning 104: 2 new 2");
  s_->Close("c");
}

// Moving row by row through rows it has read, a sensitive cursor reads the rows ahead together;
// what others commit meanwhile, and what its own connection changes, still shows on the rows it
// reaches.
TEST_F(CursorChangeTest, MovingRowByRowSeesChangesMadeOnTheWay) {
  Session other(lib_, ConnectString(Db(), "con=other"));
  ASSERT_EQ(other.Code(), 0) << other.Message();
  OpenOn("SELECT id, name FROM t ORDER BY id", 0);
  EXPECT_EQ(At(11), "code 100");
  // "id name" of the row a relative fetch reaches, after the SQLCODE when it is not 0.
  auto move = [&](int32_t by) {
    int code = s_->Fetch("c", SQL_FETCH_RELATIVE, by, out_);
    std::string text = VarText(out_->sqlvar[0]) + " " + VarText(out_->sqlvar[1]);
    return code == 0 ? text : "code " + std::to_string(code) + ": " + text;
  };
  EXPECT_EQ(move(-1), "10 row 10");
  EXPECT_EQ(move(-1), "9 row 9");
  ASSERT_EQ(other.Exec("UPDATE t SET name = 'new 7' WHERE id = 7"), 0) << other.Message();
  ASSERT_EQ(other.Exec("DELETE FROM t WHERE id = 6"), 0) << other.Message();
  ASSERT_EQ(other.Commit(), 0) << other.Message();
  EXPECT_EQ(move(-1), "8 row 8");
  EXPECT_EQ(move(-1), "code 104: 7 new 7");
  EXPECT_EQ(move(-1), "code -197: 7 new 7");
  EXPECT_EQ(move(-1), "5 row 5");
  ASSERT_EQ(s_->Exec("UPDATE t SET name = 'mine' WHERE id = 3"), 0) << s_->Message();
  EXPECT_EQ(move(-1), "4 row 4");
  EXPECT_EQ(move(-1), "code 104: 3 mine");
  ASSERT_EQ(s_->Commit(), 0) << s_->Message();
  EXPECT_EQ(move(-1), "2 row 2");
  EXPECT_EQ(move(1), "3 mine");
  ASSERT_EQ(other.Exec("UPDATE t SET name = 'new 5' WHERE id = 5"), 0) << other.Message();
  ASSERT_EQ(other.Commit(), 0) << other.Message();
  EXPECT_EQ(move(1), "4 row 4");
  EXPECT_EQ(move(1), "code 104: 5 new 5");
  EXPECT_EQ(move(1), "code -197: 5 new 5");
  EXPECT_EQ(move(1), "7 new 7");
  s_->Close("c");
}

TEST_F(CursorChangeTest, ThreeResultSetsInOneRequest) {
  ASSERT_EQ(s_->Exec("SET OPTION ROW_COUNTS = 'On'"), 0);
  int16_t number = s_->Prepare(
      "SELECT id, name FROM t WHERE id = 1; SELECT id, name FROM t WHERE id <= 2 ORDER BY id; "
      "SELECT name FROM t WHERE id > 7");
  ASSERT_NE(number, 0) << s_->Message();
  ASSERT_EQ(s_->Declare("c", number, 0), 0);
  ASSERT_EQ(s_->Open("c"), 0) << s_->Message();
  EXPECT_EQ(s_->Count(), 1);
  out_ = s_->Fill(s_->DescribeCursor("c", SQL_DESCRIBE_OUTPUT));
  EXPECT_EQ(At(1), "1 row 1");
  auto resume = [&] {
    QX_DBPP(lib_, dbpp_resume, s_->Ca(), "c");
    return s_->Code();
  };
  auto redescribe = [&] {
    s_->FreeFilled(out_);
    out_ = s_->Fill(s_->DescribeCursor("c", SQL_DESCRIBE_OUTPUT));
  };
  ASSERT_EQ(resume(), 0) << s_->Message();
  EXPECT_EQ(s_->Count(), 2);
  redescribe();
  EXPECT_EQ(out_->sqld, 2);
  EXPECT_EQ(At(2), "2 row 2");
  ASSERT_EQ(resume(), 0) << s_->Message();
  EXPECT_EQ(s_->Count(), 3);
  redescribe();
  ASSERT_EQ(out_->sqld, 1);
  ASSERT_EQ(s_->Fetch("c", SQL_FETCH_RELATIVE, 3, out_), 0);
  EXPECT_EQ(VarText(out_->sqlvar[0]), "row 10");
  EXPECT_EQ(resume(), 105);
  EXPECT_EQ(s_->Close("c"), 0);
}

TEST_F(CursorChangeTest, SelectIntoGivesItsRowThroughOutputVariables) {
  int16_t number = s_->Prepare("SELECT name, id INTO ?, ? FROM t WHERE id = ?");
  ASSERT_NE(number, 0) << s_->Message();
  SQLDA* in = s_->Describe(number, SQL_DESCRIBE_INPUT);
  ASSERT_EQ(in->sqld, 3);
  SQLDA* filled_in = s_->Fill(in);
  EXPECT_EQ(*filled_in->sqlvar[0].sqlind, SQLIND_OUTPUT);
  EXPECT_EQ(*filled_in->sqlvar[1].sqlind, SQLIND_OUTPUT);
  EXPECT_EQ(*filled_in->sqlvar[2].sqlind, SQLIND_UNTYPED_INPUT);
  SQLDA* out = s_->Fill(s_->Describe(number, SQL_DESCRIBE_OUTPUT));
  ASSERT_EQ(out->sqld, 2);
  EXPECT_LT(*out->sqlvar[0].sqlind, 0);
  EXPECT_LT(*out->sqlvar[1].sqlind, 0);
  Vars args(3);
  args.SetNull(0);
  args.SetNull(1);
  args.SetInt(2, 4);
  ASSERT_EQ(s_->ExecPrepared(number, args.Da(), out), 0) << s_->Message();
  EXPECT_EQ(VarText(out->sqlvar[0]), "row 4");
  EXPECT_EQ(VarText(out->sqlvar[1]), "4");
  s_->FreeFilled(out);
  s_->FreeFilled(filled_in);
}

}  // namespace
}  // namespace qx::engine::test
