// What is read is what was stored: a written value that does not fit its column's declared type is
// refused by the statement that writes it, whatever the statement; a REAL column reads back what
// it holds; and a fetch that cuts a value to its variable says so.
#include <sqlite3.h>

#include <cmath>
#include <cstring>

#include "engine/src/Session.h"
#include "engine/tests/EngineTestSupport.h"

namespace qx::engine::test {
namespace {

class FitTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    ASSERT_EQ(s_->Exec("CREATE TABLE t (id INTEGER PRIMARY KEY, v VARCHAR(4), c CHAR(3), b "
                       "BINARY(2), i INTEGER, s SMALLINT, ty TINYINT, u UNSIGNED INT, g BIGINT, "
                       "d DOUBLE, r REAL, n NUMERIC(5,2), dt DATE, tm TIME, ts TIMESTAMP, l LONG "
                       "VARCHAR)"),
              0)
        << s_->Message();
  }
};

struct WriteCase {
  const char* column;
  const char* value;  // SQL text
  int sqlcode;        // 0: stored, and read back as `read`
  const char* read;
};

TEST_F(FitTest, WritesThatDoNotFitTheirColumnAreRefused) {
  const WriteCase cases[] = {
      {"v", "'abcd'", 0, "abcd"},
      {"v", "'abcde'", -638, nullptr},
      {"v", "12345", -638, nullptr},  // stored as its text, five characters
      {"c", "'abc'", 0, "abc"},
      {"c", "'abcd'", -638, nullptr},
      {"b", "x'0102'", 0, "\x01\x02"},
      {"b", "x'010203'", -638, nullptr},
      {"i", "2147483647", 0, "2147483647"},
      {"i", "'-2147483648'", 0, "-2147483648"},
      {"i", "3000000000", -158, nullptr},
      {"i", "1.5", -157, nullptr},
      {"i", "'abc'", -157, nullptr},
      {"i", "1e30", -158, nullptr},
      {"s", "-32768", 0, "-32768"},
      {"s", "40000", -158, nullptr},
      {"ty", "-128", 0, "-128"},
      {"ty", "200", -158, nullptr},  // its byte would read as -56
      {"u", "4294967295", 0, "4294967295"},
      {"u", "-1", -158, nullptr},
      {"g", "9223372036854775807", 0, "9223372036854775807"},
      {"g", "'x'", -157, nullptr},
      {"d", "'2.5'", 0, "2.5"},
      {"d", "'two'", -157, nullptr},
      {"r", "16777217", 0, "16777217"},
      {"n", "999.99", 0, "999.99"},
      {"n", "1000", -158, nullptr},
      {"n", "'lots'", -157, nullptr},
      {"dt", "'2024-02-29'", 0, "2024-02-29"},
      {"dt", "'2023-02-29'", -157, nullptr},
      {"tm", "'25:00:00'", -157, nullptr},
      {"ts", "'2024-01-02 03:04:05'", 0, "2024-01-02 03:04:05"},
      {"ts", "42", -157, nullptr},
      {"l", "'as long as it likes'", 0, "as long as it likes"},
      {"v", "NULL", 0, "NULL"},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(std::string(c.column) + " = " + c.value);
    s_->Exec("DELETE FROM t");
    std::string insert =
        std::string("INSERT INTO t (id, ") + c.column + ") VALUES (1, " + c.value + ")";
    EXPECT_EQ(s_->Exec(insert), c.sqlcode) << s_->Message();
    if (c.sqlcode != 0) {
      // The message names the column, and nothing was stored.
      EXPECT_NE(s_->Message().find("column '" + std::string(c.column) + "' of 't'"),
                std::string::npos)
          << s_->Message();
      EXPECT_EQ(s_->Rows("SELECT count(*) FROM t"), "0");
      // An UPDATE is refused the same way.
      ASSERT_EQ(s_->Exec("INSERT INTO t (id) VALUES (1)"), 0) << s_->Message();
      EXPECT_EQ(s_->Exec(std::string("UPDATE t SET ") + c.column + " = " + c.value), c.sqlcode);
      EXPECT_EQ(s_->Rows(std::string("SELECT ") + c.column + " IS NULL FROM t"), "1");
    } else {
      EXPECT_EQ(s_->Rows(std::string("SELECT ") + c.column + " FROM t"), c.read);
    }
  }
}

// A decimal is kept exactly or refused: every declared scale (up to the engine's 127), and
// numbers with more digits than a real number keeps (SQLite's NUMERIC makes one of such a text).
TEST_F(FitTest, DecimalsAreKeptExactlyOrRefusedAtEveryScale) {
  ASSERT_EQ(s_->Exec("CREATE TABLE d (a DECIMAL(20,19), b DECIMAL(40,38), c DECIMAL(127,127), e "
                     "DECIMAL(30,6), f DECIMAL(20,2), g DECIMAL(10,4))"),
            0)
      << s_->Message();
  const WriteCase cases[] = {
      {"a", "0.5", 0, "0.5"},
      {"a", "1", 0, "1"},
      {"a", "10", -158, nullptr},
      {"a", "0.1234567890123456789", -158, nullptr},  // 19 digits: not kept by a real number
      {"b", "-0.25", 0, "-0.25"},
      {"c", "0.125", 0, "0.125"},
      {"c", "1", -158, nullptr},
      {"e", "'1234567890123456.75'", -158, nullptr},
      {"e", "'123456789012345678'", 0, "123456789012345678"},  // an integer: kept exactly
      {"e", "123456.789", 0, "123456.789"},
      {"f", "'1234567890123456.78'", -158, nullptr},
      {"f", "'12345678901234.5'", 0, "12345678901234.5"},
      // Stored rounded to the scale, half away from zero, as the decimal written.
      {"g", "1.0 / 3", 0, "0.3333"},
      {"g", "'1.00005'", 0, "1.0001"},
      {"g", "-1.00005", 0, "-1.0001"},
      {"g", "2.99999", 0, "3"},
      {"f", "1.005", 0, "1.01"},
      {"e", "0.0000004", 0, "0"},
      {"e", "'123456.7890125'", 0, "123456.789013"},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(std::string(c.column) + " = " + c.value);
    s_->Exec("DELETE FROM d");
    EXPECT_EQ(s_->Exec(std::string("INSERT INTO d (") + c.column + ") VALUES (" + c.value + ")"),
              c.sqlcode)
        << s_->Message();
    if (c.sqlcode != 0) {
      EXPECT_NE(s_->Message().find("column '" + std::string(c.column) + "' of 'd' (DECIMAL("),
                std::string::npos)
          << s_->Message();
      EXPECT_EQ(s_->Rows("SELECT count(*) FROM d"), "0");
    } else {
      EXPECT_EQ(s_->Rows(std::string("SELECT ") + c.column + " FROM d"), c.read);
    }
  }
  EXPECT_EQ(s_->Exec("INSERT INTO d (f) VALUES ('1234567890123456.78')"), -158);
  EXPECT_NE(s_->Message().find("significant digits"), std::string::npos) << s_->Message();
}

TEST_F(FitTest, ARealColumnReadsBackTheNumberItHolds) {
  ASSERT_EQ(s_->Exec("INSERT INTO t (id, r) VALUES (1, 16777217)"), 0);
  SQLDA* out = s_->OpenQuery("c", "SELECT r FROM t", 0);
  ASSERT_NE(out, nullptr) << s_->Message();
  EXPECT_EQ(out->sqlvar[0].sqltype, SQLT_DOUBLE | 1);
  EXPECT_EQ(out->sqlvar[0].sqllen, 8);
  ASSERT_EQ(s_->Fetch("c", SQL_FETCH_RELATIVE, 1, out), 0);
  double d = 0;
  std::memcpy(&d, out->sqlvar[0].sqldata, 8);
  EXPECT_EQ(d, 16777217.0);
  s_->Close("c");
  s_->FreeFilled(out);
}

TEST_F(FitTest, ARefusedStatementLeavesNothingBehindAndTheTransactionGoesOn) {
  ASSERT_EQ(s_->Exec("INSERT INTO t (id, v) VALUES (1, 'a')"), 0);
  EXPECT_EQ(s_->Exec("INSERT INTO t (id, v) VALUES (2, 'b'), (3, 'too long')"), -638);
  EXPECT_EQ(s_->Exec("INSERT INTO t (id, v) SELECT id + 10, v || 'xxxx' FROM t"), -638);
  EXPECT_EQ(s_->Exec("INSERT OR REPLACE INTO t (id, i) VALUES (1, 1e10)"), -158);
  EXPECT_EQ(s_->Exec("INSERT INTO t (id, v) VALUES (1, 'a') ON CONFLICT (id) DO UPDATE SET v = "
                     "'abcdef'"),
            -638);
  EXPECT_EQ(s_->Commit(), 0);
  EXPECT_EQ(s_->Rows("SELECT id, v FROM t"), "1|a");
}

TEST_F(FitTest, HostVariablesAndCursorChangesAreCheckedToo) {
  int16_t number = s_->Prepare("INSERT INTO t (id, v) VALUES (?, ?)");
  ASSERT_NE(number, 0) << s_->Message();
  Vars in(2);
  in.SetInt(0, 1);
  in.SetString(1, "fits");
  EXPECT_EQ(s_->ExecPrepared(number, in.Da()), 0) << s_->Message();
  in.SetInt(0, 2);
  in.SetString(1, "does not");
  EXPECT_EQ(s_->ExecPrepared(number, in.Da()), -638);
  // Through a cursor: a put and an update of the current row.
  SQLDA* out = s_->OpenQuery("c", "SELECT id, v FROM t", 0);
  ASSERT_NE(out, nullptr) << s_->Message();
  ASSERT_EQ(s_->Fetch("c", SQL_FETCH_RELATIVE, 1, out), 0);
  in.SetInt(0, 3);
  in.SetString(1, "much too long");
  QX_DBPP(lib_, dbpp_update, s_->Ca(), "c", in.Da());
  EXPECT_EQ(s_->Code(), -638);
  QX_DBPP(lib_, dbpp_put_into, s_->Ca(), "c", in.Da(), static_cast<SQLDA*>(nullptr));
  EXPECT_EQ(s_->Code(), -638);
  s_->Close("c");
  s_->FreeFilled(out);
  EXPECT_EQ(s_->Rows("SELECT id, v FROM t"), "1|fits");
}

TEST_F(FitTest, TablesMadeBeforeOrChangedByOthersAreChecked) {
  ASSERT_EQ(s_->Commit(), 0);
  // A table the file held before the connection opened, made by another program.
  ASSERT_NO_FATAL_FAILURE(RunAsAnotherProgram("CREATE TABLE old (name VARCHAR(3))"));
  Session other(lib_, ConnectString(Db(), "con=other"));
  ASSERT_EQ(other.Code(), 0) << other.Message();
  EXPECT_EQ(other.Exec("INSERT INTO old VALUES ('abcd')"), -638);
  ASSERT_EQ(other.Rollback(), 0);
  // A column another connection adds.
  ASSERT_EQ(s_->Exec("ALTER TABLE t ADD COLUMN w VARCHAR(2)"), 0) << s_->Message();
  ASSERT_EQ(s_->Commit(), 0);
  EXPECT_EQ(other.Exec("INSERT INTO t (id, w) VALUES (1, 'abc')"), -638);
  // A new table, after a rollback took away the checks made in its transaction.
  ASSERT_EQ(other.Exec("CREATE TABLE n1 (x SMALLINT)"), 0);
  ASSERT_EQ(other.Exec("INSERT INTO n1 VALUES (1)"), 0);
  ASSERT_EQ(other.Rollback(), 0);
  ASSERT_EQ(other.Exec("CREATE TABLE n2 (x SMALLINT)"), 0);
  EXPECT_EQ(other.Exec("INSERT INTO n2 VALUES (99999)"), -158);
  // A savepoint rolled back after the first change of a new table.
  ASSERT_EQ(other.Exec("SAVEPOINT p"), 0) << other.Message();
  ASSERT_EQ(other.Exec("CREATE TABLE n3 (x SMALLINT)"), 0);
  ASSERT_EQ(other.Exec("INSERT INTO n3 VALUES (1)"), 0);
  ASSERT_EQ(other.Exec("ROLLBACK TO p"), 0) << other.Message();
  ASSERT_EQ(other.Exec("CREATE TABLE n3 (x SMALLINT)"), 0);
  EXPECT_EQ(other.Exec("INSERT INTO n3 VALUES (99999)"), -158);
}

TEST_F(FitTest, AValueStoredBeforeTheChecksStaysWhileOtherColumnsChange) {
  ASSERT_EQ(s_->Commit(), 0);
  ASSERT_NO_FATAL_FAILURE(RunAsAnotherProgram("INSERT INTO t (id, v, i) VALUES (1, 'abcdef', 1)"));
  EXPECT_EQ(s_->Exec("UPDATE t SET i = 2"), 0) << s_->Message();
  EXPECT_EQ(s_->Exec("UPDATE t SET i = 3, v = v"), 0) << s_->Message();
  EXPECT_EQ(s_->Exec("UPDATE t SET v = 'abcde'"), -638);
  // Read in its column's type, it comes cut, and says so.
  SQLDA* out = s_->OpenQuery("c", "SELECT v FROM t", 0);
  ASSERT_NE(out, nullptr) << s_->Message();
  EXPECT_EQ(s_->Fetch("c", SQL_FETCH_RELATIVE, 1, out), 101);
  EXPECT_EQ(VarText(out->sqlvar[0]), "abcd");
  EXPECT_EQ(*out->sqlvar[0].sqlind, 6);
  s_->Close("c");
  s_->FreeFilled(out);
}

// However an update is run, and through whichever tables its triggers carry it, a value stored
// before the checks stays while it is left as it is, and a changed value that does not fit is
// refused with nothing left behind. Each case runs on a connection of its own, whose first update
// of the tables it is.
TEST_F(FitTest, AValueStoredBeforeTheChecksStaysHoweverTheUpdateIsRun) {
  ASSERT_EQ(s_->Exec("CREATE TABLE t2 (id INTEGER PRIMARY KEY, note VARCHAR(2), n INTEGER)"), 0);
  ASSERT_EQ(s_->Exec("CREATE TRIGGER bump AFTER UPDATE OF i ON t BEGIN UPDATE t2 SET n = new.i; "
                     "END"),
            0)
      << s_->Message();
  ASSERT_EQ(s_->Commit(), 0);
  ASSERT_NO_FATAL_FAILURE(RunAsAnotherProgram(
      "INSERT INTO t (id, v, i) VALUES (1, 'abcdef', 1); INSERT INTO t2 VALUES (1, 'toolong', 0)"));
  constexpr const char* kRows = "SELECT t.i, t.v, t2.note, t2.n FROM t, t2";
  enum class Way { Executed, Prepared, Cursor, CurrentRow };
  struct Case {
    const char* what;
    Way way;
    const char* sql;  // for the current row: the cursor's query, whose first column takes 7
    int sqlcode;
    const char* rows;  // kRows after it
  } const cases[] = {
      {"executed", Way::Executed, "UPDATE t SET i = 7", 0, "7|abcdef|toolong|7"},
      {"prepared", Way::Prepared, "UPDATE t SET i = 7, v = v", 0, "7|abcdef|toolong|7"},
      {"opened as a cursor", Way::Cursor, "UPDATE t SET i = 7 RETURNING i", 0,
       "7|abcdef|toolong|7"},
      {"through a cursor's current row", Way::CurrentRow, "SELECT i FROM t", 0,
       "7|abcdef|toolong|7"},
      {"changing the value", Way::Executed, "UPDATE t SET i = 7, v = 'abcde'", -638,
       "1|abcdef|toolong|0"},
      {"changing it through a cursor", Way::Cursor, "UPDATE t SET v = v || 'x' RETURNING i", -638,
       "1|abcdef|toolong|0"},
      {"changing the other table's", Way::Executed, "UPDATE t2 SET note = 'toolong!'", -638,
       "1|abcdef|toolong|0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Session s(lib_, ConnectString(Db(), "con=fresh"));
    ASSERT_EQ(s.Code(), 0) << s.Message();
    int code = 0;
    std::string returned;
    switch (c.way) {
      case Way::Executed:
        code = s.Exec(c.sql);
        break;
      case Way::Prepared: {
        int16_t number = s.Prepare(c.sql);
        ASSERT_NE(number, 0) << s.Message();
        code = s.ExecPrepared(number);
        break;
      }
      case Way::Cursor:
        code = s.ReadRows(c.sql, 0, returned);
        EXPECT_EQ(returned, c.sqlcode == 0 ? "7" : "");
        break;
      case Way::CurrentRow: {
        SQLDA* out = s.OpenQuery("c", c.sql, 0);
        ASSERT_NE(out, nullptr) << s.Message();
        ASSERT_EQ(s.Fetch("c", SQL_FETCH_RELATIVE, 1, out), 0);
        Vars row(1);
        row.SetInt(0, 7);
        QX_DBPP(lib_, dbpp_update, s.Ca(), "c", row.Da());
        code = s.Code();
        s.Close("c");
        s.FreeFilled(out);
        break;
      }
    }
    EXPECT_EQ(code, c.sqlcode) << s.Message();
    if (c.sqlcode != 0) {
      EXPECT_NE(s.Message().find("column '"), std::string::npos) << s.Message();
    }
    EXPECT_EQ(s.Rows(kRows), c.rows);
    // A later change in the same transaction is checked as before.
    EXPECT_EQ(s.Exec("UPDATE t SET v = 'abcdefg'"), -638);
    EXPECT_EQ(s.Exec("UPDATE t2 SET n = 3"), 0) << s.Message();
    ASSERT_EQ(s.Rollback(), 0);
  }
}

TEST_F(FitTest, FetchCuttingAValueWarnsAndGivesTheFullLength) {
  ASSERT_EQ(s_->Exec("INSERT INTO t (id, v, l) VALUES (1, 'abcd', 'a long value')"), 0);
  for (uint32_t options : {0u, 0x4u}) {  // scrollable and forward-only
    SCOPED_TRACE(options);
    SQLDA* out = s_->OpenQuery("c", "SELECT v, l FROM t", options);
    ASSERT_NE(out, nullptr) << s_->Message();
    Vars cut(2);
    cut.Set(0, SQLT_VARCHAR | 1, 2 + 3, 8);  // room for two bytes
    cut.Set(1, SQLT_STRING | 1, 7, 8);       // room for six bytes and the NUL
    EXPECT_EQ(s_->Fetch("c", SQL_FETCH_RELATIVE, 1, cut.Da()), 101);
    EXPECT_EQ(VarText(cut.Var(0)), "ab");
    EXPECT_EQ(cut.Ind(0), 4);
    EXPECT_EQ(VarText(cut.Var(1)), "a long");
    EXPECT_EQ(cut.Ind(1), 12);
    s_->Close("c");
    s_->FreeFilled(out);
  }
}

// Most values are found to fit at a glance; wherever the glance finds a value fits, the full
// check does too, on the edges of each type's range and form.
TEST(FitVerdictTest, TheGlanceAgreesWithTheFullCheck) {
  auto integer = [](int64_t i) { return Value{Value::Int, i, 0, nullptr, 0}; };
  auto real = [](double d) { return Value{Value::Real, 0, d, nullptr, 0}; };
  auto text = [](const char* p) {
    return Value{Value::Text, 0, 0, p, static_cast<int>(std::strlen(p))};
  };
  struct Case {
    const char* declared;
    Value value;
    bool glance;  // found to fit at a glance
    bool fits;
  } const cases[] = {
      {"NUMERIC(12,2)", real(9999999999.99), true, true},
      {"NUMERIC(12,2)", real(-9999999999.99), true, true},
      {"NUMERIC(12,2)", real(10000000000.0), false, false},
      {"NUMERIC(12,2)", real(0.004), true, true},
      {"NUMERIC(12,2)", real(-0.004), true, true},
      {"NUMERIC(12,2)", real(0.005), true, true},
      {"NUMERIC(12,2)", real(1e300), false, false},
      {"NUMERIC(12,2)", real(-HUGE_VAL), false, false},
      {"NUMERIC(12,2)", integer(9999999999), true, true},
      {"NUMERIC(12,2)", integer(-10000000000), false, false},
      {"NUMERIC(12,2)", integer(INT64_MIN), false, false},
      {"NUMERIC(12,2)", text("12.34"), false, true},
      // A real number of more than 15 significant digits may be another number written.
      {"NUMERIC(18,0)", real(999999999999999872.0), false, false},
      {"NUMERIC(18,0)", real(999999999999999.0), true, true},
      {"NUMERIC(18,0)", real(1e18), false, false},
      {"NUMERIC(18,18)", real(0.5), false, true},
      {"NUMERIC(18,18)", real(1.0), false, false},
      {"NUMERIC(19,2)", real(1.5), false, true},
      {"NUMERIC(5,2)", integer(999), true, true},
      {"NUMERIC(5,2)", integer(1000), false, false},
      {"TIMESTAMP", text("2024-02-29 23:59:59"), true, true},
      {"TIMESTAMP", text("9999-12-31 23:59:59"), true, true},
      {"TIMESTAMP", text("2023-02-29 00:00:00"), false, false},
      {"TIMESTAMP", text("2024-01-01 24:00:00"), false, false},
      {"TIMESTAMP", text("0000-01-01 00:00:00"), false, false},
      {"TIMESTAMP", text("2024-1-01 00:00:00 "), false, false},
      {"TIMESTAMP", text("2024-01-01T00:00:00"), false, true},
      {"TIMESTAMP", text("2024-01-01 00:00:00.5"), false, true},
      {"TIMESTAMP", text("2024-01-01"), false, true},
      {"TIMESTAMP", real(42), false, false},
      {"DATE", text("2024-01-02 03:04:05"), true, true},
      {"TIME", text("2024-01-02 03:04:05"), true, true},
      {"DOUBLE", real(1e308), true, true},
      {"DOUBLE", integer(INT64_MAX), true, true},
      {"VARCHAR(4)", text("abcd"), true, true},
      {"VARCHAR(4)", text("abcde"), false, false},
      {"VARCHAR(4)", integer(1234), false, true},
      {"VARCHAR(4)", integer(12345), false, false},
      {"INTEGER", integer(2147483647), true, true},
      {"INTEGER", integer(2147483648), false, false},
      {"INTEGER", real(1.0), false, true},
      {"TINYINT", integer(127), true, true},
      {"TINYINT", integer(128), false, false},
  };
  for (const Case& c : cases) {
    Connection::WriteChecks::Column col = CheckOfColumn(c.declared);
    Err err = Err::ConversionError;
    const bool glance = PlainlyFits(c.value, col);
    const bool fits = !Unfit(c.value, col, err);
    SCOPED_TRACE(std::string(c.declared) + " " + QuotedValue(c.value));
    EXPECT_EQ(glance, c.glance);
    EXPECT_EQ(fits, c.fits);
    EXPECT_TRUE(fits || !glance);
  }
}

// The checks cover every column of every table of the users: whatever its name, whether made by
// CREATE TABLE, added by ALTER TABLE or generated, and beside a virtual table whose name its own
// begins with. Each case is made by one connection and written by both.
TEST_F(TwoSessionTest, EveryColumnOfEveryTableIsChecked) {
  struct Case {
    const char* what;
    std::vector<std::string> setup;
    std::string write;
    int sqlcode;
    std::string column, table;  // that the message names
    std::string check, rows;    // what the table holds after the write
  } const cases[] = {
      {"a table named like a full-text index's own tables",
       {"CREATE VIRTUAL TABLE sales USING fts5(x)", "CREATE TABLE sales_2024 (v VARCHAR(2))"},
       "INSERT INTO sales_2024 VALUES ('toolong')",
       -638,
       "v",
       "sales_2024",
       "SELECT count(*) FROM sales_2024",
       "0"},
      {"the full-text index itself",
       {},
       "INSERT INTO sales VALUES ('any text at all')",
       0,
       "",
       "",
       "SELECT count(*) FROM sales",
       "1"},
      {"a table named like an R-tree's own tables",
       {"CREATE VIRTUAL TABLE geo USING rtree(id, x0, x1)", "CREATE TABLE geo_nodes (n SMALLINT)"},
       "INSERT INTO geo_nodes VALUES (99999)",
       -158,
       "n",
       "geo_nodes",
       "SELECT count(*) FROM geo_nodes",
       "0"},
      {"a default too long for the column it is added with",
       {"CREATE TABLE customer (id INTEGER PRIMARY KEY, city VARCHAR(10))",
        "INSERT INTO customer VALUES (1, 'Perm')"},
       "ALTER TABLE customer ADD COLUMN z VARCHAR(2) DEFAULT 'toolong'",
       -638,
       "z",
       "customer",
       "SELECT * FROM customer",
       "1|Perm"},
      {"a default out of range for the column it is added with to an empty table",
       {"CREATE TABLE empty (id INTEGER PRIMARY KEY)"},
       "ALTER TABLE empty ADD COLUMN n SMALLINT DEFAULT 70000",
       -158,
       "n",
       "empty",
       "SELECT * FROM empty",
       ""},
      {"a default that fits",
       {},
       "ALTER TABLE customer ADD COLUMN z VARCHAR(2) DEFAULT 'ok'",
       0,
       "",
       "",
       "SELECT * FROM customer",
       "1|Perm|ok"},
      {"an added generated column that does not fit the rows",
       {},
       "ALTER TABLE customer ADD COLUMN w VARCHAR(6) AS (city || city)",
       -638,
       "w",
       "customer",
       "SELECT * FROM customer",
       "1|Perm"},
      {"a generated column",
       {"CREATE TABLE gen (a VARCHAR(10), b VARCHAR(2) GENERATED ALWAYS AS (a || a))",
        "INSERT INTO gen VALUES ('x')"},
       "INSERT INTO gen (a) VALUES ('xy')",
       -638,
       "b",
       "gen",
       "SELECT a, b FROM gen",
       "x|xx"},
      {"a generated column whose column changes",
       {},
       "UPDATE gen SET a = 'abc'",
       -638,
       "b",
       "gen",
       "SELECT a, b FROM gen",
       "x|xx"},
      {"a stored generated column",
       {"CREATE TABLE gen2 (a VARCHAR(10), c SMALLINT AS (length(a) * 10000) STORED)"},
       "INSERT INTO gen2 (a) VALUES ('abcd')",
       -158,
       "c",
       "gen2",
       "SELECT count(*) FROM gen2",
       "0"},
      {"a column named with the character that ends a name in the checks' text",
       {"CREATE TABLE odd (\"a\x1f"
        "b\" VARCHAR(2), c SMALLINT)"},
       "INSERT INTO odd VALUES ('ab', 99999)",
       -158,
       "c",
       "odd",
       "SELECT count(*) FROM odd",
       "0"},
      {"the same column's own value",
       {},
       "INSERT INTO odd VALUES ('abc', 1)",
       -638,
       "a\x1f"
       "b",
       "odd",
       "SELECT count(*) FROM odd",
       "0"},
      {"a table named with it and a quote",
       {"CREATE TABLE \"t\x1f'x\" (v VARCHAR(2))"},
       "INSERT INTO \"t\x1f'x\" VALUES ('abc')",
       -638,
       "v",
       "t\x1f'x",
       "SELECT count(*) FROM \"t\x1f'x\"",
       "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& sql : c.setup) ASSERT_EQ(a_->Exec(sql), 0) << sql << a_->Message();
    ASSERT_EQ(a_->Commit(), 0);
    for (Session* s : {b_.get(), a_.get()}) {
      EXPECT_EQ(s->Exec(c.write), c.sqlcode) << s->Message();
      if (c.sqlcode < 0) {
        EXPECT_NE(s->Message().find("column '" + c.column + "' of '" + c.table + "'"),
                  std::string::npos)
            << s->Message();
      }
      EXPECT_EQ(s->Rows(c.check), c.rows);
      ASSERT_EQ(s->Rollback(), 0);
    }
  }
  for (Session* s : {a_.get(), b_.get()}) {
    EXPECT_EQ(s->Exec("INSERT INTO customer (city) VALUES ('Omsk')"), 0) << s->Message();
    EXPECT_EQ(s->Exec("CREATE TABLE later (x VARCHAR(1))"), 0) << s->Message();
    EXPECT_EQ(s->Exec("INSERT INTO later VALUES ('xy')"), -638);
    EXPECT_EQ(s->Rollback(), 0);
  }
}

}  // namespace
}  // namespace qx::engine::test
