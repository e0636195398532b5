// The main of the toolkit layer's tests: the application object on the offscreen platform (unless
// the environment names another), then every test. Before leaving, it lets the toolkit's pooled
// threads end (its painting splits large fills and images over them): a thread still ending while
// the leak check runs holds the toolkit's record of it, which the check would report as lost.
#include <dirent.h>
#include <gtest/gtest.h>

#include <QThreadPool>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/qt/Forms.h"

namespace {

// The threads of this process, from the kernel's list.
int ThreadCount() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (const dirent* entry = readdir(dir))
      if (entry->d_name[0] != '.') ++count;
    closedir(dir);
  }
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  qx::TApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  // Ends the pool's threads; a thread is waited for before it has quite gone, so the main
  // thread also waits (a few seconds at most) until it is the only one left.
  QThreadPool::globalInstance()->waitForDone();
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (ThreadCount() > 1 && std::chrono::steady_clock::now() < giveUp)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return result;
}
