// Connecting and disconnecting TQxDbBase, its session set-up, its setters and the monitor client,
// against the scriptable test bridge.
#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <sstream>

#include "components/QxConsts.h"
#include "components/QxDbBase.h"
#include "components/QxDsBase.h"
#include "components/QxUtils.h"
#include "components/tests/bridge/qxloader_fake_bridge.h"

namespace qx {
namespace {

// The names of the calls only, without their arguments.
std::vector<std::string> Calls(const std::string& log) {
  std::vector<std::string> calls;
  // A logged call without arguments, such as qx_fillda, has no parenthesis; find then gives npos
  // and substr keeps the whole line.
  for (const std::string& line : Lines(log)) calls.push_back(line.substr(0, line.find('(')));
  return calls;
}

// A monitor message: the text and its terminating NUL.
std::string Msg(const std::string& text) {
  // The NUL is added as a character; the string literal "\0" would append nothing.
  return text + '\0';
}

// The test name and process id keep test processes running side by side apart, while a server and
// a client in the same test get the same name and so find each other.
std::string MonitorName() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return std::string("qxtest_") + info->name() + "_" + std::to_string(getpid());
}

class DbBaseSession : public ::testing::Test {
 protected:
  void SetUp() override {
    // The row answers the query for connection properties that each connect runs: case
    // sensitivity, blank padding, row counts. These values make all three flags false.
    fake.SetRow({"N", "Y", "Off"});
    db.SetQxVersion(qx80);
    db.SetQxSysDllPath(TestLibDir("good"));
    db.Monitor().SetFileMap(MonitorName());
  }
  // Connects as generation v through the test bridge (which is named as generation 8's).
  void Connect(TQxVersion v) {
    // The bridge is loaded while the version is still qx80, to fit the library's name; the field
    // is then written directly. Clearing the log drops the load call, so a test's log starts at
    // qx_connect.
    db.InitLinkDll();
    db.FQxVersion = v;
    fake.ClearLog();
    db.SetActive(true);
  }

  // Members are destroyed in reverse order, so db disconnects while fake still exists.
  FakeBridge fake{"good"};
  TQxDbBase db;
};

// Only the last four numbers reach the name, the date does not. Since they are not padded, the
// connect test below has to accept one or two digits, and one to three for the milliseconds.
TEST(ConnectionName, HourMinuteSecondMillisecondWithoutLeadingZeros) {
  EXPECT_EQ(QxConnectionName({2026, 12, 4, 17, 0, 0, 0, 0}), "cn0_0_0_0");
  EXPECT_EQ(QxConnectionName({2026, 12, 4, 17, 23, 59, 59, 999}), "cn23_59_59_999");
  EXPECT_EQ(QxConnectionName({2026, 12, 4, 17, 9, 5, 7, 42}), "cn9_5_7_42");
}

TEST_F(DbBaseSession, ConnectSendsNameStringShareKeyThenSetsUpTheSession) {
  db.FConnectParams->LoginUid = "dba";
  db.SetSharedName("  main ");
  Connect(qx70);
  EXPECT_TRUE(db.FActive);
  EXPECT_NE(db.Handle(), nullptr);
  const auto connects = Lines(fake.Log(), "qx_connect");
  ASSERT_EQ(connects.size(), 1u);
  const std::regex expected(
      "qx_connect\\(-1,cn\\d{1,2}_\\d{1,2}_\\d{1,2}_\\d{1,3},uid=dba;agent=engine;"
      "start=" +
      TestLibDir("good") + "/dbeng7,main\\)");
  EXPECT_TRUE(std::regex_match(connects[0], expected)) << connects[0];
  // The order is part of the check. Each of the two described descriptors is freed once, and the
  // statement is dropped last, after the option statement has run. The fake bridge does not log
  // qx_getsqlcount, so a call of it would not show up here.
  const std::vector<std::string> calls = {
      "qx_connect",  "qx_prepare",      "qx_declare",      "qx_describe", "qx_open",
      "qx_describe", "qx_fillda",       "qx_fetch",        "qx_close",    "qx_execimm",
      "qx_transact", "qx_freefilledda", "qx_freefilledda", "qx_unprepare"};
  EXPECT_EQ(Calls(fake.Log()), calls);
  EXPECT_EQ(Lines(fake.Log(), "qx_declare")[0].substr(0, 12), "qx_declare(s");
  // Cutting at the first comma leaves out the cursor name; the rest asks for offset 1 with the
  // absolute flag 0.
  EXPECT_EQ(Lines(fake.Log(), "qx_fetch")[0].substr(Lines(fake.Log(), "qx_fetch")[0].find(',')),
            ",da,0,1)");
}

TEST_F(DbBaseSession, SetOptionStatementsPerGeneration) {
  const std::string ansi = "qx_execimm(SET OPTION ANSI_UPDATE_CONSTRAINTS = 'OFF')";
  const std::string trunc = "qx_execimm(SET OPTION string_rtruncation = 'OFF')";
  // The first option statement starts with generation 7 and the second is added at generation 10;
  // the vectors are compared in order.
  const std::pair<TQxVersion, std::vector<std::string>> cases[] = {
      {qx50, {}},     {qx60, {}},     {qx70, {ansi}},
      {qx80, {ansi}}, {qx90, {ansi}}, {qx100, {ansi, trunc}},
  };
  for (const auto& [version, statements] : cases) {
    SCOPED_TRACE(static_cast<int>(version));
    Connect(version);
    EXPECT_EQ(Lines(fake.Log(), "qx_execimm"), statements);
    // Without this the next Connect would do nothing, because activating an active connection
    // makes no call.
    db.SetActive(false);
  }
}

TEST_F(DbBaseSession, ConnectionPropertiesAreReadWithoutRegardToCase) {
  struct Case {
    const char* caseSensitivity;
    const char* blankPadding;
    const char* rowCounts;
    bool caseSensitive, noBlankPadding, rowCountsOn;
  };
  // The last case shows that the whole value counts: "yes" is not "Y", and "on " with a trailing
  // blank is not "ON". Blank padding is stored inverted, so "N" gives true, yet NULL gives false
  // for all three.
  const Case cases[] = {{"Y", "N", "ON", true, true, true},
                        {"y", "n", "on", true, true, true},
                        {"N", "Y", "Off", false, false, false},
                        {nullptr, nullptr, nullptr, false, false, false},
                        {"yes", "no", "on ", false, false, false}};
  for (const Case& c : cases) {
    fake.SetRow({c.caseSensitivity, c.blankPadding, c.rowCounts});
    Connect(qx70);
    EXPECT_EQ(db.FCaseSensitive, c.caseSensitive);
    EXPECT_EQ(db.FNoBlankPadding, c.noBlankPadding);
    EXPECT_EQ(db.RowCounts(), c.rowCountsOn);
    db.SetActive(false);
    // The values of the last connect stay after disconnecting.
    EXPECT_EQ(db.FCaseSensitive, c.caseSensitive);
  }
}

TEST_F(DbBaseSession, SequencedOptionTurnsRowCountsOnOnceAtConnect) {
  db.FOptions = TQxDbOptions{doSequenced};
  // Generation 5 sends no option statements of its own, so the ROW_COUNTS statement stands alone
  // in the list. It is sent because the fixture's row reports "Off"; the second connect below
  // reports "on" and sends none.
  Connect(qx50);
  EXPECT_EQ(Lines(fake.Log(), "qx_execimm"),
            std::vector<std::string>{"qx_execimm(SET OPTION ROW_COUNTS = 'ON')"});
  fake.ClearLog();
  db.BeginSequence();
  db.EndSequence();
  EXPECT_EQ(fake.Log(), "");
  db.SetActive(false);
  fake.SetRow({"n", "n", "on"});
  Connect(qx50);
  EXPECT_TRUE(Lines(fake.Log(), "qx_execimm").empty());
}

TEST_F(DbBaseSession, RefusedConnectReleasesTheBlockAndRaisesTheEngineError) {
  db.InitLinkDll();
  fake.ClearLog();
  fake.SetError(-103, "Invalid user ID or password ");
  // For -2 the fake bridge still allocates a connection block, as it does on success, so the zero
  // count of open handles further down proves that the block was released.
  fake.PushResult("qx_connect", -2);
  QxException e = CatchQx([&] { db.SetActive(true); });
  EXPECT_EQ(e.ErrType, 0);
  EXPECT_EQ(e.ErrCode, -103);
  EXPECT_EQ(e.Message(), "Invalid user ID or password");
  EXPECT_EQ(e.CallStack, "TQxDbBase.SetActive\r\nTQxDbBase.CAR\r\n");
  EXPECT_FALSE(db.FActive);
  EXPECT_EQ(db.Handle(), nullptr);
  EXPECT_EQ(fake.OpenHandles(), 0);
  // The error is read between the two qx_connect calls because it needs the handle that the second
  // one frees.
  EXPECT_EQ(Calls(fake.Log()),
            (std::vector<std::string>{"qx_connect", "qx_getlasterror", "qx_connect"}));
  // The bridge stays loaded; the next connect works.
  EXPECT_NE(db.Link(), nullptr);
  // The queued result was used up by the first attempt, so this connect succeeds although the
  // error text is still set.
  db.SetActive(true);
  EXPECT_TRUE(db.FActive);
}

TEST_F(DbBaseSession, ConnectRefusedByTheBridgeRaisesItsMessage) {
  db.InitLinkDll();
  // On -3 the fake bridge returns before it allocates a block. The error then carries type 2 and a
  // text of the components, not the engine's code and message.
  fake.PushResult("qx_connect", -3);
  QxException e = CatchQx([&] { db.SetActive(true); });
  EXPECT_EQ(e.ErrType, 2);
  EXPECT_EQ(e.Message(), QxLoadStr(SQxBadParams));
  EXPECT_FALSE(db.FActive);
}

TEST_F(DbBaseSession, FailingSessionSetUpLeavesTheConnectionOpen) {
  db.InitLinkDll();
  fake.SetError(-141, "Table 'sysinfo' not found");
  fake.PushResult("qx_open", -2);
  QxException e = CatchQx([&] { db.SetActive(true); });
  EXPECT_EQ(e.ErrCode, -141);
  // The trail runs from the outermost method to the one that raised the error.
  EXPECT_EQ(e.CallStack,
            "TQxDbBase.SetActive\r\nTQxDsBase.OpenCurs\r\nTQxDbBase.QxOpen\r\nTQxDbBase.CAR\r\n");
  // The connect had succeeded before qx_open failed, so a caller that catches this error still has
  // an open connection to close.
  EXPECT_TRUE(db.FActive);
  // The private statement was dropped all the same.
  EXPECT_EQ(Lines(fake.Log(), "qx_unprepare").size(), 1u);
  EXPECT_FALSE(db.Monitor().Active());
}

TEST_F(DbBaseSession, SetActiveToTheCurrentStateMakesNoCall) {
  db.SetActive(false);
  EXPECT_EQ(fake.Log(), "");
  Connect(qx70);
  fake.ClearLog();
  db.SetActive(true);
  EXPECT_EQ(fake.Log(), "");
  db.SetActive(false);
  EXPECT_EQ(fake.Log(), "qx_connect(0)\n");
  EXPECT_EQ(db.Handle(), nullptr);
  db.SetActive(false);
  // The log was not cleared after the first disconnect, so the same single line shows that the
  // second one sent nothing.
  EXPECT_EQ(fake.Log(), "qx_connect(0)\n");
}

TEST_F(DbBaseSession, SharedNameIsStoredTrimmedAndOnlyAChangeDisconnects) {
  db.SetSharedName(" \tshared \r\n");
  EXPECT_EQ(db.FSharedName, "shared");
  Connect(qx70);
  db.SetSharedName("shared  ");
  EXPECT_TRUE(db.FActive);
  db.SetSharedName("other");
  EXPECT_FALSE(db.FActive);
  EXPECT_EQ(db.FSharedName, "other");
  // A new shared name only ends the connection; the bridge stays loaded, unlike after a change of
  // path or connection parameters.
  EXPECT_NE(db.Link(), nullptr);
}

TEST_F(DbBaseSession, PathChangeInLetterCaseDisconnectsAndUnloads) {
  Connect(qx70);
  // The paths differ in letter case alone, and that already counts as a different library folder.
  db.SetQxSysDllPath(TestLibDir("GOOD"));
  EXPECT_FALSE(db.FActive);
  EXPECT_EQ(db.Link(), nullptr);
  EXPECT_EQ(fake.OpenHandles(), 0);
}

TEST_F(DbBaseSession, AssigningConnectionParametersDisconnectsUnloadsAndCopies) {
  Connect(qx70);
  TQxConnectParams params;
  params.LoginUid = "new";
  params.Agent = qxCustom;
  db.SetConnectParams(&params);
  EXPECT_FALSE(db.FActive);
  EXPECT_EQ(db.Link(), nullptr);
  EXPECT_EQ(db.FConnectParams->LoginUid, "new");
  EXPECT_EQ(db.FConnectParams->Agent, qxCustom);
  // Passing null keeps the parameters copied before.
  db.SetConnectParams(nullptr);
  EXPECT_EQ(db.FConnectParams->LoginUid, "new");
}

TEST_F(DbBaseSession, DestroyingAConnectedLayerDisconnects) {
  {
    TQxDbBase other;
    other.SetQxVersion(qx80);
    other.SetQxSysDllPath(TestLibDir("good"));
    other.Monitor().SetFileMap(MonitorName());
    other.SetActive(true);
    EXPECT_EQ(fake.OpenHandles(), 1);
  }
  EXPECT_EQ(fake.OpenHandles(), 0);
  // The destructor also unloads the bridge: the last load call has 0 and no folder.
  EXPECT_EQ(Lines(fake.Log(), "qx_init_dll").back(), "qx_init_dll(0,null)");
}

TEST_F(DbBaseSession, EventsOfTheConnectionReachTheHooksDuringStatements) {
  Connect(qx70);
  std::vector<int> kinds;
  db.FOnStartRequest = [&] { kinds.push_back(0); };
  db.FOnFinishRequest = [&] { kinds.push_back(2); };
  // The events are queued after Connect because the option statement of generation 7 also goes
  // through qx_execimm and would use them up. The fake bridge sends them before that call returns.
  fake.PushEvent("qx_execimm", 0);
  fake.PushEvent("qx_execimm", 2);
  db.QxExecImm("update t set a = 1");
  EXPECT_EQ(kinds, (std::vector<int>{0, 2}));
}

// ---- Monitor client.

class MonitorClient : public DbBaseSession {
 protected:
  void StartMonitor(int32_t maxSize = 1024) {
    server.SetServer(true);
    server.SetFileMap(MonitorName());
    server.SetMaxSize(maxSize);
    server.SetOnServerRecv([this](TObject*, void* data, int32_t len) {
      // The message is copied by its length, not up to a NUL, so the tests can check whether the
      // terminator arrived.
      received.emplace_back(static_cast<const char*>(data), static_cast<size_t>(len));
    });
    server.SetActive(true);
    ASSERT_TRUE(server.Active());
  }
  // Members of the derived fixture are destroyed before those of its base, so the server is gone
  // by the time db is destroyed.
  THWNDConnect server;
  std::vector<std::string> received;
};

TEST_F(MonitorClient, NoMonitorRunning) {
  Connect(qx70);
  EXPECT_FALSE(db.Monitor().Active());
  TQxDsBase ds;
  ds.SetQXDB(&db);
  EXPECT_NO_THROW(ds.ExecStatmImm("update t set a = 1"));
  ds.SetQXDB(nullptr);
}

TEST_F(MonitorClient, OpenedAfterConnectAndKeptOverDisconnect) {
  StartMonitor();
  Connect(qx70);
  EXPECT_TRUE(db.Monitor().Active());
  // The session statements of the first connect ran before the monitor client was opened.
  EXPECT_TRUE(received.empty());
  db.SetActive(false);
  EXPECT_TRUE(db.Monitor().Active());
  db.SetActive(true);
  // From the second connect on, the session statements reach the monitor too.
  ASSERT_EQ(received.size(), 3u);
  EXPECT_EQ(received[0].substr(0, 24), "-select case_sensitivity");
  EXPECT_EQ(received[1].substr(0, 24), "+select case_sensitivity");
  EXPECT_EQ(received[2], Msg("+SET OPTION ANSI_UPDATE_CONSTRAINTS = 'OFF'"));
}

TEST_F(MonitorClient, ImmediateStatementOnceAndPreparedOnesTwiceWithValues) {
  StartMonitor();
  Connect(qx70);
  TQxDsBase ds;
  ds.SetQXDB(&db);
  ds.ExecStatmImm("delete from t");
  // Three input variables face four question marks, the last one inside the SQL comment, so only
  // the first three are replaced.
  fake.SetBindVars(3);
  TQxParamList params;
  for (const char* name : {"A", "B", "C"}) params.push_back(std::make_unique<TQxParam>(name, 0));
  params[0]->SetValue(Variant("it's"));
  params[1]->SetValue(Null());
  params[2]->SetValue(Variant(int32_t{42}));
  // An empty row makes the describe report no output columns, as for a statement without a result.
  fake.SetRow({});
  ds.ExecStatm("insert into t values (?, ?, ?) -- ?", &params);
  ds.SetQXDB(nullptr);
  // A mark without an input variable stays as it is.
  const std::vector<std::string> expected = {
      Msg("+delete from t"), Msg("-insert into t values (?, ?, ?) -- ?"),
      Msg("+insert into t values ('it's', Null, '42') -- ?")};
  // Values go between single quotes as they are, numbers too, while a null becomes the bare word
  // Null.
  EXPECT_EQ(received, expected);
}

TEST_F(MonitorClient, MonitorThatExitsClosesTheClientSilently) {
  StartMonitor();
  Connect(qx70);
  server.SetActive(false);
  EXPECT_NO_THROW(db.SQLM_Query(nullptr, "select 1"));
  EXPECT_FALSE(db.Monitor().Active());
  StartMonitor();
  // A new server alone is not enough: the client closed by the failed send is opened again only by
  // the next connect, so this text reaches nobody.
  db.SQLM_Query(nullptr, "select 2");
  EXPECT_TRUE(received.empty());
  db.SetActive(false);
  db.SetActive(true);
  db.SQLM_Query(nullptr, "select 3");
  EXPECT_EQ(received.back(), Msg("-select 3"));
}

TEST_F(MonitorClient, MessageCutAtTheCapacity) {
  StartMonitor(12);
  Connect(qx50);
  db.SQLM_Query(nullptr, std::string(10, 'x'));  // "-" + 10 + NUL = 12
  db.SQLM_Query(nullptr, std::string(11, 'y'));
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0], "-" + std::string(10, 'x') + '\0');
  // With the sign and 11 characters the 12 bytes are full and the NUL is what gets cut, so a
  // receiver has to go by the length.
  EXPECT_EQ(received[1], "-" + std::string(11, 'y'));
}

}  // namespace
}  // namespace qx
