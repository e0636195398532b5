#include "SysUtils.h"

#include <gtest/gtest.h>

#include "sqlca.h"

namespace qx {
namespace {

TEST(Exceptions, AbortIsSilentAbortInTheStdFamily) {
  try {
    Abort();
  } catch (const std::exception& e) {
    EXPECT_NE(dynamic_cast<const EAbort*>(&e), nullptr);
    return;
  }
  FAIL() << "Abort() did not raise";
}

TEST(Exceptions, DatabaseErrorKeepsItsMessage) {
  try {
    throw EDatabaseError("no table");
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "no table");
    EXPECT_EQ(e.Message(), "no table");
  }
}

}  // namespace
}  // namespace qx
