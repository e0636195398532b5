// The connection layer and the statement object against the real bridge libraries and the
// engine's client libraries: engine events reaching the hooks, cancelling a running request from
// the wait hook, a hook that disconnects, hook failures reaching the caller, several result sets,
// output parameters, long values, identity and inserting through a cursor.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "components/QxDbBase.h"
#include "components/QxDsBase.h"
#include "components/QxUtils.h"
#include "components/tests/bridge/qxloader_fake_bridge.h"
#include "engine/src/Catalog.h"

namespace qx {
namespace {

constexpr const char* kUser = "dba";
constexpr const char* kPassword = "sql-test";

// A request that runs until it is cancelled.
constexpr const char* kEndless =
    "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n) SELECT count(*) FROM n";

class EventsOnEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "qxevents-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder = pattern;
    file = folder + "/events.db";
    engine::CreateDatabase(file, kUser, kPassword, {});
  }
  void TearDown() override {
    ds.SetQXDB(nullptr);
    db.SetActive(false);
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
  // Connects a layer to the test's database through the bridge of the generation.
  void Connect(TQxDbBase& layer, TQxVersion version) {
    layer.SetQxVersion(version);
    layer.SetQxSysDllPath(OutputFolder());
    layer.FConnectParams->LoginUid = kUser;
    layer.FConnectParams->LoginPwd = kPassword;
    layer.FConnectParams->DatabaseFile = file;
    layer.Monitor().SetFileMap("qxtest_events_no_monitor");
    layer.SetActive(true);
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
  Variant Scalar(TQxDbBase& layer, const std::string& sql) {
    TQxDsBase q;
    q.SetQXDB(&layer);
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

// Records every event of a layer as a short text, for as long as it lives.
class EventLog {
 public:
  explicit EventLog(TQxDbBase& layer) : layer_(layer) {
    layer.FOnStartRequest = [this] { seen.push_back("start"); };
    layer.FOnFinishRequest = [this] { seen.push_back("finish"); };
    layer.FOnConnDropped = [this] { seen.push_back("dropped"); };
    layer.FOnWait = [this](bool canCancel) {
      seen.push_back(canCancel ? "wait" : "wait without cancel");
      return false;
    };
    layer.FOnDbMessage = [this](uint8_t type, int32_t code, const std::string& msg) {
      seen.push_back("message " + std::to_string(type) + " " + std::to_string(code) + " " + msg);
    };
  }
  ~EventLog() {
    layer_.FOnStartRequest = layer_.FOnFinishRequest = layer_.FOnConnDropped = nullptr;
    layer_.FOnWait = nullptr;
    layer_.FOnDbMessage = nullptr;
  }
  EventLog(const EventLog&) = delete;
  EventLog& operator=(const EventLog&) = delete;

  std::vector<std::string> seen;

 private:
  TQxDbBase& layer_;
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

TEST_F(EventsOnEngine, DroppedHookThatDisconnectsEndsTheCallWithTheDrop) {
  Connect(qx70);
  TQxDbBase other;
  Connect(other, qx70);
  const std::string name = Scalar(other, "SELECT connection_property('Name')").AsString();
  other.FOnConnDropped = [&] { other.SetActive(false); };
  ds.ExecStatmImm("DROP CONNECTION " + name);
  // The disconnect waits for the call that reported the drop, which fails with the drop.
  QxException e = CatchQx([&] { other.QxExecImm("SELECT 1"); });
  EXPECT_EQ(e.ErrType, 0);
  EXPECT_EQ(e.ErrCode, -308);
  EXPECT_EQ(e.CallStack, "TQxDbBase.QxExecImm\r\nTQxDbBase.CAR\r\n");
  EXPECT_FALSE(other.FActive);
  EXPECT_EQ(other.Handle(), nullptr);
  EXPECT_THROW(other.QxExecImm("SELECT 1"), QxException);  // no connection any more
  other.FOnConnDropped = nullptr;
  other.SetActive(true);
  EXPECT_EQ(Scalar(other, "SELECT 5").AsInteger(), 5);
}

// ---- Cancelling from the wait hook.

TEST_F(EventsOnEngine, WaitHookCancelsALongQueryAndTheConnectionGoesOn) {
  Connect(qx100);
  ds.ExecStatmImm("CREATE TABLE t (x INTEGER)");
  ds.ExecStatmImm("INSERT INTO t VALUES (1)");
  // The first wait lets the request go on, the second cancels it.
  std::vector<bool> waits;
  db.FOnWait = [&](bool canCancel) {
    waits.push_back(canCancel);
    return waits.size() == 2;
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
  EXPECT_EQ(waits, (std::vector<bool>{true, true}));  // the cancel takes effect at once
  db.FOnWait = nullptr;
  EXPECT_EQ(Scalar(db, "SELECT count(*) FROM t").AsInteger(), 1);
  ds.ExecStatmImm("INSERT INTO t VALUES (2)");
  EXPECT_EQ(Scalar(db, "SELECT count(*) FROM t").AsInteger(), 2);
}

TEST_F(EventsOnEngine, CancelledStatementIsOpenedAgainWithOtherValues) {
  Connect(qx50);
  const std::string sql =
      "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < ?) "
      "SELECT count(*) FROM n";
  TQxParamList params;
  params.push_back(std::make_unique<TQxParam>("LIMIT", 0));
  params.back()->SetValue(Variant(int64_t{1} << 60));
  db.FOnWait = [](bool) { return true; };
  QxException e = CatchQx([&] {
    ds.OpenCurs(sql, 1, &params);
    ds.Fetch(true, false, 1);
  });
  EXPECT_EQ(e.ErrCode, -299);
  // The same prepared statement and cursor name serve the next open.
  const std::string cursor = ds.CursorName();
  params.back()->SetValue(Variant(int32_t{10}));
  ds.OpenCurs(sql, 1, &params);
  EXPECT_EQ(ds.CursorName(), cursor);
  ASSERT_EQ(ds.Fetch(true, false, 1), fsRow);
  EXPECT_EQ(Column(ds, 0).AsInteger(), 10);
}

TEST_F(EventsOnEngine, WaitHookOfAnotherHolderOfASharedConnectionCancels) {
  db.SetSharedName("  shared  ");
  Connect(qx100);
  TQxDbBase other;
  other.SetSharedName("shared");
  Connect(other, qx100);
  EventLog mine(db);
  int otherWaits = 0;
  other.FOnWait = [&](bool) {
    ++otherWaits;
    return true;
  };
  QxException e = CatchQx([&] { ds.ExecStatmImm(kEndless); });
  EXPECT_EQ(e.ErrCode, -299);
  EXPECT_EQ(otherWaits, 1);
  EXPECT_EQ(mine.seen, (std::vector<std::string>{"start", "wait", "finish", "start", "finish"}));
  other.SetActive(false);  // the shared connection stays open for this layer
  EXPECT_EQ(Scalar(db, "SELECT 4").AsInteger(), 4);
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

// ---- Statements: several result sets, output parameters, long values, identity and inserting
// through a cursor.

class StatementsOnEngine : public EventsOnEngine {
 protected:
  void SetUp() override {
    EventsOnEngine::SetUp();
    Connect(qx100);
    ds.ExecStatmImm("CREATE TABLE t (id INTEGER PRIMARY KEY, name VARCHAR(20))");
    ds.ExecStatmImm("INSERT INTO t VALUES (1, 'row 1'), (2, 'row 2'), (3, 'row 3')");
  }
  // The next row's columns as "a|b|...", or "end" past the last row.
  std::string Next(TQxDsBase& d) {
    if (d.Fetch(true, false, 1) != fsRow) return "end";
    std::string row;
    for (int32_t i = 0; i < d.SqldaOut()->sqld; ++i)
      row += (i > 0 ? "|" : "") + QxVarToStr(Column(d, i));
    return row;
  }
  static TQxParamList Params(std::initializer_list<Variant> values) {
    TQxParamList params;
    for (const Variant& v : values) {
      params.push_back(std::make_unique<TQxParam>("P" + std::to_string(params.size()), 0));
      params.back()->SetValue(v);
    }
    return params;
  }
};

TEST_F(StatementsOnEngine, ResumeDescribesTheNextResultSetUntilNoneIsLeft) {
  db.SetSequenced(true);  // exact row counts after open and resume
  const std::string sql =
      "SELECT id, name FROM t WHERE id = 1; SELECT name FROM t WHERE id >= 2 ORDER BY id";
  for (int32_t flags : {2, 1}) {
    SCOPED_TRACE(flags);
    ds.OpenCurs(sql, flags, nullptr);
    EXPECT_EQ(ds.FRowCount, 1);
    EXPECT_EQ(Next(ds), "1|row 1");
    ASSERT_TRUE(ds.Resume());
    EXPECT_EQ(ds.FRowCount, 2);
    ds.OpenCursAfterResume();
    ASSERT_EQ(ds.SqldaOut()->sqld, 1);
    EXPECT_EQ(Next(ds), "row 2");
    EXPECT_EQ(Next(ds), "row 3");
    EXPECT_EQ(Next(ds), "end");
    EXPECT_FALSE(ds.Resume());
    EXPECT_EQ(ds.FRowCount, 2);  // kept when nothing is left
    ds.CloseCurs();
  }
  // A single result set has nothing to resume to.
  ds.OpenCurs("SELECT id FROM t", 2, nullptr);
  EXPECT_FALSE(ds.Resume());
  EXPECT_EQ(Next(ds), "1");
}

TEST_F(StatementsOnEngine, OutputParametersAreFilledByExecStatm) {
  TQxParamList params = Params({Variant(), Variant(), Variant(int32_t{2})});
  const std::string sql = "SELECT name, id INTO ?, ? FROM t WHERE id = ?";
  ds.ExecStatm(sql, &params);
  EXPECT_EQ(params[0]->FParamType, ptOutput);
  EXPECT_EQ(params[1]->FParamType, ptOutput);
  EXPECT_EQ(params[2]->FParamType, ptInput);
  EXPECT_EQ(QxVarToStr(params[0]->FValue), "row 2");
  EXPECT_EQ(params[1]->FValue.AsInteger(), 2);
  // The prepared statement is used again with another input value.
  const uint16_t stmt = ds.StmtNum();
  params[2]->SetValue(Variant(int32_t{3}));
  ds.ExecStatm(sql, &params);
  EXPECT_EQ(ds.StmtNum(), stmt);
  EXPECT_EQ(QxVarToStr(params[0]->FValue), "row 3");
  EXPECT_EQ(params[1]->FValue.AsInteger(), 3);
  // No row: no error, and the output parameters become Null.
  params[2]->SetValue(Variant(int32_t{99}));
  ds.ExecStatm(sql, &params);
  EXPECT_TRUE(VarIsNull(params[0]->FValue));
  EXPECT_TRUE(VarIsNull(params[1]->FValue));
}

TEST_F(StatementsOnEngine, LongValuesAreReadInPiecesThroughTheStatementObject) {
  ds.ExecStatmImm("CREATE TABLE lv (id INTEGER, note LONG VARCHAR, data LONG BINARY)");
  // A text of several pieces, Windows-1251 letters throughout.
  std::string text;
  for (int i = 0; text.size() < 10000; ++i) text += "line " + std::to_string(i) + " \xC0\xE1\xFF; ";
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  std::string hex;
  for (unsigned char c : bytes)
    hex += "0123456789ABCDEF"[c >> 4], hex += "0123456789ABCDEF"[c & 15];
  TQxParamList params = Params({Variant(text)});
  ds.ExecStatm("INSERT INTO lv VALUES (1, ?, X'" + hex + "')", &params);
  ds.ExecStatmImm("INSERT INTO lv VALUES (2, NULL, NULL)");
  ds.ExecStatmImm("INSERT INTO lv VALUES (3, '', X'')");
  // Above the 32764 bytes that one variable can carry.
  for (int i = 0; i < 2; ++i) ds.ExecStatmImm("UPDATE lv SET note = note || note WHERE id = 1");
  for (int i = 0; i < 7; ++i) ds.ExecStatmImm("UPDATE lv SET data = data || data WHERE id = 1");
  text = text + text + text + text;
  for (int i = 0; i < 7; ++i) bytes += bytes;
  ds.ExecStatmImm("INSERT INTO lv SELECT 4, note, data FROM lv WHERE id = 1");
  ds.OpenCurs("SELECT id, note, data FROM lv ORDER BY id", 2, nullptr);
  struct Row {
    bool null;
    const std::string* note;
    const std::string* data;
  };
  const std::string empty;
  // NULL rows between values show that each row's value is read afresh.
  const Row rows[] = {{false, &text, &bytes},
                      {true, &empty, &empty},
                      {false, &empty, &empty},
                      {false, &text, &bytes}};
  for (const Row& r : rows) {
    ASSERT_EQ(ds.Fetch(true, false, 1), fsRow);
    SCOPED_TRACE(Column(ds, 0).AsInteger());
    for (int32_t i : {1, 2}) {
      const std::string& expected = *(i == 1 ? r.note : r.data);
      // Into a Variant: an empty long value reads as Null.
      Variant v = Column(ds, i);
      if (r.null || expected.empty()) {
        EXPECT_TRUE(VarIsNull(v));
      } else {
        ASSERT_FALSE(VarIsNull(v));
        EXPECT_TRUE(v.AsString() == expected) << "column " << i << ", " << v.AsString().size();
      }
      // Into a record column: a NULL sets the null bit, an empty value is an empty block.
      uint8_t column[VLColumnSize] = {csVL};
      ds.GetSQLDABuf(true, true, i, true, column, nullptr, 0);
      VLRec vl = ColumnVLRec(column);  // a copy: the column is unaligned
      EXPECT_EQ((column[0] & csNull) != 0, r.null);
      if (!r.null) {
        ASSERT_EQ(vl.Length, static_cast<int32_t>(expected.size()));
        EXPECT_TRUE(std::string(reinterpret_cast<char*>(vl.Data), vl.Length) == expected);
      }
      DoVLRec(true, vl, 0, nullptr);
    }
  }
  EXPECT_EQ(ds.Fetch(true, false, 1), fsNoRow);
}

TEST_F(StatementsOnEngine, LongTextIsTranslatedInBothDirections) {
  ds.ExecStatmImm("CREATE TABLE lv (note LONG VARCHAR)");
  // Letters on both sides of every piece border of the bridge's 3000-byte pieces.
  std::string program, stored;
  while (program.size() < 7000) program += "\xC0\xE1\xDF\xFF.", stored += "\x80\xA1\x9F\xEF.";
  db.FTranslator = stCp866;
  TQxParamList params = Params({Variant(program)});
  ds.ExecStatm("INSERT INTO lv VALUES (?)", &params);
  ds.OpenCurs("SELECT note FROM lv", 2, nullptr);
  ASSERT_EQ(ds.Fetch(true, false, 1), fsRow);
  EXPECT_TRUE(Column(ds, 0).AsString() == program);
  Variant raw;
  ds.GetSQLDABuf(true, true, 0, false, nullptr, &raw, 0);
  EXPECT_TRUE(raw.AsString() == stored);
}

TEST_F(StatementsOnEngine, PutRecInsertsThroughTheCursorAndCommits) {
  TQxDbBase other;
  Connect(other, qx100);
  for (int32_t flags : {0, 1, 2, 5}) {
    SCOPED_TRACE(flags);
    ds.OpenCurs("SELECT id, name FROM t", flags, nullptr);
    const Variant id(int32_t{10 + flags}), name("put");
    ds.SetSQLDABuf(true, 0, false, nullptr, &id, 0);
    ds.SetSQLDABuf(true, 1, false, nullptr, &name, 0);
    ds.PutRec();
    EXPECT_EQ(ds.FRowsAffected, 1);
    // Committed: another connection sees the row.
    EXPECT_EQ(
        Scalar(other, "SELECT name FROM t WHERE id = " + std::to_string(10 + flags)).AsString(),
        "put");
  }
}

TEST_F(StatementsOnEngine, PutRecOnAReadOnlyCursorRaisesTheEngineError) {
  ds.OpenCurs("SELECT id, name FROM t", 9, nullptr);
  const Variant id(int32_t{20});
  ds.SetSQLDABuf(true, 0, false, nullptr, &id, 0);
  QxException e = CatchQx([&] { ds.PutRec(); });
  EXPECT_EQ(e.ErrType, 0);
  EXPECT_EQ(e.ErrCode, -633);
  EXPECT_FALSE(e.Message().empty());
  EXPECT_EQ(e.CallStack, "TQxDsBase.PutRec\r\nTQxDbBase.QxChange\r\nTQxDbBase.CAR\r\n");
  EXPECT_EQ(ds.FRowsAffected, 0);
  EXPECT_EQ(Scalar(db, "SELECT count(*) FROM t").AsInteger(), 3);
}

TEST_F(StatementsOnEngine, IdentityOfRowsInsertedByStatementAndCursor) {
  ds.ExecStatmImm(
      "CREATE TABLE k (id INTEGER PRIMARY KEY DEFAULT AUTOINCREMENT, name VARCHAR(10))");
  auto identity = [&] { return Scalar(db, "SELECT @@identity").AsInteger(); };
  TQxParamList params = Params({Variant("a")});
  ds.ExecStatm("INSERT INTO k (name) VALUES (?)", &params);
  ds.ExecStatm("INSERT INTO k (name) VALUES (?)", &params);
  EXPECT_EQ(identity(), 2);
  ds.OpenCurs("SELECT id, name FROM k", 1, nullptr);
  const Variant name("b");
  ds.SetSQLDABuf(true, 0, false, nullptr, nullptr, 0);  // NULL: the engine gives the key
  ds.SetSQLDABuf(true, 1, false, nullptr, &name, 0);
  ds.PutRec();
  EXPECT_EQ(identity(), 3);
  EXPECT_EQ(Scalar(db, "SELECT name FROM k WHERE id = 3").AsString(), "b");
}

}  // namespace
}  // namespace qx
