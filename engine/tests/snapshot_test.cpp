// A cursor that has read only part of its rows holds its connection's read snapshot. Once another
// connection commits, that snapshot is out of date; the connection must still write (on its own
// and inside a transaction it begins), and the cursor must still go on from where it stood.
#include <cctype>

#include "engine/tests/EngineTestSupport.h"

namespace qx::engine::test {
namespace {

constexpr int kRows = 1000;

struct CursorKind {
  const char* name;
  const char* sql;
  uint32_t options;
  bool sensitive;  // reads rows again and reports others' changes
  bool scrolls;
};

const CursorKind kKinds[] = {
    {"forward-only", "SELECT id, name FROM t ORDER BY id", 0x4000, false, false},
    {"sensitive keyed", "SELECT id, name FROM t ORDER BY id", 0, true, true},
    {"insensitive", "SELECT id, name FROM t ORDER BY id", 0x400, false, true},
    {"read-only insensitive", "SELECT id, name FROM t ORDER BY id", 0x402, false, true},
    {"join", "SELECT t.id, t.name FROM t JOIN u ON u.t_id = t.id ORDER BY t.id", 0, false, true},
};

class SnapshotTest : public TwoSessionTest {
 protected:
  void SetUp() override {
    TwoSessionTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(a_->Exec("CREATE TABLE t (id INTEGER PRIMARY KEY, name VARCHAR(20))"), 0);
    ASSERT_EQ(a_->Exec("CREATE TABLE u (id INTEGER PRIMARY KEY, t_id INTEGER)"), 0);
    std::string rows = "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < " +
                       std::to_string(kRows) + ") ";
    ASSERT_EQ(a_->Exec(rows + "INSERT INTO t SELECT x, 'row ' || x FROM n"), 0) << a_->Message();
    ASSERT_EQ(a_->Exec(rows + "INSERT INTO u SELECT x, x FROM n"), 0) << a_->Message();
    ASSERT_EQ(a_->Commit(), 0);
  }
  void TearDown() override {
    if (out_) a_->FreeFilled(out_);
    a_.reset();
    b_.reset();
  }
  // "id name" of the row a fetch reaches, after the SQLCODE when it is not 0.
  std::string Fetch(uint32_t mode, int32_t offset) {
    int code = a_->Fetch("c", mode, offset, out_);
    std::string text = VarText(out_->sqlvar[0]) + " " + VarText(out_->sqlvar[1]);
    return code == 0 ? text : "code " + std::to_string(code) + ": " + text;
  }
  // Fetches the next rows up to row `last`, each of which must be the row of that id.
  void FetchOnTo(int last) {
    for (int k = reached_ + 1; k <= last; ++k) {
      std::string row = Fetch(SQL_FETCH_RELATIVE, 1);
      std::string id = row.substr(0, row.find(' '));
      ASSERT_EQ(id, std::to_string(k)) << row;
    }
    reached_ = last;
  }
  // Another connection changes a row and commits.
  void OtherChanges(int id) {
    ASSERT_EQ(b_->Exec("UPDATE t SET name = 'b " + std::to_string(id) +
                       "' WHERE id = " + std::to_string(id)),
              0)
        << b_->Message();
    ASSERT_EQ(b_->Commit(), 0) << b_->Message();
  }
  std::string Update(int id) {
    return "UPDATE t SET name = 'a " + std::to_string(id) + "' WHERE id = " + std::to_string(id);
  }
  SQLDA* out_ = nullptr;
  int reached_ = 0;
};

class SnapshotKindTest : public SnapshotTest, public ::testing::WithParamInterface<CursorKind> {};

TEST_P(SnapshotKindTest, APartlyReadCursorLetsItsConnectionWriteAfterAnotherCommits) {
  const CursorKind& kind = GetParam();
  out_ = a_->OpenQuery("c", kind.sql, kind.options);
  ASSERT_NE(out_, nullptr) << a_->Message();
  ASSERT_NO_FATAL_FAILURE(FetchOnTo(10));

  // A change of its own, which opens the transaction that COMMIT ends.
  ASSERT_NO_FATAL_FAILURE(OtherChanges(500));
  ASSERT_NO_FATAL_FAILURE(OtherChanges(3));
  ASSERT_EQ(a_->Exec(Update(5)), 0) << a_->Message();
  ASSERT_EQ(a_->Commit(), 0) << a_->Message();
  ASSERT_NO_FATAL_FAILURE(FetchOnTo(20));

  // A transaction begun after another's commit.
  ASSERT_NO_FATAL_FAILURE(OtherChanges(600));
  ASSERT_EQ(a_->Exec("BEGIN TRANSACTION"), 0) << a_->Message();
  ASSERT_EQ(a_->Exec(Update(6)), 0) << a_->Message();
  ASSERT_EQ(a_->Commit(), 0) << a_->Message();
  ASSERT_NO_FATAL_FAILURE(FetchOnTo(30));

  // Another's commit between BEGIN and the transaction's first change.
  ASSERT_EQ(a_->Exec("BEGIN TRANSACTION"), 0) << a_->Message();
  ASSERT_NO_FATAL_FAILURE(OtherChanges(700));
  ASSERT_EQ(a_->Exec(Update(7)), 0) << a_->Message();
  ASSERT_EQ(a_->Commit(), 0) << a_->Message();

  // The cursor goes on where it stood, losing and repeating no row.
  ASSERT_NO_FATAL_FAILURE(FetchOnTo(499));
  std::string row500 = Fetch(SQL_FETCH_RELATIVE, 1);
  reached_ = 500;
  EXPECT_EQ(row500.substr(0, 4), "500 ") << row500;
  if (kind.sensitive) {
    EXPECT_EQ(row500, "500 b 500");
  }
  ASSERT_NO_FATAL_FAILURE(FetchOnTo(kRows));
  EXPECT_EQ(Fetch(SQL_FETCH_RELATIVE, 1).substr(0, 8), "code 100");
  if (!kind.scrolls) return;

  // Rows read before the changes: a sensitive cursor reports them changed (once), the others
  // show them as they first read them.
  if (kind.sensitive) {
    EXPECT_EQ(Fetch(SQL_FETCH_ABSOLUTE, 3), "code 104: 3 b 3");
    EXPECT_EQ(Fetch(SQL_FETCH_ABSOLUTE, 3), "3 b 3");
    EXPECT_EQ(Fetch(SQL_FETCH_ABSOLUTE, 5), "code 104: 5 a 5");
    EXPECT_EQ(Fetch(SQL_FETCH_ABSOLUTE, 7), "code 104: 7 a 7");
  } else {
    EXPECT_EQ(Fetch(SQL_FETCH_ABSOLUTE, 3), "3 row 3");
    EXPECT_EQ(Fetch(SQL_FETCH_ABSOLUTE, 5), "5 row 5");
    EXPECT_EQ(Fetch(SQL_FETCH_ABSOLUTE, 7), "7 row 7");
  }
  EXPECT_EQ(Fetch(SQL_FETCH_ABSOLUTE, 2), "2 row 2");
  EXPECT_EQ(Fetch(SQL_FETCH_ABSOLUTE, -1), "1000 row 1000");
  EXPECT_EQ(a_->Close("c"), 0);
}

INSTANTIATE_TEST_SUITE_P(Kinds, SnapshotKindTest, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<CursorKind>& info) {
                           std::string name;
                           for (const char* p = info.param.name; *p; ++p)
                             if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                           return name;
                         });

// A transaction that holds savepoints keeps its snapshot, and with it the savepoints: a change
// after another's commit fails as it always has, and the savepoint still stands.
TEST_F(SnapshotTest, SavepointsStayWhereTheSnapshotCannotBeRenewed) {
  out_ = a_->OpenQuery("c", "SELECT id, name FROM t ORDER BY id", 0);
  ASSERT_NE(out_, nullptr) << a_->Message();
  ASSERT_NO_FATAL_FAILURE(FetchOnTo(10));
  // A savepoint opened after another's commit starts from the latest state.
  ASSERT_NO_FATAL_FAILURE(OtherChanges(500));
  ASSERT_EQ(a_->Exec("SAVEPOINT first"), 0) << a_->Message();
  ASSERT_EQ(a_->Exec(Update(5)), 0) << a_->Message();
  ASSERT_EQ(a_->Exec("ROLLBACK TO first"), 0) << a_->Message();
  ASSERT_EQ(a_->Exec("RELEASE first"), 0) << a_->Message();
  ASSERT_EQ(a_->Commit(), 0) << a_->Message();
  ASSERT_NO_FATAL_FAILURE(FetchOnTo(20));
  // One opened before it keeps its snapshot, and its change is refused as one that only rolling
  // back can let through (not as a lock, which waiting would clear).
  ASSERT_EQ(a_->Exec("SAVEPOINT second"), 0) << a_->Message();
  ASSERT_NO_FATAL_FAILURE(OtherChanges(600));
  EXPECT_EQ(a_->Exec(Update(6)), -214);
  EXPECT_EQ(a_->Exec("ROLLBACK TO second"), 0) << a_->Message();
  EXPECT_EQ(a_->Exec("RELEASE second"), 0) << a_->Message();
  ASSERT_EQ(a_->Commit(), 0) << a_->Message();
  ASSERT_NO_FATAL_FAILURE(FetchOnTo(kRows));
  EXPECT_EQ(Fetch(SQL_FETCH_ABSOLUTE, 5), "5 row 5");
  // The cursor read row 600 from the savepoint's snapshot, and reports the change now.
  EXPECT_EQ(Fetch(SQL_FETCH_ABSOLUTE, 600), "code 104: 600 b 600");
}

}  // namespace
}  // namespace qx::engine::test
