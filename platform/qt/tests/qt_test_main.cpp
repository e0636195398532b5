// The main of the toolkit layer's tests: the application object on the offscreen platform (unless
// the environment names another), then every test.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/qt/Forms.h"

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  qx::TApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
