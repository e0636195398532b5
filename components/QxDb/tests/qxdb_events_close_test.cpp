// A connection component closed by a handler of one of its own engine events, which runs inside
// the bridge call that raised it: that call fails with a clear error once it has returned, the
// datasets end closed, nothing freed is used (the sanitizer build tells), and the component and
// its datasets open again. Settings that would disconnect, and opening again, are refused from
// such a handler. A holder of a shared connection closes its hold from the events of another
// holder's call.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components/QxConsts.h"
#include "components/QxDb/tests/DsTestSupport.h"
#include "platform/SysUtils.h"

namespace qx {
namespace {

using A = TQxDsTestAccess;

// A request that runs until it is cancelled.
constexpr const char* kEndless =
    "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n) SELECT count(*) FROM n";

class CloseFromEvent : public QxDbTest {
 protected:
  // Generation 7 sends every event kind, the dropped connection's included.
  TQxVersion Generation() const override { return qx70; }

  void SetUp() override {
    QxDbTest::SetUp();
    Exec("CREATE TABLE t (id INTEGER NOT NULL PRIMARY KEY, name VARCHAR(40))");
    for (int i = 1; i <= 20; ++i)
      Exec("INSERT INTO t VALUES (" + std::to_string(i) + ", 'row " + std::to_string(i) + "')");
    rows = Query("SELECT id, name FROM t ORDER BY id");
    rows->SetInitBufSize(4);  // scrolling fetches window after window
  }
  void TearDown() override {
    // The handlers may have seen what the test body kept.
    if (db) {
      db->OnStartRequest = db->OnFinishRequest = db->OnConnDropped = nullptr;
      db->OnWait = nullptr;
      db->OnMessage = nullptr;
    }
    other.reset();
    others.clear();
    rows.reset();
    QxDbTest::TearDown();
  }

  // A dataset on db running Sql, not yet open.
  std::unique_ptr<TQxDs> Query(const std::string& sql) {
    auto ds = std::make_unique<TQxDs>(nullptr);
    ds->SetQxDb(db.get());
    ds->SetQuerySQL(sql);
    return ds;
  }
  // Runs Sql through a dataset of its own, kept until the test ends.
  void Run(const std::string& sql, bool open) {
    others.push_back(Query(sql));
    open ? others.back()->Open() : others.back()->ExecuteSQL();
  }
  // The first time it is called, closes the connection from the handler that calls it.
  void CloseOnce() {
    if (closed) return;
    closed = true;
    db->SetActive(false);
  }
  // Has another connection drop db's: its next request reports the drop.
  void DropConnection() {
    Variant name;
    {
      TQxDsBase query;
      query.SetQXDB(&A::DbBase(*db));
      query.OpenCurs("SELECT connection_property('Name')", 2, nullptr);
      ASSERT_EQ(query.Fetch(true, false, 1), fsRow);
      query.GetSQLDABuf(true, true, 0, false, nullptr, &name, 0);  // a long value
    }
    other = std::make_unique<TQxDb>(nullptr);
    Configure(*other, qx70);
    other->SetActive(true);
    TQxDsBase statement;
    statement.SetQXDB(&A::DbBase(*other));
    statement.ExecStatmImm("DROP CONNECTION " + QxVarToStr(name));
  }
  // The ids of rows, from the current record to the end.
  std::vector<int32_t> IdsToEnd() {
    std::vector<int32_t> ids;
    for (TField* id = rows->FieldByName("id"); !rows->Eof(); rows->Next())
      ids.push_back(id->AsInteger());
    return ids;
  }
  void ExpectClosed() {
    EXPECT_FALSE(db->Active());
    std::vector<TQxDs*> all = {rows.get()};
    for (auto& ds : others) all.push_back(ds.get());
    for (TQxDs* ds : all) {
      EXPECT_FALSE(ds->Active());
      EXPECT_FALSE(A::DbConnected(*ds));
      EXPECT_FALSE(A::DsBase(*ds).IsPrepared());
    }
  }
  // After the close: the component opens again and the dataset reads every row.
  void ExpectOpensAgain() {
    db->SetActive(true);
    rows->Open();
    std::vector<int32_t> all;
    for (int32_t i = 1; i <= 20; ++i) all.push_back(i);
    EXPECT_EQ(IdsToEnd(), all);
    rows->Last();
    EXPECT_EQ(rows->FieldByName("id")->AsInteger(), 20);
    Run("UPDATE t SET name = name", false);  // statements run too
  }

  std::unique_ptr<TQxDs> rows;
  std::vector<std::unique_ptr<TQxDs>> others;
  std::unique_ptr<TQxDb> other;
  bool closed = false;
};

// Every event whose handler closes the connection, during each kind of request it comes with:
// the request fails with the engine's error of the call or with "no connection", never with an
// error of no code and no text.
TEST_F(CloseFromEvent, EachEventsHandlerClosesTheConnectionAndItOpensAgain) {
  struct Case {
    const char* name;
    std::function<void()> arm;      // sets the handler that closes
    std::function<void()> request;  // during which the event arrives
  };
  auto close = [this](TObject*) { CloseOnce(); };
  const std::vector<Case> cases = {
      {"start, opening", [&] { db->OnStartRequest = close; }, [&] { rows->Open(); }},
      {"start, scrolling",
       [&] {
         rows->Open();
         db->OnStartRequest = close;
       },
       [&] { rows->Last(); }},
      {"finish, opening", [&] { db->OnFinishRequest = close; }, [&] { rows->Open(); }},
      {"finish, scrolling",
       [&] {
         rows->Open();
         db->OnFinishRequest = close;
       },
       [&] { IdsToEnd(); }},
      {"message",
       [&] {
         rows->Open();
         db->OnMessage = [this](TQxDb*, TQxMsgType, int32_t, const std::string&) { CloseOnce(); };
       },
       [&] { Run("MESSAGE 'closing' TYPE INFO TO CLIENT", false); }},
      {"wait, cancelling",
       [&] {
         rows->Open();
         db->OnWait = [this](TQxDb*, TQxOnWaitAction& action) {
           action = waCancel;
           CloseOnce();
         };
       },
       [&] { Run(kEndless, true); }},
      {"wait, not cancelling",
       [&] { db->OnWait = [this](TQxDb*, TQxOnWaitAction&) { CloseOnce(); }; },
       [&] { Run(kEndless, false); }},
      {"dropped, scrolling",
       [&] {
         rows->Open();
         DropConnection();
         db->OnConnDropped = close;
       },
       [&] { rows->Last(); }},
      {"dropped, opening",
       [&] {
         DropConnection();
         db->OnConnDropped = close;
       },
       [&] { rows->Open(); }},
  };
  for (const Case& c : cases) {
    for (bool reopen : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (reopen ? ", reopened" : ""));
      TearDown();
      SetUp();
      closed = false;
      c.arm();
      QxException e = CatchQx(c.request);
      EXPECT_TRUE(closed);
      if (e.ErrType == 0) {
        EXPECT_NE(e.ErrCode, 0) << e.Message();
        EXPECT_FALSE(e.Message().empty());
      } else {
        EXPECT_EQ(e.ErrType, 1);
        EXPECT_EQ(e.Message(), QxLoadStr(SQxNoConnection)) << e.CallStack;
      }
      ExpectClosed();
      if (reopen) ExpectOpensAgain();
    }
  }
}

TEST_F(CloseFromEvent, RequestFailsWithItsOwnEngineErrorOrWithNoConnection) {
  // A cancelled request reports its interruption, a dropped connection its drop; a request that
  // ran to its end reports that its connection is gone.
  db->OnWait = [this](TQxDb*, TQxOnWaitAction& action) {
    action = waCancel;
    CloseOnce();
  };
  QxException e = CatchQx([&] { Run(kEndless, false); });
  EXPECT_EQ(e.ErrType, 0);
  EXPECT_EQ(e.ErrCode, -299);
  EXPECT_EQ(e.CallStack.find("TQxDbBase.CAR"), e.CallStack.size() - 15) << e.CallStack;

  db->OnWait = nullptr;
  db->SetActive(true);
  closed = false;
  DropConnection();
  db->OnConnDropped = [this](TObject*) { CloseOnce(); };
  e = CatchQx([&] { rows->Open(); });
  EXPECT_EQ(e.ErrType, 0);
  EXPECT_EQ(e.ErrCode, -308);

  db->OnConnDropped = nullptr;
  db->SetActive(true);
  closed = false;
  db->OnFinishRequest = [this](TObject*) { CloseOnce(); };
  e = CatchQx([&] { Exec("INSERT INTO t VALUES (21, 'kept')"); });
  EXPECT_EQ(e.ErrType, 1);
  EXPECT_EQ(e.ErrCode, 0);
  EXPECT_EQ(e.Message(), QxLoadStr(SQxNoConnection));
  EXPECT_EQ(e.CallStack, "TQxDsBase.ExecStatmImm\r\nTQxDbBase.QxExecImm\r\n");
  db->OnFinishRequest = nullptr;
  db->SetActive(true);
  // The statement ran to its end but was never committed: the close rolled it back.
  EXPECT_EQ(Scalar("SELECT count(*) FROM t").AsInteger(), 20);
}

TEST_F(CloseFromEvent, HandlerThatClosesSeesItClosedAndCannotUseItAgainInTheSameCall) {
  // After the close the handler finds the component inactive; what it runs on the connection,
  // and opening it again before the call has returned, fail; the rest of the call's events go
  // unheard. The first failure of the handler is the call's.
  std::vector<std::string> seen;
  db->OnStartRequest = [&](TObject*) {
    seen.push_back("start");
    if (closed) return;
    CloseOnce();
    seen.push_back(db->Active() ? "active" : "inactive");
    seen.push_back(CatchQx([&] { Exec("SELECT 1"); }).Message());
    db->SetActive(true);
  };
  db->OnFinishRequest = [&](TObject*) { seen.push_back("finish"); };
  QxException e = CatchQx([&] { rows->Open(); });
  EXPECT_EQ(e.ErrType, 1);
  EXPECT_EQ(e.Message(), Format(QxLoadStr(SQxInvalidCall), {"TQxDbBase.SetActive"}));
  EXPECT_EQ(seen, (std::vector<std::string>{"start", "inactive", QxLoadStr(SQxNoConnection)}));
  ExpectClosed();
  seen.clear();
  ExpectOpensAgain();
}

TEST_F(CloseFromEvent, SettingsThatWouldDisconnectAreRefusedFromAHandler) {
  TQxConnectParams params;
  const auto writes = DisconnectingWrites(params);
  rows->Open();
  for (const auto& [name, setting] : writes) {
    SCOPED_TRACE(name);
    const auto& write = setting;  // a lambda takes a plain reference, not a structured binding
    db->OnFinishRequest = [&](TObject*) { write(); };
    QxException e = CatchQx([&] { Exec("SELECT 1"); });
    db->OnFinishRequest = nullptr;
    EXPECT_EQ(e.ErrType, 1);
    EXPECT_EQ(e.Message(), Format(QxLoadStr(SQxInvalidCall), {"TQxDbBase.Set" + name}));
    // Nothing changed: the connection and the open dataset go on.
    EXPECT_TRUE(db->Active());
    EXPECT_TRUE(rows->Active());
    EXPECT_EQ(IdsToEnd().size(), 20u);
    rows->First();
  }
}

// Another holder of a shared connection hears its events too: its handler closes its own hold,
// which goes once the call of the first holder has returned; that call and its connection go on.
TEST_F(CloseFromEvent, HolderOfASharedConnectionClosesItsHoldFromAnotherHoldersCall) {
  for (const char* event : {"wait", "start", "finish"}) {
    SCOPED_TRACE(event);
    TearDown();
    SetUp();
    db->SetActive(false);
    db->SetSharedName("shared");
    db->SetActive(true);
    other = std::make_unique<TQxDb>(nullptr);
    Configure(*other, qx70);
    other->SetSharedName("shared");
    other->SetActive(true);
    auto theirs = std::make_unique<TQxDs>(nullptr);
    theirs->SetQxDb(other.get());
    theirs->SetQuerySQL("SELECT id FROM t ORDER BY id");
    theirs->SetInitBufSize(4);
    theirs->Open();
    bool otherClosed = false;
    auto closeOther = [&] {
      if (std::exchange(otherClosed, true)) return;
      other->SetActive(false);
    };
    if (std::string(event) == "wait")
      other->OnWait = [&](TQxDb*, TQxOnWaitAction&) { closeOther(); };
    else if (std::string(event) == "start")
      other->OnStartRequest = [&](TObject*) { closeOther(); };
    else
      other->OnFinishRequest = [&](TObject*) { closeOther(); };
    // db's own request: the endless one is cancelled by db's own handler at its second wait.
    int waits = 0;
    db->OnWait = [&](TQxDb*, TQxOnWaitAction& action) {
      if (++waits == 2) action = waCancel;
    };
    rows->Open();
    QxException e = CatchQx([&] { Run(kEndless, false); });
    EXPECT_EQ(e.ErrCode, -299);
    EXPECT_TRUE(otherClosed);
    EXPECT_FALSE(other->Active());
    EXPECT_FALSE(theirs->Active());
    EXPECT_FALSE(A::DbConnected(*theirs));
    // db's connection and dataset go on.
    EXPECT_TRUE(db->Active());
    EXPECT_EQ(IdsToEnd().size(), 20u);
    other->OnWait = nullptr;
    other->OnStartRequest = other->OnFinishRequest = nullptr;
    other->SetActive(true);
    theirs->Open();
    theirs->Last();
    EXPECT_EQ(theirs->FieldByName("id")->AsInteger(), 20);
    theirs.reset();
  }
}

}  // namespace
}  // namespace qx
