// What no user's statements can do to a database: leave part of a failed statement behind,
// take or change the engine's own names and counter, lock others out of logging in or out of the
// catalogue, lose a commit to a file that is gone, or pass damage off as a wrong password or as
// an empty or partial catalogue. Each hostile script is followed by a fresh connection, a
// catalogue read and SQLite's integrity check.
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "engine/tests/EngineTestSupport.h"

namespace qx::engine::test {
namespace {

// SQLite's integrity check of a database file, as its one line of text ("ok").
std::string IntegrityCheck(const std::string& file) {
  sqlite3* db = nullptr;
  std::string result;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &s, nullptr) == SQLITE_OK)
      while (sqlite3_step(s) == SQLITE_ROW)
        result += reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    sqlite3_finalize(s);
  }
  sqlite3_close(db);
  return result;
}

// Each case has a database of its own, with two tables of the user's, one counting its ids.
class HostileTest : public ::testing::Test {
 protected:
  std::string MakeDatabase(const std::string& name) {
    std::string file = dir_.File(name);
    CreateDatabase(file, "dba", "sql", DatabaseSettings{});
    Session s(lib_, ConnectString(file));
    EXPECT_EQ(s.Exec("CREATE TABLE customer (id INTEGER PRIMARY KEY, name VARCHAR(20))"), 0);
    EXPECT_EQ(s.Exec("INSERT INTO customer (name) VALUES ('Ann')"), 0);
    EXPECT_EQ(s.Exec("CREATE TABLE numbered (id INTEGER PRIMARY KEY AUTOINCREMENT, a INTEGER)"), 0);
    EXPECT_EQ(s.Exec("INSERT INTO numbered (a) VALUES (1)"), 0);
    EXPECT_EQ(s.Commit(), 0) << s.Message();
    return file;
  }

  // Puts a new database of the same login where `file` was.
  void ReplaceFile(const std::string& file) {
    std::string other = file + ".new";
    CreateDatabase(other, "dba", "sql", DatabaseSettings{});
    ASSERT_EQ(std::rename(other.c_str(), file.c_str()), 0);
  }

  // After a script: a new connection logs in, reads the whole catalogue, and the file is sound.
  void ExpectUsable(const std::string& file) {
    Session fresh(lib_, ConnectString(file, "con=fresh"));
    ASSERT_EQ(fresh.Code(), 0) << fresh.Message();
    EXPECT_EQ(fresh.Rows("SELECT count(*) > 0 FROM sys.systable"), "1");
    EXPECT_EQ(fresh.Rows("SELECT count(*) > 0 FROM sys.syscolumn"), "1");
    std::string all = fresh.Rows(
        "SELECT t.table_name, c.column_name FROM sys.systable t JOIN "
        "sys.syscolumn c ON c.table_id = t.table_id");
    EXPECT_EQ(all.find("error"), std::string::npos) << all;
    EXPECT_EQ(IntegrityCheck(file), "ok");
  }

  TempDir dir_;
  EngineLib lib_{10};
};

TEST_F(HostileTest, NoScriptLeavesTheDatabaseUnusable) {
  struct Step {
    std::string sql;  // empty: the file is replaced by another database instead
    int code;
  };
  struct Script {
    const char* what;
    std::vector<Step> steps;
    const char* check;  // read by a fresh connection
    const char* rows;
  } scripts[] = {
      {"a rename onto a system object's name",
       {{"ALTER TABLE customer RENAME TO dummy", -110}, {"COMMIT", 0}},
       "SELECT (SELECT count(*) FROM sys.systable WHERE table_name = 'customer'), name FROM "
       "customer",
       "1|Ann"},
      {"the same inside a transaction",
       {{"BEGIN TRANSACTION", 0},
        {"INSERT INTO customer (name) VALUES ('Bob')", 0},
        {"ALTER TABLE customer RENAME TO Dummy", -110},
        {"COMMIT", 0}},
       "SELECT (SELECT count(*) FROM sys.systable WHERE table_name = 'customer'), count(*) FROM "
       "customer",
       "1|2"},
      {"a rename onto an engine table's name",
       {{"ALTER TABLE customer RENAME TO qx_customer", -110}, {"COMMIT", 0}},
       "SELECT table_name FROM sys.systable WHERE creator <> 0 ORDER BY 1",
       "customer;numbered"},
      {"a virtual table whose data tables would take engine names",
       {{"CREATE VIRTUAL TABLE qx USING fts5(a)", -110}, {"COMMIT", 0}},
       "SELECT table_name FROM sys.systable WHERE creator <> 0 ORDER BY 1",
       "customer;numbered"},
      {"the engine's counter of table ids",
       {{"UPDATE sqlite_sequence SET seq = 9223372036854775807 WHERE name = 'qx_sysobject'", -121},
        {"DELETE FROM sqlite_sequence", -121},
        {"INSERT INTO sqlite_sequence VALUES ('qx_sysobject', 9223372036854775807)", -121},
        {"UPDATE sqlite_sequence SET seq = 100 WHERE name = 'numbered'", 0},
        {"INSERT INTO numbered (a) VALUES (2)", 0},
        {"CREATE TABLE later (a INTEGER)", 0},
        {"COMMIT", 0}},
       "SELECT (SELECT count(*) FROM sys.systable WHERE table_name = 'later'), max(id) FROM "
       "numbered",
       "1|101"},
      {"a change that fails part way",
       {{"INSERT INTO customer (name) VALUES ('Eve'), ('Fay') RETURNING id", 0},
        {"INSERT OR FAIL INTO customer (id, name) VALUES (10, 'Cy'), (1, 'Dup')", -193},
        {"UPDATE OR FAIL customer SET id = CASE id WHEN 1 THEN 10 WHEN 2 THEN 10 ELSE id END",
         -193},
        {"COMMIT", 0}},
       "SELECT id, name FROM customer ORDER BY id",
       "1|Ann;2|Eve;3|Fay"},
      {"a view whose table would be dropped",
       {{"CREATE TABLE base (x INTEGER)", 0},
        {"CREATE VIEW kept AS SELECT x FROM base", 0},
        {"DROP TABLE base", -130},
        {"COMMIT", 0}},
       "SELECT t.table_name, count(c.column_id) FROM sys.systable t LEFT JOIN sys.syscolumn c ON "
       "c.table_id = t.table_id WHERE t.creator <> 0 GROUP BY t.table_name ORDER BY 1",
       "base|1;customer|2;kept|1;numbered|2"},
      {"a view naming a missing column",
       {{"CREATE VIEW missing AS SELECT nosuch FROM customer", -143}, {"COMMIT", 0}},
       "SELECT table_name FROM sys.systable WHERE creator <> 0 ORDER BY 1",
       "customer;numbered"},
      {"a commit to a file replaced while open",
       {{"INSERT INTO customer (name) VALUES ('Bob')", 0}, {"", 0}, {"COMMIT", -305}},
       "SELECT count(*) FROM sys.systable WHERE table_name = 'customer'",
       "0"},
      {"a change to a file replaced while open",
       {{"", 0}, {"INSERT INTO customer (name) VALUES ('Bob')", -305}, {"COMMIT", 0}},
       "SELECT count(*) FROM sys.systable WHERE table_name = 'customer'",
       "0"},
      {"an R-tree table",
       {{"CREATE VIRTUAL TABLE box USING rtree(id, minx, maxx)", 0},
        {"INSERT INTO box VALUES (1, 0, 10), (2, 20, 30)", 0},
        {"UPDATE box SET maxx = 12 WHERE id = 1", 0},
        {"ALTER TABLE box RENAME TO boxes", 0},
        {"CREATE VIRTUAL TABLE spare USING rtree_i32(id, x0, x1, y0, y1)", 0},
        {"DROP TABLE spare", 0},
        {"COMMIT", 0}},
       "SELECT id, maxx FROM boxes WHERE minx <= 5 AND maxx >= 5",
       "1|12"},
      {"a full-text table",
       {{"CREATE VIRTUAL TABLE doc USING fts5(body)", 0},
        {"INSERT INTO doc (body) VALUES ('quick brown fox'), ('lazy dog')", 0},
        {"DELETE FROM doc WHERE body = 'lazy dog'", 0},
        {"ALTER TABLE doc RENAME TO docs", 0},
        {"CREATE VIRTUAL TABLE spare USING fts5(a, b)", 0},
        {"DROP TABLE spare", 0},
        {"COMMIT", 0}},
       "SELECT body FROM docs WHERE docs MATCH 'brown OR dog'",
       "quick brown fox"},
  };
  int n = 0;
  for (const Script& script : scripts) {
    SCOPED_TRACE(script.what);
    std::string file = MakeDatabase("script" + std::to_string(++n) + ".db");
    {
      Session s(lib_, ConnectString(file));
      ASSERT_EQ(s.Code(), 0) << s.Message();
      for (const Step& step : script.steps) {
        if (step.sql.empty()) {
          ReplaceFile(file);
          continue;
        }
        EXPECT_EQ(s.Exec(step.sql), step.code) << step.sql << ": " << s.Message();
      }
    }
    ExpectUsable(file);
    Session fresh(lib_, ConnectString(file));
    EXPECT_EQ(fresh.Rows(script.check), script.rows);
  }
}

TEST_F(HostileTest, AReadOnlyConnectionLeavesNothingThatStopsLaterWriters) {
  std::string folder = dir_.Sub("own");
  OrdinaryUser user(folder);
  if (!user.Ready()) GTEST_SKIP() << "no ordinary user to run as";
  std::string file = folder + "/readonly.db";
  CreateDatabase(file, "dba", "sql", DatabaseSettings{});
  ASSERT_EQ(::chmod(file.c_str(), 0400), 0);
  {
    Session reader(lib_, ConnectString(file));
    ASSERT_EQ(reader.Code(), 0) << reader.Message();
    EXPECT_EQ(reader.Rows("SELECT count(*) FROM sys.systable WHERE table_name = 'DUMMY'"), "1");
    EXPECT_LT(reader.Exec("CREATE TABLE t (a INTEGER)"), 0);
    EXPECT_EQ(reader.Rollback(), 0);
  }
  ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
  Session writer(lib_, ConnectString(file));
  ASSERT_EQ(writer.Code(), 0) << writer.Message();
  EXPECT_EQ(writer.Exec("CREATE TABLE t (a INTEGER)"), 0) << writer.Message();
  EXPECT_EQ(writer.Exec("INSERT INTO t VALUES (1)"), 0) << writer.Message();
  EXPECT_EQ(writer.Commit(), 0) << writer.Message();
}

TEST_F(HostileTest, ACommitToADeletedFileFailsAndSaysWhy) {
  std::string file = MakeDatabase("deleted.db");
  Session s(lib_, ConnectString(file));
  ASSERT_EQ(s.Exec("INSERT INTO customer (name) VALUES ('Bob')"), 0);
  ASSERT_EQ(::unlink(file.c_str()), 0);
  EXPECT_EQ(s.Commit(), -305);
  EXPECT_NE(s.Message().find(file), std::string::npos) << s.Message();
  // The transaction is gone, and nothing later is reported as written either.
  EXPECT_EQ(s.Exec("INSERT INTO customer (name) VALUES ('Cy')"), -305);
  EXPECT_EQ(s.Commit(), 0);
}

// The first byte of the page of the object `name` in the file (page 1 holds the schema).
size_t PageStart(const std::string& file, const std::string& name) {
  sqlite3* db = nullptr;
  int64_t page = 0;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* s = nullptr;
    std::string sql = "SELECT rootpage FROM sqlite_schema WHERE name = '" + name + "'";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK &&
        sqlite3_step(s) == SQLITE_ROW)
      page = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
  }
  sqlite3_close(db);
  if (name == "sqlite_schema") page = 1;
  EXPECT_GT(page, 0) << name;
  return static_cast<size_t>(std::max<int64_t>(page, 1) - 1) * 4096;
}

// Overwrites the bytes at `at` in the file with `to`.
void Overwrite(const std::string& file, size_t at, const std::string& to) {
  std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(static_cast<std::streamoff>(at));
  f.write(to.data(), static_cast<std::streamsize>(to.size()));
}

// Overwrites the first occurrence of `from` in the page of the object `name` with `to`.
void DamagePage(const std::string& file, const std::string& name, const std::string& from,
                const std::string& to) {
  size_t start = PageStart(file, name);
  std::ifstream f(file, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  size_t at = bytes.find(from, start);
  ASSERT_TRUE(at != std::string::npos && at + from.size() <= start + 4096) << name;
  Overwrite(file, at, to);
}

TEST_F(HostileTest, DamageIsReportedAsDamageNotAsAWrongPassword) {
  struct Case {
    const char* what;
    const char* object;
    std::string from, to;
    const char* login;
  } cases[] = {
      {"the index of the users' table misses the user", "sqlite_autoindex_qx_user_1", "dba", "dbz",
       "uid=dba;pwd=sql"},
      {"a stored password hash", "qx_user", "$argon2id$", "$argon2xx$", "uid=dba;pwd=sql"},
      {"a byte of the stored salt", "qx_user", "p=1$", "p=1$\xff", "uid=dba;pwd=sql"},
      {"the stored salt overwritten to its end", "qx_user", "p=1$",
       "p=1$" + std::string(23, '\x01'), "uid=dba;pwd=sql"},
      {"a page of the users' table", "qx_user", std::string("\x0d", 1), std::string("\x07", 1),
       "uid=dba;pwd=sql"},
      {"the user's name in the users' table, with a wrong password", "qx_user", "dba", "dbz",
       "uid=dba;pwd=wrong"},
      {"the user's name in the users' table, logging in by it", "qx_user", "dba", "dbz",
       "uid=dbz;pwd=sql"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string file = dir_.File("damaged" + std::to_string(++n) + ".db");
    CreateDatabase(file, "dba", "sql", DatabaseSettings{});
    DamagePage(file, c.object, c.from, c.to);
    Session s(lib_, std::string(c.login) + ";dbf=" + file);
    s.KeepConnected(false);
    EXPECT_EQ(s.Code(), -301) << s.Message();
    EXPECT_NE(s.Message().find("damaged"), std::string::npos) << s.Message();
  }
  // An undamaged database still tells a wrong password as one.
  std::string file = dir_.File("sound.db");
  CreateDatabase(file, "dba", "sql", DatabaseSettings{});
  for (const char* login : {"uid=dba;pwd=wrong", "uid=nobody;pwd=sql"}) {
    Session s(lib_, std::string(login) + ";dbf=" + file);
    s.KeepConnected(false);
    EXPECT_EQ(s.Code(), -103) << login << ": " << s.Message();
  }
}

TEST_F(HostileTest, AFailedCatalogueSyncRefusesNeitherTheLoginNorLeavesAChangeBehind) {
  // A table the engine's table ids do not know yet, whose name is taken by a system object's id:
  // the ids cannot catch up, and the login goes on; a change whose sync fails is undone whole.
  std::string file = MakeDatabase("sync.db");
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE Dummy (a INTEGER)", nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  ExpectUsable(file);
  Session s(lib_, ConnectString(file));
  EXPECT_EQ(s.Rows("SELECT table_name FROM sys.systable WHERE creator <> 0 ORDER BY 1"),
            "customer;numbered");
  EXPECT_EQ(s.Exec("CREATE TABLE later (a INTEGER)"), -193);
  EXPECT_EQ(s.Commit(), 0);
  EXPECT_EQ(s.Exec("SELECT a FROM later"), -141);
}

// After damage to the catalogue: the login fails, or each catalogue table reads as damaged (-301)
// or whole (as `whole` gives its row counts); never as an empty or partial catalogue. "" when so.
std::string CatalogueAfterDamage(const EngineLib& lib, const std::string& file,
                                 const std::vector<std::string>& whole) {
  const char* kCatalogue[] = {"SYS.SYSTABLE", "SYS.SYSCOLUMN", "SYS.SYSINDEX", "SYS.SYSIXCOL"};
  Session s(lib, ConnectString(file));
  if (s.Code() != 0) {
    s.KeepConnected(false);
    return s.Code() < 0 ? "" : "login " + std::to_string(s.Code());
  }
  std::string wrong;
  for (size_t i = 0; i < std::size(kCatalogue); ++i) {
    std::string rows = s.Rows(std::string("SELECT count(*) FROM ") + kCatalogue[i]);
    if (rows != whole[i] && rows.find("error -301") == std::string::npos)
      wrong += std::string(kCatalogue[i]) + ": " + rows + "; ";
  }
  return wrong;
}

// Whatever part of the catalogue is damaged, reading the catalogue says so (-301), at the login
// or when a catalogue table is read; it never reads as an empty or partial catalogue.
TEST_F(HostileTest, DamageToTheCatalogueReadsAsDamage) {
  std::vector<std::string> whole;
  {
    Session s(lib_, ConnectString(MakeDatabase("whole.db")));
    for (const char* table : {"SYSTABLE", "SYSCOLUMN", "SYSINDEX", "SYSIXCOL"})
      whole.push_back(s.Rows(std::string("SELECT count(*) FROM SYS.") + table));
  }
  struct Case {
    const char* what;
    const char* object;
    size_t offset;         // in the object's page, for `to`
    std::string to, from;  // with `from`: its first occurrence in the page becomes `to`
  } cases[] = {
      {"the kind of the page of table ids", "qx_sysobject", 0, "\x07", ""},
      {"the count of rows on the page of table ids", "qx_sysobject", 3, std::string("\x00\xff", 2),
       ""},
      {"the place of the first row of table ids", "qx_sysobject", 8, "\xff\xf0", ""},
      {"the kind of the page of the index of table names", "sqlite_autoindex_qx_sysobject_1", 0,
       "\x07", ""},
      {"the kind of the page of the schema", "sqlite_schema", 100, "\x07", ""},
      {"the place of the first row of the schema", "sqlite_schema", 108, "\xff\xf0", ""},
      {"a column of the table ids in the schema's text", "sqlite_schema", 0, "table_namX",
       "table_name"},
      {"a column of the settings in the schema's text", "sqlite_schema", 0, "default_collatioX",
       "default_collation"},
      {"a setting read at the login in the schema's text", "sqlite_schema", 0, "blank_paddinX",
       "blank_padding"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string file = MakeDatabase("catalogue" + std::to_string(++n) + ".db");
    if (c.from.empty())
      Overwrite(file, PageStart(file, c.object) + c.offset, c.to);
    else
      DamagePage(file, c.object, c.from, c.to);
    EXPECT_EQ(CatalogueAfterDamage(lib_, file, whole), "");
  }
  // Bytes of the pages the catalogue is read from, changed at places picked the same way each
  // run: in the headers of the pages and among their rows.
  uint32_t seed = 12345;
  auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 8; };
  for (const char* object : {"sqlite_schema", "qx_sysobject"}) {
    for (int i = 0; i < 20; ++i) {
      std::string file = MakeDatabase("random" + std::to_string(++n) + ".db");
      const size_t page = PageStart(file, object);
      const size_t header = page == 0 ? 100 : 0;
      std::ifstream in(file, std::ios::binary);
      std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      // The rows fill the page from the start of its content area to its end.
      const size_t content = static_cast<uint8_t>(bytes[page + header + 5]) * 256u +
                             static_cast<uint8_t>(bytes[page + header + 6]);
      const size_t at =
          i % 4 == 0 ? page + header + next() % 12 : page + content + next() % (4096 - content);
      SCOPED_TRACE(std::string(object) + " at " + std::to_string(at - page));
      Overwrite(file, at, std::string(1, static_cast<char>(bytes[at] ^ (1 + next() % 255))));
      EXPECT_EQ(CatalogueAfterDamage(lib_, file, whole), "");
    }
  }
}

TEST_F(HostileTest, TriggersAreMadeFireAndAreDropped) {
  std::string file = MakeDatabase("triggers.db");
  Session s(lib_, ConnectString(file));
  ASSERT_EQ(s.Exec("CREATE TABLE t1 (a INTEGER)"), 0);
  ASSERT_EQ(s.Exec("CREATE TABLE log (a INTEGER, kind VARCHAR(5))"), 0);
  ASSERT_EQ(s.Exec("INSERT INTO t1 VALUES (1)"), 0);
  EXPECT_EQ(s.Exec("CREATE TRIGGER t1r1 UPDATE ON t1 BEGIN SELECT 1; END;"), 0) << s.Message();
  EXPECT_EQ(s.Exec("CREATE TRIGGER t1r2 AFTER UPDATE ON t1 BEGIN INSERT INTO log VALUES (new.a, "
                   "CASE WHEN new.a > 5 THEN 'big' ELSE 'small' END); SELECT 1; END"),
            0)
      << s.Message();
  EXPECT_EQ(s.Exec("UPDATE t1 SET a = 7"), 0) << s.Message();
  EXPECT_EQ(s.Rows("SELECT a, kind FROM log"), "7|big");
  EXPECT_EQ(s.Exec("DROP TRIGGER t1r2"), 0) << s.Message();
  EXPECT_EQ(s.Exec("UPDATE t1 SET a = 2"), 0);
  EXPECT_EQ(s.Rows("SELECT count(*) FROM log"), "1");
  // What follows the trigger's END is another statement.
  EXPECT_EQ(s.Exec("CREATE TRIGGER t1r3 UPDATE ON t1 BEGIN SELECT 1; END; SELECT 1"), -135);
  // A trigger whose statements the engine refuses is refused when it is made; the rows its
  // statements write are checked like any other statement's when they come to run.
  EXPECT_EQ(s.Exec("CREATE TRIGGER t1r4 UPDATE ON t1 BEGIN DELETE FROM qx_sysobject; END"), -121);
  EXPECT_EQ(s.Exec("UPDATE t1 SET a = 3"), 0);
  EXPECT_EQ(s.Exec("CREATE TRIGGER t1r5 UPDATE ON t1 BEGIN UPDATE sqlite_sequence SET seq = 0; "
                   "END"),
            0);
  EXPECT_EQ(s.Exec("UPDATE t1 SET a = 3"), -121);
  EXPECT_EQ(s.Commit(), 0);
  ExpectUsable(file);
}

}  // namespace
}  // namespace qx::engine::test
