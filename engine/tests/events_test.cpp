// Events of db_register_a_callback: request start and end, waiting while a request runs (and
// cancelling it from there), messages to the client, and a connection dropped by another.
#include <atomic>

#include "engine/tests/EngineTestSupport.h"

namespace qx::engine::test {
namespace {

// What the callbacks saw; they are C functions, so they reach the test through this record.
struct Seen {
  // Codes the handlers push in call order: 0 from OnStart, 2 from OnFinish, 8 from OnDropped. One
  // successful statement with both request callbacks registered therefore leaves {0, 2}.
  std::vector<int> kinds;
  int waits = 0;
  // Looked up from the library by the test before it registers a wait handler, because the handler
  // calls it without checking for null.
  db_cancel_request_fn cancel = nullptr;
  std::vector<std::string> messages;
  // Kept only to compare its address with the session's own area; OnStart overwrites it at each
  // request.
  SQLCA* ca = nullptr;
};
Seen g_seen;

void OnStart(SQLCA* ca) {
  g_seen.kinds.push_back(0);
  g_seen.ca = ca;
}
void OnFinish(SQLCA*) {
  g_seen.kinds.push_back(2);
}
// The text comes with its length, so the string is built from both and does not rely on a
// terminator. A warning 'careful' with code 0 is recorded as "1/0/careful".
void OnMessage(SQLCA*, uint16_t type, int32_t code, uint16_t length, const char* text) {
  g_seen.messages.push_back(std::to_string(type) + "/" + std::to_string(code) + "/" +
                            std::string(text, length));
}
void OnDropped(SQLCA*, void*) {
  g_seen.kinds.push_back(8);
}

// The recursion has no end condition, so count(*) never gets its result and the request ends only
// by being interrupted.
constexpr const char* kEndless =
    "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n) SELECT count(*) FROM n";

class EventsTest : public EngineTest {
 protected:
  // The record is global and outlives each test, so it is emptied here; otherwise counts and kinds
  // from an earlier test would spoil the exact comparisons.
  void SetUp() override {
    EngineTest::SetUp();
    g_seen = Seen{};
  }
  // The library takes one generic pointer type for all kinds, so the cast hides the handler's real
  // signature from the compiler: the caller must pair kind and function correctly. The outcome is
  // left in the session's area, where s.Code() reads it.
  template <typename F>
  void Register(Session& s, const EngineLib& lib, int kind, F fn) {
    lib.Fn<db_register_a_callback_fn>("db_register_a_callback")(
        s.Ca(), kind, reinterpret_cast<db_callback_fn>(fn));
  }
};

TEST_F(EventsTest, EveryRequestReportsItsStartAndEndOnTheCallersArea) {
  Session s(lib_, ConnectString(Db()));
  ASSERT_EQ(s.Code(), 0);
  Register(s, lib_, DB_CALLBACK_START, OnStart);
  Register(s, lib_, DB_CALLBACK_FINISH, OnFinish);
  EXPECT_TRUE(g_seen.kinds.empty());  // registering is no request
  ASSERT_EQ(s.Exec("CREATE TABLE t (id INTEGER)"), 0);
  EXPECT_EQ(g_seen.kinds, (std::vector<int>{0, 2}));
  EXPECT_EQ(g_seen.ca, s.Ca());
  EXPECT_EQ(s.Exec("SELECT id FROM nowhere"), -141);
  EXPECT_EQ(g_seen.kinds, (std::vector<int>{0, 2, 0, 2}));  // also for a failed one
  // The null is cast because the template must deduce a function type. It removes the start
  // callback alone, so the DROP below adds just a 2.
  Register(s, lib_, DB_CALLBACK_START, static_cast<db_request_callback>(nullptr));
  ASSERT_EQ(s.Exec("DROP TABLE t"), 0);
  EXPECT_EQ(g_seen.kinds, (std::vector<int>{0, 2, 0, 2, 2}));
}

TEST_F(EventsTest, CancellingFromTheWaitingEventStopsTheRequestAndKeepsTheConnection) {
  Session s(lib_, ConnectString(Db()));
  ASSERT_EQ(s.Code(), 0);
  g_seen.cancel = lib_.Fn<db_cancel_request_fn>("db_cancel_request");
  ASSERT_EQ(s.Exec("CREATE TABLE t (id INTEGER)"), 0);
  ASSERT_EQ(s.Exec("INSERT INTO t VALUES (1)"), 0);
  // Waiting is reported while the request runs; after a few reports the handler cancels.
  struct Waits {
    static void Handler(SQLCA* ca) {
      // The count rises before the test, so the third report cancels. A report after that would
      // push waits past 3 and fail the check below.
      if (++g_seen.waits >= 3) g_seen.cancel(ca);
    }
  };
  Register(s, lib_, DB_CALLBACK_WAIT, Waits::Handler);
  Vars out(1);
  out.Set(0, SQLT_INT | 1, 4, 4);
  QX_DBPP(lib_, dbpp_prepare_exec_drop, s.Ca(), kEndless, static_cast<SQLDA*>(nullptr), out.Da());
  EXPECT_EQ(s.Code(), -299);
  EXPECT_EQ(s.Message(), "statement interrupted");
  EXPECT_EQ(g_seen.waits, 3);
  // The connection goes on, its transaction's work included, and the next request runs.
  g_seen.waits = 0;
  // The INSERT was never committed, so finding its row here shows that the cancel ended the
  // statement without rolling back the transaction.
  SQLDA* rows = s.OpenQuery("c", "SELECT id FROM t");
  ASSERT_NE(rows, nullptr) << s.Message();
  EXPECT_EQ(s.Fetch("c", SQL_FETCH_RELATIVE, 1, rows), 0);
  EXPECT_EQ(VarText(rows->sqlvar[0]), "1");
  s.Close("c");
  s.FreeFilled(rows);
  EXPECT_EQ(g_seen.waits, 0);  // quick requests do not wait
}

TEST_F(EventsTest, WaitingForAnotherConnectionsLockIsReportedAndCanBeCancelled) {
  Session holder(lib_, ConnectString(Db(), "con=holder"));
  Session waiter(lib_, ConnectString(Db(), "con=waiter"));
  ASSERT_EQ(holder.Exec("CREATE TABLE t (id INTEGER)"), 0);
  ASSERT_EQ(holder.Commit(), 0);
  ASSERT_EQ(holder.Exec("INSERT INTO t VALUES (1)"), 0);  // holds the write lock
  g_seen.cancel = lib_.Fn<db_cancel_request_fn>("db_cancel_request");
  struct Waits {
    static void Handler(SQLCA* ca) {
      if (++g_seen.waits >= 2) g_seen.cancel(ca);
    }
  };
  Register(waiter, lib_, DB_CALLBACK_WAIT, Waits::Handler);
  // Both sessions run on this one thread, so holder cannot commit while this call waits; the
  // handler's second report cancels it.
  EXPECT_EQ(waiter.Exec("INSERT INTO t VALUES (2)"), -299);
  EXPECT_EQ(g_seen.waits, 2);
  ASSERT_EQ(holder.Commit(), 0);
  EXPECT_EQ(waiter.Exec("INSERT INTO t VALUES (2)"), 0) << waiter.Message();
}

TEST_F(EventsTest, MessagesReachTheClientWithTheirType) {
  Session s(lib_, ConnectString(Db()));
  ASSERT_EQ(s.Code(), 0);
  Register(s, lib_, DB_CALLBACK_MESSAGE, OnMessage);
  // Six statements give five messages: the last lacks TO CLIENT and is not delivered, and the
  // untyped one arrives as type 0, like INFO.
  const char* statements[] = {"MESSAGE 'plain' TYPE INFO TO CLIENT",
                              "MESSAGE 'careful' TYPE WARNING TO CLIENT",
                              "MESSAGE 'do ' || 'this' TYPE ACTION TO CLIENT",
                              "MESSAGE 'state' TYPE STATUS TO CLIENT",
                              "MESSAGE 'untyped' TO CLIENT",
                              "MESSAGE 'for the log only'"};
  for (const char* sql : statements) EXPECT_EQ(s.Exec(sql), 0) << sql << ": " << s.Message();
  EXPECT_EQ(g_seen.messages, (std::vector<std::string>{"0/0/plain", "1/0/careful", "2/0/do this",
                                                       "3/0/state", "0/0/untyped"}));
  EXPECT_EQ(s.Exec("MESSAGE 'x' TYPE LOUD TO CLIENT"), -131);
}

TEST_F(EventsTest, GenerationsRegisterOnlyTheirKinds) {
  struct Case {
    int generation, kind;
    bool accepted;
  } cases[] = {{5, DB_CALLBACK_MESSAGE, false},       {6, DB_CALLBACK_MESSAGE, true},
               {7, DB_CALLBACK_CONN_DROPPED, true},   {9, DB_CALLBACK_CONN_DROPPED, false},
               {10, DB_CALLBACK_CONN_DROPPED, false}, {10, DB_CALLBACK_WAIT, true}};
  for (const Case& c : cases) {
    // Declared before the session, so the session is destroyed first, while its library object
    // still exists.
    EngineLib lib(c.generation);
    Session s(lib, ConnectString(Db(), "con=g" + std::to_string(c.generation)));
    ASSERT_EQ(s.Code(), 0);
    Register(s, lib, c.kind, OnDropped);
    EXPECT_EQ(s.Code() == 0, c.accepted) << "generation " << c.generation << " kind " << c.kind;
  }
}

TEST_F(EventsTest, ADroppedConnectionLearnsItAtItsNextRequest) {
  // Generation 7 is used because it accepts the dropped-connection callback, which 9 and 10
  // refuse.
  EngineLib lib7(7);
  Session a(lib7, ConnectString(Db(), "con=a"));
  Session b(lib7, ConnectString(Db(), "con=b"));
  ASSERT_EQ(a.Code(), 0);
  ASSERT_EQ(b.Code(), 0);
  Register(b, lib7, DB_CALLBACK_CONN_DROPPED, OnDropped);
  EXPECT_EQ(a.Exec("DROP CONNECTION nosuch"), -108);
  ASSERT_EQ(a.Exec("DROP CONNECTION b"), 0) << a.Message();
  EXPECT_TRUE(g_seen.kinds.empty());  // delivered to b, on b's next request
  EXPECT_EQ(b.Exec("SELECT 1"), -308);
  EXPECT_EQ(g_seen.kinds, (std::vector<int>{8}));
  EXPECT_EQ(b.Exec("SELECT 1"), -308);
  EXPECT_EQ(g_seen.kinds, (std::vector<int>{8}));  // told once
  EXPECT_EQ(a.Exec("SELECT 1"), 0);
}

}  // namespace
}  // namespace qx::engine::test
