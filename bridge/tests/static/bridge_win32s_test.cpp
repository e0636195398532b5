// The generation-5 bridge linked into this program, so that the test can make the platform
// report Win32s (platform id 0), on which the older generations look for their Win32s variant.
#include <gtest/gtest.h>

#include <filesystem>

#include "bridge/tests/support/BridgeTestSupport.h"
#include "platform/WinApi.h"

namespace qx::bridge::testing {
namespace {

class Win32sTest : public ::testing::Test {
 protected:
  ~Win32sTest() override { SetPlatformIdForTesting(std::nullopt); }

  void Place(const std::string& file) const {
    std::filesystem::copy_file(DoubleVariantPath("client_double_mr"), dir.Path() + "/" + file);
  }

  PrivateRegistry registry;
  TempDir dir;
  ScopedEnv sqlengine{"SQLENGINE", std::nullopt};
};

TEST_F(Win32sTest, OnWin32sTheVariantIsLoaded) {
  Place("dbl5032s.so");
  EXPECT_EQ(qx_init_dll(-1, dir.Path().c_str()), kNotFound);  // the NT family: dbl50t.so
  SetPlatformIdForTesting(VER_PLATFORM_WIN32s);
  ASSERT_EQ(qx_init_dll(-1, dir.Path().c_str()), kOk);
  EXPECT_EQ(qx_init_dll(0, nullptr), kOk);
}

TEST_F(Win32sTest, OnTheNtFamilyTheNormalNameIsLoaded) {
  Place("dbl50t.so");
  SetPlatformIdForTesting(VER_PLATFORM_WIN32_NT);
  ASSERT_EQ(qx_init_dll(-1, dir.Path().c_str()), kOk);
  EXPECT_EQ(qx_init_dll(0, nullptr), kOk);
  SetPlatformIdForTesting(VER_PLATFORM_WIN32s);
  EXPECT_EQ(qx_init_dll(-1, dir.Path().c_str()), kNotFound);
}

}  // namespace
}  // namespace qx::bridge::testing
