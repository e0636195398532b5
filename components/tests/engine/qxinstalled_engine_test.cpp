// The connection layer against an engine installation that the engine's tool makes: a program
// whose system path names a generation's lib/ folder there loads that generation's bridge and
// client library from it, with no library path and no run-time path of its own.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "components/QxDbBase.h"
#include "components/QxDsBase.h"
#include "components/QxUtils.h"
#include "tests/OutputFolder.h"

namespace qx {
namespace {

// The file a loaded function comes from, its path made plain.
std::string LibraryOf(const void* function) {
  Dl_info info{};
  if (dladdr(function, &info) == 0 || info.dli_fname == nullptr) return "";
  return std::filesystem::path(info.dli_fname).lexically_normal().string();
}

class InstalledEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "qxinstalled-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder = pattern;
    // The tool registers what it installs; these registry files are the test's own.
    setenv("QX_REGISTRY_USER", (folder + "/user.ini").c_str(), 1);
    setenv("QX_REGISTRY_MACHINE", (folder + "/machine.ini").c_str(), 1);
    const std::string command = OutputFolder() + "/qxdbtool install " + folder +
                                "/engine --password=installed-pw > " + folder + "/tool.log 2>&1";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }

  std::string folder;
};

TEST_F(InstalledEngine, SystemPathNamingAGenerationsFolderLoadsItsBridgeAndClientFromThere) {
  // The bridges are not in the system's library search of this test program.
  ASSERT_EQ(LoadLibrary("qxlink70.so"), nullptr);
  const struct {
    TQxVersion version;
    const char* home;
    const char* database;
  } generations[] = {{qx50, "sqlengine50", "qxtour.db"},
                     {qx60, "sqlengine60", "aqxtour.db"},
                     {qx70, "sqlengine70", "aqxtour.db"},
                     {qx90, "sqlengine90", "aqxtour.db"},
                     {qx100, "sqlengine100", "samples/demo.db"}};
  for (const auto& g : generations) {
    SCOPED_TRACE(g.home);
    const std::string home = folder + "/engine/" + g.home;
    TQxDbBase db;
    db.SetQxVersion(g.version);
    db.SetQxSysDllPath(home + "/lib");
    db.FConnectParams->LoginUid = "dba";
    db.FConnectParams->LoginPwd = "installed-pw";
    db.FConnectParams->DatabaseFile = home + "/" + g.database;
    db.SetActive(true);
    ASSERT_NE(db.Link(), nullptr);
    EXPECT_EQ(LibraryOf(reinterpret_cast<const void*>(db.Link()->qx_connect)),
              home + "/lib/" + LinkDllNames[g.version]);
    TQxDsBase statement;
    statement.SetQXDB(&db);
    statement.OpenCurs("SELECT count(*) FROM customer", 2, nullptr);
    ASSERT_EQ(statement.Fetch(true, false, 1), fsRow);
    Variant count;
    statement.GetSQLDABuf(true, false, 0, false, nullptr, &count, 0);
    EXPECT_GT(count.AsInteger(), 0);
    statement.SetQXDB(nullptr);
    db.SetActive(false);
  }
}

}  // namespace
}  // namespace qx
