// Transactions as in embedded SQL, across two connections on one database.
#include <atomic>
#include <thread>

#include "engine/tests/EngineTestSupport.h"

namespace qx::engine::test {
namespace {

// Plays two sessions, a_ and b_, against each other on one table t to show when a transaction
// begins, what the other session sees of it, and what commit, rollback, disconnecting or a held
// lock does to it. Most tests change rows on one session and compare CountOf on both, since
// uncommitted rows count only for the session that wrote them. Others keep a cursor open across
// commits, or write from several threads. The unnamed namespaces further down are the same one
// reopened, so their tests use this same fixture.
class TransactionTest : public TwoSessionTableTest {
 protected:
  // Rows of t as seen by a session.
  int CountOf(Session& s) {
    Vars out(1);
    out.Set(0, SQLT_INT | 1, 4, 4);
    QX_DBPP(lib_, dbpp_prepare_exec_drop, s.Ca(), "SELECT count(*) FROM t",
            static_cast<SQLDA*>(nullptr), out.Da());
    EXPECT_EQ(s.Code(), 0) << s.Message();
    int32_t n = -1;
    std::memcpy(&n, out.Var(0).sqldata, 4);
    return n;
  }
};

TEST_F(TransactionTest, TheFirstChangeOpensATransactionThatCommitEnds) {
  ASSERT_EQ(a_->Exec("INSERT INTO t VALUES (1)"), 0);
  EXPECT_EQ(CountOf(*a_), 1);
  EXPECT_EQ(CountOf(*b_), 0);  // the reader is not blocked and sees committed rows only
  ASSERT_EQ(a_->Commit(), 0);
  EXPECT_EQ(CountOf(*b_), 1);
  // Rolling back removes only row 2; row 1 was committed before, so the count returns to 1.
  ASSERT_EQ(a_->Exec("INSERT INTO t VALUES (2)"), 0);
  ASSERT_EQ(a_->Rollback(), 0);
  EXPECT_EQ(CountOf(*a_), 1);
  EXPECT_EQ(a_->Commit(), 0);  // nothing open: still fine
}

TEST_F(TransactionTest, ExplicitBeginAndStatementsOfTheDialect) {
  ASSERT_EQ(a_->Exec("BEGIN TRANSACTION"), 0);
  ASSERT_EQ(a_->Exec("INSERT INTO t VALUES (1)"), 0);
  ASSERT_EQ(a_->Exec("INSERT INTO t VALUES (2)"), 0);
  EXPECT_EQ(CountOf(*b_), 0);
  ASSERT_EQ(a_->Exec("COMMIT WORK"), 0);
  EXPECT_EQ(CountOf(*b_), 2);
  ASSERT_EQ(a_->Exec("DELETE FROM t"), 0);
  EXPECT_EQ(a_->Count(), 2);
  ASSERT_EQ(a_->Exec("ROLLBACK"), 0);
  // The rollback brings back both deleted rows, because COMMIT WORK had already ended the
  // transaction that inserted them.
  EXPECT_EQ(CountOf(*a_), 2);
}

TEST_F(TransactionTest, AWriterThatCannotGetTheLockInTimeGetsALockError) {
  ASSERT_EQ(a_->Exec("INSERT INTO t VALUES (1)"), 0);
  // Both sessions run on this one thread, so a_ cannot commit while b_ waits. The wait must
  // therefore end by itself, and the short timeout makes it do so soon.
  ASSERT_EQ(b_->Exec("SET OPTION BLOCKING_TIMEOUT = '50'"), 0);
  EXPECT_EQ(b_->Exec("INSERT INTO t VALUES (2)"), -210);
  EXPECT_NE(b_->Message().find("locked"), std::string::npos) << b_->Message();
  ASSERT_EQ(a_->Commit(), 0);
  // The same insert now succeeds on the same session. The refused one left nothing behind, so the
  // final count is 2 and not 3.
  EXPECT_EQ(b_->Exec("INSERT INTO t VALUES (2)"), 0) << b_->Message();
  ASSERT_EQ(b_->Commit(), 0);
  EXPECT_EQ(CountOf(*a_), 2);
}

TEST_F(TransactionTest, DisconnectRollsBackWhatIsUncommitted) {
  ASSERT_EQ(b_->Exec("INSERT INTO t VALUES (1)"), 0);
  b_.reset();
  EXPECT_EQ(CountOf(*a_), 0);
  EXPECT_EQ(a_->Exec("INSERT INTO t VALUES (5)"), 0);  // the lock went with it
  EXPECT_EQ(a_->Commit(), 0);
}

TEST_F(TransactionTest, AFailedStatementLeavesTheTransactionsOtherWork) {
  ASSERT_EQ(a_->Exec("CREATE TABLE u (x INTEGER NOT NULL)"), 0);
  ASSERT_EQ(a_->Exec("INSERT INTO t VALUES (1)"), 0);
  // Only this statement is undone. The row put into t just before it belongs to the same
  // transaction and must survive to the commit.
  EXPECT_EQ(a_->Exec("INSERT INTO u VALUES (NULL)"), -195);
  ASSERT_EQ(a_->Commit(), 0);
  EXPECT_EQ(CountOf(*b_), 1);
}

TEST_F(TransactionTest, AnOpenCursorKeepsReadingAcrossCommits) {
  ASSERT_EQ(a_->Exec("INSERT INTO t VALUES (1), (2), (3)"), 0);
  ASSERT_EQ(a_->Commit(), 0);
  SQLDA* out = b_->OpenQuery("c", "SELECT x FROM t ORDER BY x");
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(b_->Fetch("c", SQL_FETCH_RELATIVE, 1, out), 0);
  // The cursor's own connection writes and commits here, so the commit ends a transaction while
  // the cursor stands on row 1. The next fetch must give 2, neither starting over nor skipping a
  // row.
  ASSERT_EQ(b_->Exec("INSERT INTO t VALUES (4)"), 0) << b_->Message();
  ASSERT_EQ(b_->Commit(), 0);
  EXPECT_EQ(b_->Fetch("c", SQL_FETCH_RELATIVE, 1, out), 0) << b_->Message();
  EXPECT_EQ(VarText(out->sqlvar[0]), "2");
  b_->Close("c");
  b_->FreeFilled(out);
}

}  // namespace
}  // namespace qx::engine::test

namespace qx::engine::test {
namespace {

// A connection browsing with open cursors can still write after another connection committed.
TEST_F(TransactionTest, OpenCursorsDoNotStopTheirConnectionFromWriting) {
  ASSERT_EQ(a_->Exec("INSERT INTO t VALUES (1), (2), (3), (4)"), 0);
  ASSERT_EQ(a_->Commit(), 0);
  for (uint32_t options : {0u, 0x4000u}) {
    SCOPED_TRACE(options);
    SQLDA* out = a_->OpenQuery("c", "SELECT x FROM t WHERE x < 100 ORDER BY x", options);
    ASSERT_NE(out, nullptr);
    // From before the first row, a step of 2 lands on the row with x = 2.
    ASSERT_EQ(a_->Fetch("c", SQL_FETCH_RELATIVE, 2, out), 0);
    ASSERT_EQ(b_->Exec("INSERT INTO t VALUES (1000)"), 0);
    ASSERT_EQ(b_->Commit(), 0);
    // The update needs the row b_ has just committed, which is newer than the open cursor. It
    // turns 1000 into 1100, so the second pass again finds its own 1000 to change. Both values lie
    // outside x < 100, so the cursor's rows stay as they were.
    EXPECT_EQ(a_->Exec("UPDATE t SET x = x + 100 WHERE x = 1000"), 0) << a_->Message();
    EXPECT_EQ(a_->Commit(), 0);
    // An offset of 0 fetches the current row again, which shows that the position survived the
    // commit; the step of 1 after it must reach 3.
    EXPECT_EQ(a_->Fetch("c", SQL_FETCH_RELATIVE, 0, out), 0) << a_->Message();
    EXPECT_EQ(VarText(out->sqlvar[0]), "2");
    EXPECT_EQ(a_->Fetch("c", SQL_FETCH_RELATIVE, 1, out), 0) << a_->Message();
    EXPECT_EQ(VarText(out->sqlvar[0]), "3");
    // The next pass opens a cursor of the same name, so this one is closed first.
    a_->Close("c");
    a_->FreeFilled(out);
  }
}

}  // namespace
}  // namespace qx::engine::test

namespace qx::engine::test {
namespace {

// Connections of several threads write to one database; every committed row arrives.
TEST_F(TransactionTest, ThreadsWithTheirOwnConnectionsWriteSideBySide) {
  constexpr int kThreads = 4, kRows = 25;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it. The rest is captured by
    // reference and outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      Session s(lib_, ConnectString(Db(), "con=w" + std::to_string(t)));
      // The writers take turns at the lock, so each must be ready to wait for the others instead
      // of failing early.
      if (s.Code() != 0 || s.Exec("SET OPTION BLOCKING_TIMEOUT = '10000'") != 0) {
        ++failures;
        return;
      }
      for (int i = 0; i < kRows; ++i) {
        // Thread 3 writes 3000 to 3024, so no two threads share a value. Committing after each row
        // frees the lock for the others between inserts.
        if (s.Exec("INSERT INTO t VALUES (" + std::to_string(t * 1000 + i) + ")") != 0 ||
            s.Commit() != 0)
          ++failures;
      }
    });
  }
  // Every thread must have ended before the failures and the rows are counted; 4 threads of 25
  // rows make 100.
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(CountOf(*a_), kThreads * kRows);
}

}  // namespace
}  // namespace qx::engine::test
