// Every statement that writes runs one way, however it is run: executed, prepared and executed,
// opened as a cursor (INSERT, UPDATE or DELETE ... RETURNING, as a dataset in query mode opens
// such SQL) or as a change through a cursor (PUT, positioned UPDATE and DELETE). Each way checks
// the values it writes, works in the connection's transaction, leaves that transaction as it was
// when it fails, and fails when the database file is gone instead of losing what it writes; and
// another connection's next statements go on working. A change of a view through its INSTEAD OF
// triggers counts the view's rows.
#include <unistd.h>

#include "engine/tests/EngineTestSupport.h"

namespace qx::engine::test {
namespace {

constexpr uint32_t kForwardOnly = 0x4000;

// The ways a statement with a text of its own is run.
enum class Way { Immediate, Prepared, ForwardOnlyCursor, ScrollableCursor };

const char* Name(Way way) {
  switch (way) {
    case Way::Immediate:
      return "executed";
    case Way::Prepared:
      return "prepared and executed";
    case Way::ForwardOnlyCursor:
      return "opened as a forward-only cursor";
    default:
      return "opened as a scrollable cursor";
  }
}

constexpr Way kWays[] = {Way::Immediate, Way::Prepared, Way::ForwardOnlyCursor,
                         Way::ScrollableCursor};
constexpr Way kCursorWays[] = {Way::ForwardOnlyCursor, Way::ScrollableCursor};

// Runs a statement one way: its SQLCODE, and through a cursor the rows it returned ("a|b;c|d").
int RunOneWay(Session& s, Way way, const std::string& sql, std::string* rows = nullptr) {
  if (way == Way::Immediate) return s.Exec(sql);
  if (way == Way::Prepared) {
    int16_t number = s.Prepare(sql);
    if (number == 0) return s.Code();
    int code = s.ExecPrepared(number);
    s.Drop(number);
    return code;
  }
  std::string read;
  int code = s.ReadRows(sql, way == Way::ForwardOnlyCursor ? kForwardOnly : 0, read);
  if (rows) *rows = read;
  return code;
}

class WritePathTest : public TwoSessionTest {
 protected:
  void SetUp() override {
    TwoSessionTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(a_->Exec("CREATE TABLE w (id INTEGER PRIMARY KEY, c CHAR(2), d DATE)"), 0);
    ASSERT_EQ(a_->Exec("INSERT INTO w VALUES (1, 'a', '2024-01-01'), (2, 'b', NULL)"), 0);
    ASSERT_EQ(a_->Commit(), 0);
  }
  static constexpr const char* kAll = "SELECT id, c, d FROM w ORDER BY id";
  static constexpr const char* kBefore = "1|a|2024-01-01;2|b|NULL";
  // A write and a statement that changes the schema, and their undoing, work on a connection.
  void ExpectWorking(Session& s) {
    EXPECT_EQ(s.Exec("INSERT INTO w (id, c) VALUES (50, 'ok')"), 0) << s.Message();
    EXPECT_EQ(s.Exec("CREATE TABLE later (x SMALLINT)"), 0) << s.Message();
    EXPECT_EQ(s.Exec("INSERT INTO later VALUES (99999)"), -158);
    EXPECT_EQ(s.Rollback(), 0);
    EXPECT_EQ(s.Rows(kAll), kBefore);
  }
};

TEST_F(WritePathTest, EveryWayOfRunningAChangeWorksInTheTransactionAndChecksItsValues) {
  struct Case {
    const char* sql;
    int sqlcode;
    const char* returned;  // through a cursor
    const char* after;     // w as the connection sees it after the statement
  } const cases[] = {
      {"INSERT INTO w (id, c, d) VALUES (10, 'ab', '2024-02-29') RETURNING id, c", 0, "10|ab",
       "1|a|2024-01-01;2|b|NULL;10|ab|2024-02-29"},
      {"UPDATE w SET c = 'zz' WHERE id < 30 RETURNING id, c", 0, "1|zz;2|zz",
       "1|zz|2024-01-01;2|zz|NULL"},
      {"DELETE FROM w WHERE id = 2 RETURNING id, c", 0, "2|b", "1|a|2024-01-01"},
      {"INSERT INTO w (id, c) VALUES (11, 'ok'), (12, 'TOOLONG') RETURNING id", -638, "", kBefore},
      {"UPDATE w SET d = 'not a date' WHERE id = 2 RETURNING id", -157, "", kBefore},
      {"INSERT INTO w (id) VALUES (1) RETURNING id", -193, "", kBefore},
  };
  for (Way way : kWays) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(Name(way)) + ": " + c.sql);
      // The statement is the connection's first: nothing has been written through it before.
      Session s(lib_, ConnectString(Db(), "con=first"));
      std::string returned;
      EXPECT_EQ(RunOneWay(s, way, c.sql, &returned), c.sqlcode) << s.Message();
      if (way == Way::ForwardOnlyCursor || way == Way::ScrollableCursor) {
        EXPECT_EQ(returned, c.returned);
      }
      EXPECT_EQ(s.Rows(kAll), c.after);
      // The other connection sees none of it before the commit, and the rollback takes it all.
      EXPECT_EQ(b_->Rows(kAll), kBefore);
      ASSERT_EQ(s.Rollback(), 0);
      EXPECT_EQ(s.Rows(kAll), kBefore);
      if (c.sqlcode >= 0) continue;
      // Failing after another change of its transaction, it leaves that change alone.
      ASSERT_EQ(s.Exec("INSERT INTO w (id, c) VALUES (30, 'tx')"), 0);
      EXPECT_EQ(RunOneWay(s, way, c.sql), c.sqlcode) << s.Message();
      EXPECT_EQ(s.Rows(kAll), std::string(kBefore) + ";30|tx|NULL");
      ASSERT_EQ(s.Rollback(), 0);
    }
  }
  ExpectWorking(*a_);
  ExpectWorking(*b_);
}

// A change of a view that its INSTEAD OF triggers make succeeds, with the count of the view's rows
// it went through (SQLite counts none), executed or prepared; one that finds no row says so.
TEST_F(WritePathTest, AChangeThroughAViewsInsteadOfTriggersCountsTheViewsRows) {
  for (const char* sql : {
           "CREATE VIEW wv AS SELECT id, c FROM w",
           "CREATE TABLE log (what VARCHAR(10))",
           "CREATE TRIGGER wv_insert INSTEAD OF INSERT ON wv BEGIN INSERT INTO w (id, c) VALUES "
           "(new.id, new.c); INSERT INTO log VALUES ('insert'); END",
           "CREATE TRIGGER wv_update INSTEAD OF UPDATE ON wv BEGIN UPDATE w SET c = new.c WHERE id "
           "= old.id; INSERT INTO log VALUES ('update'); END",
           "CREATE TRIGGER wv_delete INSTEAD OF DELETE ON wv BEGIN DELETE FROM w WHERE id = "
           "old.id; "
           "END",
           "CREATE TRIGGER wv_delete_log INSTEAD OF DELETE ON wv BEGIN INSERT INTO log VALUES "
           "('delete'); END",
       })
    ASSERT_EQ(a_->Exec(sql), 0) << sql << ": " << a_->Message();
  ASSERT_EQ(a_->Commit(), 0);
  struct Case {
    const char* sql;
    int sqlcode, count;
  } const cases[] = {
      {"INSERT INTO wv VALUES (3, 'c')", 0, 1},
      {"INSERT INTO wv VALUES (4, 'd'), (5, 'e')", 0, 2},
      {"INSERT INTO wv SELECT id + 10, c FROM w", 0, 5},
      {"UPDATE wv SET c = 'x' WHERE id < 3", 0, 2},
      {"UPDATE wv SET c = 'y' WHERE id = 99", 100, 0},
      {"DELETE FROM wv WHERE id = 1", 0, 1},
      {"DELETE FROM wv WHERE id = 99", 100, 0},
      {"UPDATE w SET c = 'z' WHERE id = 2", 0, 1},
  };
  for (Way way : {Way::Immediate, Way::Prepared}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(Name(way)) + ": " + c.sql);
      int16_t number = way == Way::Prepared ? a_->Prepare(c.sql) : 0;
      EXPECT_EQ(way == Way::Prepared ? a_->ExecPrepared(number) : a_->Exec(c.sql), c.sqlcode)
          << a_->Message();
      EXPECT_EQ(a_->Count(), c.count);
      if (number) a_->Drop(number);
    }
    EXPECT_EQ(a_->Rows("SELECT group_concat(id) FROM (SELECT id FROM w ORDER BY id)"),
              "2,3,4,5,11,12,13,14,15");
    EXPECT_EQ(a_->Rows("SELECT count(*) FROM log"), "11");
    ASSERT_EQ(a_->Rollback(), 0);
  }
}

// A failing statement leaves nothing of its own behind, whatever the schema or its text ask for,
// and the rest of the transaction stays.
TEST_F(WritePathTest, AFailingChangeLeavesItsTransactionAsItWas) {
  constexpr const char* kW = "SELECT group_concat(id), group_concat(c) FROM w WHERE id <> 30";
  struct Case {
    const char* what;
    std::vector<std::string> setup;
    std::string sql;
    int sqlcode;
    std::string check;  // what the statement would have changed
  } const cases[] = {
      {"a duplicate in its last row", {}, "INSERT INTO w (id) VALUES (10), (11), (1)", -193, kW},
      {"a duplicate it asks to fail on",
       {},
       "INSERT OR FAIL INTO w (id) VALUES (10), (11), (1)",
       -193,
       kW},
      {"a table that fails on a duplicate",
       {"CREATE TABLE f (x INTEGER UNIQUE ON CONFLICT FAIL)", "INSERT INTO f VALUES (1)"},
       "INSERT INTO f VALUES (10), (11), (1)",
       -193,
       "SELECT group_concat(x) FROM f"},
      {"a trigger that fails",
       {"CREATE TRIGGER three BEFORE INSERT ON w WHEN new.id = 12 BEGIN SELECT RAISE(FAIL, "
        "'no twelve'); END"},
       "INSERT INTO w (id) VALUES (10), (11), (12)",
       -209,
       kW},
      {"a value that does not fit", {}, "UPDATE w SET c = c || 'xx'", -638, kW},
  };
  for (Way way : {Way::Immediate, Way::Prepared}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(Name(way)) + ": " + c.what);
      for (const std::string& sql : c.setup) ASSERT_EQ(a_->Exec(sql), 0) << a_->Message();
      ASSERT_EQ(a_->Commit(), 0);
      std::string before = a_->Rows(c.check);
      ASSERT_EQ(before.find("error"), std::string::npos) << before;
      ASSERT_EQ(a_->Exec("INSERT INTO w (id, c) VALUES (30, 'tx')"), 0);
      EXPECT_EQ(RunOneWay(*a_, way, c.sql), c.sqlcode) << a_->Message();
      EXPECT_EQ(a_->Rows(c.check), before);
      EXPECT_EQ(a_->Rows("SELECT c FROM w WHERE id = 30"), "tx");
      ASSERT_EQ(a_->Rollback(), 0);
    }
    ASSERT_EQ(a_->Exec("DROP TRIGGER three"), 0);
    ASSERT_EQ(a_->Exec("DROP TABLE f"), 0);
  }
  ExpectWorking(*a_);
  ExpectWorking(*b_);
}

// A prepared statement compiled again as it runs, because a trigger that writes the engine's
// counter came since, is refused and leaves nothing behind.
TEST_F(WritePathTest, AStatementThatComesToWriteTheCounterAsItRunsIsRefusedWhole) {
  ASSERT_EQ(a_->Exec("CREATE TABLE n (id INTEGER PRIMARY KEY AUTOINCREMENT, x INTEGER)"), 0);
  ASSERT_EQ(a_->Commit(), 0);
  int16_t number = a_->Prepare("INSERT INTO n (x) VALUES (1), (2)");
  ASSERT_NE(number, 0) << a_->Message();
  ASSERT_EQ(a_->Exec("CREATE TRIGGER counter AFTER INSERT ON n BEGIN UPDATE sqlite_sequence SET "
                     "seq = seq WHERE name = 'n'; END"),
            0)
      << a_->Message();
  ASSERT_EQ(a_->Exec("INSERT INTO w (id) VALUES (30)"), 0);
  EXPECT_EQ(a_->ExecPrepared(number), -121);
  EXPECT_EQ(a_->Rows("SELECT count(*) FROM n"), "0");
  EXPECT_EQ(a_->Rows("SELECT count(*) FROM w WHERE id = 30"), "1");
  a_->Drop(number);
  ASSERT_EQ(a_->Rollback(), 0);
  ExpectWorking(*a_);
}

TEST_F(WritePathTest, AChangeToADeletedFileFailsHoweverItIsRun) {
  // A new file each time, deleted while the connection has it open and no transaction.
  int n = 0;
  auto deleted = [&](std::unique_ptr<Session>& s) {
    std::string file = dir_.File("gone" + std::to_string(++n) + ".db");
    CreateDatabase(file, "dba", "sql", DatabaseSettings{});
    s = std::make_unique<Session>(lib_, ConnectString(file, "con=gone"));
    EXPECT_EQ(s->Exec("CREATE TABLE w (id INTEGER PRIMARY KEY, c CHAR(2))"), 0);
    EXPECT_EQ(s->Exec("INSERT INTO w VALUES (1, 'a')"), 0);
    EXPECT_EQ(s->Commit(), 0);
    return file;
  };
  const char* statements[] = {
      "INSERT INTO w (c) VALUES ('b') RETURNING id",
      "UPDATE w SET c = 'z' RETURNING id",
      "DELETE FROM w RETURNING id",
  };
  for (Way way : kWays) {
    for (const char* sql : statements) {
      SCOPED_TRACE(std::string(Name(way)) + ": " + sql);
      std::unique_ptr<Session> s;
      std::string file = deleted(s);
      ASSERT_EQ(::unlink(file.c_str()), 0);
      EXPECT_EQ(RunOneWay(*s, way, sql), -305) << s->Message();
      EXPECT_EQ(s->Commit(), 0);
    }
  }
  // The changes through a cursor's current row, the cursor opened before the file went.
  for (const char* change : {"put", "update", "delete"}) {
    SCOPED_TRACE(change);
    std::unique_ptr<Session> s;
    std::string file = deleted(s);
    SQLDA* out = s->OpenQuery("c", "SELECT id, c FROM w", 0);
    ASSERT_NE(out, nullptr) << s->Message();
    ASSERT_EQ(s->Fetch("c", SQL_FETCH_RELATIVE, 1, out), 0);
    ASSERT_EQ(::unlink(file.c_str()), 0);
    Vars row(2);
    row.SetInt(0, 7);
    row.SetString(1, "x");
    if (std::string(change) == "put")
      QX_DBPP(lib_, dbpp_put_into, s->Ca(), "c", row.Da(), static_cast<SQLDA*>(nullptr));
    else if (std::string(change) == "update")
      QX_DBPP(lib_, dbpp_update, s->Ca(), "c", row.Da());
    else
      QX_DBPP(lib_, dbpp_delete, s->Ca(), "c", static_cast<const char*>(nullptr),
              static_cast<const char*>(nullptr));
    EXPECT_EQ(s->Code(), -305) << s->Message();
    s->Close("c");
    s->FreeFilled(out);
  }
}

TEST_F(WritePathTest, ACursorOverAChangeGivesItsRowsTheirCountAndTheIdentity) {
  ASSERT_EQ(a_->Exec("SET OPTION ROW_COUNTS = 'On'"), 0) << a_->Message();
  for (Way way : kCursorWays) {
    SCOPED_TRACE(Name(way));
    int16_t number = a_->Prepare("INSERT INTO w (c) VALUES ('x'), ('y') RETURNING id, c");
    ASSERT_EQ(a_->Declare("w", number, way == Way::ForwardOnlyCursor ? kForwardOnly : 0), 0);
    ASSERT_EQ(a_->Open("w"), 0) << a_->Message();
    EXPECT_EQ(a_->Count(), 2);
    SQLDA* out = a_->Fill(a_->DescribeCursor("w", SQL_DESCRIBE_OUTPUT));
    EXPECT_EQ(a_->Rows("SELECT @@identity"), "4");
    // The rows it returned stay, whatever the cursor was declared as, and so does the change.
    ASSERT_EQ(a_->Fetch("w", SQL_FETCH_ABSOLUTE, 2, out), 0);
    ASSERT_EQ(a_->Fetch("w", SQL_FETCH_ABSOLUTE, 1, out), 0);
    EXPECT_EQ(VarText(out->sqlvar[0]), "3");
    EXPECT_EQ(a_->Fetch("w", SQL_FETCH_RELATIVE, 2, out), 100);
    a_->Close("w");
    a_->FreeFilled(out);
    EXPECT_EQ(a_->Rows("SELECT count(*) FROM w"), "4");
    ASSERT_EQ(a_->Rollback(), 0);
  }
  ExpectWorking(*b_);
}

}  // namespace
}  // namespace qx::engine::test
