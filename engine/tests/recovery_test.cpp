// A connection recovers from every failure it reports: a statement that fails (a lock it could
// not get in time, a write to a file it may only read) leaves the connection as it was before
// it, so that its retry works once the cause is gone and what it reads follows the commits of
// other connections; and one connection's failures never stop another's writes or changes of
// the schema.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/tests/EngineTestSupport.h"

namespace qx::engine::test {
namespace {

// The single value of a query, read into a variable (as SELECT ... INTO reads it), as text, or
// "error <code> <message>".
std::string Value(Session& s, const std::string& sql) {
  Vars out(1);
  out.Set(0, SQLT_STRING | 1, 100, 100);
  int16_t number = s.Prepare(sql);
  if (number == 0 || s.ExecPrepared(number, nullptr, out.Da()) < 0)
    return "error " + std::to_string(s.Code()) + " " + s.Message();
  s.Drop(number);
  return VarText(out.Var(0));
}

// A connection of another process on the same database, which runs the statements it is sent one
// at a time and answers each one's SQLCODE: its commits reach this process only through the file.
class OtherProcess {
 public:
  OtherProcess(const EngineLib& lib, const std::string& connect) {
    if (::pipe(to_) != 0 || ::pipe(from_) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(to_[1]);
      ::close(from_[0]);
      int code;
      {
        Session s(lib, connect);
        code = s.Code();
        Answer(code);
        std::string sql;
        char ch;
        while (code == 0 && ::read(to_[0], &ch, 1) == 1) {
          if (ch != '\n') {
            sql += ch;
            continue;
          }
          Answer(sql == "COMMIT" ? s.Commit() : s.Exec(sql));
          sql.clear();
        }
      }
      ::_exit(0);
    }
    ::close(to_[0]);
    ::close(from_[1]);
    connected_ = Read() == 0;
  }
  ~OtherProcess() {
    ::close(to_[1]);
    ::close(from_[0]);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  OtherProcess(const OtherProcess&) = delete;
  OtherProcess& operator=(const OtherProcess&) = delete;

  bool Connected() const { return connected_; }
  // Runs a statement ("COMMIT" commits); its SQLCODE.
  int Exec(const std::string& sql) {
    std::string line = sql + "\n";
    if (::write(to_[1], line.data(), line.size()) != static_cast<ssize_t>(line.size())) return 1;
    return Read();
  }

 private:
  void Answer(int code) {
    if (::write(from_[1], &code, sizeof code) != sizeof code) ::_exit(1);
  }
  int Read() {
    int code = 1;
    return ::read(from_[0], &code, sizeof code) == sizeof code ? code : 1;
  }
  int to_[2] = {-1, -1}, from_[2] = {-1, -1};
  pid_t pid_ = -1;
  bool connected_ = false;
};

class RecoveryTest : public TwoSessionTableTest {
 protected:
  void SetUp() override {
    TwoSessionTableTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(b_->Exec("SET TEMPORARY OPTION BLOCKING_TIMEOUT = 100"), 0) << b_->Message();
  }
  // After a connection's failures: `other` (or the connection itself) writes and changes the
  // schema, through a table named `tag`.
  void ExpectOtherWorks(Session& other, const std::string& tag) {
    SCOPED_TRACE("writing after the failures: " + tag);
    EXPECT_EQ(other.Exec("INSERT INTO t VALUES (7)"), 0) << other.Message();
    EXPECT_EQ(other.Exec("CREATE TABLE " + tag + " (y INTEGER)"), 0) << other.Message();
    EXPECT_EQ(other.Exec("DROP TABLE " + tag), 0) << other.Message();
    EXPECT_EQ(other.Commit(), 0) << other.Message();
  }
};

TEST_F(RecoveryTest, ALockTimeoutClearsOnceTheLockIsGoneInsideAndOutsideATransaction) {
  for (bool transaction : {false, true})
    for (bool cursor : {false, true}) {
      SCOPED_TRACE(transaction ? "inside BEGIN TRANSACTION" : "outside a transaction");
      SCOPED_TRACE(cursor ? "cursor open" : "no cursor");
      if (transaction) {
        ASSERT_EQ(b_->Exec("BEGIN TRANSACTION"), 0) << b_->Message();
      }
      EXPECT_EQ(Value(*b_, "SELECT count(*) FROM t"), "0");
      SQLDA* out = nullptr;
      if (cursor) {
        out = b_->OpenQuery("c", "SELECT count(*) FROM t");
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(b_->Fetch("c", SQL_FETCH_RELATIVE, 1, out), 0);
      }
      ASSERT_EQ(a_->Exec("INSERT INTO t VALUES (1)"), 0);
      EXPECT_EQ(b_->Exec("INSERT INTO t VALUES (2)"), -210) << b_->Message();
      EXPECT_EQ(b_->Exec("INSERT INTO t VALUES (2)"), -210) << b_->Message();
      ASSERT_EQ(a_->Commit(), 0);
      EXPECT_EQ(b_->Exec("INSERT INTO t VALUES (2)"), 0) << b_->Message();
      EXPECT_EQ(Value(*b_, "SELECT count(*) FROM t"), "2");
      ASSERT_EQ(b_->Commit(), 0) << b_->Message();
      EXPECT_EQ(Value(*a_, "SELECT count(*) FROM t"), "2");
      if (cursor) {
        b_->Close("c");
        b_->FreeFilled(out);
      }
      ASSERT_EQ(a_->Exec("DELETE FROM t"), 0);
      ASSERT_EQ(a_->Commit(), 0);
    }
  // A failed change of the schema and a failed write of this one stop neither connection.
  EXPECT_EQ(b_->Exec("CREATE TABLE t (x INTEGER)"), -130) << b_->Message();
  EXPECT_EQ(b_->Exec("INSERT INTO missing VALUES (1)"), -141) << b_->Message();
  ExpectOtherWorks(*a_, "after_timeout");
  ExpectOtherWorks(*b_, "after_failures");
}

// The connection that held the lock is another process's: its commit reaches the waiting
// connection only through the file.
TEST_F(RecoveryTest, ALockTimeoutClearsOnceAnotherProcessCommits) {
  a_.reset();
  OtherProcess other(lib_, ConnectString(Db(), "con=other"));
  ASSERT_TRUE(other.Connected());
  for (bool transaction : {true, false}) {
    SCOPED_TRACE(transaction ? "inside BEGIN TRANSACTION" : "outside a transaction");
    if (transaction) {
      ASSERT_EQ(b_->Exec("BEGIN TRANSACTION"), 0) << b_->Message();
    }
    // Read through a cursor left open, as a dataset reads.
    SQLDA* out = b_->OpenQuery("c", "SELECT count(*) FROM t");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(b_->Fetch("c", SQL_FETCH_RELATIVE, 1, out), 0);
    ASSERT_EQ(other.Exec("INSERT INTO t VALUES (1)"), 0);
    EXPECT_EQ(b_->Exec("INSERT INTO t VALUES (2)"), -210) << b_->Message();
    ASSERT_EQ(other.Exec("COMMIT"), 0);
    EXPECT_EQ(b_->Exec("INSERT INTO t VALUES (2)"), 0) << b_->Message();
    EXPECT_EQ(Value(*b_, "SELECT count(*) FROM t"), "2");
    ASSERT_EQ(b_->Commit(), 0) << b_->Message();
    b_->Close("c");
    b_->FreeFilled(out);
    ASSERT_EQ(other.Exec("DELETE FROM t"), 0);
    ASSERT_EQ(other.Exec("COMMIT"), 0);
  }
  EXPECT_EQ(other.Exec("CREATE TABLE after_timeout (y INTEGER)"), 0);
  EXPECT_EQ(other.Exec("COMMIT"), 0);
}

// A transaction that holds a savepoint of its own, after another process has committed, cannot
// write from its snapshot: it is told that it must be rolled back, and works again once it is.
TEST_F(RecoveryTest, ATransactionThatCannotStartAgainIsToldToRollBack) {
  a_.reset();
  OtherProcess other(lib_, ConnectString(Db(), "con=other"));
  ASSERT_TRUE(other.Connected());
  ASSERT_EQ(b_->Exec("BEGIN TRANSACTION"), 0) << b_->Message();
  ASSERT_EQ(b_->Exec("SAVEPOINT mine"), 0) << b_->Message();
  EXPECT_EQ(b_->Rows("SELECT count(*) FROM t"), "0");
  ASSERT_EQ(other.Exec("INSERT INTO t VALUES (1)"), 0);
  ASSERT_EQ(other.Exec("COMMIT"), 0);
  for (int retry = 0; retry < 2; ++retry) {
    EXPECT_EQ(b_->Exec("INSERT INTO t VALUES (2)"), -214) << b_->Message();
    EXPECT_NE(b_->Message().find("rolled back"), std::string::npos) << b_->Message();
  }
  ASSERT_EQ(b_->Rollback(), 0);
  EXPECT_EQ(b_->Exec("INSERT INTO t VALUES (2)"), 0) << b_->Message();
  EXPECT_EQ(b_->Commit(), 0) << b_->Message();
  EXPECT_EQ(Value(*b_, "SELECT count(*) FROM t"), "2");
  EXPECT_EQ(other.Exec("INSERT INTO t VALUES (3)"), 0);
  EXPECT_EQ(other.Exec("COMMIT"), 0);
}

// A connection to a file its user may only read: its failed write leaves it reading what others
// commit once the file may be written again, in the same process and in another.
TEST_F(RecoveryTest, AFailedWriteOnAReadOnlyFileLeavesTheConnectionFollowingCommits) {
  for (bool other_process : {false, true}) {
    SCOPED_TRACE(other_process ? "written by another process" : "written in this process");
    std::string folder = dir_.Sub(other_process ? "own2" : "own1");
    OrdinaryUser user(folder);
    if (!user.Ready()) GTEST_SKIP() << "no ordinary user to run as";
    std::string file = folder + "/readonly.db";
    CreateDatabase(file, "dba", "sql", DatabaseSettings{});
    ASSERT_EQ(::chmod(file.c_str(), 0400), 0);
    Session reader(lib_, ConnectString(file, "con=reader"));
    ASSERT_EQ(reader.Code(), 0) << reader.Message();
    EXPECT_EQ(Value(reader, "SELECT count(*) FROM sys.systable WHERE table_name = 'T'"), "0");
    EXPECT_LT(reader.Exec("CREATE TABLE t (a INTEGER)"), 0);
    EXPECT_LT(reader.Exec("INSERT INTO sys.dummy VALUES (1)"), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    auto write = [&](auto& writer) {
      EXPECT_EQ(writer.Exec("CREATE TABLE t (a INTEGER)"), 0);
      EXPECT_EQ(writer.Exec("INSERT INTO t VALUES (1)"), 0);
      EXPECT_EQ(writer.Exec("INSERT INTO t VALUES (2)"), 0);
      EXPECT_EQ(writer.Exec("COMMIT"), 0);
    };
    if (other_process) {
      OtherProcess writer(lib_, ConnectString(file, "con=writer"));
      ASSERT_TRUE(writer.Connected());
      write(writer);
    } else {
      Session writer(lib_, ConnectString(file, "con=writer"));
      ASSERT_EQ(writer.Code(), 0) << writer.Message();
      write(writer);
    }
    EXPECT_EQ(Value(reader, "SELECT count(*) FROM t"), "2");
    EXPECT_EQ(Value(reader, "SELECT count(*) FROM sys.systable WHERE table_name = 'T'"), "1");
  }
}

}  // namespace
}  // namespace qx::engine::test
