// The command-line tool: sample databases and the registration of an installation, under
// temporary registry files.
#include <sys/wait.h>

#include <fstream>
#include <iterator>

#include "engine/tests/EngineTestSupport.h"
#include "platform/WinApi.h"

namespace qx::engine::test {
namespace {

// Runs the qxdbtool program as a child process and checks what it leaves behind: exit codes,
// files, registry values and the rows of the databases it makes. SetUp points both registry
// variables at files in the test's temporary folder; the tool inherits them through the
// environment, so it and the RegKey lookups in the test work on the same files. Tool runs one
// command and gives its exit code, and Count then opens a resulting database through the client
// library and gives one number from it.
class ToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("QX_REGISTRY_USER", dir_.File("user.ini").c_str(), 1);
    setenv("QX_REGISTRY_MACHINE", dir_.File("machine.ini").c_str(), 1);
    // The environment test sets this variable for the whole process, so each test starts by
    // clearing it. Those that connect with "vmr" after a plain create need it unset.
    unsetenv("QX_SAMPLE_PASSWORD");
  }
  int Tool(const std::string& args) {
    // The shell splits this line, so a path or option within args must hold no spaces. Each run
    // overwrites the log of the one before.
    std::string cmd =
        OutputFolder() + "/qxdbtool " + args + " > " + dir_.File("tool.log") + " 2>&1";
    int status = std::system(cmd.c_str());
    // system() returns a wait status, not the exit code itself. A status that is not a normal exit
    // becomes -1, which no test expects.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Rows of one count query on a database.
  int Count(const std::string& db, const std::string& pwd, const std::string& sql) {
    Session s(lib_, "uid=dba;pwd=" + pwd + ";dbf=" + db);
    // A failed connection gives its SQLCODE in place of a count. Being negative, as -103 for a
    // wrong password, it cannot pass for a number of rows.
    if (s.Code() != 0) {
      s.KeepConnected(false);
      return s.Code();
    }
    Vars out(1);
    out.Set(0, SQLT_INT | 1, 4, 4);
    QX_DBPP(lib_, dbpp_prepare_exec_drop, s.Ca(), sql.c_str(), static_cast<SQLDA*>(nullptr),
            out.Da());
    // EXPECT, since ASSERT works only in functions that return void.
    EXPECT_EQ(s.Code(), 0) << s.Message();
    int32_t n = 0;
    std::memcpy(&n, out.Var(0).sqldata, 4);
    return n;
  }
  // Members are destroyed in reverse order, so the library goes before the folder that holds the
  // databases. Both are built before SetUp redirects the registry.
  TempDir dir_;
  EngineLib lib_{10};
};

TEST_F(ToolTest, InstallsLibrariesSamplesAndRegistryValues) {
  std::string prefix = dir_.File("engine");
  ASSERT_EQ(Tool("install " + prefix + " --generations=7,10 --password=secret"), 0);
  // Each generation in a folder of its own, with only its own client library and bridge.
  const std::string gen7 = prefix + "/sqlengine70";
  const std::string gen10 = prefix + "/sqlengine100";
  for (std::string f :
       {gen7 + "/lib/dblib7.so", gen7 + "/lib/qxlink70.so", gen7 + "/aqxtour.db",
        gen10 + "/lib/dblib10.so", gen10 + "/lib/qxlink100.so", gen10 + "/samples/demo.db"})
    EXPECT_TRUE(std::filesystem::exists(f)) << f;
  // Neither a folder shared by the generations nor one for a generation that was not asked for may
  // appear.
  for (std::string f :
       {gen7 + "/lib/dblib10.so", gen7 + "/lib/qxlink100.so", gen10 + "/lib/dblib7.so",
        gen10 + "/lib/qxlink70.so", prefix + "/lib", prefix + "/sqlengine90"})
    EXPECT_FALSE(std::filesystem::exists(f)) << f;
  auto key7 = RegKey::Open(HKEY::CurrentUser, "Software\\EngineVendor\\Server Engine\\7.0",
                           KEY_QUERY_VALUE);
  ASSERT_TRUE(key7);
  EXPECT_EQ(key7->QueryValue("Location"), gen7);
  auto key10 =
      RegKey::Open(HKEY::CurrentUser, "Software\\EngineVendor\\SQL Engine\\10.0", KEY_QUERY_VALUE);
  ASSERT_TRUE(key10);
  EXPECT_EQ(key10->QueryValue("Location"), gen10);
  EXPECT_EQ(key10->QueryValue("Samples Location"), gen10 + "/samples");
  // The installation registers for the current user and leaves the machine's part alone.
  EXPECT_FALSE(RegKey::Open(HKEY::LocalMachine, "Software\\EngineVendor\\Server Engine\\7.0",
                            KEY_QUERY_VALUE));
  // The installed library is the one that answers generation 7.
  EngineLib installed7(7);
  EXPECT_EQ(Count(gen7 + "/aqxtour.db", "secret", "SELECT count(*) FROM customer"), 60);
  // The password given to install replaces the one a plain create sets, so "vmr" must be refused
  // here.
  EXPECT_EQ(Count(gen7 + "/aqxtour.db", "vmr", "SELECT 1"), -103);
}

TEST_F(ToolTest, SampleDatabaseHoldsTheDemonstrationData) {
  std::string db = dir_.File("qxtour.db");
  ASSERT_EQ(Tool("create " + db), 0);
  struct Case {
    const char* sql;
    // A least number of rows, except that 0 asks for more than 200: order_item passes with 201
    // rows and fails with 200.
    int expect;
  } cases[] = {
      {"SELECT count(*) FROM systable WHERE creator = 1", 6},
      {"SELECT count(*) FROM systable WHERE table_type = 'VIEW'", 1},
      {"SELECT count(*) FROM order_item", 0},
      {"SELECT count(*) FROM customer WHERE city IS NULL", 7},
      {"SELECT count(*) FROM customer WHERE since < '1899-12-30'", 1},
      {"SELECT count(*) FROM customer WHERE credit_limit < 0", 1},
      {"SELECT count(*) FROM customer WHERE length(notes) > 300 AND logo IS NOT NULL", 1},
      {"SELECT count(*) FROM customer WHERE name LIKE '%\xd0\xee\xec\xe0\xf8\xea\xe0%'", 1},
      // The database is case-insensitive in every text column, as the tables the engine makes.
      {"SELECT count(*) FROM customer WHERE name = 'larkspur traders'", 1},
      {"SELECT count(*) FROM product WHERE code = 'p01000'", 1},
      {"SELECT count(*) FROM (SELECT name FROM customer ORDER BY name LIMIT 1) WHERE name = "
       "'aster & sons'",
       1},
  };
  for (const Case& c : cases) {
    int n = Count(db, "vmr", c.sql);
    if (c.expect == 0)
      EXPECT_GT(n, 200) << c.sql;
    else
      EXPECT_GE(n, c.expect) << c.sql;
  }
}

// A file made by the tool is finished: a first connection that only reads changes nothing in it.
TEST_F(ToolTest, AConnectionThatOnlyReadsChangesNothingInANewFile) {
  for (const char* options : {"", " --empty --case-sensitive"}) {
    SCOPED_TRACE(options);
    // The tool refuses to create a file that exists, so the second pass needs a name of its own,
    // freshe.db after fresh.db.
    const std::string db = dir_.File(std::string("fresh") + (*options ? "e" : "") + ".db");
    ASSERT_EQ(Tool("create " + db + options), 0);
    auto bytes = [&db] {
      std::ifstream in(db, std::ios::binary);
      return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string before = bytes();
    EXPECT_EQ(Count(db, "vmr", "SELECT count(*) FROM systable WHERE creator = 0"), 6);
    // Count's session is gone by now, so a write made while disconnecting would show here too.
    EXPECT_EQ(bytes(), before);
  }
}

TEST_F(ToolTest, PasswordComesFromTheEnvironmentAndBadUseFails) {
  setenv("QX_SAMPLE_PASSWORD", "fromenv", 1);
  std::string db = dir_.File("e.db");
  ASSERT_EQ(Tool("create " + db + " --empty --case-sensitive --blank-padding"), 0);
  EXPECT_EQ(Count(db, "fromenv", "SELECT count(*) FROM systable"), 6);
  EXPECT_EQ(Tool("create " + db), 1);  // exists already
  EXPECT_EQ(Tool("create"), 2);
  // The file exists by now, yet the code is 2 and not 1: a wrong option is reported ahead of the
  // existing file.
  EXPECT_EQ(Tool("create " + db + " --colour=blue"), 2);
  EXPECT_EQ(Tool("install " + dir_.File("x") + " --generations=8"), 2);
  EXPECT_EQ(Tool("frobnicate"), 2);
}

}  // namespace
}  // namespace qx::engine::test
