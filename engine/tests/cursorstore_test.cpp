// What scrollable cursors keep of the rows they pass: a result larger than the cursor's memory
// bound (made small here) read forward, backward and at random gives the same rows as the
// same query read forward-only, and a cursor that let its rows go to its temporary file leaves
// no file behind when it closes, in the middle of its rows or at their end; a row that cannot be
// kept is read again, not lost.
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <random>

#include "engine/tests/EngineTestSupport.h"

namespace qx::engine::test {
namespace {

constexpr uint32_t kInsensitive = 0x400;
constexpr uint32_t kReadOnly = 0x2;
constexpr uint32_t kForwardOnly = 0x4000;
constexpr int kRows = 3000;

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    const char* old = getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (had_)
      setenv(name_, old_.c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  bool had_ = false;
  std::string old_;
};

// Files this process holds open inside a folder.
int FilesOpenIn(const std::string& dir) {
  int n = 0;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
    if (!ec && target.rfind(dir + "/", 0) == 0) ++n;
  }
  return n;
}

class CursorStoreTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    if (HasFatalFailure()) return;
    // Names of every length up to 600 characters (some longer than a block of the store),
    // empty and NULL ones, NULL and real ratios, integers of every size and sign.
    ASSERT_EQ(s_->Exec("CREATE TABLE t (id INTEGER PRIMARY KEY, name VARCHAR(1000), ratio DOUBLE, "
                       "big BIGINT)"),
              0);
    ASSERT_EQ(s_->Exec("CREATE TABLE u (k INTEGER PRIMARY KEY, label VARCHAR(20))"), 0);
    ASSERT_EQ(s_->Exec("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < " +
                       std::to_string(kRows) +
                       ") INSERT INTO t SELECT x, CASE WHEN x % 11 = 0 THEN NULL WHEN x % 13 = 0 "
                       "THEN '' ELSE substr(printf('%.600c', 'a' || x), 1, (x * 37) % 600) || x "
                       "END, CASE WHEN x % 5 = 0 THEN NULL ELSE x / 7.0 END, "
                       "x * x * x * x * x * (CASE WHEN x % 2 = 0 THEN -1 ELSE 1 END) FROM n"),
              0)
        << s_->Message();
    ASSERT_EQ(
        s_->Exec("INSERT INTO u SELECT x, 'label ' || x FROM (SELECT 0 x UNION SELECT 1 UNION "
                 "SELECT 2 UNION SELECT 3 UNION SELECT 4 UNION SELECT 5 UNION SELECT 6)"),
        0);
    ASSERT_EQ(s_->Commit(), 0);
  }
  void TearDown() override {
    if (out_) s_->FreeFilled(out_);
    SessionTest::TearDown();
  }
  void OpenOn(const std::string& cursor, const std::string& sql, uint32_t options) {
    if (out_) s_->FreeFilled(out_);
    out_ = s_->OpenQuery(cursor, sql, options);
    ASSERT_NE(out_, nullptr) << s_->Message();
  }
  // The fetched row as text, or the SQLCODE.
  std::string Fetch(const std::string& cursor, uint32_t mode, int32_t offset) {
    int code = s_->Fetch(cursor, mode, offset, out_);
    if (code != 0) return "code " + std::to_string(code);
    std::string row;
    for (int i = 0; i < out_->sqld; ++i) row += VarText(out_->sqlvar[i]) + "|";
    return row;
  }
  // Every row of the query read forward-only.
  std::vector<std::string> Expected(const std::string& sql) {
    OpenOn("expected", sql, kForwardOnly);
    std::vector<std::string> rows;
    for (std::string row; (row = Fetch("expected", SQL_FETCH_RELATIVE, 1)) != "code 100";)
      rows.push_back(row);
    s_->Close("expected");
    return rows;
  }
  SQLDA* out_ = nullptr;
};

TEST_F(CursorStoreTest, RowsBeyondTheBoundReadForwardBackwardAndAtRandom) {
  TempDir temp;
  ScopedEnv bound("QX_CURSOR_MEMORY", "4096");
  ScopedEnv folder("TMPDIR", temp.Path());
  const std::string& dir = temp.Path();
  struct Case {
    const char* sql;
    uint32_t options;
    bool spills;  // keeps the rows themselves, beyond the bound in its file
  } cases[] = {
      {"SELECT t.id, t.name, t.ratio, t.big, u.label FROM t JOIN u ON u.k = t.id % 7 ORDER BY "
       "t.id",
       0, true},
      {"SELECT id, name, ratio FROM t ORDER BY name, id", kInsensitive, true},
      {"SELECT id, name, ratio FROM t ORDER BY id DESC", kInsensitive | kReadOnly, true},
      // Keyed: row ids only. Rows in the order of their row ids are read again together.
      {"SELECT id, name, ratio FROM t ORDER BY ratio, id", 0, false},
      {"SELECT id, name, big FROM t ORDER BY id DESC", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    std::vector<std::string> expected = Expected(c.sql);
    ASSERT_EQ(expected.size(), static_cast<size_t>(kRows));
    OpenOn("c", c.sql, c.options);
    for (int row = 1; row <= kRows; ++row)
      ASSERT_EQ(Fetch("c", SQL_FETCH_RELATIVE, 1), expected[row - 1]) << "forward, row " << row;
    EXPECT_EQ(Fetch("c", SQL_FETCH_RELATIVE, 1), "code 100");
    EXPECT_EQ(FilesOpenIn(dir), c.spills ? 1 : 0);
    for (int row = kRows; row >= 1; --row)
      ASSERT_EQ(Fetch("c", SQL_FETCH_RELATIVE, -1), expected[row - 1]) << "backward, row " << row;
    EXPECT_EQ(Fetch("c", SQL_FETCH_RELATIVE, -1), "code 100");
    for (int row = 1; row <= kRows; ++row)
      ASSERT_EQ(Fetch("c", SQL_FETCH_RELATIVE, 1), expected[row - 1]) << "again, row " << row;
    std::mt19937 random(7);
    for (int i = 0; i < 500; ++i) {
      int row = 1 + static_cast<int>(random() % kRows);
      ASSERT_EQ(Fetch("c", SQL_FETCH_ABSOLUTE, row), expected[row - 1]) << "at random, row " << row;
      if (i % 50 == 0 && row < kRows) {
        ASSERT_EQ(Fetch("c", SQL_FETCH_RELATIVE, 1), expected[row]) << "after row " << row;
      }
    }
    EXPECT_EQ(s_->Close("c"), 0);
    EXPECT_EQ(FilesOpenIn(dir), 0);
    EXPECT_TRUE(std::filesystem::is_empty(dir));
  }
}

// Rows of long values read again moving back and forth through them: rows a sensitive cursor
// would read together but whose values are too long for that are read one by one.
TEST_F(CursorStoreTest, LongRowsReadAgainBothWays) {
  ASSERT_EQ(s_->Exec("CREATE TABLE big (id INTEGER PRIMARY KEY, body LONG VARCHAR)"), 0);
  ASSERT_EQ(s_->Exec("INSERT INTO big SELECT id, printf('%.20000c', 'b') || id FROM t WHERE id <= "
                     "300"),
            0)
      << s_->Message();
  ASSERT_EQ(s_->Commit(), 0);
  const std::string sql = "SELECT id, body FROM big ORDER BY id";
  std::vector<std::string> expected = Expected(sql);
  ASSERT_EQ(expected.size(), 300u);
  OpenOn("c", sql, 0);
  EXPECT_EQ(Fetch("c", SQL_FETCH_ABSOLUTE, 301), "code 100");
  for (int row = 300; row >= 1; --row)
    ASSERT_EQ(Fetch("c", SQL_FETCH_RELATIVE, -1), expected[row - 1]) << "backward, row " << row;
  for (int row = 2; row <= 300; ++row)
    ASSERT_EQ(Fetch("c", SQL_FETCH_RELATIVE, 1), expected[row - 1]) << "forward, row " << row;
  EXPECT_EQ(s_->Close("c"), 0);
}

TEST_F(CursorStoreTest, ClosingOrReopeningInTheMiddleLeavesNoFile) {
  TempDir temp;
  ScopedEnv bound("QX_CURSOR_MEMORY", "4096");
  ScopedEnv folder("TMPDIR", temp.Path());
  const std::string& dir = temp.Path();
  const std::string sql = "SELECT id, name FROM t WHERE id > 5 ORDER BY name DESC, id";
  std::vector<std::string> expected = Expected(sql);
  OpenOn("c", sql, kInsensitive | kReadOnly);
  ASSERT_EQ(Fetch("c", SQL_FETCH_ABSOLUTE, 2000), expected[1999]);
  EXPECT_EQ(FilesOpenIn(dir), 1);
  EXPECT_EQ(s_->Close("c"), 0);
  EXPECT_EQ(FilesOpenIn(dir), 0);
  // Opened again, it reads from the start; a last row found from the end spills the whole result.
  EXPECT_EQ(s_->Open("c"), 0);
  EXPECT_EQ(FilesOpenIn(dir), 0);
  EXPECT_EQ(Fetch("c", SQL_FETCH_ABSOLUTE, -1), expected.back());
  EXPECT_EQ(Fetch("c", SQL_FETCH_RELATIVE, -1500), expected[expected.size() - 1501]);
  EXPECT_EQ(FilesOpenIn(dir), 1);
  // The connection ends with the cursor still open.
  s_->FreeFilled(out_);
  out_ = nullptr;
  s_.reset();
  EXPECT_EQ(FilesOpenIn(dir), 0);
  EXPECT_TRUE(std::filesystem::is_empty(dir));
}

TEST_F(CursorStoreTest, ARowThatCannotBeKeptIsReadAgainOnTheNextFetch) {
  TempDir temp;
  ScopedEnv bound("QX_CURSOR_MEMORY", "4096");
  ScopedEnv folder("TMPDIR", temp.Path());
  const std::string sql =
      "SELECT t.id, t.name, u.label FROM t JOIN u ON u.k = t.id % 7 ORDER BY t.id";
  std::vector<std::string> expected = Expected(sql);
  OpenOn("c", sql, 0);
  // Files of this process may not grow past 16 KiB: the cursor's file soon has no room.
  rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit small = old;
  small.rlim_cur = 16384;
  signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  size_t row = 0;
  std::string failure;
  while (row < expected.size()) {
    std::string fetched = Fetch("c", SQL_FETCH_RELATIVE, 1);
    if (fetched.rfind("code -", 0) == 0) {
      failure = s_->Message();
      break;
    }
    ASSERT_EQ(fetched, expected[row]) << "row " << row + 1;
    ++row;
  }
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, SIG_DFL);
  ASSERT_LT(row, expected.size()) << "the file never ran out of room";
  EXPECT_NE(failure.find("temporary file"), std::string::npos) << failure;
  for (; row < expected.size(); ++row)
    ASSERT_EQ(Fetch("c", SQL_FETCH_RELATIVE, 1), expected[row]) << "row " << row + 1;
  for (int back = kRows; back >= 1; back -= 97)
    ASSERT_EQ(Fetch("c", SQL_FETCH_ABSOLUTE, back), expected[static_cast<size_t>(back - 1)]);
}

}  // namespace
}  // namespace qx::engine::test
