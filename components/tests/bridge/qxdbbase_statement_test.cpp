// The statement object TQxDsBase on a connected TQxDbBase: reuse and re-preparation, cursor
// names, parameter types, binding, execution with automatic commit and rollback, cursors and
// their positioning fetches, resume and insert through the cursor. Runs against the scriptable
// test bridge.
#include <gtest/gtest.h>

#include <sstream>

#include "components/QxConsts.h"
#include "components/QxDbBase.h"
#include "components/QxDsBase.h"
#include "components/QxUtils.h"
#include "components/tests/bridge/qxloader_fake_bridge.h"

namespace qx {
namespace {

// The cursor name of a "qx_declare(name,...)" log line.
std::string DeclaredName(const std::string& line) {
  // For "qx_declare(s1,2,9)" the bracket is at index 10 and the first comma at 13, so two
  // characters from index 11 are taken: "s1".
  const size_t open = line.find('(');
  return line.substr(open + 1, line.find(',') - open - 1);
}

// Each test starts with a statement object attached to a connected layer and an empty log, so a
// test sees only the bridge calls it causes itself.
class DsBaseStatement : public ::testing::Test {
 protected:
  void SetUp() override {
    // The session set-up reads this row while connecting, so it has to be in place before
    // SetActive(true).
    fake.SetRow({"n", "y", "off"});
    db.SetQxVersion(qx80);
    db.SetQxSysDllPath(TestLibDir("good"));
    db.Monitor().SetFileMap("qxtest_no_monitor");
    db.InitLinkDll();
    // The field is overwritten once the library is loaded for qx80, so connecting and the
    // parameter typing run as qx70. TypesThatDependOnTheConnection lowers it to qx50 in the same
    // way.
    db.FQxVersion = qx70;
    db.SetActive(true);
    ds.SetQXDB(&db);
    // Replaces the session row, so result sets opened by the tests have the two columns "a" and
    // "b" unless a test sets its own row.
    fake.SetRow({"a", "b"});
    fake.ClearLog();
  }
  void TearDown() override {
    // Detaching comes first because dropping the cursor and statement still needs the connected
    // layer. Only after both steps must the bridge have no handle left open.
    ds.SetQXDB(nullptr);
    db.SetActive(false);
    EXPECT_EQ(fake.OpenHandles(), 0);
  }
  // Names the parameters P1, P2 and so on and gives them values but no direction or engine type;
  // PrepStatm and ExecStatm fill those in. The returned list owns its parameters, so it must
  // outlive the call that uses it.
  TQxParamList Params(std::initializer_list<Variant> values) {
    TQxParamList params;
    int n = 0;
    for (const Variant& v : values) {
      params.push_back(std::make_unique<TQxParam>("P" + std::to_string(++n), 0));
      params.back()->SetValue(v);
    }
    return params;
  }

  // Members are destroyed in reverse order: the statement object goes first, then the layer, and
  // the bridge both of them call goes last.
  FakeBridge fake{"good"};
  TQxDbBase db;
  TQxDsBase ds;
};

TEST_F(DsBaseStatement, ReopeningTheSameTextKeepsTheStatementAndPositionsPerCursorKind) {
  // Each pair holds the cursor flags and the number of positioning fetches a reopen makes: flags 1
  // and 9 make one, 5 makes two, 2 and 6 none.
  const std::pair<int32_t, size_t> cases[] = {{1, 1}, {5, 2}, {2, 0}, {6, 0}, {9, 1}};
  for (const auto& [flags, positioning] : cases) {
    SCOPED_TRACE(flags);
    // The flags are part of the text, so every round starts with a statement not seen before and
    // only the second OpenCurs can reuse one.
    const std::string sql = "select a, b from t" + std::to_string(flags);
    ds.OpenCurs(sql, flags, nullptr);
    EXPECT_TRUE(ds.CursorOpen());
    EXPECT_TRUE(Lines(fake.Log(), "qx_fetch").empty());  // a first open makes no fetch
    fake.ClearLog();
    ds.OpenCurs(sql, flags, nullptr);
    EXPECT_TRUE(Lines(fake.Log(), "qx_prepare").empty());
    EXPECT_EQ(Lines(fake.Log(), "qx_close").size(), 1u);
    // The fetch has no descriptor (null), so it moves the cursor without transferring a row; true
    // is logged as -1, followed by the offset 0. A count of 0 builds an empty vector, so the same
    // check covers the kinds that make no fetch.
    EXPECT_EQ(Lines(fake.Log(), "qx_fetch"),
              std::vector<std::string>(positioning, "qx_fetch(" + ds.CursorName() + ",null,-1,0)"));
    fake.ClearLog();
  }
}

// Reuse needs the same flags as well as the same text. Here only the flags change from 1 to 2, and
// the old statement is given back once before the new one is declared under a fresh name.
TEST_F(DsBaseStatement, OtherFlagsPrepareAgainWithANewCursorName) {
  ds.OpenCurs("select a from t", 1, nullptr);
  const std::string first = ds.CursorName();
  fake.ClearLog();
  ds.OpenCurs("select a from t", 2, nullptr);
  EXPECT_NE(ds.CursorName(), first);
  EXPECT_EQ(Lines(fake.Log(), "qx_unprepare").size(), 1u);
  EXPECT_EQ(Lines(fake.Log(), "qx_prepare"),
            std::vector<std::string>{"qx_prepare(select a from t)"});
  EXPECT_EQ(Lines(fake.Log(), "qx_declare"),
            std::vector<std::string>{"qx_declare(" + ds.CursorName() + "," +
                                     std::to_string(ds.StmtNum()) + ",2)"});
}

TEST_F(DsBaseStatement, DestroyingAnAttachedObjectDropsItsCursorAndStatement) {
  {
    TQxDsBase other;
    other.SetQXDB(&db);
    other.OpenCurs("select a from t", 2, nullptr);
    // Cleared as the last step of the scope, so what the log holds afterwards comes from the
    // destructor alone.
    fake.ClearLog();
  }
  EXPECT_EQ(Lines(fake.Log(), "qx_close").size(), 1u);
  EXPECT_EQ(Lines(fake.Log(), "qx_unprepare").size(), 1u);
  EXPECT_FALSE(Lines(fake.Log(), "qx_freefilledda").empty());
}

TEST_F(DsBaseStatement, CursorNamesCountAcrossStatementObjects) {
  TQxDsBase other;
  other.SetQXDB(&db);
  // The two readings enclose both declarations, so the tick count inside each name lies between
  // them.
  const uint32_t before = GetTickCount();
  ds.OpenCurs("select 1", 2, nullptr);
  other.OpenCurs("select 2", 2, nullptr);
  const uint32_t after = GetTickCount();
  other.SetQXDB(nullptr);
  const auto declares = Lines(fake.Log(), "qx_declare");
  ASSERT_EQ(declares.size(), 2u);
  // Each name is "s", the counter and the tick count of its declaration.
  auto counter = [&](const std::string& name) -> int64_t {
    // Comparing unsigned differences keeps the loop right when the tick count wraps: from
    // 4294967295 to 1 the difference is 2, and three ticks are tried.
    for (uint32_t tick = before; tick - before <= after - before; ++tick) {
      const std::string t = std::to_string(tick);
      // Counter and tick follow each other without a separator, so the tick is recognised as a
      // suffix. With tick 500 the name "s12500" leaves two characters after the "s", giving
      // counter 12. The size test demands at least one digit for the counter.
      if (name.size() > t.size() + 1 && name.compare(name.size() - t.size(), t.size(), t) == 0)
        return std::stoll(name.substr(1, name.size() - t.size() - 1));
    }
    return -1;
  };
  const int64_t first = counter(DeclaredName(declares[0]));
  ASSERT_GT(first, 0);
  // Two different objects get neighbouring numbers, so the counter is shared between them and not
  // kept per object.
  EXPECT_EQ(counter(DeclaredName(declares[1])), first + 1);
  EXPECT_EQ(DeclaredName(declares[0])[0], 's');
}

TEST_F(DsBaseStatement, UntypedParametersAreTypedFromTheirValues) {
  struct Case {
    Variant value;
    int16_t sqltype;
    int16_t sqllen;
  };
  TBcd bcd{};
  bcd.Precision = 10;
  bcd.SignSpecialPlaces = 2;
  // A string of 32764 characters still gets type 453; one more switches to 449 with the length
  // held at 32764. An empty string gets length 1, not 0. Signed integers up to 32 bits share one
  // four-byte type. The BCD length packs the precision in the low byte and the places above it: 10
  // + 256 * 2 = 522.
  const Case cases[] = {
      {Variant(std::string(32765, 'x')), 449, 32764},
      {Variant(std::string(32764, 'x')), 453, 32764},
      {Variant(""), 453, 1},
      {Variant("abc"), 453, 3},
      {Variant(true), 625, 1},
      {Variant(int16_t{1}), 497, 4},
      {Variant(int32_t{1}), 497, 4},
      {Variant(int8_t{1}), 497, 4},
      {Variant(2.5), 481, 8},
      {Variant(1.5f), 481, 8},
      {Variant(Currency{25000}), 481, 8},
      {Variant::FromDateTime(45000.5), 391, 14},
      {Variant(uint8_t{1}), 613, 4},
      {Variant(uint16_t{1}), 613, 4},
      {Variant(uint32_t{1}), 613, 4},
      {Variant(int64_t{1}), 609, 8},
      {Variant(bcd), 485, 10 + 256 * 2},
      {Null(), 461, 0},
      {Unassigned(), 461, 0},
  };
  // The bridge reports one parameter marker, which gives the input descriptor its single variable.
  fake.SetBindVars(1);
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(n++);
    TQxParamList params = Params({c.value});
    // The text is the same in every round, so the descriptor has to follow the new parameter list
    // and not keep the type of the previous value.
    ds.PrepStatm("insert into t values (?)", false, 0, &params);
    ASSERT_NE(ds.FSqldaIn, nullptr);
    EXPECT_EQ(ds.FSqldaIn->sqlvar[0].sqltype, c.sqltype);
    EXPECT_EQ(ds.FSqldaIn->sqlvar[0].sqllen, c.sqllen);
    EXPECT_EQ(params[0]->FParamType, ptInput);
  }
}

TEST_F(DsBaseStatement, TypesThatDependOnTheConnection) {
  fake.SetBindVars(1);
  // The parameter list ends with the lambda, but the descriptor stays with the statement object,
  // which is why the length can still be read after the call.
  auto typeOf = [&](const Variant& v) {
    TQxParamList params = Params({v});
    ds.PrepStatm("insert into t values (?)", false, 0, &params);
    return ds.FSqldaIn->sqlvar[0].sqltype;
  };
  db.FNoBlankPadding = true;
  EXPECT_EQ(typeOf(Variant("abc")), 461);
  // The NUL-terminated area holds every character and its NUL.
  EXPECT_EQ(ds.FSqldaIn->sqlvar[0].sqllen, 4);
  // The empty string counts as one character here too, and the NUL makes it 2, while "abc" needs 3
  // + 1 = 4.
  EXPECT_EQ(typeOf(Variant("")), 461);
  EXPECT_EQ(ds.FSqldaIn->sqlvar[0].sqllen, 2);
  // With the lower version a boolean moves from 625 to 605, and an unsigned 32-bit value from 613
  // to 497, the type used for signed integers.
  db.FQxVersion = qx50;
  EXPECT_EQ(typeOf(Variant(true)), 605);
  EXPECT_EQ(typeOf(Variant(uint32_t{7})), 497);
}

TEST_F(DsBaseStatement, ValueWithoutAnEngineTypeRaises65185) {
  fake.SetBindVars(1);
  // An array has no matching engine type. The 200C in the message is its variant type in
  // hexadecimal: the array flag 2000 plus the element type 000C, a variant.
  TQxParamList params = Params({VarArrayOf({Variant(1), Variant(2)})});
  QxException e = CatchQx([&] { ds.PrepStatm("insert into t values (?)", false, 0, &params); });
  EXPECT_EQ(e.ErrType, 2);
  EXPECT_EQ(e.Message(), Format(QxLoadStr(SQxUnsupportedType), {std::string("VarType=0000200C")}));
  EXPECT_EQ(e.CallStack, "TQxDsBase.PrepStatm\r\n");
}

TEST_F(DsBaseStatement, ParameterDirectionsDecideBindingAndOutputOrder) {
  fake.SetBindVars(4);
  fake.SetBindInd(0, SQLIND_UNTYPED_INPUT);          // in
  fake.SetBindInd(1, static_cast<int16_t>(0x8000));  // out
  fake.SetBindInd(2, static_cast<int16_t>(0xD000));  // in and out
  fake.SetBindInd(3, 0);                             // neither
  // Only two values are needed for four parameters, because just the second and third of them give
  // output.
  fake.SetRow({"first out", "second out"});
  TQxParamList params = Params({Variant("in"), Variant("x"), Variant("y"), Variant("z")});
  fake.SetSqlCount(1);
  ds.ExecStatm("call p(?, ?, ?, ?)", &params);
  EXPECT_EQ(params[0]->FParamType, ptInput);
  EXPECT_EQ(params[1]->FParamType, ptOutput);
  EXPECT_EQ(params[2]->FParamType, ptInputOutput);
  EXPECT_EQ(params[3]->FParamType, ptUnknown);
  // Out-only and undirected parameters are not bound.
  EXPECT_EQ(*ds.FSqldaIn->sqlvar[0].sqlind, 0);
  // The indicator still holds the value the bridge described, which shows that binding did not
  // touch this variable; a bound one has 0.
  EXPECT_EQ(*ds.FSqldaIn->sqlvar[1].sqlind, static_cast<int16_t>(0x8000));
  EXPECT_EQ(*ds.FSqldaIn->sqlvar[3].sqlind, 0);
  // Output variables go to the out and in-out parameters in list order.
  EXPECT_EQ(params[0]->FValue.AsString(), "in");
  // The first column skips the input parameter and lands in the second one, so the column index
  // and the parameter index differ.
  EXPECT_EQ(params[1]->FValue.AsString(), "first out");
  EXPECT_EQ(params[2]->FValue.AsString(), "second out");
  EXPECT_EQ(params[3]->FValue.AsString(), "z");
  EXPECT_EQ(ds.FRowsAffected, 1);
}

TEST_F(DsBaseStatement, ExecutionCommitsAutomaticallyAndRollsBackOnFailure) {
  fake.SetSqlCount(3);
  ds.ExecStatm("update t set a = 1", nullptr);
  EXPECT_EQ(ds.FRowsAffected, 3);
  EXPECT_EQ(Lines(fake.Log(), "qx_transact"), std::vector<std::string>{"qx_transact(1)"});
  fake.ClearLog();
  fake.SetError(-193, "Primary key not unique");
  // The queued result applies to the next qx_exec only. The value -2 makes the result check fetch
  // the engine error set above, which is where code -193 comes from.
  fake.PushResult("qx_exec", -2);
  QxException e = CatchQx([&] { ds.ExecStatm("update t set a = 1", nullptr); });
  EXPECT_EQ(e.ErrCode, -193);
  EXPECT_EQ(e.CallStack, "TQxDsBase.ExecStatm\r\nTQxDbBase.QxExec\r\nTQxDbBase.CAR\r\n");
  // The count is reset on failure: the bridge would still report 3 rows from the first execution.
  EXPECT_EQ(ds.FRowsAffected, 0);
  EXPECT_EQ(Lines(fake.Log(), "qx_transact"), std::vector<std::string>{"qx_transact(0)"});
  // The output descriptor was described once for the prepared statement.
  EXPECT_TRUE(Lines(fake.Log(), "qx_describe(0").empty());
}

// Neither the successful statement nor the failed one may end a transaction the caller has opened,
// so no qx_transact is sent in either case.
TEST_F(DsBaseStatement, ExplicitTransactionHoldsBackAutomaticCommit) {
  db.TransactStart();
  ds.ExecStatmImm("update t set a = 2");
  fake.PushResult("qx_execimm", -3);
  EXPECT_THROW(ds.ExecStatmImm("update t set a = 3"), QxException);
  EXPECT_TRUE(Lines(fake.Log(), "qx_transact").empty());
}

TEST_F(DsBaseStatement, FetchOnAClosedCursorCallsNothing) {
  // A closed cursor answers with a status, not an exception, and the empty log proves that the
  // bridge is not asked.
  EXPECT_EQ(ds.Fetch(true, false, 1), fsNoRow);
  EXPECT_EQ(fake.Log(), "");
  EXPECT_FALSE(ds.Resume());
}

TEST_F(DsBaseStatement, FetchReadsRowsUntilTheEnd) {
  fake.SetRows(2);
  ds.OpenCurs("select a, b from t", 1, nullptr);
  EXPECT_EQ(ds.Fetch(true, false, 1), fsRow);
  Variant v;
  // Column indexes start at 0, so index 1 reads "b".
  ds.GetSQLDABuf(true, false, 1, false, nullptr, &v, 0);
  EXPECT_EQ(v.AsString(), "b");
  // Without reading, the fetch passes no descriptor but still uses up the second row, so the next
  // fetch finds the end.
  EXPECT_EQ(ds.Fetch(false, true, 2), fsRow);
  EXPECT_EQ(ds.Fetch(true, false, 1), fsNoRow);
  EXPECT_EQ(Lines(fake.Log(), "qx_fetch"),
            (std::vector<std::string>{"qx_fetch(" + ds.CursorName() + ",da,0,1)",
                                      "qx_fetch(" + ds.CursorName() + ",null,-1,2)",
                                      "qx_fetch(" + ds.CursorName() + ",da,0,1)"}));
}

TEST_F(DsBaseStatement, LongColumnsAreLeftOutOfTheRowTransfer) {
  fake.SetLongColumn(1);
  fake.SetRow({"a", "long", "c"});
  ds.OpenCurs("select a, memo, c from t", 1, nullptr);
  ASSERT_TRUE(ds.Lengths());
  EXPECT_EQ(ds.Lengths()->LongCount, 1);
  // The address is remembered because the row fetch detaches it for the length of the call; the
  // log marks this as "without 1", the index of the long column.
  void* storage = ds.SqldaOut()->sqlvar[1].sqldata;
  ASSERT_NE(storage, nullptr);
  EXPECT_EQ(ds.Fetch(true, false, 1), fsRow);
  fake.PushResult("qx_fetch", -3);
  EXPECT_THROW(ds.Fetch(true, false, 1), QxException);
  // The storage is attached again after each fetch, also after a failed one.
  EXPECT_EQ(ds.SqldaOut()->sqlvar[1].sqldata, storage);
  EXPECT_EQ(Lines(fake.Log(), "qx_fetch"),
            std::vector<std::string>(2, "qx_fetch(" + ds.CursorName() + ",da,0,1) without 1"));
}

TEST_F(DsBaseStatement, ResumeUpdatesTheRowCountUntilNothingIsLeft) {
  fake.SetSqlCount(7);
  ds.OpenCurs("call two_results()", 1, nullptr);
  EXPECT_EQ(ds.FRowCount, 7);
  fake.SetSqlCount(9);
  EXPECT_TRUE(ds.Resume());
  EXPECT_EQ(ds.FRowCount, 9);
  ds.OpenCursAfterResume();
  EXPECT_NE(ds.SqldaOut(), nullptr);
  // The count of 11 must not be taken over: a resume that ends with code 105 returns false and
  // leaves the 9 of the last result set.
  fake.SetSqlCount(11);
  fake.SetError(105, "no more result sets");
  fake.PushResult("qx_resume", -2);
  EXPECT_FALSE(ds.Resume());
  EXPECT_EQ(ds.FRowCount, 9);
  ds.CloseCurs();
  EXPECT_EQ(ds.FRowCount, 0);
}

TEST_F(DsBaseStatement, InsertThroughTheCursorCommitsOrRollsBack) {
  ds.OpenCurs("select a, b from t", 1, nullptr);
  fake.SetSqlCount(1);
  ds.PutRec();
  EXPECT_EQ(ds.FRowsAffected, 1);
  // The failed insert has to undo itself with qx_transact(0) and report 0 rows, although the
  // bridge's count is still 1.
  fake.PushResult("qx_curschange", -3);
  EXPECT_THROW(ds.PutRec(), QxException);
  EXPECT_EQ(ds.FRowsAffected, 0);
  EXPECT_EQ(Lines(fake.Log(), "qx_curschange"),
            std::vector<std::string>(2, "qx_curschange(" + ds.CursorName() + ",1)"));
  EXPECT_EQ(Lines(fake.Log(), "qx_transact"),
            (std::vector<std::string>{"qx_transact(1)", "qx_transact(0)"}));
}

TEST_F(DsBaseStatement, SavedLengthsPutBackTheDescribedLengths) {
  ds.OpenCurs("select a, b from t", 1, nullptr);
  ASSERT_TRUE(ds.Lengths());
  EXPECT_EQ(ds.Lengths()->LongCount, 0);
  ASSERT_EQ(ds.Lengths()->Vars.size(), 2u);
  EXPECT_EQ(ds.Lengths()->Vars[0].Length, 40);
  // Changes the working descriptor only. The described length of 40 is kept separately in
  // Lengths(), and RestoreLength copies it back.
  ds.SqldaOut()->sqlvar[0].sqllen = 3;
  ds.RestoreLength();
  EXPECT_EQ(ds.SqldaOut()->sqlvar[0].sqllen, 40);
}

TEST_F(DsBaseStatement, FailedDeclareLeavesNothingPrepared) {
  // The prepare succeeds and only the declare fails, so the statement must be given back. If it
  // stayed marked as prepared, the second OpenCurs with the same text could take it for reusable.
  fake.PushResult("qx_declare", -3);
  EXPECT_THROW(ds.OpenCurs("select a from t", 1, nullptr), QxException);
  EXPECT_FALSE(ds.IsPrepared());
  EXPECT_EQ(Lines(fake.Log(), "qx_unprepare").size(), 1u);
  ds.OpenCurs("select a from t", 1, nullptr);
  EXPECT_TRUE(ds.CursorOpen());
}

TEST_F(DsBaseStatement, HookFailureWhileDroppingReleasesNothingTwice) {
  ds.OpenCurs("select a, b from t", 1, nullptr);
  db.FOnFinishRequest = [] { QxRaise(1, 0, "hook"); };
  // Event 2 runs the finish hook while the cursor is being closed, so the exception interrupts the
  // drop halfway, before the statement is unprepared.
  fake.PushEvent("qx_close", 2);
  fake.ClearLog();
  QxException e = CatchQx([&] { ds.PrepStatm("", false, 0, nullptr); });
  EXPECT_EQ(e.CallStack,
            "TQxDsBase.PrepStatm\r\nTQxDsBase.CloseCurs\r\nTQxDbBase.QxClose\r\nQxCallBack\r\n"
            "TQxDbBase.ProcessCallBack\r\n");
  db.FOnFinishRequest = nullptr;
  ds.PrepStatm("", false, 0, nullptr);  // completes the drop
  EXPECT_FALSE(ds.IsPrepared());
  // The log covers both attempts. Two freed descriptors and one unprepare are the same totals as
  // in the undisturbed drop of DetachingClosesAndUnpreparesOnTheOldLayer, so the second attempt
  // continues where the first stopped.
  EXPECT_EQ(Lines(fake.Log(), "qx_freefilledda").size(), 2u);
  EXPECT_EQ(Lines(fake.Log(), "qx_unprepare").size(), 1u);
}

TEST_F(DsBaseStatement, DetachingClosesAndUnpreparesOnTheOldLayer) {
  ds.OpenCurs("select a, b from t", 1, nullptr);
  // The name and number are copied before detaching, since the expected log needs them after the
  // object has given them up.
  const std::string cursor = ds.CursorName();
  const uint16_t stmt = ds.StmtNum();
  fake.ClearLog();
  ds.SetQXDB(nullptr);
  // The order matters: the cursor is closed before the statement it was declared on is unprepared.
  EXPECT_EQ(fake.Log(), "qx_freefilledda\nqx_close(" + cursor +
                            ")\nqx_freefilledda\nqx_unprepare(" + std::to_string(stmt) + ")\n");
  EXPECT_FALSE(ds.IsPrepared());
  EXPECT_EQ(ds.DbBase(), nullptr);
  EXPECT_EQ(ds.Fetch(true, false, 1), fsNoRow);
}

}  // namespace
}  // namespace qx
