// qx_init_dll: the search for the client library (folder, registry, $SQLENGINE, bare name), the
// acceptance test, and unloading. This program replaces dlopen to record every path the bridge
// asks for and to serve bare names from a folder of the test's choosing.
#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bridge/tests/support/BridgeTestSupport.h"

namespace {

// Requests in the order they were made, noted before a bare name is redirected, so an expectation
// reads "dblib10.so" and not the folder that served it. Most tests clear the list after building
// the Bridge, so that it holds only what the search itself asked for.
std::vector<std::string> g_requested;
std::string g_bare_name_folder;  // where a bare file name is served from; empty: nowhere

}  // namespace

// Default visibility puts this definition in the dynamic symbol table, where calls from shared
// libraries can bind to it ahead of the C library's own. It must keep C linkage and the exact
// signature for that.
extern "C" __attribute__((visibility("default"))) void* dlopen(const char* file, int mode) {
  using RealDlopen = void* (*)(const char*, int);
  // RTLD_NEXT finds the definition that follows this program in the lookup order. A plain call by
  // name would come straight back here and recurse without end.
  static const auto real = reinterpret_cast<RealDlopen>(dlsym(RTLD_NEXT, "dlopen"));
  // A null name asks for the main program and is legal, but building a std::string from it is not,
  // so it has to leave first.
  if (file == nullptr) return real(file, mode);
  std::string path = file;
  // RTLD_NOLOAD only asks whether a library is resident. Such probes stay out of the record, which
  // lets Loaded() run without disturbing the expected lists.
  const bool probe = (mode & RTLD_NOLOAD) != 0;
  // Paths that contain "qxlink" pass through unrecorded. The test matches anywhere in the path, so
  // a folder with that word in its name would hide its candidates too.
  if (!probe && path.find(".so") != std::string::npos && path.find("qxlink") == std::string::npos) {
    g_requested.push_back(path);
    // No slash means that the real dlopen would search the system's folders. With
    // g_bare_name_folder "/tmp/x", "dblib10.so" becomes "/tmp/x/dblib10.so", so nothing installed
    // on the machine can answer.
    if (path.find('/') == std::string::npos) {
      // Without a folder of the test's choosing nothing answers a bare name.
      path = (g_bare_name_folder.empty() ? std::string("/nonexistent-qx-folder")
                                         : g_bare_name_folder) +
             "/" + path;
    }
  }
  return real(path.c_str(), mode);
}

namespace qx::bridge::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

class SearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both globals outlive a test object, so what one test left behind would show up in the next.
    g_requested.clear();
    g_bare_name_folder.clear();
  }
  void TearDown() override { g_bare_name_folder.clear(); }

  // Places a copy of a double variant as the client library of generation into folder.
  static void Place(const std::string& variant, const std::string& folder, int generation) {
    // A real copy matters: the loader recognises a library by its file identity, so links to one
    // file would count as the same loaded library. The target folder must exist already, otherwise
    // copy_file throws.
    std::filesystem::copy_file(DoubleVariantPath(variant),
                               folder + "/" + ClientFileName(generation),
                               std::filesystem::copy_options::overwrite_existing);
  }

  static bool Loaded(const std::string& path) {
    // A successful probe also raises the library's reference count. Without the matching dlclose
    // the probe itself would keep the library resident, and a later check for unloading would
    // fail.
    void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h != nullptr) dlclose(h);
    return h != nullptr;
  }

  PrivateRegistry registry;
  TempDir dir;
  // Keeps a value from the surrounding shell from adding a candidate. The generation 5 test puts
  // its own ScopedEnv on top of this one.
  ScopedEnv sqlengine{"SQLENGINE", std::nullopt};
};

// For folder, nullopt and "" are different inputs: the first is passed as a null pointer and adds
// no candidate, the second is passed as an empty string and yields a bare name at the head of the
// list. A location of nullopt is not written to the registry at all.
struct SearchCase {
  const char* name;
  std::optional<std::string> folder;
  std::optional<std::string> user_location;
  std::optional<std::string> machine_location;
  std::vector<std::string> expected;
};

TEST_F(SearchTest, TriesTheCandidatesInOrderAndReportsNotFound) {
  // None of these paths exists, so the search runs to its end and the record is the complete
  // candidate list. The user location hides the machine one. In the last two cases a location of
  // 261 characters counts as absent and the machine location takes over, while one of 251
  // characters is taken as the value, grows to 266 with "/lib/dblib10.so" and is dropped without
  // falling back to "/qxm".
  const std::vector<SearchCase> cases = {
      {"folder without a final slash",
       "/qxf/a",
       "/qxu",
       "/qxm",
       {"/qxf/a/dblib10.so", "/qxu/lib/dblib10.so", "dblib10.so"}},
      {"folder with a final slash",
       "/qxf/a/",
       std::nullopt,
       "/qxm/",
       {"/qxf/a/dblib10.so", "/qxm/lib/dblib10.so", "dblib10.so"}},
      {"empty folder: bare name first and last",
       "",
       "/qxu",
       std::nullopt,
       {"dblib10.so", "/qxu/lib/dblib10.so", "dblib10.so"}},
      {"no folder, no registry", std::nullopt, std::nullopt, std::nullopt, {"dblib10.so"}},
      {"an over-long folder is skipped",
       std::string(300, 'x'),
       std::nullopt,
       std::nullopt,
       {"dblib10.so"}},
      {"an over-long location is no value",
       std::nullopt,
       "/" + std::string(260, 'u'),
       "/qxm",
       {"/qxm/lib/dblib10.so", "dblib10.so"}},
      {"a location whose candidate is too long is skipped",
       std::nullopt,
       "/" + std::string(250, 'u'),
       "/qxm",
       {"dblib10.so"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new registry for each case, so that a location set by an earlier one cannot supply a
    // candidate here.
    PrivateRegistry own;
    if (c.user_location) own.SetLocation(true, 10, *c.user_location);
    if (c.machine_location) own.SetLocation(false, 10, *c.machine_location);
    Bridge bridge(10);
    g_requested.clear();
    EXPECT_EQ(bridge.qx_init_dll(-1, c.folder ? c.folder->c_str() : nullptr), kNotFound);
    EXPECT_THAT(g_requested, ElementsAreArray(c.expected));
  }
}

TEST_F(SearchTest, OnlyGenerationFiveLooksAtTheEnvironmentVariable) {
  // Stays in force for both bridges below: generation 5 tries it after the registry and before the
  // bare name, generation 6 sees the same value and ignores it.
  ScopedEnv engine("SQLENGINE", "/qxe");
  registry.SetLocation(true, 5, "/qxu");
  registry.SetLocation(true, 6, "/qxu");
  {
    Bridge bridge(5);
    g_requested.clear();
    EXPECT_EQ(bridge.qx_init_dll(-1, "/qxf"), kNotFound);
    EXPECT_THAT(g_requested, ElementsAre("/qxf/dbl50t.so", "/qxu/lib/dbl50t.so",
                                         "/qxe/lib/dbl50t.so", "dbl50t.so"));
  }
  Bridge bridge(6);
  g_requested.clear();
  EXPECT_EQ(bridge.qx_init_dll(-1, "/qxf"), kNotFound);
  EXPECT_THAT(g_requested, ElementsAre("/qxf/dblib6.so", "/qxu/lib/dblib6.so", "dblib6.so"));
}

TEST_F(SearchTest, EachGenerationLooksForItsOwnFileUnderItsOwnKey) {
  for (const int generation : kGenerations) {
    SCOPED_TRACE(generation);
    PrivateRegistry own;
    // Only the key of this generation is filled, so a bridge that read another generation's key
    // would request the bare name alone.
    own.SetLocation(false, generation, "/qxm");
    Bridge bridge(generation);
    g_requested.clear();
    EXPECT_EQ(bridge.qx_init_dll(-1, nullptr), kNotFound);
    const std::string file = ClientFileName(generation);
    EXPECT_THAT(g_requested, ElementsAre("/qxm/lib/" + file, file));
  }
}

TEST_F(SearchTest, RejectedCandidateGivesRejectedEvenWhenTheRestIsMissing) {
  // The bare name that follows finds nothing, yet the earlier rejection decides the result. The
  // rejected library must also have been closed again.
  Place("client_double_reject", dir.Path(), 9);
  Bridge bridge(9);
  EXPECT_EQ(bridge.qx_init_dll(-1, dir.Path().c_str()), kRejected);
  EXPECT_FALSE(Loaded(dir.Path() + "/dblib9.so"));
}

TEST_F(SearchTest, FirstAcceptedCandidateEndsTheSearch) {
  const std::string rejecting = dir.Sub("folder");
  const std::string accepting = dir.Sub("install");
  Place("client_double_reject", rejecting, 9);
  // The registry names the folder above "lib", and the search adds "/lib/" itself, hence the copy
  // one level deeper than the location set below.
  Place("client_double", dir.Sub("install/lib"), 9);
  registry.SetLocation(true, 9, accepting);
  Bridge bridge(9);
  g_requested.clear();
  ASSERT_EQ(bridge.qx_init_dll(-1, rejecting.c_str()), kOk);
  // No bare name at the end: the accepted second candidate stops the search.
  EXPECT_THAT(g_requested, ElementsAre(rejecting + "/dblib9.so", accepting + "/lib/dblib9.so"));
  EXPECT_TRUE(Loaded(accepting + "/lib/dblib9.so"));
  EXPECT_FALSE(Loaded(rejecting + "/dblib9.so"));
  EXPECT_EQ(bridge.qx_init_dll(0, nullptr), kOk);
  EXPECT_FALSE(Loaded(accepting + "/lib/dblib9.so"));
}

TEST_F(SearchTest, BareNameGoesThroughTheSystemSearch) {
  g_bare_name_folder = dir.Path();
  Place("client_double", dir.Path(), 10);
  Bridge bridge(10);
  EXPECT_EQ(bridge.qx_init_dll(-1, nullptr), kOk);
  EXPECT_EQ(bridge.qx_init_dll(0, nullptr), kOk);
}

TEST_F(SearchTest, VersionCheckGetsTheGenerationsNumber) {
  for (const int generation : kGenerations) {
    SCOPED_TRACE(generation);
    TempDir folder;
    // Built on the very file the bridge will load, so its log shows the calls the bridge makes
    // into that library.
    ClientDouble client(DoubleVariant(generation),
                        folder.Path() + "/" + ClientFileName(generation));
    Bridge bridge(generation);
    ASSERT_EQ(bridge.qx_init_dll(-1, folder.Path().c_str()), kOk);
    // Generation 5 asks with 4, the others with their own number. The exact match on the log also
    // shows that loading calls nothing else that the double records.
    const int expected = generation == 5 ? 4 : generation;
    EXPECT_THAT(client.Log(), ElementsAre("db_version_check " + std::to_string(expected)));
    EXPECT_EQ(bridge.qx_init_dll(0, nullptr), kOk);
  }
}

TEST_F(SearchTest, GenerationTenRefusesALibraryLackingAnyOfItsNames) {
  // The double aborts when sqlstop or DBFree is called, so their lookup alone must decide. The
  // file is found each time, which makes the result kRejected and not kNotFound.
  for (const char* missing : {"sqlstop", "DBFree", "db_cancel_request"}) {
    SCOPED_TRACE(missing);
    TempDir folder;
    Place(std::string("client_double_no_") + missing, folder.Path(), 10);
    Bridge bridge(10);
    EXPECT_EQ(bridge.qx_init_dll(-1, folder.Path().c_str()), kRejected);
  }
}

TEST_F(SearchTest, OlderGenerationsNeedOnlyTheVersionCheck) {
  Place("client_double_no_sqlstop", dir.Sub("a"), 9);
  Place("client_double_no_db_version_check", dir.Sub("b"), 9);
  Bridge bridge(9);
  EXPECT_EQ(bridge.qx_init_dll(-1, (dir.Path() + "/a").c_str()), kOk);
  // Unloads the first library, so that the second attempt starts with no accepted load.
  EXPECT_EQ(bridge.qx_init_dll(0, nullptr), kOk);
  EXPECT_EQ(bridge.qx_init_dll(-1, (dir.Path() + "/b").c_str()), kRejected);
}

TEST_F(SearchTest, AllAccessKeyNeedsAWritableRegistryFile) {
  registry.SetLocation(true, 9, "/qxu");
  registry.SetLocation(false, 9, "/qxm");
  registry.SetLocation(true, 10, "/qxu");
  registry.SetLocation(false, 10, "/qxm");
  // Has to follow the SetLocation calls, which still need to write to the user file.
  chmod(registry.UserFile().c_str(), 0444);
  {
    Bridge bridge(9);  // opens its key with all access: the read-only user file yields nothing
    g_requested.clear();
    EXPECT_EQ(bridge.qx_init_dll(-1, nullptr), kNotFound);
    EXPECT_THAT(g_requested, ElementsAre("/qxm/lib/dblib9.so", "dblib9.so"));
  }
  Bridge bridge(10);  // query rights only
  g_requested.clear();
  EXPECT_EQ(bridge.qx_init_dll(-1, nullptr), kNotFound);
  EXPECT_THAT(g_requested, ElementsAre("/qxu/lib/dblib10.so", "dblib10.so"));
}

TEST_F(SearchTest, UnloadingCountsTheAcceptedLoads) {
  Place("client_double", dir.Path(), 7);
  const std::string path = dir.Path() + "/dblib7.so";
  Bridge bridge(7);
  EXPECT_EQ(bridge.qx_init_dll(0, nullptr), kUnloadFailed);
  ASSERT_EQ(bridge.qx_init_dll(-1, dir.Path().c_str()), kOk);
  ASSERT_EQ(bridge.qx_init_dll(-1, dir.Path().c_str()), kOk);
  // A failed search neither adds to the count nor releases anything: the two loads above still
  // take exactly two unloads, and the third one fails.
  EXPECT_EQ(bridge.qx_init_dll(-1, "/qx-nowhere"), kNotFound);  // leaves the earlier loads alone
  EXPECT_EQ(bridge.qx_init_dll(0, nullptr), kOk);
  EXPECT_TRUE(Loaded(path));
  EXPECT_EQ(bridge.qx_init_dll(0, nullptr), kOk);
  EXPECT_FALSE(Loaded(path));
  EXPECT_EQ(bridge.qx_init_dll(0, nullptr), kUnloadFailed);
}

TEST_F(SearchTest, CallsWithoutAClientLibraryAreRefused) {
  Bridge bridge(10);
  // Starts as null and must still be null afterwards, so a refused connect leaves the caller no
  // handle to release.
  void* handle = nullptr;
  EXPECT_EQ(bridge.qx_connect(-1, &handle, "cn", "UID=dba", "", nullptr, nullptr), kBadArgument);
  EXPECT_EQ(handle, nullptr);
  SQLDA da{};
  EXPECT_EQ(bridge.qx_freefilledda(&da), kBadArgument);
}

}  // namespace
}  // namespace qx::bridge::testing
