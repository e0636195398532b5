// Two connections on one database: what one of them commits to the schema (DROP, ALTER, CREATE,
// views, triggers) never makes the other's statements fail. The other's own bookkeeping (the
// checks of written values, the identity, prepared statements) follows the change, and no object a
// user makes or leaves behind stops anyone's writes or ALTER TABLE.
#include <sqlite3.h>

#include "engine/tests/EngineTestSupport.h"

namespace qx::engine::test {
namespace {

// One step of a script: run by connection 'a' or 'b', or by 'r', a plain SQLite connection
// standing for a program that knows nothing of the engine. A step with `rows` reads a query.
struct Step {
  // Run sends 'a' to the first session and 'r' to plain SQLite; the remaining letter, 'b', falls
  // to the second session.
  char who;
  std::string sql;
  // The SQLCODE that Exec must return, 0 unless given. It is compared only for a step of 'a' or
  // 'b' without `rows`; an 'r' step must simply succeed.
  int code = 0;
  // The expected result as text, with columns joined by "|" and rows by ";", so "6;7" is two rows
  // of one column. When it is set, the step's code and message are not looked at. A step that
  // expects an error therefore passes nullptr here to reach `message`.
  const char* rows = nullptr;
  const char* message = nullptr;  // a part of the error message
};

// The steps run in order on a fresh database, so a later step may count on what the earlier ones
// wrote. `what` is only the label shown in the trace of a failure.
struct Script {
  const char* what;
  std::vector<Step> steps;
};

// Holds two sessions on one database file and plays scripts against them. Open builds the starting
// tables, Run performs one step, and ExpectBothWork then proves that neither session was left
// unable to write or change the schema. RunScripts chains the three for each script; the tests
// that keep prepared statements call them directly.
class SharedSchemaTest : public EngineTest {
 protected:
  // A fresh database with the tables the scripts use, written to by both connections so that
  // each has made its checks of written values.
  void Open(const std::string& file) {
    CreateDatabase(file, "dba", "sql", DatabaseSettings{});
    // Both sessions must be on the same file, since a script is about what one sees of the other's
    // commits. The sessions stay in the fixture so that Run and ExpectBothWork can reach them.
    a_ = std::make_unique<Session>(lib_, ConnectString(file, "con=a"));
    b_ = std::make_unique<Session>(lib_, ConnectString(file, "con=b"));
    ASSERT_EQ(a_->Code(), 0) << a_->Message();
    ASSERT_EQ(b_->Code(), 0) << b_->Message();
    // The first session makes everything, and the list ends in COMMIT so that the second can see
    // the tables and write to them. The customer row names no id and takes 1, which is why the
    // next customer inserted by a script gets identity 2.
    for (const char* sql :
         {"CREATE TABLE t (a INTEGER, b VARCHAR(2))", "CREATE TABLE w (x INTEGER)",
          "CREATE TABLE customer (id INTEGER PRIMARY KEY, city VARCHAR(20), "
          "zip VARCHAR(5))",
          "CREATE TABLE src (a INTEGER)", "CREATE TABLE dst (a INTEGER, note VARCHAR(10))",
          "CREATE TABLE keep (v VARCHAR(2))",
          "INSERT INTO customer (city, zip) VALUES ('Oslo', '0150')", "COMMIT"})
      ASSERT_EQ(a_->Exec(sql), 0) << sql << ": " << a_->Message();
    // Each session commits before the other's turn, or the second would meet the first one's write
    // lock. Afterwards t holds two rows (1, 'ab') and w two rows of 1; scripts that expect a count
    // of "2" from w or from a view of t are counting these.
    for (Session* s : {a_.get(), b_.get()}) {
      ASSERT_EQ(s->Exec("INSERT INTO t VALUES (1, 'ab')"), 0) << s->Message();
      ASSERT_EQ(s->Exec("INSERT INTO w VALUES (1)"), 0) << s->Message();
      ASSERT_EQ(s->Commit(), 0) << s->Message();
    }
  }

  // Performs one step and checks its outcome. Most checks are EXPECTs, so a step that goes wrong
  // is reported and the script carries on; only a failure to open the file for an 'r' step is
  // fatal, and that returns from this method alone.
  void Run(const std::string& file, const Step& step) {
    SCOPED_TRACE(std::string(1, step.who) + ": " + step.sql);
    // The outside program opens the file anew for each step and closes it again, so it holds
    // nothing between steps. sqlite3_exec runs all the statements in the text, split at the
    // semicolons, and each commits by itself unless the text begins a transaction, so these steps
    // need no COMMIT.
    if (step.who == 'r') {
      sqlite3* db = nullptr;
      ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
      EXPECT_EQ(sqlite3_exec(db, step.sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
          << sqlite3_errmsg(db);
      sqlite3_close(db);
      return;
    }
    Session& s = step.who == 'a' ? *a_ : *b_;
    // A reading step compares text only. An error shows up as a difference from the expected rows,
    // not through the step's code.
    if (step.rows) {
      EXPECT_EQ(s.Rows(step.sql), step.rows);
      return;
    }
    // Nothing is committed here: a script must name COMMIT as a step of its own where the other
    // session is to see the change.
    EXPECT_EQ(s.Exec(step.sql), step.code) << s.Message();
    if (step.message) {
      EXPECT_NE(s.Message().find(step.message), std::string::npos) << s.Message();
    }
  }

  // What every connection can still do after a script: write (with its values checked), change
  // the schema, its own tables and the other's, and read the other's tables in the catalogue.
  void ExpectBothWork() {
    // The order matters: 'a' goes first and commits at the end of its turn, before 'b' writes. The
    // tests with prepared statements arrive here with an insert of 'a' not yet committed, which
    // would block 'b' if it went first.
    for (Session* s : {a_.get(), b_.get()}) {
      // Each session makes tables under a name of its own, so that the two turns do not collide in
      // the one schema.
      std::string own = s == a_.get() ? "made_a" : "made_b";
      SCOPED_TRACE(own);
      EXPECT_EQ(s->Exec("INSERT INTO keep (v) VALUES ('ok')"), 0) << s->Message();
      // Seven characters for a VARCHAR(2) must be refused. A session that had merely lost its
      // checks would pass the insert before this one and fail here.
      EXPECT_EQ(s->Exec("INSERT INTO keep (v) VALUES ('toolong')"), -638) << s->Message();
      EXPECT_EQ(s->Exec("CREATE TABLE " + own + " (x INTEGER)"), 0) << s->Message();
      EXPECT_EQ(s->Exec("ALTER TABLE " + own + " ADD COLUMN y VARCHAR(2)"), 0) << s->Message();
      // The column y was added a moment ago, so this refusal shows that the checks already cover
      // it. The row is not stored, which the counts at the end rely on.
      EXPECT_EQ(s->Exec("INSERT INTO " + own + " VALUES (1, 'xyz')"), -638) << s->Message();
      EXPECT_EQ(s->Exec("ALTER TABLE " + own + " RENAME TO " + own + "2"), 0) << s->Message();
      // Changes a table both sessions use. When 'b' has its turn, keep already has the column
      // made_a, and the inserts still fit because they name the column v.
      EXPECT_EQ(s->Exec("ALTER TABLE keep ADD COLUMN " + own + " INTEGER"), 0) << s->Message();
      EXPECT_EQ(s->Exec("INSERT INTO " + own + "2 VALUES (2, 'xy')"), 0) << s->Message();
      EXPECT_EQ(s->Commit(), 0) << s->Message();
    }
    // One row each: (1, 'xyz') was refused and (2, 'xy') was stored after the rename. Each session
    // reads the table the other made. In the catalogue the two tables have the columns x and y, so
    // the join gives 2 * 2 = 4 rows.
    EXPECT_EQ(a_->Rows("SELECT count(*) FROM made_b2"), "1");
    EXPECT_EQ(b_->Rows("SELECT count(*) FROM made_a2"), "1");
    // The catalogue of each follows the other's tables.
    for (Session* s : {a_.get(), b_.get()})
      EXPECT_EQ(s->Rows("SELECT count(*) FROM sys.systable t JOIN sys.syscolumn c ON c.table_id "
                        "= t.table_id WHERE t.table_name IN ('made_a2', 'made_b2')"),
                "4");
  }

  // Runs each script on a database of its own; both connections commit, then write and change
  // the schema.
  template <size_t N>
  void RunScripts(const Script (&scripts)[N]) {
    // A reference to an array, so that N is deduced from the list and a script can be added
    // without keeping a count.
    for (const Script& script : scripts) {
      SCOPED_TRACE(script.what);
      // The number goes up before it is used, giving script1.db, script2.db and so on, so no
      // script meets the tables of an earlier one in the same test.
      std::string file = dir_.File("script" + std::to_string(++databases_) + ".db");
      Open(file);
      // A failed ASSERT leaves only Open, so it has to be asked for here; going on could use a
      // session that never connected. The question covers the whole test, so a fatal failure in an
      // earlier script's step also ends the run at this point.
      if (HasFatalFailure()) return;
      for (const Step& step : script.steps) Run(file, step);
      // Ends whatever the steps left open on both sides. A script may finish with uncommitted
      // writes of either session, and those of 'b' would block the first write of 'a' in
      // ExpectBothWork.
      EXPECT_EQ(a_->Commit(), 0) << a_->Message();
      EXPECT_EQ(b_->Commit(), 0) << b_->Message();
      ExpectBothWork();
      // Closes both sessions before the next script. Without this, Open would connect the new
      // session before the assignment destroyed the old one, and the two databases' sessions would
      // overlap.
      a_.reset();
      b_.reset();
    }
  }

  std::unique_ptr<Session> a_, b_;
  // Counts the databases made by RunScripts, for their file names.
  int databases_ = 0;
};

// In most scripts 'b' changes the schema and commits, then 'a' writes without reconnecting. Pairs
// of inserts tell a followed change from a lost check: after t gains c VARCHAR(2), 'ab' is stored
// and 'abc' gives -638 naming column 'c'. After a rename the message must name 'bb', the new
// column.
TEST_F(SharedSchemaTest, AnotherConnectionsSchemaChangesNeverFailThisOnesStatements) {
  const Script scripts[] = {
      {"another drops a table this one wrote",
       {{'b', "DROP TABLE w"}, {'b', "COMMIT"}, {'a', "INSERT INTO t VALUES (2, 'cd')"}}},
      {"another adds a column",
       {{'b', "ALTER TABLE t ADD COLUMN c VARCHAR(2)"},
        {'b', "COMMIT"},
        {'a', "INSERT INTO t VALUES (1, 'b', 'ab')"},
        {'a', "INSERT INTO t VALUES (1, 'b', 'abc')", -638, nullptr, "column 'c'"}}},
      {"another drops a column",
       {{'b', "ALTER TABLE t DROP COLUMN b"},
        {'b', "COMMIT"},
        {'a', "INSERT INTO t VALUES (3)"},
        {'a', "UPDATE t SET a = 4"}}},
      {"another renames a column",
       {{'b', "ALTER TABLE t RENAME COLUMN b TO bb"},
        {'b', "COMMIT"},
        {'a', "INSERT INTO t (a, bb) VALUES (1, 'xyz')", -638, nullptr, "column 'bb'"},
        {'a', "UPDATE t SET bb = 'xy'"}}},
      {"another renames a table",
       {{'b', "ALTER TABLE t RENAME TO t2"},
        {'b', "COMMIT"},
        {'a', "INSERT INTO t2 VALUES (1, 'xyz')", -638},
        {'a', "INSERT INTO t2 VALUES (1, 'xy')"}}},
      {"another makes a table again with other columns",
       {{'b', "DROP TABLE w"},
        {'b', "CREATE TABLE w (y VARCHAR(1))"},
        {'b', "COMMIT"},
        {'a', "INSERT INTO w VALUES ('yy')", -638},
        {'a', "INSERT INTO w VALUES ('y')"}}},
      {"this one makes again a table another dropped",
       {{'b', "DROP TABLE w"},
        {'b', "COMMIT"},
        {'a', "INSERT INTO t VALUES (2, 'cd')"},
        {'a', "CREATE TABLE w (z VARCHAR(1))"},
        {'a', "INSERT INTO w VALUES ('zz')", -638},
        {'a', "INSERT INTO w VALUES ('z')"},
        {'a', "COMMIT"},
        {'b', "INSERT INTO w VALUES ('zz')", -638},
        {'b', "COMMIT"}}},
      {"a temporary trigger of this one on a table another drops",
       {{'a',
         "CREATE TEMP TRIGGER mine AFTER INSERT ON main.w BEGIN INSERT INTO dst (a) VALUES "
         "(new.x); END"},
        {'a', "COMMIT"},
        {'b', "DROP TABLE w"},
        {'b', "COMMIT"},
        {'a', "INSERT INTO t VALUES (2, 'cd')"},
        {'a',
         "CREATE TEMP TRIGGER mine AFTER INSERT ON t BEGIN INSERT INTO dst (a) VALUES (new.a); "
         "END"},
        {'a', "INSERT INTO t VALUES (7, 'cd')"},
        {'a', "SELECT a FROM dst", 0, "7"}}},
      {"another makes views, indexes and triggers",
       {{'b', "CREATE VIEW vt AS SELECT a, b FROM t"},
        {'b', "CREATE INDEX tb ON t (b)"},
        {'b',
         "CREATE TRIGGER copy AFTER INSERT ON src BEGIN INSERT INTO dst (a) VALUES (new.a); END"},
        {'b', "COMMIT"},
        {'a', "INSERT INTO src VALUES (5)"},
        {'a', "SELECT a FROM dst", 0, "5"},
        {'a', "SELECT count(*) FROM vt", 0, "2"},
        {'a', "INSERT INTO t VALUES (3, 'xyz')", -638}}},
      {"another makes a full-text table",
       {{'b', "CREATE VIRTUAL TABLE doc USING fts5(body)"},
        {'b', "INSERT INTO doc VALUES ('quick fox')"},
        {'b', "COMMIT"},
        {'a', "INSERT INTO doc VALUES ('lazy dog')"},
        {'a', "SELECT count(*) FROM doc", 0, "2"}}},
      {"this one reads in a transaction while another drops",
       {{'a', "BEGIN TRANSACTION"},
        {'a', "SELECT count(*) FROM w", 0, "2"},
        {'b', "DROP TABLE w"},
        {'b', "COMMIT"},
        {'a', "INSERT INTO t VALUES (2, 'cd')"}}},
      {"another makes again a table this one took an identity from",
       {{'a', "INSERT INTO customer (city) VALUES ('Bergen')"},
        {'a', "COMMIT"},
        {'b', "DROP TABLE customer"},
        {'b', "CREATE TABLE customer (city VARCHAR(20))"},
        {'b', "COMMIT"},
        {'a', "INSERT INTO customer VALUES ('Tromso')"},
        {'a', "SELECT @@identity FROM dummy", 0, "2"}}},
      // The columns' collations and the values' forms.
      {"another makes a table by CREATE TABLE ... AS, which then takes its columns' rules",
       {{'b', "CREATE TABLE copy AS SELECT city FROM customer"},
        {'b', "COMMIT"},
        {'a', "INSERT INTO copy VALUES ('Bergen')"},
        {'a', "SELECT count(*) FROM copy WHERE city = 'OSLO'", 0, "1"},
        {'b', "SELECT count(*) FROM copy WHERE city = 'bergen'", 0, "0"},
        {'a', "COMMIT"},
        {'b', "SELECT count(*) FROM copy WHERE city = 'bergen'", 0, "1"}}},
      {"another stores values in their forms while this one holds a statement prepared",
       {{'a', "CREATE TABLE f (id INTEGER PRIMARY KEY, at TIMESTAMP UNIQUE, n NUMERIC(5,2))"},
        {'a', "COMMIT"},
        {'b', "INSERT INTO f VALUES (1, '2020-01-09T10:20', 1.234)"},
        {'b', "INSERT INTO f VALUES (2, '2020-01-09 10:20:00.5', 1)", -193},
        {'b', "COMMIT"},
        {'a', "INSERT INTO f VALUES (3, ' 2020-01-10', 2.345)"},
        {'a', "SELECT at, n FROM f ORDER BY id", 0,
         "2020-01-09 10:20:00|1.23;2020-01-10 00:00:00|2.35"}}},
  };
  // Some expected values, traced: NUMERIC(5,2) stores 1.234 as 1.23 and 2.345 as 2.35. The
  // timestamp ending in 10:20:00.5 is refused with -193, since the UNIQUE column already holds
  // 10:20:00. In the copied table 'b' counts 0 for 'bergen' until 'a' commits its row, then 1.
  RunScripts(scripts);
}

// Two outcomes are allowed. A change that would break a view or trigger is refused, with -130 and
// usually the name of the dependent object, and works once that object is dropped. A trigger or
// view that could not run is refused when it is made, so the later writes to src find nothing in
// their way.
TEST_F(SharedSchemaTest, NoObjectAUserMakesStopsOthersStatements) {
  const Script scripts[] = {
      {"a view whose table would be dropped",
       {{'b', "CREATE TABLE base1 (a INTEGER)"},
        {'b', "CREATE VIEW v_base1 AS SELECT a FROM base1"},
        {'b', "COMMIT"},
        {'b', "DROP TABLE base1", -130, nullptr, "v_base1"},
        {'b', "COMMIT"},
        {'a', "DROP TABLE base1", -130, nullptr, "v_base1"},
        {'a', "ALTER TABLE customer RENAME COLUMN city TO town"},
        {'a', "ALTER TABLE customer RENAME TO client"},
        {'a', "ALTER TABLE client DROP COLUMN zip"},
        {'a', "COMMIT"},
        {'b', "DROP VIEW v_base1"},
        {'b', "DROP TABLE base1"}}},
      {"a view whose column would be dropped or whose view would be dropped",
       {{'b', "CREATE VIEW vz AS SELECT zip FROM customer"},
        {'b', "CREATE VIEW vzz AS SELECT zip FROM vz"},
        {'b', "COMMIT"},
        {'a', "ALTER TABLE customer DROP COLUMN zip", -130, nullptr, "vz"},
        {'a', "DROP VIEW vz", -130, nullptr, "vzz"},
        // The view's column would take the new name, which the other view does not know.
        {'a', "ALTER TABLE customer RENAME COLUMN zip TO postcode", -130, nullptr, "vzz"},
        {'a', "SELECT zip FROM vzz", 0, "0150"},
        {'a', "DROP VIEW vzz"},
        {'a', "ALTER TABLE customer RENAME COLUMN zip TO postcode"},
        {'a', "SELECT postcode FROM vz", 0, "0150"},
        {'a', "DROP VIEW vz"},
        {'a', "ALTER TABLE customer DROP COLUMN postcode"}}},
      {"a view left without its table by a program outside the engine",
       {{'r',
         "CREATE TABLE base2 (a INTEGER); CREATE VIEW v_base2 AS SELECT a FROM base2; "
         "DROP TABLE base2"},
        {'a', "ALTER TABLE customer RENAME COLUMN city TO town"},
        {'a', "COMMIT"},
        {'a',
         "SELECT t.table_name, count(c.column_id) FROM sys.systable t LEFT JOIN sys.syscolumn c "
         "ON c.table_id = t.table_id WHERE t.table_name LIKE 'v%' GROUP BY t.table_name",
         0, "v_base2|0"},
        {'b', "ALTER TABLE customer RENAME TO client"},
        {'b', "COMMIT"},
        {'a', "ALTER TABLE client DROP COLUMN zip"}}},
      {"a temporary view of this one on a table another drops",
       {{'a', "CREATE TEMP VIEW tw AS SELECT x FROM w"},
        {'a', "COMMIT"},
        {'b', "DROP TABLE w"},
        {'b', "COMMIT"},
        {'a', "ALTER TABLE customer RENAME COLUMN city TO town"},
        {'a', "ALTER TABLE customer DROP COLUMN zip"}}},
      {"a trigger that takes the identity, and a view",
       {{'b',
         "CREATE TRIGGER t8 AFTER INSERT ON src BEGIN INSERT INTO dst (a) VALUES (@@identity); "
         "END",
         -130, nullptr, "trigger t8 cannot run: Database error: unsafe use of @@identity"},
        {'b', "CREATE VIEW v8 AS SELECT @@identity AS i FROM src", -300, nullptr, "@@identity"},
        {'b', "COMMIT"},
        {'a', "INSERT INTO src VALUES (1)"}}},
      {"a trigger that reads a connection property",
       {{'b',
         "CREATE TRIGGER t9 AFTER UPDATE ON src BEGIN INSERT INTO dst (a) VALUES "
         "(length(connection_property('Name'))); END",
         -130, nullptr, "t9"},
        {'b', "INSERT INTO src VALUES (1)"},
        {'b', "UPDATE src SET a = 2"}}},
      {"a trigger that writes a system table",
       {{'b', "CREATE TRIGGER t10 AFTER DELETE ON src BEGIN DELETE FROM qx_sysobject; END", -121},
        {'b', "INSERT INTO src VALUES (1)"},
        {'b', "DELETE FROM src"}}},
      {"a trigger that writes a table that does not exist",
       {{'b', "CREATE TRIGGER t11 AFTER INSERT ON src BEGIN INSERT INTO nowhere VALUES (1); END",
         -130, nullptr, "t11"},
        {'b', "INSERT INTO src VALUES (1)"}}},
      {"triggers in place of changes of a view",
       {{'b', "CREATE VIEW vs AS SELECT a FROM src"},
        {'b',
         "CREATE TRIGGER io INSTEAD OF INSERT ON vs BEGIN INSERT INTO src VALUES (new.a); "
         "END"},
        {'b', "CREATE TRIGGER io2 INSTEAD OF DELETE ON vs BEGIN DELETE FROM nowhere; END", -130,
         nullptr, "io2"},
        {'b', "COMMIT"},
        {'a', "INSERT INTO vs VALUES (3)"},  // through the trigger of b's view
        {'a', "SELECT a FROM src", 0, "3"},
        {'a', "DROP TABLE src", -130, nullptr, "vs"}}},
      {"a trigger whose table would be dropped or its column renamed away",
       {{'b',
         "CREATE TRIGGER copy AFTER INSERT ON src BEGIN INSERT INTO dst (a) VALUES (new.a); "
         "END"},
        {'b', "COMMIT"},
        {'a', "DROP TABLE dst", -130, nullptr, "copy"},
        {'a', "ALTER TABLE dst DROP COLUMN a", -130},
        {'a', "INSERT INTO src VALUES (6)"},
        {'a', "ALTER TABLE dst RENAME COLUMN a TO b"},
        {'a', "INSERT INTO src VALUES (7)"},
        {'a', "SELECT b FROM dst ORDER BY 1", 0, "6;7"}}},
  };
  // Renaming differs from dropping: dst cannot lose column a while the trigger copy writes it, but
  // renaming a to b carries the trigger along, so the inserts of 6 and 7 read back as "6;7". The
  // view left without its table stays in the catalogue with no columns; the LEFT JOIN keeps it, as
  // "v_base2|0".
  RunScripts(scripts);
}

TEST_F(SharedSchemaTest, AStatementPreparedBeforeAnothersChangeIsPreparedAgain) {
  std::string file = dir_.File("prepared.db");
  Open(file);
  if (HasFatalFailure()) return;
  // Both statements are prepared while t has two columns. The insert names a and b, so it still
  // fits once c exists.
  int16_t insert = a_->Prepare("INSERT INTO t (a, b) VALUES (9, 'xy')");
  int16_t update = a_->Prepare("UPDATE t SET b = 'xyz' WHERE a = 9");
  ASSERT_NE(insert, 0) << a_->Message();
  ASSERT_NE(update, 0) << a_->Message();
  // Committed before the prepared statements run, so that they meet a schema newer than the one
  // they were prepared on.
  ASSERT_EQ(b_->Exec("ALTER TABLE t ADD COLUMN c VARCHAR(2) DEFAULT 'cc'"), 0) << b_->Message();
  ASSERT_EQ(b_->Commit(), 0);
  EXPECT_EQ(a_->ExecPrepared(insert), 0) << a_->Message();
  // The insert just before supplies the row with a = 9 that this update matches. 'xyz' is too long
  // for VARCHAR(2), so the check must still hold after the statement is prepared again.
  EXPECT_EQ(a_->ExecPrepared(update), -638) << a_->Message();
  // 'xy' shows that the refused update changed nothing, and 'cc' that the old insert took the
  // default of a column it was prepared without.
  EXPECT_EQ(a_->Rows("SELECT a, b, c FROM t WHERE a = 9"), "9|xy|cc");
  ExpectBothWork();
}

// A table another program makes is given its rules by the connection that comes to it first,
// once the file is not being written: the other connection's prepared statements run on.
TEST_F(SharedSchemaTest, ATableAnotherProgramMakesIsRuledUnderTheOthersStatements) {
  std::string file = dir_.File("ruled.db");
  Open(file);
  if (HasFatalFailure()) return;
  int16_t insert = a_->Prepare("INSERT INTO t (a, b) VALUES (9, 'xy')");
  ASSERT_NE(insert, 0) << a_->Message();
  // Run's ASSERT returns only from Run; the macro ends this test too if the file could not be
  // opened. The row is stored as plain SQLite writes it, with the bare date '2020-01-09'.
  ASSERT_NO_FATAL_FAILURE(Run(file, {'r',
                                     "CREATE TABLE late (id INTEGER PRIMARY KEY, at TIMESTAMP, "
                                     "name VARCHAR(10)); INSERT INTO late VALUES (1, "
                                     "'2020-01-09', 'Ann')"}));
  // While 'a' writes, 'b' reads the table as it is and leaves its rules for later.
  ASSERT_EQ(a_->ExecPrepared(insert), 0) << a_->Message();
  EXPECT_EQ(b_->Rows("SELECT count(*) FROM late"), "1");
  ASSERT_EQ(a_->Commit(), 0) << a_->Message();
  // Finds the row only once the rules are in place: '2020-01-09 00:00' must match a date stored
  // without a time, and 'ANN' must match 'Ann'.
  const char* ruled = "SELECT id FROM late WHERE at = '2020-01-09 00:00' AND name = 'ANN'";
  // The commit of 'a' has freed the file, so this read by 'b' is the one that can give the table
  // its rules. The next query shows the stored date brought to its full form.
  EXPECT_EQ(b_->Rows(ruled), "1");
  EXPECT_EQ(b_->Rows("SELECT at FROM late"), "2020-01-09 00:00:00");
  // The same prepared insert again, now after 'b' has changed the table late beneath it.
  EXPECT_EQ(a_->ExecPrepared(insert), 0) << a_->Message();
  EXPECT_EQ(a_->Rows(ruled), "1");
  // One row from each run of the prepared insert. 'a' sees its second row although it is not
  // committed yet.
  EXPECT_EQ(a_->Rows("SELECT count(*) FROM t WHERE a = 9"), "2");
  ExpectBothWork();
}

}  // namespace
}  // namespace qx::engine::test
