// The Windows stand-ins: library loading, the registry in files, the time, the platform version
// and threads.
#include "platform/WinApi.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace qx {
namespace {

// Checks the Windows-style calls against real files, shared libraries and threads of the running
// process. The registry tests share a fixture that redirects both roots through environment
// variables; they write with RegistryWriter and read back with RegKey, so each value makes the
// trip through a file. The other tests need no fixture. Environment variables and the injected
// platform id belong to the whole process, so a test that changes them has to put them back.
constexpr const char* kKey = "Software\\EngineVendor\\Server Engine\\7.0";

// Points both registry files into a fresh folder for one test and restores the environment.
class Registry : public ::testing::Test {
 protected:
  // Creates neither registry file, nor the "user" subfolder, so a first write has to make what is
  // missing. The pattern is a local array because mkdtemp writes the unique ending into it.
  void SetUp() override {
    char pattern[] = "/tmp/qx-registry-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    user_ = dir_ + "/user/registry.ini";
    machine_ = dir_ + "/machine.ini";
    Save("QX_REGISTRY_USER", user_);
    Save("QX_REGISTRY_MACHINE", machine_);
  }
  // Entries are restored oldest first, so a test may save each name only once: a second entry
  // would hold the test's own value and put that back last.
  void TearDown() override {
    for (auto& [name, value] : saved_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
    std::filesystem::remove_all(dir_);
  }
  void Save(const std::string& name, const std::string& value) {
    const char* old = std::getenv(name.c_str());
    // Copies the old text before setenv can invalidate the pointer from getenv. An unset variable
    // becomes nullopt, which keeps it apart from one set to an empty text.
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    setenv(name.c_str(), value.c_str(), 1);
  }

  std::string dir_, user_, machine_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(Registry, KeysAndValueNamesIgnoreAsciiCase) {
  RegistryWriter writer(HKEY::CurrentUser);
  writer.SetValue(kKey, "Location", "/opt/engine7");
  // The equals sign inside the value survives, but the trailing blank does not: "a=b " reads back
  // as "a=b".
  writer.SetValue(kKey, "Odd", "a=b ");
  auto key = RegKey::Open(HKEY::CurrentUser, "SOFTWARE\\enginevendor\\server engine\\7.0",
                          KEY_QUERY_VALUE);
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(key->QueryValue("LOCATION"), "/opt/engine7");
  EXPECT_EQ(key->QueryValue("odd"), "a=b");
  EXPECT_EQ(key->QueryValue("Missing"), std::nullopt);
  // The path has the spelling of the first write, not the one passed to Open.
  EXPECT_EQ(key->Path(), kKey);
  // Writing the same name in another case replaces the value.
  writer.SetValue("software\\enginevendor\\SERVER ENGINE\\7.0", "location", "/opt/other");
  EXPECT_EQ(RegKey::Open(HKEY::CurrentUser, kKey, KEY_QUERY_VALUE)->QueryValue("Location"),
            "/opt/other");
}

TEST_F(Registry, MissingFileKeyOrValueIsNotFound) {
  EXPECT_FALSE(RegKey::Open(HKEY::LocalMachine, kKey, KEY_QUERY_VALUE));
  RegistryWriter(HKEY::LocalMachine).SetValue(kKey, "Location", "/opt/engine7");
  // Writing a key does not make its parent a key that can be opened.
  EXPECT_FALSE(RegKey::Open(HKEY::LocalMachine, "Software\\EngineVendor", KEY_QUERY_VALUE));
  EXPECT_FALSE(RegKey::Open(HKEY::CurrentUser, kKey, KEY_QUERY_VALUE));  // the other root
  ASSERT_TRUE(RegKey::Open(HKEY::LocalMachine, kKey, KEY_QUERY_VALUE));
  RegistryWriter(HKEY::LocalMachine).DeleteKey(kKey);
  EXPECT_FALSE(RegKey::Open(HKEY::LocalMachine, kKey, KEY_QUERY_VALUE));
}

TEST_F(Registry, WriterKeepsOtherKeysAndThePermissions) {
  // This writer takes the path itself; the reads below reach the same file through
  // QX_REGISTRY_MACHINE.
  RegistryWriter writer(machine_);
  writer.SetValue(kKey, "Location", "/opt/engine7");
  writer.SetValue("Software\\Other", "Name", "x");
  ASSERT_EQ(chmod(machine_.c_str(), 0640), 0);
  writer.SetValue("Software\\Other", "Name", "y");
  struct stat st {};
  ASSERT_EQ(stat(machine_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(RegKey::Open(HKEY::LocalMachine, kKey, KEY_QUERY_VALUE)->QueryValue("Location"),
            "/opt/engine7");
  EXPECT_EQ(
      RegKey::Open(HKEY::LocalMachine, "software\\other", KEY_QUERY_VALUE)->QueryValue("name"),
      "y");
  // No file of this name may stay beside the registry file once the writes have returned.
  EXPECT_FALSE(std::filesystem::exists(machine_ + ".new"));
}

TEST_F(Registry, AllAccessNeedsAWritableFile) {
  RegistryWriter(HKEY::LocalMachine).SetValue(kKey, "Location", "/opt/engine7");
  ASSERT_TRUE(RegKey::Open(HKEY::LocalMachine, kKey, KEY_ALL_ACCESS));
  // TearDown can still delete the read-only file, since removal needs write permission on the
  // folder, not on the file.
  ASSERT_EQ(chmod(machine_.c_str(), 0444), 0);
  auto query_only = RegKey::Open(HKEY::LocalMachine, kKey, KEY_QUERY_VALUE);
  ASSERT_TRUE(query_only.has_value());
  EXPECT_EQ(query_only->QueryValue("Location"), "/opt/engine7");
  EXPECT_FALSE(RegKey::Open(HKEY::LocalMachine, kKey, KEY_ALL_ACCESS));
}

TEST_F(Registry, DefaultFiles) {
  // A plain unsetenv is enough here, because SetUp has already saved both names for TearDown.
  unsetenv("QX_REGISTRY_USER");
  unsetenv("QX_REGISTRY_MACHINE");
  Save("XDG_CONFIG_HOME", "/home/u/.cfg");
  EXPECT_EQ(RegistryFile(HKEY::CurrentUser), "/home/u/.cfg/qx/registry.ini");
  EXPECT_EQ(RegistryFile(HKEY::LocalMachine), "/etc/qx/registry.ini");
  unsetenv("XDG_CONFIG_HOME");
  Save("HOME", "/home/u");
  EXPECT_EQ(RegistryFile(HKEY::CurrentUser), "/home/u/.config/qx/registry.ini");
}

TEST(Library, MissingFileLoadsNothingAndSaysWhy) {
  EXPECT_EQ(LoadLibrary("qxlink80.so"), nullptr);
  EXPECT_NE(LastLibraryError().find("qxlink80.so"), std::string::npos);
  EXPECT_EQ(LoadLibrary("/nonexistent/dir/qxlink70.so"), nullptr);
  EXPECT_EQ(LoadLibrary(""), nullptr);
  EXPECT_FALSE(FreeLibrary(nullptr));
  EXPECT_EQ(GetProcAddress(nullptr, "cos"), nullptr);
}

TEST(Library, LoadsAreCountedAndSymbolsFound) {
  HMODULE first = LoadLibrary("libm.so.6");  // through the system's library search
  ASSERT_NE(first, nullptr);
  HMODULE second = LoadLibrary("libm.so.6");
  // Both loads give one handle, yet each counts, so each needs its own FreeLibrary below.
  EXPECT_EQ(first, second);
  using Cos = double (*)(double);
  auto cos = reinterpret_cast<Cos>(GetProcAddress(first, "cos"));
  ASSERT_NE(cos, nullptr);
  EXPECT_DOUBLE_EQ(cos(0), 1.0);
  EXPECT_EQ(GetProcAddress(first, "qx_no_such_export"), nullptr);
  EXPECT_FALSE(LastLibraryError().empty());
  EXPECT_TRUE(FreeLibrary(second));
  EXPECT_TRUE(FreeLibrary(first));
}

TEST(Time, TickCountAndLocalTime) {
  uint32_t a = GetTickCount();
  uint32_t b = GetTickCount();
  // Unsigned subtraction survives the wrap: from 4294967290 to 5 gives 11, while one step
  // backwards would give 4294967295 and fail.
  EXPECT_LT(static_cast<uint32_t>(b - a), 60000u);  // forward, wrapping included
  TSystemTime t = GetLocalTime();
  EXPECT_GE(t.Year, 2020);
  EXPECT_TRUE(t.Month >= 1 && t.Month <= 12);
  EXPECT_TRUE(t.Day >= 1 && t.Day <= 31);
  EXPECT_LE(t.DayOfWeek, 6);
  EXPECT_LE(t.Hour, 23);
  EXPECT_LE(t.Minute, 59);
  EXPECT_LE(t.Second, 59);
  EXPECT_LE(t.Milliseconds, 999);
}

TEST(Platform, NtUnlessInjected) {
  EXPECT_EQ(GetPlatformId(), VER_PLATFORM_WIN32_NT);
  SetPlatformIdForTesting(VER_PLATFORM_WIN32s);
  EXPECT_EQ(GetPlatformId(), VER_PLATFORM_WIN32s);
  // Ends the injection, which would otherwise reach later tests in this process.
  SetPlatformIdForTesting(std::nullopt);
  EXPECT_EQ(GetPlatformId(), VER_PLATFORM_WIN32_NT);
}

TEST(Threads, KernelThreadIds) {
  uint32_t main_id = GetCurrentThreadId();
  // On Linux the first thread's id equals the process id, so this test must run on the main
  // thread.
  EXPECT_EQ(main_id, static_cast<uint32_t>(getpid()));
  uint32_t other_id = 0;
  std::thread([&] { other_id = GetCurrentThreadId(); }).join();
  EXPECT_NE(other_id, 0u);
  EXPECT_NE(other_id, main_id);
}

TEST(Threads, InterlockedCountersLoseNoStep) {
  std::atomic<int32_t> counter{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      // Eight threads of 10000 steps make 80000; a separate read and write would let two threads
      // store the same result and fall short.
      for (int i = 0; i < 10000; ++i) InterlockedIncrement(counter);
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter.load(), 80000);
  EXPECT_EQ(InterlockedIncrement(counter), 80001);
  EXPECT_EQ(InterlockedDecrement(counter), 80000);
}

TEST(Threads, CriticalSectionIsReentrant) {
  TCriticalSection cs;
  std::lock_guard outer(cs);
  // A lock that is not reentrant would typically hang here instead of failing an expectation.
  std::lock_guard inner(cs);
  SUCCEED();
}

}  // namespace
}  // namespace qx
