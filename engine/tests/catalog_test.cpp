// The catalogue and the dialect the system sends: SYS.SYSINFO, SYSTABLE and SYSCOLUMN with stable
// ids, DUMMY, ISNULL, connection_property, SET OPTION, and the clear errors for what is not taken.
#include "engine/tests/EngineTestSupport.h"

namespace qx::engine::test {
namespace {

class CatalogTest : public SessionTest {
 protected:
  // Hides the session's own call to let a test name another connection; without one the query runs
  // on the fixture's session.
  std::string Rows(const std::string& sql, Session* session = nullptr) {
    return (session ? *session : *s_).Rows(sql);
  }
};

TEST_F(CatalogTest, QueriesTheSystemSendsAtConnect) {
  EXPECT_EQ(Rows("SELECT BLANK_PADDING FROM SYS.SYSINFO"), "N");
  // Keywords, column names and the property name come in lower case here, and the function name is
  // quoted with a blank before its bracket. ROW_COUNTS still reads "Off" because it is switched on
  // further down.
  EXPECT_EQ(Rows("select case_sensitivity, blank_padding, cast( \"connection_property\"( "
                 "'row_counts' ) as char( 10 ) ) from sys.sysinfo"),
            "N|N|Off");
  EXPECT_EQ(s_->Exec("SET OPTION ANSI_UPDATE_CONSTRAINTS = 'OFF'"), 0);
  EXPECT_EQ(s_->Exec("SET OPTION string_rtruncation = 'OFF'"), 0);
  EXPECT_EQ(s_->Exec("SET OPTION ROW_COUNTS = 'ON'"), 0);
  // The option was set as 'ON' but reads back as "On", so the value is returned in a fixed
  // spelling and not as it was typed.
  EXPECT_EQ(Rows("SELECT connection_property('ROW_COUNTS') FROM DUMMY"), "On");
  EXPECT_EQ(Rows("SELECT * FROM DUMMY"), "0");
  // Generation 10 runs the blank-padding query as one prepare-execute-drop call.
  Vars out(1);
  // The type lacks the low bit that SetInt and SetString add, and the next line takes the
  // indicator away, so the library has to store the value without an indicator to write to.
  out.Set(0, SQLT_STRING, 3000, 3000);
  out.Var(0).sqlind = nullptr;
  // One call does it all: no statement number or cursor name is passed, and the single row lands
  // directly in `out`.
  QX_DBPP(lib_, dbpp_prepare_exec_drop, s_->Ca(), "SELECT BLANK_PADDING FROM SYS.SYSINFO",
          static_cast<SQLDA*>(nullptr), out.Da());
  EXPECT_EQ(s_->Code(), 0) << s_->Message();
  EXPECT_EQ(VarText(out.Var(0)), "N");
}

TEST_F(CatalogTest, SettingsAreStoredPerDatabase) {
  // The folder is declared before the session `other`, so it is destroyed after it and the
  // connection closes before the files are removed.
  TempDir dir;
  DatabaseSettings settings;
  settings.case_sensitive = true;
  settings.blank_padding = true;
  CreateDatabase(dir.File("y.db"), "dba", "sql", settings);
  Session other(lib_, ConnectString(dir.File("y.db")));
  ASSERT_EQ(other.Code(), 0) << other.Message();
  // Both settings differ from the "N|N" that the fixture's default database gives, so the answer
  // must come from this database's own settings.
  EXPECT_EQ(Rows("SELECT case_sensitivity, blank_padding FROM SYS.SYSINFO", &other), "Y|Y");
}

// An unknown option name (-200) is told apart from a value the option does not take (-201), and a
// statement with no name at all is a syntax error (-131).
TEST_F(CatalogTest, SetOptionChecksNameAndValue) {
  struct Case {
    const char* sql;
    int code;
  } cases[] = {
      {"SET OPTION ROW_COUNTS = 'OFF'", 0},
      {"set temporary option public.blank_padding = 'on'", 0},
      {"SET OPTION BLOCKING_TIMEOUT = '100'", 0},
      {"SET OPTION NO_SUCH_THING = 'ON'", -200},
      {"SET OPTION ROW_COUNTS = 'maybe'", -201},
      {"SET OPTION ANSI_UPDATE_CONSTRAINTS = 'sometimes'", -201},
      {"SET OPTION BLOCKING_TIMEOUT = 'soon'", -201},
      {"SET OPTION = 'ON'", -131},
  };
  for (const Case& c : cases) EXPECT_EQ(s_->Exec(c.sql), c.code) << c.sql << " " << s_->Message();
  // The second case set this option, with a lower-case name and the prefix "public.", and no later
  // case touches it, so its value is still in force after the refused statements.
  EXPECT_EQ(Rows("SELECT connection_property('blank_padding') FROM dummy"), "On");
}

// SYSINDEX marks an index unique only where it keeps every row apart: a UNIQUE constraint or
// index over columns, not a partial one, not one over an expression; SYSIXCOL gives its columns
// in the index's order.
TEST_F(CatalogTest, SysindexTellsTheUniqueIndexesAndSysixcolTheirColumns) {
  // The constraint names b before a, the reverse of the table's column order, so a SYSIXCOL that
  // followed the table instead of the index would show up below.
  ASSERT_EQ(s_->Exec("CREATE TABLE u (a INTEGER, b VARCHAR(9), c INTEGER, UNIQUE (b, a))"), 0);
  ASSERT_EQ(s_->Exec("CREATE INDEX u_c ON u (c)"), 0);
  // Two rows with c = 0 are both allowed by this index, so it cannot serve to identify a row and
  // must be listed as "N".
  ASSERT_EQ(s_->Exec("CREATE UNIQUE INDEX u_part ON u (c) WHERE c > 0"), 0);
  ASSERT_EQ(s_->Exec("CREATE UNIQUE INDEX u_expr ON u (c + 1)"), 0);
  ASSERT_EQ(s_->Exec("CREATE UNIQUE INDEX u_desc ON u (c DESC, a)"), 0);
  ASSERT_EQ(s_->Commit(), 0);
  // The constraint has no name of its own, so its index appears under the one SQLite generates,
  // sqlite_autoindex_u_1. "unique" is quoted because it is a keyword.
  EXPECT_EQ(Rows("SELECT x.index_name, x.\"unique\" FROM SYS.SYSINDEX x, SYS.SYSTABLE t WHERE "
                 "t.table_id = x.table_id AND t.table_name = 'u' ORDER BY x.index_name"),
            "sqlite_autoindex_u_1|Y;u_c|N;u_desc|Y;u_expr|N;u_part|N");
  // Each row gives index, position, column and direction: "u_desc|1|c|D" is the descending c in
  // first place. The query does not filter by table, so it relies on u being the one table here
  // with unique indexes.
  EXPECT_EQ(Rows("SELECT x.index_name, k.sequence, c.column_name, k.\"order\" FROM "
                 "SYS.SYSINDEX x, SYS.SYSIXCOL k, SYS.SYSCOLUMN c WHERE x.\"unique\" = 'Y' AND "
                 "k.table_id = x.table_id AND k.index_id = x.index_id AND c.table_id = k.table_id "
                 "AND c.column_id = k.column_id ORDER BY x.index_name, k.sequence"),
            "sqlite_autoindex_u_1|1|b|A;sqlite_autoindex_u_1|2|a|A;u_desc|1|c|D;u_desc|2|a|A");
  // Dropping an index takes it out of the catalogue.
  ASSERT_EQ(s_->Exec("DROP INDEX u_desc"), 0);
  ASSERT_EQ(s_->Commit(), 0);
  EXPECT_EQ(Rows("SELECT count(*) FROM SYS.SYSINDEX WHERE index_name = 'u_desc'"), "0");
}

TEST_F(CatalogTest, SystableListsTablesAndViewsWithStableIds) {
  ASSERT_EQ(s_->Exec("CREATE TABLE beta (id INTEGER PRIMARY KEY, name VARCHAR(10) NOT NULL)"), 0);
  ASSERT_EQ(s_->Exec("CREATE TABLE alpha (x NUMERIC(8,2) DEFAULT 1.5, y LONG VARCHAR)"), 0);
  ASSERT_EQ(s_->Exec("CREATE VIEW gamma AS SELECT name FROM beta"), 0);
  ASSERT_EQ(s_->Commit(), 0);
  // The ids follow creation order, beta 100, alpha 101, gamma 102, with views numbered in the same
  // series as tables. The sort by name ignores case: DUMMY falls between beta and gamma, where a
  // plain byte order would put the capitals first.
  std::string listing =
      Rows("SELECT table_id,table_name FROM systable ORDER BY TABLE_NAME, TABLE_ID");
  EXPECT_EQ(listing,
            "101|alpha;100|beta;4|DUMMY;102|gamma;2|SYSCOLUMN;5|SYSINDEX;3|SYSINFO;6|SYSIXCOL;1|"
            "SYSTABLE");
  EXPECT_EQ(Rows("SELECT table_type, creator FROM SYS.SYSTABLE WHERE table_name = 'gamma'"),
            "VIEW|1");
  // Dropping one table keeps the ids of the others; a new table gets a new id.
  ASSERT_EQ(s_->Exec("DROP TABLE alpha"), 0);
  // delta gets 103 although alpha's 101 has become free: an id is not handed out again, so a
  // number remembered for alpha cannot come to mean another table.
  ASSERT_EQ(s_->Exec("CREATE TABLE delta (z INTEGER)"), 0);
  ASSERT_EQ(s_->Commit(), 0);
  // A second connection reads the list, which shows that the ids do not belong to the session that
  // created the tables.
  Session other(lib_, ConnectString(Db(), "con=other"));
  EXPECT_EQ(Rows("SELECT table_id, table_name FROM systable WHERE creator = 1 ORDER BY 1", &other),
            "100|beta;102|gamma;103|delta");
  // The column id was declared without NOT NULL, yet it reads nulls "N" because it is the primary
  // key. For name the width is the declared 10 characters; for the integer it is 4.
  EXPECT_EQ(Rows("SELECT column_id, column_name, pkey, nulls, width, scale, domain_name FROM "
                 "syscolumn WHERE table_id = 100 ORDER BY column_id"),
            "1|id|Y|N|4|0|INTEGER;2|name|N|N|10|0|VARCHAR(10)");
}

TEST_F(CatalogTest, SystemObjectsRefuseChanges) {
  // Three kinds of statement are covered: changes to the catalogue's rows, dropping a system
  // table, and creating a table under a name the system keeps for itself, including names that
  // start with qx_.
  const char* changes[] = {
      "UPDATE systable SET table_name = 'x' WHERE table_id = 1",
      "INSERT INTO systable ( table_id, table_name ) VALUES ( 9, 'x' )",
      "DELETE FROM SYS.SYSCOLUMN",
      "DROP TABLE dummy",
      "UPDATE qx_sysinfo SET blank_padding = 'Y'",
      "CREATE TABLE systable (x INTEGER)",
      "CREATE TABLE qx_mine (x INTEGER)",
  };
  for (const char* sql : changes) {
    EXPECT_EQ(s_->Exec(sql) < 0, true) << sql;
    // Either word will do, since a changed system object and a reserved name are reported in
    // different terms.
    EXPECT_TRUE(s_->Message().find("system") != std::string::npos ||
                s_->Message().find("reserved") != std::string::npos)
        << sql << ": " << s_->Message();
  }
  // This table may not even be read, unlike the catalogue, which refuses changes but answers
  // queries.
  EXPECT_EQ(s_->Exec("SELECT * FROM qx_user"), -121);
  // Six is the number of system objects alone, so none of the refused CREATE statements left a
  // table behind.
  EXPECT_EQ(Rows("SELECT count(*) FROM systable"), "6");
}

TEST_F(CatalogTest, DialectFormsAndErrors) {
  ASSERT_EQ(s_->Exec("CREATE TABLE t (a INTEGER, b VARCHAR(5))"), 0);
  ASSERT_EQ(s_->Exec("INSERT INTO t VALUES (1, NULL), (2, 'x')"), 0);
  // The NULL in row 1 becomes '-', and the descending order puts 'x' ahead of it, so ISNULL is
  // exercised both in the select list and in ORDER BY.
  EXPECT_EQ(Rows("SELECT ISNULL( b, '-' ) FROM t ORDER BY ISNULL( b, '-' ) DESC"), "x;-");
  EXPECT_EQ(Rows("SELECT count(*) FROM t WHERE CURRENT DATE > '2000-01-01'"), "2");
  // A quoted "A" and an unquoted T both find names that were created in lower case.
  EXPECT_EQ(Rows("SELECT \"A\", T.b FROM T WHERE A = 2"), "2|x");
  // The codes separate text that does not parse (-131), a second statement in the same text
  // (-135), statements the engine does not take (-134), an unknown table (-141) and an unknown
  // column (-143).
  struct Case {
    const char* sql;
    int code;
  } cases[] = {
      {"SELEKT 1", -131},
      {"SELECT 1; COMMIT", -135},
      {"PRAGMA journal_mode = DELETE", -134},
      {"ATTACH DATABASE '/tmp/x.db' AS x", -134},
      {"SELECT * FROM nosuch", -141},
      {"SELECT nosuch FROM t", -143},
      {"SELECT a FROM t WHERE", -131},
      {"SELECT 'unterminated", -131},
      {"BEGIN SELECT 1 END", -134},
      {"", -131},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(s_->Exec(c.sql), c.code) << c.sql << ": " << s_->Message();
    EXPECT_FALSE(s_->Message().empty()) << c.sql;
  }
}

// Text that starts no statement, or stops being one, is a syntax error near the word where it
// stopped; SQLite's statements the engine does not take stay "not supported".
TEST_F(CatalogTest, TextItCannotParseIsASyntaxErrorNearTheWord) {
  // The table has to exist, so that the misspelt FORM is the only thing wrong with the fourth
  // case.
  ASSERT_EQ(s_->Exec("CREATE TABLE customer (a INTEGER)"), 0);
  struct Case {
    const char* sql;
    int code;
    // Text the message must contain. Syntax errors put the word in quotes; the unsupported VACUUM
    // is looked for without them.
    const char* word;
  } cases[] = {
      {"selec * from customer", -131, "'selec'"},
      {"(SELECT 1)", -131, "'('"},
      {"COMMIT please", -131, "'please'"},
      {"SELECT * FORM customer", -131, "'FORM'"},
      {"VACUUM", -134, "VACUUM"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(s_->Exec(c.sql), c.code) << c.sql << ": " << s_->Message();
    EXPECT_NE(s_->Message().find(c.word), std::string::npos) << c.sql << ": " << s_->Message();
  }
}

TEST_F(CatalogTest, ConstraintViolationsHaveTheirOwnCodes) {
  ASSERT_EQ(s_->Exec("CREATE TABLE p (id INTEGER PRIMARY KEY, name VARCHAR(5) NOT NULL UNIQUE)"),
            0);
  ASSERT_EQ(s_->Exec("CREATE TABLE c (pid INTEGER REFERENCES p(id))"), 0);
  ASSERT_EQ(s_->Exec("INSERT INTO p VALUES (1, 'a')"), 0);
  // A repeated primary key and, on the next line, a repeated value in the UNIQUE column give the
  // same code.
  EXPECT_EQ(s_->Exec("INSERT INTO p VALUES (1, 'b')"), -193);
  EXPECT_EQ(s_->Exec("INSERT INTO p VALUES (2, 'a')"), -193);
  EXPECT_EQ(s_->Exec("INSERT INTO p VALUES (3, NULL)"), -195);
  EXPECT_NE(s_->Message().find("name"), std::string::npos) << s_->Message();
  EXPECT_EQ(s_->Exec("INSERT INTO c VALUES (7)"), -194);
  EXPECT_EQ(s_->Exec("INSERT INTO c VALUES (1)"), 0);
  EXPECT_EQ(s_->Count(), 1);
  // A row of c refers to this row by now, but the update leaves the key id alone and is allowed.
  // It sets every row, so a count of 1 also shows that the refused inserts added nothing.
  EXPECT_EQ(s_->Exec("UPDATE p SET name = 'z'"), 0);
  EXPECT_EQ(s_->Count(), 1);
}

// Each failure says what it is: a row others refer to apart from a row without its parent (with
// the tables), a DROP refused for a view's sake that the view depends on it (by the names the
// user gave, never SQLite's "main."), and an empty statement that it is empty.
TEST_F(CatalogTest, MessagesSayWhatFailed) {
  for (const char* sql : {
           "CREATE TABLE parent (id INTEGER PRIMARY KEY, code INTEGER UNIQUE)",
           "CREATE TABLE child (id INTEGER PRIMARY KEY, pid INTEGER REFERENCES parent(id))",
           "CREATE TABLE coded (c INTEGER REFERENCES parent(code))",
           "CREATE TABLE tree (id INTEGER PRIMARY KEY, up INTEGER REFERENCES tree(id))",
           "INSERT INTO parent VALUES (1, 10), (2, 20)",
           "INSERT INTO child VALUES (1, 1)",
           "INSERT INTO coded VALUES (20)",
           "INSERT INTO tree VALUES (1, NULL), (2, 1)",
           "CREATE TABLE s2 (a INTEGER, b INTEGER)",
           "CREATE VIEW v2 AS SELECT a, b FROM s2",
           "CREATE VIEW v3 AS SELECT a FROM v2",
       })
    ASSERT_EQ(s_->Exec(sql), 0) << sql << ": " << s_->Message();
  ASSERT_EQ(s_->Commit(), 0);
  struct Case {
    const char* sql;
    int code;
    // Parts the message must contain, and parts that would show it describes a different failure.
    std::vector<std::string> says, never;
  } cases[] = {
      {"DELETE FROM parent WHERE id = 1", -198, {"referred to", "'child'"}, {"No primary key"}},
      {"UPDATE parent SET id = 5 WHERE id = 1", -198, {"'child'"}, {"No primary key"}},
      {"UPDATE parent SET code = 5 WHERE id = 2", -198, {"'coded'"}, {"'child'"}},
      {"DELETE FROM tree WHERE id = 1", -198, {"'tree'"}, {}},
      {"INSERT INTO child VALUES (2, 7)", -194, {"No primary key", "'parent'"}, {"referred to"}},
      {"UPDATE child SET pid = 7", -194, {"'child'", "'parent'"}, {"referred to"}},
      {"INSERT INTO coded VALUES (7)", -194, {"'parent'"}, {}},
      {"DROP TABLE s2", -130, {"table s2 cannot be dropped", "view v2 depends on it"}, {"main."}},
      {"DROP VIEW v2", -130, {"view v2 cannot be dropped", "view v3 depends on it"}, {"main."}},
      {"ALTER TABLE s2 DROP COLUMN b", -130, {"view v2 depends on"}, {"main."}},
      {"", -131, {"The statement is empty"}, {"near"}},
      {"   ", -131, {"The statement is empty"}, {"near"}},
      {"/* nothing */", -131, {"The statement is empty"}, {"near"}},
  };
  // Row 1 of parent is referred to by child through id, and row 2 by coded through code = 20.
  // Changing the code of row 2 must therefore name 'coded' and not 'child'.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(s_->Exec(c.sql), c.code) << s_->Message();
    // Taken straight after the statement, because the message belongs to the last call made on the
    // communication area.
    const std::string message = s_->Message();
    for (const std::string& part : c.says)
      EXPECT_NE(message.find(part), std::string::npos) << message;
    for (const std::string& part : c.never)
      EXPECT_EQ(message.find(part), std::string::npos) << message;
  }
  // The components open no cursor for an empty statement (nothing is prepared): the request that
  // names no cursor says so.
  EXPECT_EQ(s_->Open(""), -170);
  EXPECT_NE(s_->Message().find("names no cursor"), std::string::npos) << s_->Message();
  EXPECT_NE(s_->Message().find("empty statement"), std::string::npos) << s_->Message();
  // Nothing of the refused statements was done.
  EXPECT_EQ(s_->Rows("SELECT count(*) FROM parent"), "2");
  // v3 reads v2, which reads s2, so this one query shows that all three are still in place and
  // that v2 can still be read; s2 never had rows, hence 0.
  EXPECT_EQ(s_->Rows("SELECT count(*) FROM v3"), "0");
}

}  // namespace
}  // namespace qx::engine::test

namespace qx::engine::test {
namespace {

// The catalogue is refilled after a change of the schema while a cursor over it stays open.
TEST_F(CatalogTest, ACursorOverTheCatalogueReadsOnAcrossARefill) {
  for (const char* name : {"a1", "a2", "a3"})
    ASSERT_EQ(s_->Exec(std::string("CREATE TABLE ") + name + " (x INTEGER)"), 0);
  ASSERT_EQ(s_->Commit(), 0);
  SQLDA* out = s_->OpenQuery("cat", "SELECT table_id FROM systable ORDER BY table_id", 0x4000);
  ASSERT_NE(out, nullptr) << s_->Message();
  // A move of 2 from before the first row lands on the second, id 2, leaving the cursor partway
  // through the system rows when the schema changes.
  EXPECT_EQ(s_->Fetch("cat", SQL_FETCH_RELATIVE, 2, out), 0);
  EXPECT_EQ(VarText(out->sqlvar[0]), "2");
  ASSERT_EQ(s_->Exec("CREATE TABLE a4 (x INTEGER)"), 0);
  ASSERT_EQ(s_->Commit(), 0);
  // Six system objects and the four tables a1 to a4. Reading the catalogue here, through another
  // cursor and before the first one goes on, makes the new table show while "cat" is still open.
  EXPECT_EQ(Rows("SELECT count(*) FROM systable"), "10");
  std::string rest;
  while (s_->Fetch("cat", SQL_FETCH_RELATIVE, 1, out) == 0) rest += VarText(out->sqlvar[0]) + " ";
  // Code 100 is the normal end of the rows; an error would end the loop as well, so the two must
  // be told apart.
  EXPECT_EQ(s_->Code(), 100) << s_->Message();
  // The cursor goes on right after id 2 with nothing repeated or skipped, and it also reaches a4,
  // which was created as 103 after the cursor was opened.
  EXPECT_EQ(rest, "3 4 5 6 100 101 102 103 ");
  s_->Close("cat");
  // OpenQuery hands the filled area to its caller, who has to give it back to the library; closing
  // the cursor is a separate step.
  s_->FreeFilled(out);
}

}  // namespace
}  // namespace qx::engine::test
