// Every column compares by the rules of its declared type and of its database however it was
// made: date-times by the day, time or instant they name in any form the engine takes, the text
// of a case-insensitive database without regard to case; CREATE TABLE, ALTER TABLE ... ADD,
// CREATE TABLE ... AS and a file made before the rules alike.
#include <sqlite3.h>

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
  void RunAsAnotherProgram(const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(Db().c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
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
    {"t", {"10:20:00", "10:20", "10:20:00.000"}, "10:20:30.5"},
    {"ts",
     {"2020-01-09 10:20:30", "2020-01-09T10:20:30", " 2020-01-09 10:20:30",
      "2020-01-09 10:20:30.0"},
     "2020-01-09 10:20:30.250"},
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
    EXPECT_EQ(s_->Rows("SELECT max(" + col + ") = '" + f.later + "' FROM dt"), "1");
  }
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
  ASSERT_EQ(s_->Commit(), 0);
  s_.reset();
  // Another program's tables, as the engine's tool made them before: no collations, and the
  // file of the first edition.
  ASSERT_NO_FATAL_FAILURE(RunAsAnotherProgram(
      "CREATE TABLE old (id INTEGER PRIMARY KEY, name VARCHAR(20) UNIQUE, at TIMESTAMP, tm TIME);"
      "CREATE INDEX old_at ON old (at);"
      "INSERT INTO old VALUES (1, 'Larkspur', '2020-01-09 10:20:00', '10:20'),"
      "(2, 'Aster', '2020-01-09T09:00', '09:00:00'), (3, 'zeta', ' 2020-01-08', '23:00');"
      "PRAGMA user_version = 1"));
  s_ = std::make_unique<Session>(lib_, ConnectString(Db()));
  ASSERT_EQ(s_->Code(), 0) << s_->Message();
  EXPECT_EQ(s_->Rows("SELECT id FROM old WHERE name = 'LARKSPUR'"), "1");
  EXPECT_EQ(s_->Rows("SELECT id FROM old WHERE at = '2020-01-09 09:00:00'"), "2");
  EXPECT_EQ(s_->Rows("SELECT id FROM old WHERE tm = '10:20:00'"), "1");
  EXPECT_EQ(s_->Rows("SELECT group_concat(id) FROM (SELECT id FROM old ORDER BY at)"), "3,2,1");
  EXPECT_EQ(s_->Rows("SELECT group_concat(id) FROM (SELECT id FROM old ORDER BY name)"), "2,1,3");
  // The unique index was built again under the rules: a name of another case is a repeat.
  EXPECT_NE(s_->Exec("INSERT INTO old (id, name) VALUES (4, 'ASTER')"), 0);
}

// A unique column whose values repeat under the rules keeps its table as it was.
TEST_F(ColumnRulesTest, ATableWhoseValuesWouldRepeatUnderTheRulesStaysAsItWas) {
  ASSERT_EQ(s_->Commit(), 0);
  s_.reset();
  ASSERT_NO_FATAL_FAILURE(RunAsAnotherProgram(
      "CREATE TABLE pair (name VARCHAR(20) UNIQUE); INSERT INTO pair VALUES ('a'), ('A');"
      "CREATE TABLE fine (name VARCHAR(20)); INSERT INTO fine VALUES ('b');"
      "PRAGMA user_version = 1"));
  s_ = std::make_unique<Session>(lib_, ConnectString(Db()));
  ASSERT_EQ(s_->Code(), 0) << s_->Message();
  EXPECT_EQ(s_->Rows("SELECT count(*) FROM pair"), "2");
  EXPECT_EQ(s_->Rows("SELECT count(*) FROM pair WHERE name = 'a'"), "1");
  EXPECT_EQ(s_->Rows("SELECT count(*) FROM fine WHERE name = 'B'"), "1");
}

}  // namespace
}  // namespace qx::engine::test
