// The bridge call wrappers of TQxDbBase, its result check, the dispatch of engine events to its
// hooks and the way a hook's exception reaches the wrapper's caller; transactions and
// sequencing. Runs against the scriptable test bridge.
#include <gtest/gtest.h>

#include <stdexcept>

#include "components/QxConsts.h"
#include "components/QxDbBase.h"
#include "components/QxUtils.h"
#include "components/tests/bridge/qxloader_fake_bridge.h"

namespace qx {
namespace {

// Tests script the bridge by call name: PushResult queues an answer for one call, PushEvent an
// event delivered during it, and SetError what the engine reports as its last error. The
// transaction tests use the same fixture under another name.
class DbBaseWrappers : public ::testing::Test {
 protected:
  void SetUp() override {
    db.SetQxVersion(qx80);
    db.SetQxSysDllPath(TestLibDir("good"));
    db.Monitor().SetFileMap("qxtest_no_monitor");
    // Connected, with the layer's event entry registered; the session set-up is not logged.
    db.SetActive(true);
    // Several tests compare the whole log, so the calls made while connecting must not be in it.
    fake.ClearLog();
  }
  void TearDown() override {
    // The layer must disconnect before the count, as its connection would otherwise still be open.
    db.SetActive(false);
    EXPECT_EQ(fake.OpenHandles(), 0);
  }

  // Declared before the layer, and therefore destroyed after it, so the bridge is there for as
  // long as the layer can call it.
  FakeBridge fake{"good"};
  TQxDbBase db;
};

TEST_F(DbBaseWrappers, NonEngineResultsBecomeErrType2Messages) {
  // These codes are decided without asking the engine; -2, which is missing here, is the one that
  // does. Positive results count as failures too, so only 0 passes.
  const std::pair<int32_t, int32_t> cases[] = {{-1, SQxGeneralError}, {-3, SQxBadParams},
                                               {-4, SQxUnknownError}, {-5, SQxUnknownError},
                                               {1, SQxUnknownError},  {7, SQxUnknownError}};
  for (const auto& [code, message] : cases) {
    SCOPED_TRACE(code);
    fake.PushResult("qx_prepare", code);
    uint16_t stmt = 0;
    QxException e = CatchQx([&] { db.QxPrepare("select 1", stmt); });
    EXPECT_EQ(e.ErrType, 2);
    // There is no engine code to report, so it stays 0 and the text comes from the message table.
    EXPECT_EQ(e.ErrCode, 0);
    EXPECT_EQ(e.Message(), QxLoadStr(message));
    EXPECT_EQ(e.CallStack, "TQxDbBase.QxPrepare\r\nTQxDbBase.CAR\r\n");
  }
}

TEST_F(DbBaseWrappers, EngineErrorCarriesSqlcodeAndTrimmedText) {
  // Blanks and tabs are cut at both ends but kept inside the text. An empty engine text stays
  // empty and is not replaced by a general message.
  const std::pair<const char*, const char*> cases[] = {
      {"  Table 'x' not found \t ", "Table 'x' not found"}, {"", ""}, {"plain", "plain"}};
  for (const auto& [text, message] : cases) {
    fake.ClearLog();
    fake.SetError(-141, text);
    fake.PushResult("qx_execimm", -2);
    QxException e = CatchQx([&] { db.QxExecImm("drop table x"); });
    EXPECT_EQ(e.ErrType, 0);
    EXPECT_EQ(e.ErrCode, -141);
    EXPECT_EQ(e.Message(), message);
    EXPECT_EQ(e.CallStack, "TQxDbBase.QxExecImm\r\nTQxDbBase.CAR\r\n");
    // The result -2 leads to exactly one further call, which fetches code and text together into a
    // buffer of 3000.
    EXPECT_EQ(fake.Log(), "qx_execimm(drop table x)\nqx_getlasterror(buffer,3000)\n");
  }
}

TEST_F(DbBaseWrappers, CleanUpCallsNeverRaise) {
  fake.SetError(-130, "gone");
  fake.PushResult("qx_unprepare", -2);
  fake.PushResult("qx_close", -3);
  // The engine error is still fetched for -2 but then dropped, while the -3 of the close needs no
  // second call. This covers bridge results only; an exception from a hook does come through, as
  // HookExceptionEndsACleanUpCallToo shows.
  EXPECT_NO_THROW(db.QxUnPrepare(4));
  EXPECT_NO_THROW(db.QxClose("c1"));
  // A null descriptor is not filtered out by the wrapper; the call appears in the log.
  EXPECT_NO_THROW(db.QxFreeFilledDa(nullptr));
  EXPECT_EQ(fake.Log(),
            "qx_unprepare(4)\nqx_getlasterror(buffer,3000)\nqx_close(c1)\nqx_freefilledda\n");
}

TEST_F(DbBaseWrappers, ArgumentsReachTheBridge) {
  uint16_t stmt = 0;
  db.QxPrepare("select a from t", stmt);
  EXPECT_EQ(stmt, 2);  // the session set-up had number 1
  db.QxDeclare("s1", stmt, 9);
  db.QxOpen("s1", nullptr);
  SQLDA* in = nullptr;
  // The flag picks the side: true is logged as -1 and describes the input without a cursor name,
  // false is logged as 0 and describes the output of cursor s1.
  db.QxDescBind(true, nullptr, stmt, in);
  SQLDA* out = nullptr;
  db.QxDescBind(false, "s1", stmt, out);
  ASSERT_NE(in, nullptr);
  ASSERT_NE(out, nullptr);
  db.QxChange("s1", 1, out, out);
  db.QxExec(stmt, nullptr, nullptr);
  // The descriptors filled by QxDescBind belong to the caller, who gives each back once through
  // this call.
  db.QxFreeFilledDa(in);
  db.QxFreeFilledDa(out);
  // The relative flag is logged as -1 and followed by the offset 5.
  EXPECT_EQ(db.QxFetch("s1", nullptr, true, 5), fsRow);
  EXPECT_EQ(fake.Log(),
            "qx_prepare(select a from t)\nqx_declare(s1,2,9)\nqx_open(s1,null)\n"
            "qx_describe(-1,null,2)\nqx_describe(0,s1,2)\nqx_curschange(s1,1)\nqx_exec(2)\n"
            "qx_freefilledda\nqx_freefilledda\nqx_fetch(s1,null,-1,5)\n");
}

TEST_F(DbBaseWrappers, FetchStatusesFromTheEngineCode) {
  // These three engine codes are normal outcomes of a fetch, so they become a status and raise
  // nothing.
  const std::pair<int32_t, uint8_t> cases[] = {
      {100, fsNoRow}, {-197, fsNoCurrentRow}, {104, fsRowUpdated}};
  for (const auto& [sqlcode, status] : cases) {
    fake.ClearLog();
    fake.SetError(sqlcode, "");
    fake.PushResult("qx_fetch", -2);
    EXPECT_EQ(db.QxFetch("c", nullptr, false, 1), status) << sqlcode;
    // Only the code is needed to choose the status, so the first query passes no buffer. The text
    // is of interest only when the fetch raises.
    EXPECT_EQ(fake.Log(), "qx_fetch(c,null,0,1)\nqx_getlasterror(null,0)\n");
  }
}

TEST_F(DbBaseWrappers, FetchRaisesForOtherCodesWarningsIncluded) {
  // A value cut to its column's length still gives the row.
  fake.SetError(101, "Value truncated");
  fake.PushResult("qx_fetch", -2);
  EXPECT_EQ(db.QxFetch("c", nullptr, false, 1), fsRow);
  // A positive warning, a negative error and even code 0 raise alike: once the bridge has answered
  // -2, only the codes with a status of their own and 101 are let through.
  for (int32_t sqlcode : {102, -300, 0}) {
    fake.SetError(sqlcode, "  fetch failed ");
    fake.PushResult("qx_fetch", -2);
    QxException e = CatchQx([&] { db.QxFetch("c", nullptr, false, 1); });
    EXPECT_EQ(e.ErrType, 0);
    EXPECT_EQ(e.ErrCode, sqlcode);
    EXPECT_EQ(e.Message(), "fetch failed");
    EXPECT_EQ(e.CallStack, "TQxDbBase.QxFetch\r\nTQxDbBase.CAR\r\n");
  }
  // A result other than -2 skips the engine codes and takes the general path with its fixed
  // message.
  fake.PushResult("qx_fetch", -3);
  QxException e = CatchQx([&] { db.QxFetch("c", nullptr, false, 1); });
  EXPECT_EQ(e.Message(), QxLoadStr(SQxBadParams));
}

TEST_F(DbBaseWrappers, ResumeEndsQuietlyOnlyAtSqlcode105) {
  // Nothing is queued here, so the bridge answers with success and another result set is reported.
  EXPECT_TRUE(db.QxResume("c"));
  fake.SetError(105, "no more results");
  fake.PushResult("qx_resume", -2);
  EXPECT_FALSE(db.QxResume("c"));
  // Any other code must raise; returning false would look like the normal end of the result sets.
  fake.SetError(-99, "broken");
  fake.PushResult("qx_resume", -2);
  QxException e = CatchQx([&] { db.QxResume("c"); });
  EXPECT_EQ(e.ErrCode, -99);
  EXPECT_EQ(e.CallStack, "TQxDbBase.QxResume\r\nTQxDbBase.CAR\r\n");
}

TEST_F(DbBaseWrappers, CancelRequestReportsTheBridgeAnswer) {
  EXPECT_TRUE(db.CancelRequest());
  // A refused cancel is reported as false and does not raise, unlike the same result from most
  // other wrappers.
  fake.PushResult("qx_cancel_request", -3);
  EXPECT_FALSE(db.CancelRequest());
}

// ---- Engine events.

TEST_F(DbBaseWrappers, EventsReachTheirHooks) {
  std::vector<std::string> seen;
  db.FOnStartRequest = [&] { seen.push_back("start"); };
  db.FOnFinishRequest = [&] { seen.push_back("finish"); };
  db.FOnConnDropped = [&] { seen.push_back("dropped"); };
  db.FOnDbMessage = [&](uint8_t type, int32_t code, const std::string& msg) {
    seen.push_back("message " + std::to_string(type) + " " + std::to_string(code) + " [" + msg +
                   "]");
  };
  db.FOnDebugMessage = [&](const std::string& msg) { seen.push_back("debug [" + msg + "]"); };
  // Returning false lets the call go on; true would send a cancel request.
  db.FOnWait = [&](bool canCancel) {
    seen.push_back(canCancel ? "wait can cancel" : "wait");
    return false;
  };
  // Ten kinds are sent but only four reach a hook, starting with 0 for the start and ending with 2
  // for the finish. The kinds without a hook, such as 3, 10 and -1, are passed over without an
  // error.
  for (int32_t kind : {0, 1, 3, 4, 5, 6, 10, -1, 8, 2}) fake.PushEvent("qx_execimm", kind);
  // Only the low byte of the message type is handed on, so 0x0103 arrives as 3.
  fake.PushEvent("qx_execimm", 7, 0x0103, -55, "engine says");
  fake.PushEvent("qx_execimm", 7, 1, 0, "");
  fake.PushEvent("qx_execimm", 9, 0, 0, "debugging");
  db.QxExecImm("select 1");
  const std::vector<std::string> expected = {
      "start",          "wait can cancel",  "dropped", "finish", "message 3 -55 [engine says]",
      "message 1 0 []", "debug [debugging]"};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(fake.Log(), "qx_execimm(select 1)\n");  // no cancel without a request for one
}

TEST_F(DbBaseWrappers, UnsetHooksIgnoreTheirEvents) {
  // These kinds do have hooks, but none is set. An unset wait hook counts as no wish to cancel, so
  // no cancel request appears in the log.
  for (int32_t kind : {0, 1, 2, 7, 8, 9}) fake.PushEvent("qx_execimm", kind, 0, 0, "text");
  EXPECT_NO_THROW(db.QxExecImm("select 1"));
  EXPECT_EQ(fake.Log(), "qx_execimm(select 1)\n");
}

TEST_F(DbBaseWrappers, WaitHookThatAsksToCancelCancelsEveryWait) {
  int waits = 0;
  db.FOnWait = [&](bool) {
    ++waits;
    return true;
  };
  // Two waits within one call each ask the hook again and each send their own cancel request,
  // since the first one does not end the waiting here.
  fake.PushEvent("qx_exec", 1);
  fake.PushEvent("qx_exec", 1);
  fake.PushResult("qx_cancel_request", -3);  // the answer to a cancel is not looked at
  db.QxExec(1, nullptr, nullptr);
  EXPECT_EQ(waits, 2);
  EXPECT_EQ(fake.Log(), "qx_exec(1)\nqx_cancel_request\nqx_cancel_request\n");
}

TEST_F(DbBaseWrappers, HookExceptionReachesTheWrappersCallerWithItsTrail) {
  int waits = 0;
  db.FOnWait = [&](bool) -> bool {
    ++waits;
    // The exception is kept while the bridge call finishes and is raised again by the wrapper
    // afterwards, so it does not cross the bridge.
    QxRaise(1, 0, "stopped by the user");
  };
  fake.PushEvent("qx_prepare", 1);
  fake.PushEvent("qx_prepare", 1);  // the call's later events are not dispatched any more
  uint16_t stmt = 0;
  QxException e = CatchQx([&] { db.QxPrepare("select 1", stmt); });
  EXPECT_EQ(e.ErrType, 1);
  EXPECT_EQ(e.Message(), "stopped by the user");
  // The trail runs from the outermost routine inwards: the wrapper stands first, followed by the
  // path from the callback down to the hook.
  EXPECT_EQ(e.CallStack,
            "TQxDbBase.QxPrepare\r\nQxCallBack\r\nTQxDbBase.ProcessCallBack\r\nTQxDbBase.Wait\r\n");
  EXPECT_EQ(waits, 1);
  // The bridge call itself ran to its end; the next call starts clean.
  EXPECT_NO_THROW(db.QxPrepare("select 2", stmt));
  EXPECT_EQ(stmt, 3);  // after the session set-up's statement and the interrupted one
}

TEST_F(DbBaseWrappers, ForeignHookExceptionBecomesErrType2AndWinsOverTheBridgeResult) {
  db.FOnDbMessage = [](uint8_t, int32_t, const std::string&) {
    // An exception that is not a QxException is turned into one of type 2 with its text kept, so
    // callers have one type to catch.
    throw std::runtime_error("handler failed");
  };
  fake.PushEvent("qx_open", 7, 0, 0, "note");
  // On its own this result would raise an engine error. The hook's exception is looked at first
  // and replaces it.
  fake.PushResult("qx_open", -2);
  QxException e = CatchQx([&] { db.QxOpen("c", nullptr); });
  EXPECT_EQ(e.ErrType, 2);
  EXPECT_EQ(e.ErrCode, 0);
  EXPECT_EQ(e.Message(), "handler failed");
  EXPECT_EQ(e.CallStack,
            "TQxDbBase.QxOpen\r\nQxCallBack\r\nTQxDbBase.ProcessCallBack\r\n"
            "TQxDbBase.DoDbMessage");
}

TEST_F(DbBaseWrappers, HookOfAnotherHolderOfTheConnectionEndsTheRunningCall) {
  // The bridge hands every event of a shared connection to each layer registered on it.
  TQxDbBase other;
  other.SetQxVersion(qx80);
  other.SetQxSysDllPath(TestLibDir("good"));
  other.Monitor().SetFileMap("qxtest_no_monitor");
  other.SetActive(true);
  bool mineRan = false;
  db.FOnStartRequest = [&] { mineRan = true; };
  // The raising hook belongs to the other layer, yet the exception comes out of db.QxExecImm,
  // because that is the call in progress. The trail names its wrapper accordingly.
  other.FOnStartRequest = [] { QxRaise(1, 0, "other holder"); };
  fake.PushEvent("qx_execimm", 0);
  QxException e = CatchQx([&] { db.QxExecImm("select 1"); });
  EXPECT_TRUE(mineRan);
  EXPECT_EQ(e.Message(), "other holder");
  EXPECT_EQ(e.CallStack, "TQxDbBase.QxExecImm\r\nQxCallBack\r\nTQxDbBase.ProcessCallBack\r\n");
  // The other layer must not keep the exception back and raise it in a later call of its own.
  EXPECT_NO_THROW(other.QxExecImm("select 2"));
  // Lets go of the shared connection before TearDown disconnects the first layer and counts the
  // open handles.
  other.SetActive(false);
}

TEST_F(DbBaseWrappers, SilentAbortFromAHookStaysSilent) {
  db.FOnStartRequest = [] { Abort(); };
  fake.PushEvent("qx_fetch", 0);
  // EAbort keeps its own type and is not converted as a foreign exception would be, so code that
  // treats it as a silent stop still recognises it.
  EXPECT_THROW(db.QxFetch("c", nullptr, false, 1), EAbort);
}

TEST_F(DbBaseWrappers, HookExceptionEndsACleanUpCallToo) {
  // The clean-up calls raise no bridge result, but a hook's failure still reaches their caller.
  db.FOnFinishRequest = [] { QxRaise(1, 0, "late"); };
  fake.PushEvent("qx_close", 2);
  fake.PushResult("qx_close", -3);
  QxException e = CatchQx([&] { db.QxClose("c"); });
  EXPECT_EQ(e.Message(), "late");
  EXPECT_EQ(e.CallStack, "TQxDbBase.QxClose\r\nQxCallBack\r\nTQxDbBase.ProcessCallBack\r\n");
  // The exception was handed over once and then cleared; otherwise this unrelated call would raise
  // it again.
  EXPECT_NO_THROW(db.QxExecImm("select 1"));
}

// ---- DbBaseTransactions and sequencing on a connected layer.

using DbBaseTransactions = DbBaseWrappers;

TEST_F(DbBaseTransactions, LocalTransactionHoldsBackTheAutomaticOperations) {
  db.TransactStart();
  EXPECT_TRUE(db.InTransaction());
  db.TransactAutoCommit();
  db.TransactAutoRollBack();
  // The start is only noted in the layer, and the automatic operations do nothing while that note
  // is set, so the bridge has seen no call so far.
  EXPECT_EQ(fake.Log(), "");
  db.TransactCommit();
  EXPECT_FALSE(db.InTransaction());
  db.TransactAutoCommit();
  db.TransactAutoRollBack();
  db.TransactRollBack();
  // The four calls are the explicit commit, the automatic commit, the automatic rollback and the
  // explicit rollback. The automatic ones work again once the commit has ended the transaction.
  EXPECT_EQ(fake.Log(), "qx_transact(1)\nqx_transact(1)\nqx_transact(0)\nqx_transact(0)\n");
}

TEST_F(DbBaseTransactions, EngineTransactionsSendStartAndNeverTheAutomaticOperations) {
  db.FOptions = TQxDbOptions{doQxTransactions};
  db.TransactStart();
  // With this option the start goes to the engine as qx_transact(2) and the layer keeps no state
  // of its own, so InTransaction stays false while a transaction is open.
  EXPECT_FALSE(db.InTransaction());
  db.TransactAutoCommit();
  db.TransactAutoRollBack();
  db.TransactCommit();
  EXPECT_EQ(fake.Log(), "qx_transact(2)\nqx_transact(1)\n");
}

TEST_F(DbBaseTransactions, FailedCommitHasClearedTheLocalTransaction) {
  db.TransactStart();
  fake.SetError(-308, "connection lost");
  fake.PushResult("qx_transact", -2);
  QxException e = CatchQx([&] { db.TransactCommit(); });
  EXPECT_EQ(e.ErrCode, -308);
  EXPECT_EQ(e.CallStack, "TQxDbBase.TransactCommit\r\nTQxDbBase.DoTransact\r\nTQxDbBase.CAR\r\n");
  // The state is cleared even though the commit failed. If it stayed set, the automatic commits
  // and rollbacks would be held back from then on.
  EXPECT_FALSE(db.InTransaction());
}

TEST_F(DbBaseTransactions, DisconnectedLayerSendsNothing) {
  db.SetActive(false);
  // Disconnecting makes bridge calls of its own, which must not count against the empty log
  // expected below.
  fake.ClearLog();
  db.TransactStart();
  db.TransactCommit();
  db.TransactRollBack();
  EXPECT_EQ(fake.Log(), "");
  // A start without a connection is not remembered either, so a later connection does not begin
  // inside a transaction.
  EXPECT_TRUE(db.InTransaction() == false);
}

TEST_F(DbBaseTransactions, SequenceSwitchesRowCountsOnlyWhenNeitherOptionNorEngineHasThem) {
  db.BeginSequence();
  db.EndSequence();
  EXPECT_EQ(
      fake.Log(),
      "qx_execimm(SET OPTION ROW_COUNTS = 'ON')\nqx_execimm(SET OPTION ROW_COUNTS = 'OFF')\n");
  fake.ClearLog();
  db.FOptions = TQxDbOptions{doSequenced};
  db.BeginSequence();
  db.EndSequence();
  // The option is taken back so that in the last part only the engine's own setting can keep the
  // switches away.
  db.FOptions = TQxDbOptions{};
  // A session whose engine counts rows already.
  db.SetActive(false);
  // The third value is the row count setting. It is read while connecting, which is why the layer
  // is disconnected before the row changes and connected again after it.
  fake.SetRow({"n", "y", "on"});
  db.SetActive(true);
  ASSERT_TRUE(db.RowCounts());
  fake.ClearLog();
  db.BeginSequence();
  db.EndSequence();
  EXPECT_EQ(fake.Log(), "");
}

}  // namespace
}  // namespace qx
