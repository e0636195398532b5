// What a hostile caller cannot do through SQL text and connection strings: reach memory or files
// through SQLite's optional features, read the users' table, pass over-long names or statements,
// or add items to a connection string through a value; and the rights of the database files.
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>

#include "engine/src/Errors.h"
#include "engine/tests/EngineTestSupport.h"

namespace qx::engine::test {
namespace {

using HardeningTest = SessionTest;

TEST_F(HardeningTest, StatementsThatReachOutsideTheDatabaseAreRefused) {
  struct Case {
    const char* sql;
    int code;
  } cases[] = {
      {"SELECT hex(fts3_tokenizer('simple')) FROM dummy", -121},
      {"SELECT fts3_tokenizer('simple', x'4141414141414141') FROM dummy", -121},
      {"SELECT load_extension('libc.so.6') FROM dummy", -121},
      {"CREATE VIRTUAL TABLE t1 USING fts3tokenize(simple)", -134},
      {"CREATE VIRTUAL TABLE t2 USING dbstat", -134},
      {"SELECT count(*) FROM dbstat", -121},
      {"SELECT sql FROM sqlite_stmt", -121},
      {"SELECT name FROM pragma_database_list", -121},
      // The modules' own reads of these settings are let through; a statement's are not.
      {"SELECT count(*) FROM pragma_page_size", -121},
      {"SELECT * FROM pragma_data_version", -121},
      {"SELECT password_hash FROM qx_user", -121},
      {"SELECT password_hash FROM users", -121},
      // A double-quoted word names a column; it is never taken as text.
      {"SELECT \"no_such_column\" FROM dummy", -143},
      {"INSERT INTO t(a) VALUES (\"text\")", -143},
  };
  ASSERT_EQ(s_->Exec("CREATE TABLE t(a VARCHAR(20))"), 0) << s_->Message();
  ASSERT_EQ(s_->Exec("CREATE VIEW users AS SELECT * FROM qx_user"), 0) << s_->Message();
  for (const Case& c : cases) {
    int16_t number = s_->Prepare(c.sql);
    EXPECT_EQ(number, 0) << c.sql;
    EXPECT_EQ(s_->Code(), c.code) << c.sql << ": " << s_->Message();
  }
}

TEST_F(HardeningTest, TheTokenizerAttackEndsInAnErrorAndFullTextSearchStillWorks) {
  EXPECT_EQ(s_->Exec("SELECT fts3_tokenizer('simple', x'4141414141414141') FROM dummy"), -121);
  // Had the address been taken, this would jump to it.
  ASSERT_EQ(s_->Exec("CREATE VIRTUAL TABLE f USING fts3(a, tokenize=simple)"), 0) << s_->Message();
  ASSERT_EQ(s_->Exec("INSERT INTO f(a) VALUES ('quick brown fox')"), 0) << s_->Message();
  Vars out(1);
  out.Set(0, SQLT_INT | 1, 4, 4);
  QX_DBPP(lib_, dbpp_prepare_exec_drop, s_->Ca(), "SELECT count(*) FROM f WHERE f MATCH 'brown'",
          static_cast<SQLDA*>(nullptr), out.Da());
  ASSERT_EQ(s_->Code(), 0) << s_->Message();
  EXPECT_EQ(VarText(out.Var(0)), "1");
  EXPECT_EQ(s_->Exec("CREATE VIRTUAL TABLE g USING fts4(b)"), 0) << s_->Message();
}

TEST_F(HardeningTest, StatementsAndValuesHaveALengthLimit) {
  std::string statement = "SELECT 1 FROM dummy WHERE 'x' = '" + std::string(4 << 20, 'x') + "'";
  EXPECT_EQ(s_->Exec(statement), -890);
  EXPECT_EQ(s_->Exec("SELECT length(zeroblob(300000000)) FROM dummy"), -158) << s_->Message();
  EXPECT_EQ(s_->Exec("SELECT length(zeroblob(1000000)) FROM dummy"), 0) << s_->Message();
}

// Every place a name enters takes 128 characters and refuses 129 with SQLCODE -250.
TEST_F(HardeningTest, NamesLongerThanTheIdentifierLimitAreRefused) {
  const std::string ok(128, 'n');
  const std::string bad(129, 'n');
  const std::string huge(1 << 20, 'n');
  ASSERT_EQ(s_->Exec("CREATE TABLE t(a INTEGER)"), 0);
  struct Case {
    std::string what;
    std::function<int(const std::string&)> use;
  } cases[] = {
      {"table",
       [&](const std::string& n) { return s_->Exec("CREATE TABLE " + n + "(a INTEGER)"); }},
      {"quoted table",
       [&](const std::string& n) {
         return s_->Exec("CREATE TABLE \"q" + n.substr(1) + "\"(a INT)");
       }},
      {"column",
       [&](const std::string& n) { return s_->Exec("ALTER TABLE t ADD " + n + " INTEGER"); }},
      {"variable",
       [&](const std::string& n) { return s_->Exec("CREATE VARIABLE " + n + " INTEGER"); }},
      {"host variable",
       [&](const std::string& n) {
         return s_->Prepare("SELECT a FROM t WHERE a = :" + n) ? 0 : s_->Code();
       }},
      {"cursor",
       [&](const std::string& n) {
         int16_t number = s_->Prepare("SELECT a FROM t");
         return s_->Declare(n, number, 0);
       }},
      {"statement",
       [&](const std::string& n) {
         int16_t number = 0;
         QX_DBPP(lib_, dbpp_prepare_describe, s_->Ca(), static_cast<const char*>(nullptr),
                 n.c_str(), &number, "SELECT 1 FROM dummy", static_cast<const char*>(nullptr),
                 static_cast<SQLDA*>(nullptr), 3u, 0u);
         return s_->Code();
       }},
      {"connection",
       [&](const std::string& n) {
         Session other(lib_, ConnectString(Db(), "con=" + n));
         other.KeepConnected(other.Code() == 0);
         return other.Code();
       }},
      {"engine",
       [&](const std::string& n) {
         Session other(lib_, ConnectString(Db(), "eng=" + n));
         other.KeepConnected(other.Code() == 0);
         return other.Code();
       }},
      {"user",
       [&](const std::string& n) {
         Session other(lib_, "uid=" + n + ";pwd=sql;dbf=" + Db());
         other.KeepConnected(false);
         return other.Code() == -103 ? 0 : other.Code();
       }},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.use(ok), 0) << c.what << ": " << s_->Message();
    EXPECT_EQ(c.use(bad), -250) << c.what;
    EXPECT_EQ(c.use(huge), -250) << c.what;
  }
  EXPECT_THROW(CreateDatabase(dir_.File("long.db"), bad, "pw", {}), EngineError);
}

TEST_F(HardeningTest, CursorCallsRefuseOverLongNames) {
  const std::string huge(1 << 20, 'k');
  EXPECT_EQ(s_->Open(huge), -250);
  EXPECT_EQ(s_->Fetch(huge, 1, 1, nullptr), -250);
  EXPECT_EQ(s_->Close(huge), -250);
  // A name within the limit that names no cursor stays "not declared".
  EXPECT_EQ(s_->Close(std::string(128, 'k')), -170);
}

TEST_F(HardeningTest, SetConnectAndDisconnectRefuseOverLongNames) {
  const std::string huge(1 << 20, 'c');
  QX_DBPP(lib_, dbpp_setconnect, s_->Ca(), huge.c_str());
  EXPECT_EQ(s_->Code(), -250);
  QX_DBPP(lib_, dbpp_disconnect, s_->Ca(), huge.c_str());
  EXPECT_EQ(s_->Code(), -250);
}

TEST_F(EngineTest, QuotedValuesCarryAnyPassword) {
  const std::string password = " a;b\"c=d; ";
  std::string file = dir_.File("quoted.db");
  CreateDatabase(file, "dba", password, {});
  struct Case {
    std::string text;
    int code;
  } cases[] = {
      {"uid=dba;pwd=\" a;b\"\"c=d; \";dbf=" + file, 0},
      {"uid=dba; pwd = \" a;b\"\"c=d; \" ;dbf=\"" + file + "\";con=\"x;y\"", 0},
      // Without quotes the ";" ends the password, and the rest is no item.
      {"uid=dba;pwd= a;b\"c=d; ;dbf=" + file, -95},
      {"uid=dba;pwd=\" a;b\"c=d; \";dbf=" + file, -95},  // text after the quoted value
      {"uid=dba;dbf=" + file + ";pwd=\"unterminated", -95},
      {"uid=dba;pwd=\" a;b\"\"c=d;\";dbf=" + file, -103},  // the closing blank is part of it
  };
  for (const Case& c : cases) {
    Session s(lib_, c.text);
    s.KeepConnected(s.Code() == 0);
    EXPECT_EQ(s.Code(), c.code) << c.text << ": " << s.Message();
  }
}

// An unquoted ";" in a password cuts it, and its rest becomes an item of its own: no error about
// a connection string shows an item's text, only its place and its keyword.
TEST_F(EngineTest, ConnectionStringErrorsShowNoItemsText) {
  const std::string secret = "ret9Secret";
  struct Case {
    std::string text;
    int code;
    const char* names;  // what the message says instead
  } cases[] = {
      {"uid=dba;pwd=sec;" + secret + ";dbf=" + Db(), -95, "item 3"},
      {"uid=dba;pwd=sec;" + secret + "=x;dbf=" + Db(), -95, "item 3"},
      {"uid=dba;pwd=sec;autostop=" + secret + ";dbf=" + Db(), -95, "item 3 (autostop)"},
      {"uid=dba;pwd=\"sec;" + secret, -95, "item 2 (pwd)"},
      {"uid=dba;pwd=\"sec\"" + secret + ";dbf=" + Db(), -95, "item 2 (pwd)"},
      {"uid=dba;pwd=sec;con=" + secret + std::string(130, 'x') + ";dbf=" + Db(), -250,
       "item 3 (con)"},
  };
  for (const Case& c : cases) {
    Session s(lib_, c.text);
    s.KeepConnected(false);
    EXPECT_EQ(s.Code(), c.code) << c.text;
    EXPECT_EQ(s.Message().find("ret9"), std::string::npos) << s.Message();
    EXPECT_NE(s.Message().find(c.names), std::string::npos) << s.Message();
  }
}

bool OwnerOnly(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && (st.st_mode & 0777) == 0600;
}

TEST_F(EngineTest, DatabaseFilesAreReadableByTheirOwnerOnly) {
  mode_t was = ::umask(0);
  std::string file = dir_.File("private.db");
  CreateDatabase(file, "dba", "sql", {});
  {
    Session s(lib_, ConnectString(file));
    ASSERT_EQ(s.Code(), 0) << s.Message();
    ASSERT_EQ(s.Exec("CREATE TABLE t(a INTEGER)"), 0);
    ASSERT_EQ(s.Commit(), 0);
    for (const char* suffix : {"", "-wal", "-shm"}) EXPECT_TRUE(OwnerOnly(file + suffix)) << suffix;
  }
  std::string sample = dir_.File("sample.db");
  std::string cmd = OutputFolder() + "/qxdbtool create " + sample + " > /dev/null 2>&1";
  int status = std::system(cmd.c_str());
  ::umask(was);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(OwnerOnly(sample));
  // An existing file is refused and left as it is.
  EXPECT_THROW(CreateDatabase(file, "dba", "sql", {}), EngineError);
  EXPECT_TRUE(OwnerOnly(file));
}

// A leftover -wal or -shm that is a link to another file: the rights the engine gives leftover
// files back never reach the file it points to.
TEST_F(EngineTest, TheRightsOfLeftoverFilesAreNeverChangedThroughALink) {
  const struct {
    const char* what;
    const char* suffix;
    bool symbolic;
  } cases[] = {
      {"a -shm that is a symbolic link", "-shm", true},
      {"a -wal that is a symbolic link", "-wal", true},
      {"a -shm that is a hard link", "-shm", false},
      {"a -wal that is a hard link", "-wal", false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string file = dir_.File("linked" + std::to_string(++n) + ".db");
    CreateDatabase(file, "dba", "sql", {});
    std::string other = dir_.File("other" + std::to_string(n));
    { std::ofstream(other) << "another file"; }
    ASSERT_EQ(::chmod(other.c_str(), 0400), 0);
    std::string left = file + c.suffix;
    ASSERT_EQ(
        c.symbolic ? ::symlink(other.c_str(), left.c_str()) : ::link(other.c_str(), left.c_str()),
        0);
    {
      Session s(lib_, ConnectString(file));
      s.KeepConnected(s.Code() == 0);
    }
    struct stat st {};
    ASSERT_EQ(::stat(other.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0400u);
  }
}

}  // namespace
}  // namespace qx::engine::test
