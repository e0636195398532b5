// The connection component against the engine: activating and deactivating with datasets
// attached, the settings whose change disconnects, reading Active from a form stream, the wait
// answer, the events, and destroying the component with datasets still attached.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components/QxDb.h"
#include "components/QxDb/tests/DsTestSupport.h"
#include "platform/Classes.h"

namespace qx {
namespace {

using Access = TQxDsTestAccess;

class ConnectionTest : public QxDbTest {
 protected:
  void SetUp() override {
    QxDbTest::SetUp();
    Exec("CREATE TABLE t (x INTEGER)");
  }
  // A dataset on db with a parsed statement whose parameter holds a value, and that statement
  // left prepared by its execution.
  std::unique_ptr<TQxDs> PreparedDataSet() {
    auto ds = std::make_unique<TQxDs>(nullptr);
    ds->SetQxDb(db.get());
    ds->SetOptions(ds->Options() - TQxDsOpts{soAutoUnPrepare});
    ds->SetQuerySQL("INSERT INTO t VALUES (:x)");
    ds->GetUserParam(0)->SetValue(Variant(int32_t{3}));
    ds->ExecuteSQL();
    return ds;
  }
  static void ExpectDisconnected(TQxDs& ds) {
    EXPECT_FALSE(Access::DbConnected(ds));
    EXPECT_TRUE(Access::Params(ds).empty());
    EXPECT_FALSE(Access::ParamsPrepared(ds));
    EXPECT_FALSE(Access::DsBase(ds).IsPrepared());
  }
};

TEST_F(ConnectionTest, DeactivatingDisconnectsEveryDataSetAndActivatingOnlyMarksThem) {
  auto first = PreparedDataSet();
  auto second = PreparedDataSet();
  ASSERT_TRUE(Access::DbConnected(*first));
  ASSERT_TRUE(Access::DsBase(*first).IsPrepared());

  // The current value touches nothing.
  db->SetActive(true);
  EXPECT_TRUE(Access::DsBase(*first).IsPrepared());
  EXPECT_EQ(Access::Params(*second).size(), 1u);

  db->SetActive(false);
  EXPECT_FALSE(db->Active());
  ExpectDisconnected(*first);
  ExpectDisconnected(*second);

  db->SetActive(true);
  EXPECT_TRUE(Access::DbConnected(*first));
  EXPECT_TRUE(Access::DbConnected(*second));
  // The parameter's value went with the connection.
  EXPECT_TRUE(first->GetUserParam(0)->FValue.IsEmpty());
}

TEST_F(ConnectionTest, DataSetIsConnectedWhenAttachedToAnActiveComponentOrAtItsActivation) {
  TQxDs attachedActive(nullptr);
  attachedActive.SetQxDb(db.get());
  EXPECT_TRUE(Access::DbConnected(attachedActive));

  db->SetActive(false);
  TQxDs attachedInactive(nullptr);
  attachedInactive.SetQxDb(db.get());
  EXPECT_FALSE(Access::DbConnected(attachedInactive));
  EXPECT_EQ(Access::DsList(*db), (std::vector<TQxDs*>{&attachedActive, &attachedInactive}));

  // A failed connection marks no dataset connected.
  db->ConnectParams()->LoginPwd = "wrong";
  QxException e = CatchQx([&] { db->SetActive(true); });
  EXPECT_EQ(e.ErrType, 0);
  EXPECT_EQ(e.CallStack.rfind("TQxDb.SetActive\r\nTQxDbBase.SetActive\r\n", 0), 0u) << e.CallStack;
  EXPECT_FALSE(Access::DbConnected(attachedInactive));

  db->ConnectParams()->LoginPwd = kPassword;
  db->SetActive(true);
  EXPECT_TRUE(Access::DbConnected(attachedInactive));
  EXPECT_TRUE(Access::DbConnected(attachedActive));

  // Moving a dataset to another component disconnects it from this one.
  TQxDb other(nullptr);
  attachedActive.SetQxDb(&other);
  EXPECT_FALSE(Access::DbConnected(attachedActive));
  EXPECT_EQ(Access::DsList(*db), (std::vector<TQxDs*>{&attachedInactive}));
  EXPECT_EQ(Access::DsList(other), (std::vector<TQxDs*>{&attachedActive}));
  attachedActive.SetQxDb(nullptr);
  EXPECT_TRUE(Access::DsList(other).empty());
  EXPECT_EQ(Access::DsBase(attachedActive).DbBase(), nullptr);
}

// Each of these settings, written with a new value while connected, disconnects the layer; the
// datasets are told first, as deactivating does, so that none keeps a statement of the old
// connection or bridge library.
TEST_F(ConnectionTest, SettingsThatDisconnectTellTheDataSetsFirst) {
  TQxConnectParams params;
  const auto writes = DisconnectingWrites(params);
  for (const auto& [name, write] : writes) {
    SCOPED_TRACE(name);
    Configure(*db, qx100);
    db->SetSharedName("");
    db->SetActive(true);
    auto ds = PreparedDataSet();
    write();
    EXPECT_FALSE(db->Active());
    ExpectDisconnected(*ds);
    // The next activation connects with the new setting.
    db->SetActive(true);
    EXPECT_TRUE(Access::DbConnected(*ds));
    ds->GetUserParam(0)->SetValue(Variant(int32_t{4}));
    ds->ExecuteSQL();
    EXPECT_EQ(ds->RowsAffected(), 1);
  }
}

TEST_F(ConnectionTest, SettingsWrittenUnchangedOrTakingEffectAtOnceKeepTheConnection) {
  auto ds = PreparedDataSet();
  db->SetQxVersion(qx100);
  db->SetQxSysDllPath(OutputFolder());
  db->SetSharedName("  ");
  db->SetConnectParams(nullptr);
  db->SetTranslator(stCp866);
  db->SetOptions({doQxTransactions});
  db->SetInitBufSize(40);
  EXPECT_TRUE(db->Active());
  EXPECT_TRUE(Access::DbConnected(*ds));
  EXPECT_TRUE(Access::DsBase(*ds).IsPrepared());
  EXPECT_EQ(Access::DbBase(*db).FTranslator, stCp866);
  EXPECT_EQ(Access::DbBase(*db).FOptions, TQxDbOptions{doQxTransactions});
  EXPECT_EQ(db->InitBufSize(), 40);
}

TEST_F(ConnectionTest, StreamedActiveConnectsInLoadedAfterEveryProperty) {
  db.reset();
  TComponent form(nullptr);
  auto* streamed = new TQxDb(&form);
  bool activeWhileReading = true;
  ReadComponents(form, [&] {
    streamed->SetActive(true);
    activeWhileReading = streamed->Active();
    Configure(*streamed, qx70);
  });
  EXPECT_FALSE(activeWhileReading);
  EXPECT_TRUE(streamed->Active());
  EXPECT_EQ(streamed->QxVersion(), qx70);
}

TEST_F(ConnectionTest, StreamedConnectionThatFailsRaisesAtRunTimeOnly) {
  for (bool designing : {false, true}) {
    SCOPED_TRACE(designing);
    TComponent form(nullptr);
    auto* streamed = new TQxDb(&form);
    form.SetDesigning(designing);
    auto read = [&] {
      ReadComponents(form, [&] {
        Configure(*streamed, qx100);
        streamed->ConnectParams()->LoginPwd = "wrong";
        streamed->SetActive(true);
      });
    };
    if (designing) {
      read();
    } else {
      QxException e = CatchQx(read);
      EXPECT_EQ(e.ErrType, 0);
      EXPECT_EQ(e.CallStack.rfind("TQxDb.Loaded\r\nTQxDb.SetActive\r\n", 0), 0u) << e.CallStack;
    }
    EXPECT_FALSE(streamed->Active());
  }
}

TEST(ConnectionWait, AnswerIsTrueOnlyWhenCancellingIsPossibleAndTheHandlerCancels) {
  struct Case {
    bool handler;
    bool canCancel;
    TQxOnWaitAction set;  // what the handler sets
    TQxOnWaitAction seen;
    bool answer;
  };
  const Case cases[] = {
      {false, true, waCancel, waNoCancel, false},    {true, true, waCancel, waCanCancel, true},
      {true, true, waCanCancel, waCanCancel, false}, {true, false, waCancel, waNoCancel, false},
      {true, false, waNoCancel, waNoCancel, false},
  };
  for (const Case& c : cases) {
    TQxDb db(nullptr);
    TQxOnWaitAction seen = waNoCancel;
    TQxDb* sender = nullptr;
    if (c.handler)
      db.OnWait = [&](TQxDb* s, TQxOnWaitAction& action) {
        sender = s;
        seen = action;
        action = c.set;
      };
    EXPECT_EQ(db.Wait(c.canCancel), c.answer);
    EXPECT_EQ(seen, c.seen);
    EXPECT_EQ(sender, c.handler ? &db : nullptr);
  }
}

TEST_F(ConnectionTest, EngineEventsReachTheEventsWithTheComponentAsSender) {
  std::vector<std::string> seen;
  db->OnStartRequest = [&](TObject* s) { seen.push_back(s == db.get() ? "start" : "?"); };
  db->OnFinishRequest = [&](TObject* s) { seen.push_back(s == db.get() ? "finish" : "?"); };
  db->OnMessage = [&](TQxDb* s, TQxMsgType type, int32_t code, const std::string& msg) {
    seen.push_back((s == db.get() ? "message " : "? ") + std::to_string(type) + " " +
                   std::to_string(code) + " " + msg);
  };
  Exec("MESSAGE 'careful' TYPE WARNING TO CLIENT");
  // The statement's request, then the automatic commit's.
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(seen.begin(), seen.begin() + 3),
            (std::vector<std::string>{"start", "message 1 0 careful", "finish"}));
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "start"),
            std::count(seen.begin(), seen.end(), "finish"));
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "?"), 0);

  // A handler's failure reaches the caller with the hook's name in the trail.
  db->OnStartRequest = nullptr;
  db->OnFinishRequest = nullptr;
  db->OnMessage = [](TQxDb*, TQxMsgType, int32_t, const std::string&) {
    QxRaise(1, 5, "not wanted");
  };
  QxException e = CatchQx([&] { Exec("MESSAGE 'note' TYPE INFO TO CLIENT"); });
  EXPECT_EQ(e.Message(), "not wanted");
  const std::string tail = "TQxDbBase.DoDbMessage\r\nTQxDb.DoOnMessage\r\n";
  ASSERT_GE(e.CallStack.size(), tail.size());
  EXPECT_EQ(e.CallStack.substr(e.CallStack.size() - tail.size()), tail) << e.CallStack;
}

TEST_F(ConnectionTest, DestroyingTheComponentDetachesAndDisconnectsItsDataSets) {
  auto first = PreparedDataSet();
  auto second = PreparedDataSet();
  auto third = PreparedDataSet();
  third.reset();  // a dataset destroyed first leaves the list
  EXPECT_EQ(Access::DsList(*db), (std::vector<TQxDs*>{first.get(), second.get()}));
  db.reset();
  for (TQxDs* ds : {first.get(), second.get()}) {
    EXPECT_EQ(ds->QxDb(), nullptr);
    EXPECT_EQ(Access::DsBase(*ds).DbBase(), nullptr);
    ExpectDisconnected(*ds);
    ds->ExecuteSQL();  // not connected: nothing happens
  }
}

}  // namespace
}  // namespace qx
