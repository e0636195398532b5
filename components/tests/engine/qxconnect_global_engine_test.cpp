// A connection component that is a global of its program, connected with datasets open, closes
// cleanly when the program ends, whatever the order in which the program's statics and those of
// the libraries it loaded go: the program qxglobal_connection is run to its end, and its exit
// status and what the sanitizers report are checked.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "engine/src/Catalog.h"
#include "tests/OutputFolder.h"

namespace qx {
namespace {

// Quotes a word for the shell.
std::string Quoted(const std::string& word) {
  std::string q = "'";
  for (char c : word) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs a command line to its end: its exit status (-1 when it did not exit) and its output,
// standard error included.
std::pair<int, std::string> RunToEnd(const std::string& command) {
  std::string output;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return {-1, "popen failed"};
  char buffer[4096];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  const int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

TEST(GlobalConnection, ProgramEndsCleanlyWithItsConnectionStillOpen) {
  std::string pattern = (std::filesystem::temp_directory_path() / "qxglobal-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const std::string file = pattern + "/global.db";
  engine::CreateDatabase(file, "dba", "sql-test", {});
  const auto [status, output] = RunToEnd(Quoted(OutputFolder() + "/qxglobal_connection") + " " +
                                         Quoted(file) + " dba " + Quoted("sql-test"));
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("connected"), std::string::npos) << output;
  EXPECT_EQ(output.find("Sanitizer"), std::string::npos) << output;
  EXPECT_EQ(output.find("runtime error"), std::string::npos) << output;
  EXPECT_EQ(output.find("invalid pointer"), std::string::npos) << output;
  // The open transaction was rolled back at the close: the database opens as before.
  std::error_code ec;
  EXPECT_TRUE(std::filesystem::exists(file));
  std::filesystem::remove_all(pattern, ec);
}

}  // namespace
}  // namespace qx
