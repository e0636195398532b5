// Loading, binding, initialising and unloading a bridge library, against the test-only bridges
// of components/testlibs (each a "qxlink80.so" in a folder of its own).
#include <gtest/gtest.h>

#include "components/QxConsts.h"
#include "components/QxDbBase.h"
#include "components/QxUtils.h"
#include "components/tests/bridge/qxloader_fake_bridge.h"

namespace qx {
namespace {

// Checks the bridge's life at two levels: QxLoadLinkDll and QxFreeLinkDll called directly, with a
// result code and an owning pointer, then TQxDbBase, where a failed load comes back as a
// QxException with message and call trail. The folder picks the behaviour, since the test bridges
// share one file name. IsLoaded asks the dynamic loader whether a library is still mapped, while
// FakeBridge holds a handle of its own so that the call log survives the unload. A FakeBridge must
// be made before the load it observes, because its constructor resets the log, and IsLoaded can't
// show an unload while one is alive.
TEST(LinkDllNames, OnePerGenerationWithoutWindowsSuffix) {
  EXPECT_STREQ(LinkDllNames[qx50], "qxlink50.so");
  EXPECT_STREQ(LinkDllNames[qx60], "qxlink60.so");
  EXPECT_STREQ(LinkDllNames[qx70], "qxlink70.so");
  EXPECT_STREQ(LinkDllNames[qx80], "qxlink80.so");
  EXPECT_STREQ(LinkDllNames[qx90], "qxlink90.so");
  EXPECT_STREQ(LinkDllNames[qx100], "qxlink100.so");
}

TEST(QxLoadLinkDll, BridgeLackingAnExportIsRefusedAndUnloaded) {
  for (const char* folder : {"no_qx_init_dll", "no_qx_getdebmsg", "no_qx_resume"}) {
    SCOPED_TRACE(folder);
    const std::string dir = TestLibDir(folder);
    // The second attempt shows that a refusal leaves nothing behind that changes the answer for
    // the same file.
    for (int attempt = 0; attempt < 2; ++attempt) {
      std::unique_ptr<TQxLinkDll> link;
      EXPECT_EQ(QxLoadLinkDll("qxlink80.so", dir, link), -3);
      EXPECT_EQ(link, nullptr);
      EXPECT_FALSE(IsLoaded(dir + "/qxlink80.so"));
    }
  }
}

// This is the same -3 as for a missing export, so the code alone doesn't tell an absent library
// from one that can't be bound.
TEST(QxLoadLinkDll, LibraryFoundNowhereGivesMinus3) {
  std::unique_ptr<TQxLinkDll> link;
  EXPECT_EQ(QxLoadLinkDll("qxlink80.so", TestLibDir("no_such_folder"), link), -3);
  EXPECT_EQ(link, nullptr);
}

// A nonzero init result counts as failure whatever its sign: 7 leaves the link null just as -4 and
// -5 do.
TEST(QxLoadLinkDll, InitResultIsPassedOnAndTheBridgeUnloaded) {
  const std::pair<const char*, int32_t> cases[] = {
      {"init_minus4", -4}, {"init_minus5", -5}, {"init_7", 7}};
  for (const auto& [folder, code] : cases) {
    SCOPED_TRACE(folder);
    std::unique_ptr<TQxLinkDll> link;
    EXPECT_EQ(QxLoadLinkDll("qxlink80.so", TestLibDir(folder), link), code);
    EXPECT_EQ(link, nullptr);
    EXPECT_FALSE(IsLoaded(TestLibDir(folder) + "/qxlink80.so"));
  }
}

TEST(QxLoadLinkDll, BindsAll23ExportsAndInitialisesWithTheFolder) {
  FakeBridge fake("good");
  std::unique_ptr<TQxLinkDll> link;
  ASSERT_EQ(QxLoadLinkDll("qxlink80.so", TestLibDir("good"), link), 0);
  ASSERT_NE(link, nullptr);
  EXPECT_NE(link->Module, nullptr);
  EXPECT_NE(link->qx_getidentity, nullptr);
  EXPECT_NE(link->qx_set, nullptr);
  EXPECT_NE(link->qx_resume, nullptr);
  // The start call carries -1 and the folder exactly as passed in; the separator seen in the
  // InitLinkDll tests is added by that method, not by the loader.
  EXPECT_EQ(fake.Log(), "qx_init_dll(-1," + TestLibDir("good") + ")\n");
  QxFreeLinkDll(link);
  EXPECT_EQ(link, nullptr);
  EXPECT_EQ(fake.Log(), "qx_init_dll(-1," + TestLibDir("good") + ")\nqx_init_dll(0,null)\n");
}

TEST(QxFreeLinkDll, NothingLoadedDoesNothing) {
  std::unique_ptr<TQxLinkDll> link;
  QxFreeLinkDll(link);
  EXPECT_EQ(link, nullptr);
}

class InitLinkDll : public ::testing::Test {
 protected:
  void Use(const std::string& folder) {
    db.SetQxVersion(qx80);
    // An empty folder must stay an empty path here, as TestLibDir("") would name the testlibs
    // folder itself.
    db.SetQxSysDllPath(folder.empty() ? "" : TestLibDir(folder));
  }
  TQxDbBase db;
};

TEST_F(InitLinkDll, InitFailuresRaiseTheirMessages) {
  struct Case {
    const char* folder;
    std::string message;
  };
  // Codes -4 and -5 have messages of their own; others are put into SQxLinkInitError with the
  // library name, be it the bridge's 7 or the loader's -3. ErrCode stays 0, so the number is found
  // only in the text.
  const Case cases[] = {
      {"init_minus4", QxLoadStr(SQxSysLibNotFound)},
      {"init_minus5", QxLoadStr(SQxVersionMismatch)},
      {"init_7", Format(QxLoadStr(SQxLinkInitError), {std::string("qxlink80.so"), int64_t{7}})},
      {"no_qx_resume",
       Format(QxLoadStr(SQxLinkInitError), {std::string("qxlink80.so"), int64_t{-3}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    Use(c.folder);
    for (int attempt = 0; attempt < 2; ++attempt) {
      QxException e = CatchQx([&] { db.InitLinkDll(); });
      EXPECT_EQ(e.ErrType, 1);
      EXPECT_EQ(e.ErrCode, 0);
      EXPECT_EQ(e.Message(), c.message);
      EXPECT_EQ(e.CallStack, "TQxDbBase.InitLinkDll\r\n");
      EXPECT_EQ(db.Link(), nullptr);
    }
  }
}

TEST_F(InitLinkDll, UndeliveredGenerationEightRaises65211WithMinus3) {
  // The project's output folder holds the real bridges, but never a qxlink80.so.
  db.SetQxVersion(qx80);
  db.SetQxSysDllPath(OutputFolder());
  QxException e = CatchQx([&] { db.SetActive(true); });
  EXPECT_EQ(e.ErrType, 1);
  EXPECT_EQ(e.Message(),
            Format(QxLoadStr(SQxLinkInitError), {std::string("qxlink80.so"), int64_t{-3}}));
  EXPECT_EQ(e.CallStack, "TQxDbBase.SetActive\r\nTQxDbBase.InitLinkDll\r\n");
  EXPECT_EQ(db.Link(), nullptr);
  EXPECT_FALSE(db.FActive);
}

TEST_F(InitLinkDll, EmptySystemPathTriesTheRootFolderOnly) {
  Use("");
  QxException e = CatchQx([&] { db.InitLinkDll(); });
  EXPECT_EQ(e.Message(),
            Format(QxLoadStr(SQxLinkInitError), {std::string("qxlink80.so"), int64_t{-3}}));
}

TEST_F(InitLinkDll, FolderGetsOneFinalSeparatorWhetherGivenOrNot) {
  FakeBridge fake("good");
  const std::string folder = TestLibDir("good");
  for (const std::string& path : {folder, folder + "/"}) {
    db.SetQxVersion(qx80);
    db.SetQxSysDllPath(path);
    db.InitLinkDll();
    ASSERT_NE(db.Link(), nullptr);
    db.FreeLinkDll();
  }
  // Each round logs one start and one shutdown, and both spellings of the folder must give the
  // same two lines.
  const std::string once = "qx_init_dll(-1," + folder + "/)\nqx_init_dll(0,null)\n";
  EXPECT_EQ(fake.Log(), once + once);
}

TEST_F(InitLinkDll, LoadedBridgeIsKeptAndReloadedAfterFree) {
  FakeBridge fake("good");
  Use("good");
  db.InitLinkDll();
  const TQxLinkDll* first = db.Link();
  db.InitLinkDll();
  // An equal address alone would prove little, since a freed object's address can be used again;
  // the single start line in the log shows that no second load took place.
  EXPECT_EQ(db.Link(), first);
  EXPECT_EQ(fake.Log(), "qx_init_dll(-1," + TestLibDir("good") + "/)\n");
  db.FreeLinkDll();
  EXPECT_EQ(db.Link(), nullptr);
  db.FreeLinkDll();  // nothing loaded: nothing happens
  db.InitLinkDll();
  EXPECT_NE(db.Link(), nullptr);
  EXPECT_EQ(fake.Log(), "qx_init_dll(-1," + TestLibDir("good") + "/)\nqx_init_dll(0,null)\n" +
                            "qx_init_dll(-1," + TestLibDir("good") + "/)\n");
}

TEST_F(InitLinkDll, ChangingGenerationOrPathUnloadsTheBridge) {
  Use("good");
  db.InitLinkDll();
  db.SetQxSysDllPath(TestLibDir("good"));  // same text: kept
  EXPECT_NE(db.Link(), nullptr);
  // Paths are compared as text, so the added slash counts as a change although it names the same
  // folder.
  db.SetQxSysDllPath(TestLibDir("good") + "/");
  EXPECT_EQ(db.Link(), nullptr);
  db.InitLinkDll();
  db.SetQxVersion(qx80);  // same generation: kept
  EXPECT_NE(db.Link(), nullptr);
  db.SetQxVersion(qx90);
  EXPECT_EQ(db.Link(), nullptr);
  EXPECT_FALSE(IsLoaded(TestLibDir("good") + "/qxlink80.so"));
}

// The layer was never activated, so the wrapper itself triggers the load and stands before
// InitLinkDll in the trail.
TEST_F(InitLinkDll, WrapperLoadsTheBridgeFirstAndRaisesTheLoaderMessage) {
  Use("init_minus5");
  QxException e = CatchQx([&] { db.QxExecImm("select 1"); });
  EXPECT_EQ(e.Message(), QxLoadStr(SQxVersionMismatch));
  EXPECT_EQ(e.CallStack, "TQxDbBase.QxExecImm\r\nTQxDbBase.InitLinkDll\r\n");
}

}  // namespace
}  // namespace qx
