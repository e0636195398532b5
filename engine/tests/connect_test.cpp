// Connecting and refusing, connection names, engine names, and what each generation's library
// offers.
#include <sys/stat.h>

#include <fstream>

#include "engine/include/client_entry_points.h"
#include "engine/tests/EngineTestSupport.h"

namespace qx::engine::test {
namespace {

// Checks connecting and its refusals through the libraries' exported functions, partly through the
// Session helper and partly on a bare SQLCA that the test passes to db_init and db_fini itself.
// The result of a call is read from sqlcode: 0 is success, 100 is no row, and a negative value
// names the failure. The later tests cover connections that share one area, an area that db_init
// has not seen, the text of errors, and the SQLDA that carries values. Each test works on the
// fixture's database, or on files it makes in the fixture's folder.
class ConnectTest : public EngineTest {};

TEST_F(ConnectTest, EachGenerationAnswersItsOwnVersionCheckAndRuns) {
  // The number a library accepts need not be its own generation: generation 5 answers to 4 and
  // refuses 5, while the others answer to their own number alone.
  const struct {
    int generation;
    uint32_t check;
  } libs[] = {{5, 4}, {6, 6}, {7, 7}, {9, 9}, {10, 10}};
  for (auto [generation, check] : libs) {
    SCOPED_TRACE(generation);
    EngineLib lib(generation);
    auto version_check = lib.Fn<db_version_check_fn>("db_version_check");
    for (uint32_t n : {4u, 5u, 6u, 7u, 8u, 9u, 10u})
      EXPECT_EQ(version_check(n) != 0, n == check) << n;
    // A full round through the generation's own signatures.
    Session s(lib, ConnectString(Db(), "con=g" + std::to_string(generation)));
    ASSERT_EQ(s.Code(), 0) << s.Message();
    SQLDA* out = s.OpenQuery("c", "SELECT table_name FROM systable WHERE table_id = 3", 0);
    ASSERT_NE(out, nullptr) << s.Message();
    EXPECT_EQ(s.Fetch("c", SQL_FETCH_RELATIVE, 1, out), 0);
    EXPECT_EQ(VarText(out->sqlvar[0]), "SYSINFO");
    EXPECT_EQ(s.Close("c"), 0);
    // VarText reads from the descriptor's buffers, so they are released only after the last check
    // on them.
    s.FreeFilled(out);
  }
}

// Despite the name, the generation 10 list is looked up in every library from 5 to 10, so a name
// exported by only some of them fails here.
TEST_F(ConnectTest, GenerationTenExportsTheWholeList) {
  for (int generation : {5, 6, 7, 9, 10}) {
    EngineLib lib(generation);
    for (std::string_view name : kGeneration10EntryPoints)
      EXPECT_NE(lib.Sym(std::string(name).c_str()), nullptr) << generation << " " << name;
  }
  // A member the engine does not offer says so and reports no success.
  EngineLib lib(10);
  SQLCA ca{};
  lib.Fn<db_init_fn>("db_init")(&ca);
  // The call returns 0, and sqlcode tells why. The area goes through db_init first, since without
  // it the code would be -102 for the uninitialised area.
  EXPECT_EQ(lib.Fn<uint16_t (*)(SQLCA*)>("db_backup")(&ca), 0);
  EXPECT_EQ(ca.sqlcode, -134);
  lib.Fn<db_fini_fn>("db_fini")(&ca);
}

TEST_F(ConnectTest, RefusesBadLoginsAndBadStrings) {
  std::ofstream(dir_.File("plain.db")) << "not a database";
  // The codes tell the causes apart: -103 for a wrong or absent user or a wrong password, -83 when
  // no database is found or named, -84 for a file that is not a database, and -95 for text that
  // cannot be parsed. Keywords and the user match in any case, but the password does not: 'SQL' is
  // refused where 'sql' is accepted. Spaces around names and values, and doubled semicolons, are
  // ignored.
  struct Case {
    std::string text;
    int code;
  } cases[] = {
      {"uid=dba;pwd=sql;dbf=" + Db(), 0},
      {"UID=DBA;PWD=sql;DBF=" + Db(), 0},
      {" uid = dba ;pwd=sql; dbf=" + Db() + ";start=dbeng7.exe;agent=engine;autostop=no;;", 0},
      {"uid=dba;pwd=SQL;dbf=" + Db(), -103},
      {"uid=dba;pwd=;dbf=" + Db(), -103},
      {"uid=nobody;pwd=sql;dbf=" + Db(), -103},
      {"pwd=sql;dbf=" + Db(), -103},
      {"uid=dba;pwd=sql;dbf=" + dir_.File("missing.db"), -83},
      {"uid=dba;pwd=sql;dbf=" + dir_.File("plain.db"), -84},
      {"uid=dba;pwd=sql", -83},
      {"uid=dba;pwd=sql;eng=never_started", -83},
      {"uid=dba;pwd=sql;dbf", -95},
      {"uid=dba;pwd=sql;colour=blue;dbf=" + Db(), -95},
      {"uid=dba;pwd=sql;dbf=" + Db() + ";autostop=perhaps", -95},
      {"", -83},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Session s(lib_, c.text);
    EXPECT_EQ(s.Code(), c.code) << s.Message();
    if (c.code < 0) {
      EXPECT_FALSE(s.Message().empty());
      s.KeepConnected(false);
    }
  }
  SQLCA ca{};
  lib_.Fn<db_init_fn>("db_init")(&ca);
  // A null string counts as a malformed one, -95, and returns 0.
  EXPECT_EQ(lib_.Fn<db_string_connect_fn>("db_string_connect")(&ca, nullptr), 0u);
  EXPECT_EQ(ca.sqlcode, -95);
  lib_.Fn<db_fini_fn>("db_fini")(&ca);
}

// A database in a folder its user cannot write: while no connection has it open, the files the
// engine keeps beside it cannot be made, and the login says so, naming the folder (never
// "invalid"); while another connection keeps them, it opens and reads.
TEST_F(ConnectTest, ADatabaseInAFolderItsUserCannotWriteSaysWhy) {
  std::string folder = dir_.Sub("shared");
  // Permission bits do not hold back root, so the test means something only under an ordinary
  // user.
  OrdinaryUser user(folder);
  if (!user.Ready()) GTEST_SKIP() << "no ordinary user to run as";
  std::string file = folder + "/kept.db";
  CreateDatabase(file, "dba", "sql", DatabaseSettings{});
  {
    // The block closes this session before the chmod, so that no connection is keeping the
    // database's side files when the next login is tried.
    Session owner(lib_, ConnectString(file, "con=owner"));
    ASSERT_EQ(owner.Exec("CREATE TABLE t (a INTEGER)"), 0) << owner.Message();
    ASSERT_EQ(owner.Exec("INSERT INTO t VALUES (1)"), 0) << owner.Message();
    ASSERT_EQ(owner.Commit(), 0) << owner.Message();
  }
  ASSERT_EQ(::chmod(folder.c_str(), 0500), 0);
  {
    Session s(lib_, ConnectString(file));
    s.KeepConnected(false);
    EXPECT_EQ(s.Code(), -121) << s.Message();
    // The space after the folder makes the whole path match: a message naming only the file,
    // folder/kept.db, would not pass.
    EXPECT_NE(s.Message().find("folder " + folder + " "), std::string::npos) << s.Message();
    EXPECT_NE(s.Message().find("cannot be written"), std::string::npos) << s.Message();
  }
  // The owner needs a writable folder to open the database. It then stays connected while the
  // folder is closed again, which is what lets the reader in.
  ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
  Session owner(lib_, ConnectString(file, "con=owner"));
  ASSERT_EQ(owner.Code(), 0) << owner.Message();
  ASSERT_EQ(::chmod(folder.c_str(), 0500), 0);
  {
    Session s(lib_, ConnectString(file, "con=reader"));
    EXPECT_EQ(s.Code(), 0) << s.Message();
    EXPECT_EQ(s.Rows("SELECT count(*) FROM t"), "1");
  }
  // Entries can be removed from a folder only while it is writable.
  ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
}

TEST_F(ConnectTest, EngineNameReachesItsDatabaseWhileInUse) {
  Session first(lib_, ConnectString(Db(), "eng=qx_tour_70;con=a"));
  ASSERT_EQ(first.Code(), 0) << first.Message();
  {
    // No dbf is given, so the engine name alone, here in another case, must lead to the file. That
    // works only while the first session is open; a name nobody started gives -83.
    Session second(lib_, "uid=dba;pwd=sql;eng=QX_TOUR_70;con=b");
    EXPECT_EQ(second.Code(), 0) << second.Message();
    EXPECT_EQ(second.Exec("CREATE TABLE seen (x INTEGER)"), 0);
    EXPECT_EQ(second.Commit(), 0);
  }
  // 100 shows that the table was found without rows; had the second session reached another
  // database, this would be -141.
  EXPECT_EQ(first.Exec("SELECT * FROM seen"), 100) << first.Message();  // there, and empty
}

TEST_F(ConnectTest, NamedConnectionsInOneArea) {
  SQLCA ca{};
  lib_.Fn<db_init_fn>("db_init")(&ca);
  auto connect = lib_.Fn<db_string_connect_fn>("db_string_connect");
  connect(&ca, ConnectString(Db(), "con=one").c_str());
  ASSERT_EQ(ca.sqlcode, 0);
  connect(&ca, ConnectString(Db(), "con=two").c_str());
  ASSERT_EQ(ca.sqlcode, 0);
  // The refused duplicate leaves the earlier "two" current, so the next statement runs there.
  connect(&ca, ConnectString(Db(), "con=two").c_str());
  EXPECT_EQ(ca.sqlcode, -99);
  auto exec = [&](const char* sql) {
    QX_DBPP(lib_, dbpp_execute_imm, &ca, sql, 1u);
    return ca.sqlcode;
  };
  EXPECT_EQ(exec("CREATE TABLE t (x INTEGER)"), 0);  // on "two", uncommitted
  QX_DBPP(lib_, dbpp_setconnect, &ca, "one");
  EXPECT_EQ(ca.sqlcode, 0);
  EXPECT_EQ(exec("SELECT * FROM t"), -141);  // "one" does not see it
  QX_DBPP(lib_, dbpp_setconnect, &ca, "three");
  EXPECT_EQ(ca.sqlcode, -108);
  // Disconnecting by name ends "two" although "one" was the last connection successfully chosen.
  QX_DBPP(lib_, dbpp_disconnect, &ca, "two");  // rolls back
  EXPECT_EQ(ca.sqlcode, 0);
  QX_DBPP(lib_, dbpp_setconnect, &ca, "two");
  EXPECT_EQ(ca.sqlcode, -108);
  QX_DBPP(lib_, dbpp_setconnect, &ca, "one");
  // Still -141 after "two" has gone, so its uncommitted table was not kept.
  EXPECT_EQ(exec("SELECT * FROM t"), -141);
  QX_DBPP(lib_, dbpp_disconnect, &ca, "one");
  // With no connection left the code is -101, distinct from the -102 of an area that was never
  // initialised.
  EXPECT_EQ(exec("SELECT 1"), -101);
  lib_.Fn<db_fini_fn>("db_fini")(&ca);
}

TEST_F(ConnectTest, AnAreaWithoutInitIsRefused) {
  SQLCA ca{};
  QX_DBPP(lib_, dbpp_execute_imm, &ca, "SELECT 1", 1u);
  EXPECT_EQ(ca.sqlcode, -102);
  char buf[100];
  lib_.Fn<sqlerror_message_fn>("sqlerror_message")(&ca, buf, sizeof buf);
  EXPECT_STRNE(buf, "");
  QX_DBPP(lib_, dbpp_execute_imm, nullptr, "SELECT 1", 1u);  // no crash
  // db_fini accepts an area that db_init never saw and returns 0.
  EXPECT_EQ(lib_.Fn<db_fini_fn>("db_fini")(&ca), 0);
}

TEST_F(ConnectTest, ErrorMessageIsCutToTheBuffer) {
  Session s(lib_, ConnectString(Db()));
  EXPECT_EQ(s.Exec("SELECT * FROM a_table_that_is_not_there"), -141);
  char buf[8];
  // Filling the buffer first means a missing terminator would show. Of the 8 bytes, 7 hold text
  // and the last ends it, which gives "Table '".
  std::memset(buf, 'x', sizeof buf);
  lib_.Fn<sqlerror_message_fn>("sqlerror_message")(s.Ca(), buf, sizeof buf);
  EXPECT_EQ(std::string(buf), "Table '");
  // A statement that succeeds clears the message left by the one before.
  EXPECT_EQ(s.Exec("SELECT 1"), 0);
  EXPECT_EQ(s.Message(), "");
}

TEST_F(ConnectTest, DescriptorAreas) {
  auto alloc = lib_.Fn<alloc_sqlda_fn>("alloc_sqlda");
  auto fill = lib_.Fn<fill_sqlda_fn>("fill_sqlda");
  SQLDA* da = alloc(3);
  ASSERT_NE(da, nullptr);
  // The eyecatcher is 8 characters with no terminator, so its length is given explicitly.
  EXPECT_EQ(std::string(da->eyecatcher, 8), "SQLDA   ");
  EXPECT_EQ(da->sqln, 3);
  EXPECT_EQ(static_cast<size_t>(da->size), QX_SQLDA_SIZE(3));
  da->sqld = 3;
  // The length packs two numbers: 12 digits in the low byte and 2 decimals in the high byte, 12 +
  // 512 = 524. The sqlind pointer is passed back in because assigning the whole entry would
  // otherwise null it.
  da->sqlvar[0] = {SQLT_DECIMAL | 1, 12 + 2 * 256, nullptr, da->sqlvar[0].sqlind, {}};
  da->sqlvar[1] = {SQLT_VARCHAR, 43, nullptr, da->sqlvar[1].sqlind, {}};
  da->sqlvar[2] = {SQLT_DATETIME, 14, nullptr, da->sqlvar[2].sqlind, {}};
  ASSERT_EQ(fill(da), da);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NE(da->sqlvar[i].sqldata, nullptr);
    EXPECT_NE(da->sqlvar[i].sqlind, nullptr);
  }
  auto storage = lib_.Fn<uint32_t (*)(const SQLDA*, int32_t)>("sqlda_storage");
  // Packed decimal holds two digits a byte with a half byte for the sign, so 12 digits take 12 / 2
  // + 1 = 7 bytes, not the 524 in the length field.
  EXPECT_EQ(storage(da, 0), 7u);
  EXPECT_EQ(storage(da, 2), 14u);
  lib_.Fn<free_filled_sqlda_fn>("free_filled_sqlda")(da);
  EXPECT_EQ(fill(nullptr), nullptr);
  // A count too large for a signed 16-bit field, whose limit is 32767, yields null.
  EXPECT_EQ(alloc(40000), nullptr);
}

}  // namespace
}  // namespace qx::engine::test
