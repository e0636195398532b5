// The connection layer and the statement object against the real bridge libraries and the
// engine's client libraries: engine events reaching the hooks, cancelling a running request from
// the wait hook, hook failures reaching the caller, several result sets, output parameters, long
// values, identity and inserting through a cursor.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "QxDbBase.h"
#include "QxDsBase.h"
#include "QxUtils.h"
#include "qxloader_fake_bridge.h"

extern char** environ;

namespace qx {
namespace {

constexpr const char* kUser = "dba";
constexpr const char* kPassword = "sql-test";

// A request that runs until it is cancelled.
constexpr const char* kEndless =
    "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n) SELECT count(*) FROM n";

// Makes an empty database with the engine's tool from the output folder.
void CreateDatabase(const std::string& file) {
  const std::string tool = OutDir() + "/qxdbtool";
  std::vector<std::string> args = {tool,
                                   "create",
                                   file,
                                   std::string("--user=") + kUser,
                                   std::string("--password=") + kPassword,
                                   "--empty"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ASSERT_EQ(rc, 0) << tool;
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << tool << " create " << file;
}

class EventsOnEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "qxevents-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder = pattern;
    file = folder + "/events.db";
    CreateDatabase(file);
  }
  void TearDown() override {
    ds.SetQXDB(nullptr);
    db.SetActive(false);
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
  // Connects Db to the test's database through the bridge of Version.
  void Connect(TQxDbBase& Db, TQxVersion version) {
    Db.SetQxVersion(version);
    Db.SetQxSysDllPath(OutDir());
    Db.FConnectParams->LoginUid = kUser;
    Db.FConnectParams->LoginPwd = kPassword;
    Db.FConnectParams->DatabaseFile = file;
    Db.FMonitor->SetFileMap("qxtest_events_no_monitor");
    Db.SetActive(true);
  }
  // Connects the fixture's layer and attaches its statement object.
  void Connect(TQxVersion version) {
    Connect(db, version);
    ds.SetQXDB(&db);
  }
  // Output variable Index of the current row as a Variant, long values included.
  Variant Column(TQxDsBase& d, int32_t index) {
    Variant v;
    d.GetSQLDABuf(true, true, index, false, nullptr, &v, db.GetTranslatorNum());
    return v;
  }
  // The first column of the first row of a query, through a statement object of its own.
  Variant Scalar(TQxDbBase& Db, const std::string& sql) {
    TQxDsBase q;
    q.SetQXDB(&Db);
    q.OpenCurs(sql, 2, nullptr);
    EXPECT_EQ(q.Fetch(true, false, 1), fsRow) << sql;
    Variant v;
    q.GetSQLDABuf(true, true, 0, false, nullptr, &v, 0);
    return v;
  }

  std::string folder;
  std::string file;
  TQxDbBase db;
  TQxDsBase ds;  // declared after db: detached before the layer goes
};

// ---- Events reaching the hooks.

// Records every event of a layer as a short text.
struct EventLog {
  explicit EventLog(TQxDbBase& db) {
    db.FOnStartRequest = [this] { seen.push_back("start"); };
    db.FOnFinishRequest = [this] { seen.push_back("finish"); };
    db.FOnConnDropped = [this] { seen.push_back("dropped"); };
    db.FOnWait = [this](bool canCancel) {
      seen.push_back(canCancel ? "wait" : "wait without cancel");
      return false;
    };
    db.FOnDbMessage = [this](uint8_t type, int32_t code, const std::string& msg) {
      seen.push_back("message " + std::to_string(type) + " " + std::to_string(code) + " " + msg);
    };
  }
  std::vector<std::string> seen;
};

TEST_F(EventsOnEngine, EveryRequestStartsAndFinishesInEveryGeneration) {
  EventLog log(db);
  for (TQxVersion version : {qx50, qx60, qx70, qx90, qx100}) {
    SCOPED_TRACE(static_cast<int>(version));
    Connect(version);
    log.seen.clear();
    db.QxExecImm("CREATE TABLE t" + std::to_string(version) + " (x INTEGER)");
    EXPECT_EQ(log.seen, (std::vector<std::string>{"start", "finish"}));
    log.seen.clear();
    // A request that the engine refuses still finishes.
    EXPECT_THROW(db.QxExecImm("INSERT INTO no_such_table VALUES (1)"), QxException);
    EXPECT_EQ(log.seen, (std::vector<std::string>{"start", "finish"}));
    ds.SetQXDB(nullptr);
    db.SetActive(false);
  }
}

TEST_F(EventsOnEngine, MessagesToTheClientReachTheHookWithTypeCodeAndText) {
  // Each statement is one request; its message, if any, arrives between start and finish.
  const std::pair<const char*, const char*> cases[] = {
      {"MESSAGE 'plain' TYPE INFO TO CLIENT", "message 0 0 plain"},
      {"MESSAGE 'careful' TYPE WARNING TO CLIENT", "message 1 0 careful"},
      {"MESSAGE 'do ' || 'this' TYPE ACTION TO CLIENT", "message 2 0 do this"},
      {"MESSAGE '\xCF\xF0\xE8' TYPE STATUS TO CLIENT", "message 3 0 \xCF\xF0\xE8"},
      {"MESSAGE '' TYPE INFO TO CLIENT", "message 0 0 "},
      {"MESSAGE 'for the log only'", nullptr}};
  EventLog log(db);
  for (TQxVersion version : {qx60, qx70, qx90, qx100}) {
    SCOPED_TRACE(static_cast<int>(version));
    Connect(version);
    for (const auto& [sql, message] : cases) {
      log.seen.clear();
      db.QxExecImm(sql);
      std::vector<std::string> expected = {"start", "finish"};
      if (message != nullptr) expected.insert(expected.begin() + 1, message);
      EXPECT_EQ(log.seen, expected) << sql;
    }
    ds.SetQXDB(nullptr);
    db.SetActive(false);
  }
}

TEST_F(EventsOnEngine, GenerationFiveSendsNoMessages) {
  Connect(qx50);
  EventLog log(db);
  db.QxExecImm("MESSAGE 'plain' TYPE INFO TO CLIENT");
  EXPECT_EQ(log.seen, (std::vector<std::string>{"start", "finish"}));
}

TEST_F(EventsOnEngine, DroppedConnectionIsReportedOnceAtItsNextRequest) {
  Connect(qx70);
  TQxDbBase other;
  Connect(other, qx70);
  EventLog log(other);
  const std::string name = Scalar(other, "SELECT connection_property('Name')").AsString();
  ASSERT_FALSE(name.empty());
  log.seen.clear();
  ds.ExecStatmImm("DROP CONNECTION " + name);
  EXPECT_TRUE(log.seen.empty());
  QxException e = CatchQx([&] { other.QxExecImm("SELECT 1"); });
  EXPECT_EQ(e.ErrType, 0);
  EXPECT_EQ(e.ErrCode, -308);
  EXPECT_EQ(std::count(log.seen.begin(), log.seen.end(), "dropped"), 1);
  log.seen.clear();
  EXPECT_THROW(other.QxExecImm("SELECT 1"), QxException);
  EXPECT_EQ(std::count(log.seen.begin(), log.seen.end(), "dropped"), 0);
  // The dropped connection is still released by its layer; the other one goes on.
  other.SetActive(false);
  EXPECT_EQ(Scalar(db, "SELECT 1").AsInteger(), 1);
}

// ---- Cancelling from the wait hook.

TEST_F(EventsOnEngine, WaitHookCancelsALongQueryAndTheConnectionGoesOn) {
  Connect(qx100);
  ds.ExecStatmImm("CREATE TABLE t (x INTEGER)");
  ds.ExecStatmImm("INSERT INTO t VALUES (1)");
  std::vector<bool> waits;
  db.FOnWait = [&](bool canCancel) {
    waits.push_back(canCancel);
    return true;
  };
  QxException e = CatchQx([&] {
    ds.OpenCurs(kEndless, 2, nullptr);
    ds.Fetch(true, false, 1);
  });
  EXPECT_EQ(e.ErrType, 0);
  EXPECT_EQ(e.ErrCode, -299);
  EXPECT_EQ(e.Message(), "statement interrupted");
  const std::string tail = "TQxDbBase.CAR\r\n";
  ASSERT_GE(e.CallStack.size(), tail.size());
  EXPECT_EQ(e.CallStack.substr(e.CallStack.size() - tail.size()), tail) << e.CallStack;
  EXPECT_EQ(waits, std::vector<bool>{true});  // the first wait cancels at once
  db.FOnWait = nullptr;
  EXPECT_EQ(Scalar(db, "SELECT count(*) FROM t").AsInteger(), 1);
  ds.ExecStatmImm("INSERT INTO t VALUES (2)");
  EXPECT_EQ(Scalar(db, "SELECT count(*) FROM t").AsInteger(), 2);
}

// ---- Hook failures reaching the wrapper's caller.

TEST_F(EventsOnEngine, MessageHookFailureReachesTheCallerWithItsTrail) {
  Connect(qx90);
  db.FOnDbMessage = [](uint8_t, int32_t, const std::string& msg) { QxRaise(1, 7, "seen " + msg); };
  QxException e = CatchQx([&] { ds.ExecStatmImm("MESSAGE 'note' TYPE INFO TO CLIENT"); });
  EXPECT_EQ(e.ErrType, 1);
  EXPECT_EQ(e.ErrCode, 7);
  EXPECT_EQ(e.Message(), "seen note");
  EXPECT_EQ(e.CallStack,
            "TQxDsBase.ExecStatmImm\r\nTQxDbBase.QxExecImm\r\nQxCallBack\r\n"
            "TQxDbBase.ProcessCallBack\r\nTQxDbBase.DoDbMessage\r\n");
  db.FOnDbMessage = nullptr;
  EXPECT_EQ(Scalar(db, "SELECT 2").AsInteger(), 2);
}

TEST_F(EventsOnEngine, StartHookFailureRollsTheStatementBack) {
  Connect(qx70);
  ds.ExecStatmImm("CREATE TABLE t (x INTEGER)");
  // The hook fails once; the request it announced still runs to its end inside the bridge call.
  bool raised = false;
  db.FOnStartRequest = [&] {
    if (!std::exchange(raised, true)) QxRaise(1, 0, "not now");
  };
  QxException e = CatchQx([&] { ds.ExecStatmImm("INSERT INTO t VALUES (5)"); });
  EXPECT_EQ(e.ErrType, 1);
  EXPECT_EQ(e.Message(), "not now");
  EXPECT_EQ(e.CallStack,
            "TQxDsBase.ExecStatmImm\r\nTQxDbBase.QxExecImm\r\nQxCallBack\r\n"
            "TQxDbBase.ProcessCallBack\r\n");
  EXPECT_EQ(Scalar(db, "SELECT count(*) FROM t").AsInteger(), 0);  // rolled back automatically
}

TEST_F(EventsOnEngine, WaitHookFailureStopsTheLongQueryAndReachesTheCaller) {
  Connect(qx100);
  int waits = 0;
  db.FOnWait = [&](bool) -> bool {
    ++waits;
    QxRaise(1, 0, "stopped by the user");
  };
  QxException e = CatchQx([&] { ds.ExecStatmImm(kEndless); });
  EXPECT_EQ(e.ErrType, 1);
  EXPECT_EQ(e.Message(), "stopped by the user");
  EXPECT_EQ(e.CallStack,
            "TQxDsBase.ExecStatmImm\r\nTQxDbBase.QxExecImm\r\nQxCallBack\r\n"
            "TQxDbBase.ProcessCallBack\r\nTQxDbBase.Wait\r\n");
  EXPECT_EQ(waits, 1);
  db.FOnWait = nullptr;
  EXPECT_EQ(Scalar(db, "SELECT 3").AsInteger(), 3);
}

}  // namespace
}  // namespace qx
