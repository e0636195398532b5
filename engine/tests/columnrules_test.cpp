// Every column compares by the rules of its declared type and of its database however it was
// made: date-times by the day, time or instant they name in any form the engine takes, the text
// of a case-insensitive database without regard to case; CREATE TABLE, ALTER TABLE ... ADD,
// CREATE TABLE ... AS, a file made before the rules and a table another program makes alike.
#include <sqlite3.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>

#include "engine/tests/EngineTestSupport.h"

namespace qx::engine::test {
namespace {

class ColumnRulesTest : public SessionTest {
 public:
  // Each written form of one day, time or instant, and a later one.
  struct Forms {
    const char* column;
    std::vector<const char*> written;  // the same value in every form the engine takes
    const char* later;
  };

 protected:
  // Closes the session, runs SQL as another program and connects again.
  void ReopenAfterAnotherProgram(const std::string& sql) {
    ASSERT_EQ(s_->Commit(), 0);
    s_.reset();
    ASSERT_NO_FATAL_FAILURE(RunAsAnotherProgram(sql));
    s_ = std::make_unique<Session>(lib_, ConnectString(Db()));
    ASSERT_EQ(s_->Code(), 0) << s_->Message();
  }
  void Fill(const Forms& f) {
    ASSERT_GE(s_->Exec("DELETE FROM dt"), 0) << s_->Message();
    int id = 0;
    for (const char* w : f.written)
      ASSERT_EQ(s_->Exec("INSERT INTO dt (id, " + std::string(f.column) + ") VALUES (" +
                         std::to_string(++id) + ", '" + w + "')"),
                0)
          << w << ": " << s_->Message();
    ASSERT_EQ(s_->Exec("INSERT INTO dt (id, " + std::string(f.column) + ") VALUES (0, '" + f.later +
                       "')"),
              0)
        << s_->Message();
  }
};

const std::vector<ColumnRulesTest::Forms> kForms = {
    {"d", {"2020-01-09", " 2020-01-09", "2020-01-09 ", "2020-01-09 00:00:00"}, "2020-01-10"},
    // In whole seconds, as the types keep them.
    {"t", {"10:20:00", "10:20", "10:20:00.000", "10:20:00.5"}, "10:20:01"},
    {"ts",
     {"2020-01-09 10:20:30", "2020-01-09T10:20:30", " 2020-01-09 10:20:30",
      "2020-01-09 10:20:30.250"},
     "2020-01-09 10:20:31"},
    {"ts", {"2020-01-09", "2020-01-09 00:00:00", "2020-01-09T00:00"}, "2020-01-09 00:00:01"},
    // Day 0 is a day like any other.
    {"d", {"1899-12-30", "00:00:00"}, "1899-12-31"},
    {"ts", {"1899-12-30 12:00:00", "12:00"}, "1899-12-30 12:00:01"},
};

TEST_F(ColumnRulesTest, DateTimesCompareByWhatTheyNameInEveryForm) {
  ASSERT_EQ(s_->Exec("CREATE TABLE dt (id INTEGER PRIMARY KEY, d DATE, t TIME, ts TIMESTAMP)"), 0)
      << s_->Message();
  ASSERT_EQ(s_->Exec("CREATE INDEX dt_ts ON dt (ts)"), 0) << s_->Message();
  for (const Forms& f : kForms) {
    SCOPED_TRACE(f.column + std::string(" ") + f.written[0]);
    ASSERT_NO_FATAL_FAILURE(Fill(f));
    const std::string n = std::to_string(f.written.size());
    const std::string col = f.column;
    for (const char* w : f.written) {
      SCOPED_TRACE(w);
      EXPECT_EQ(s_->Rows("SELECT count(*) FROM dt WHERE " + col + " = '" + w + "'"), n);
      EXPECT_EQ(s_->Rows("SELECT count(*) FROM dt WHERE " + col + " BETWEEN '" + w + "' AND '" +
                         f.later + "'"),
                std::to_string(f.written.size() + 1));
      EXPECT_EQ(s_->Rows("SELECT count(*) FROM dt WHERE " + col + " < '" + f.later + "'"), n);
    }
    // The later value sorts last however the others were written, and is the greatest.
    EXPECT_EQ(s_->Rows("SELECT id FROM dt ORDER BY " + col + " DESC, id LIMIT 1"), "0");
    EXPECT_EQ(s_->Rows("SELECT count(DISTINCT " + col + ") FROM dt"), "2");
    EXPECT_EQ(s_->Rows("SELECT id FROM dt WHERE " + col + " = (SELECT max(" + col + ") FROM dt)"),
              "0");
  }
}

// Whichever way a value is written, its column stores it in the one form of its type, as part of
// the statement that wrote it: the statement's count of rows and the users' own triggers see the
// one change it made.
TEST_F(ColumnRulesTest, ValuesAreStoredInTheFormOfTheirTypeHoweverTheyAreWritten) {
  ASSERT_EQ(s_->Exec("CREATE TABLE f (id INTEGER PRIMARY KEY, d DATE DEFAULT ' 2020-01-09 ', t "
                     "TIME, ts TIMESTAMP, n NUMERIC(6,2))"),
            0)
      << s_->Message();
  ASSERT_EQ(s_->Exec("CREATE TABLE log (what VARCHAR(40))"), 0);
  ASSERT_EQ(s_->Exec("CREATE TRIGGER f_ins AFTER INSERT ON f BEGIN INSERT INTO log VALUES "
                     "('insert ' || new.id); END"),
            0)
      << s_->Message();
  ASSERT_EQ(s_->Exec("CREATE TRIGGER f_upd AFTER UPDATE ON f BEGIN INSERT INTO log VALUES "
                     "('update ' || new.id); END"),
            0);
  ASSERT_EQ(s_->Exec("CREATE TABLE src (id INTEGER PRIMARY KEY, at VARCHAR(30))"), 0);
  ASSERT_EQ(s_->Exec("CREATE TRIGGER src_ins AFTER INSERT ON src BEGIN INSERT INTO f (id, ts) "
                     "VALUES (new.id, new.at); END"),
            0);
  // A literal, a default, an expression.
  ASSERT_EQ(s_->Exec("INSERT INTO f (id, t, ts, n) VALUES (1, '10:20', '2020-01-09T10:20:30.500', "
                     "1.234), (2, '10:20:30.50', '2020-01-09', 2.0 / 3)"),
            0)
      << s_->Message();
  EXPECT_EQ(s_->Count(), 2);
  // Host variables.
  Vars in3(3);
  in3.SetInt(0, 3);
  in3.SetString(1, " 12:00");
  in3.SetString(2, "1899-12-30 12:00:01");
  QX_DBPP(lib_, dbpp_prepare_exec_drop, s_->Ca(), "INSERT INTO f (id, ts, t) VALUES (?, ?, ?)",
          in3.Da(), static_cast<SQLDA*>(nullptr));
  ASSERT_EQ(s_->Code(), 0) << s_->Message();
  // INSERT ... SELECT, an UPDATE, and another table's trigger.
  ASSERT_EQ(s_->Exec("INSERT INTO f (id, d, n) SELECT id + 10, ts, n + 0.006 FROM f WHERE id < 3"),
            0)
      << s_->Message();
  EXPECT_EQ(s_->Count(), 2);
  ASSERT_EQ(s_->Exec("UPDATE f SET t = '2020-01-09 08:00', n = -0.125 WHERE id = 2"), 0);
  EXPECT_EQ(s_->Count(), 1);
  ASSERT_EQ(s_->Exec("INSERT INTO src VALUES (20, '2021-03-04 05:06')"), 0) << s_->Message();
  EXPECT_EQ(s_->Count(), 1);
  EXPECT_EQ(s_->Rows("SELECT id, d, t, ts, n FROM f ORDER BY id"),
            "1|2020-01-09|10:20:00|2020-01-09 10:20:30|1.23;"
            "2|2020-01-09|08:00:00|2020-01-09 00:00:00|-0.13;"
            "3|2020-01-09|12:00:01|1899-12-30 12:00:00|NULL;"
            "11|2020-01-09|NULL|NULL|1.24;"
            "12|2020-01-09|NULL|NULL|0.68;"
            "20|2020-01-09|NULL|2021-03-04 05:06:00|NULL");
  // Each statement's own change, once.
  EXPECT_EQ(s_->Rows("SELECT group_concat(what, ',') FROM log"),
            "insert 1,insert 2,insert 3,insert 11,insert 12,update 2,insert 20");
  // A form that repeats a unique value is refused with the statement.
  ASSERT_EQ(s_->Exec("CREATE UNIQUE INDEX f_ts ON f (ts)"), 0) << s_->Message();
  EXPECT_NE(s_->Exec("INSERT INTO f (id, ts) VALUES (30, '2020-01-09T00:00')"), 0);
  EXPECT_EQ(s_->Rows("SELECT count(*) FROM f WHERE id = 30"), "0");
  ASSERT_EQ(s_->Exec("CREATE UNIQUE INDEX f_n ON f (n)"), 0) << s_->Message();
  EXPECT_NE(s_->Exec("INSERT INTO f (id, n) VALUES (31, 7), (32, 1.234)"), 0);
  EXPECT_EQ(s_->Rows("SELECT count(*) FROM f WHERE id > 30"), "0");
  EXPECT_EQ(s_->Rows("SELECT count(*) FROM log"), "7");
}

// A table without row ids finds its rows by their primary key, which may be a date-time itself.
TEST_F(ColumnRulesTest, ATableWithoutRowIdsStoresTheFormsToo) {
  ASSERT_EQ(s_->Exec("CREATE TABLE wr (day DATE, k VARCHAR(5), at TIMESTAMP, n NUMERIC(5,2), "
                     "PRIMARY KEY (k, day)) WITHOUT ROWID"),
            0)
      << s_->Message();
  ASSERT_EQ(s_->Exec("INSERT INTO wr VALUES (' 2020-01-09', 'a', '2020-01-09T10:20', 1.234), "
                     "('2020-01-10 00:00', 'b', '12:00', -1.005)"),
            0)
      << s_->Message();
  EXPECT_EQ(s_->Count(), 2);
  ASSERT_EQ(s_->Exec("UPDATE wr SET n = 2.499, at = '2020-01-09 10:20:30.9' WHERE k = 'a'"), 0)
      << s_->Message();
  EXPECT_EQ(s_->Rows("SELECT k, day, at, n FROM wr ORDER BY k"),
            "a|2020-01-09|2020-01-09 10:20:30|2.5;b|2020-01-10|1899-12-30 12:00:00|-1.01");
  // Another form of a key the table holds is a repeat.
  EXPECT_NE(s_->Exec("INSERT INTO wr (day, k) VALUES ('2020-01-09 00:00:00', 'a')"), 0);
}

TEST_F(ColumnRulesTest, ColumnsTakeTheirRulesHoweverTheTableWasMade) {
  ASSERT_EQ(s_->Exec("CREATE TABLE c (id INTEGER PRIMARY KEY, name VARCHAR(20), born DATE)"), 0);
  ASSERT_EQ(s_->Exec("INSERT INTO c VALUES (1, 'Larkspur', '2020-01-09')"), 0) << s_->Message();
  ASSERT_EQ(s_->Exec("ALTER TABLE c ADD COLUMN nm2 VARCHAR(20)"), 0) << s_->Message();
  ASSERT_EQ(s_->Exec("ALTER TABLE c ADD seen TIMESTAMP"), 0) << s_->Message();
  ASSERT_EQ(s_->Exec("UPDATE c SET nm2 = 'Traders', seen = '2020-01-09'"), 0) << s_->Message();
  ASSERT_EQ(s_->Exec("CREATE TABLE copy AS SELECT name, nm2 FROM c"), 0) << s_->Message();
  ASSERT_EQ(s_->Commit(), 0);
  EXPECT_EQ(s_->Rows("SELECT count(*) FROM c WHERE name = 'larkspur' AND nm2 = 'TRADERS' AND "
                     "seen = '2020-01-09 00:00'"),
            "1");
  EXPECT_EQ(s_->Rows("SELECT count(*) FROM copy WHERE name = 'LARKSPUR' AND nm2 = 'traders'"), "1");
  // A collation named by the statement stays.
  ASSERT_EQ(s_->Exec("CREATE TABLE b (name VARCHAR(20) NOT NULL COLLATE BINARY)"), 0);
  ASSERT_EQ(s_->Exec("INSERT INTO b VALUES ('A')"), 0);
  EXPECT_EQ(s_->Rows("SELECT count(*) FROM b WHERE name = 'a'"), "0");
}

TEST_F(ColumnRulesTest, AFileMadeBeforeTheRulesTakesThemOnce) {
  // Another program's tables, as the engine's tool made them before: no collations, and the
  // file of the first edition.
  ASSERT_NO_FATAL_FAILURE(ReopenAfterAnotherProgram(
      "CREATE TABLE old (id INTEGER PRIMARY KEY, name VARCHAR(20) UNIQUE, at TIMESTAMP, tm TIME, "
      "amount NUMERIC(6,2));"
      "CREATE INDEX old_at ON old (at);"
      "CREATE TABLE seen (what VARCHAR(10));"
      "CREATE TRIGGER old_u AFTER UPDATE ON old BEGIN INSERT INTO seen VALUES ('update'); END;"
      "INSERT INTO old VALUES (1, 'Larkspur', '2020-01-09 10:20:00', '10:20', 1.234),"
      "(2, 'Aster', '2020-01-09T09:00', '09:00:00', NULL), (3, 'zeta', ' 2020-01-08', '23:00', "
      "-2.5);"
      "PRAGMA user_version = 1"));
  EXPECT_EQ(s_->Rows("SELECT id FROM old WHERE name = 'LARKSPUR'"), "1");
  EXPECT_EQ(s_->Rows("SELECT id FROM old WHERE at = '2020-01-09 09:00:00'"), "2");
  EXPECT_EQ(s_->Rows("SELECT id FROM old WHERE tm = '10:20:00'"), "1");
  EXPECT_EQ(s_->Rows("SELECT group_concat(id) FROM (SELECT id FROM old ORDER BY at)"), "3,2,1");
  EXPECT_EQ(s_->Rows("SELECT group_concat(id) FROM (SELECT id FROM old ORDER BY name)"), "2,1,3");
  // The unique index was built again under the rules: a name of another case is a repeat.
  EXPECT_NE(s_->Exec("INSERT INTO old (id, name) VALUES (4, 'ASTER')"), 0);
  // The values were stored in their types' forms, the users' triggers seeing nothing of it.
  EXPECT_EQ(s_->Rows("SELECT id, at, tm, amount FROM old ORDER BY id"),
            "1|2020-01-09 10:20:00|10:20:00|1.23;2|2020-01-09 09:00:00|09:00:00|NULL;"
            "3|2020-01-08 00:00:00|23:00:00|-2.5");
  EXPECT_EQ(s_->Rows("SELECT count(*) FROM seen"), "0");
}

// A table that another program makes in a file the engine has finished takes its rules and its
// values their forms, at the next connect or, in a connection open meanwhile, before its next
// statement (in the transaction the connection writes in, when it has begun one since); the
// tables that had them are left as they are (a value another program wrote in another form into
// one of those compares by its rules all the same).
TEST_F(ColumnRulesTest, ATableAnotherProgramMakesTakesItsRules) {
  enum Then { kConnect, kStatement, kWritingStatement };
  for (const Then then : {kConnect, kStatement, kWritingStatement}) {
    SCOPED_TRACE(then == kConnect     ? "at the next connect"
                 : then == kStatement ? "before the next statement"
                                      : "before the next statement, in a writing transaction");
    ASSERT_EQ(s_->Exec("DROP TABLE IF EXISTS other"), 0) << s_->Message();
    ASSERT_EQ(s_->Exec("DROP TABLE IF EXISTS kept"), 0) << s_->Message();
    ASSERT_EQ(s_->Exec("CREATE TABLE kept (id INTEGER PRIMARY KEY, at TIMESTAMP)"), 0);
    ASSERT_EQ(s_->Commit(), 0);
    const int16_t write = s_->Prepare("INSERT INTO kept (id) VALUES (2)");
    ASSERT_NE(write, 0) << s_->Message();
    const std::string sql =
        "CREATE TABLE other (id INTEGER PRIMARY KEY, name VARCHAR(20), at TIMESTAMP, d DATE, "
        "tm TIME, amount NUMERIC(6,2));"
        "CREATE INDEX other_at ON other (at);"
        "INSERT INTO other VALUES (1, 'Larkspur', '2020-01-09', ' 2020-01-08', '10:20', 1.234),"
        "(2, 'aster', '2020-01-09T10:20:30', '2020-01-09 00:00:00', '00:00:00.5', -2.5);"
        "INSERT INTO kept VALUES (1, '2020-01-09T10:20')";
    if (then == kConnect) {
      ASSERT_NO_FATAL_FAILURE(ReopenAfterAnotherProgram(sql));
    } else {
      ASSERT_NO_FATAL_FAILURE(RunAsAnotherProgram(sql));
      if (then == kWritingStatement) {
        ASSERT_EQ(s_->ExecPrepared(write), 0) << s_->Message();
      }
    }
    EXPECT_EQ(s_->Rows("SELECT id FROM other WHERE at = '2020-01-09 00:00'"), "1");
    EXPECT_EQ(s_->Rows("SELECT id FROM other WHERE at = '2020-01-09 10:20:30.000'"), "2");
    EXPECT_EQ(s_->Rows("SELECT id FROM other WHERE name = 'LARKSPUR' AND d = '2020-01-08' AND "
                       "tm = '10:20:00'"),
              "1");
    EXPECT_EQ(s_->Rows("SELECT group_concat(id) FROM (SELECT id FROM other ORDER BY name)"), "2,1");
    EXPECT_EQ(s_->Rows("SELECT id, at, d, tm, amount FROM other ORDER BY id"),
              "1|2020-01-09 00:00:00|2020-01-08|10:20:00|1.23;"
              "2|2020-01-09 10:20:30|2020-01-09|00:00:00|-2.5");
    EXPECT_EQ(s_->Rows("SELECT at FROM kept WHERE at = '2020-01-09 10:20:00'"), "2020-01-09T10:20");
  }
}

// A connection that may only read a file leaves another program's table as it is, reading it
// without a fault, and writes nothing; the first that may write gives the table its rules.
TEST_F(ColumnRulesTest, AConnectionThatMayOnlyReadLeavesTheRulesToOthers) {
  const std::string folder = dir_.Sub("own");
  OrdinaryUser user(folder);
  if (!user.Ready()) GTEST_SKIP() << "no ordinary user to run as";
  const std::string file = folder + "/late.db";
  CreateDatabase(file, "dba", "sql", DatabaseSettings{});
  ASSERT_NO_FATAL_FAILURE(RunAsAnotherProgram(
      "CREATE TABLE late (id INTEGER PRIMARY KEY, name VARCHAR(10), at TIMESTAMP); INSERT INTO "
      "late VALUES (1, 'Ann', '2020-01-09')",
      file));
  auto bytes = [&file] {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  ASSERT_EQ(::chmod(file.c_str(), 0400), 0);
  const std::string before = bytes();
  Session reader(lib_, ConnectString(file, "con=reader"));
  ASSERT_EQ(reader.Code(), 0) << reader.Message();
  EXPECT_EQ(reader.Rows("SELECT count(*) FROM late"), "1");
  EXPECT_EQ(reader.Rows("SELECT count(*) FROM late"), "1");
  EXPECT_EQ(bytes(), before);
  ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
  Session writer(lib_, ConnectString(file, "con=writer"));
  ASSERT_EQ(writer.Code(), 0) << writer.Message();
  const char* ruled = "SELECT at FROM late WHERE name = 'ANN' AND at = '2020-01-09 00:00'";
  EXPECT_EQ(writer.Rows(ruled), "2020-01-09 00:00:00");
  EXPECT_EQ(reader.Rows(ruled), "2020-01-09 00:00:00");
}

// A unique column whose values repeat under the rules keeps its table as it was.
TEST_F(ColumnRulesTest, ATableWhoseValuesWouldRepeatUnderTheRulesStaysAsItWas) {
  ASSERT_NO_FATAL_FAILURE(ReopenAfterAnotherProgram(
      "CREATE TABLE pair (name VARCHAR(20) UNIQUE); INSERT INTO pair VALUES ('a'), ('A');"
      "CREATE TABLE fine (name VARCHAR(20)); INSERT INTO fine VALUES ('b');"
      "PRAGMA user_version = 1"));
  EXPECT_EQ(s_->Rows("SELECT count(*) FROM pair"), "2");
  EXPECT_EQ(s_->Rows("SELECT count(*) FROM pair WHERE name = 'a'"), "1");
  EXPECT_EQ(s_->Rows("SELECT count(*) FROM fine WHERE name = 'B'"), "1");
}

}  // namespace
}  // namespace qx::engine::test
