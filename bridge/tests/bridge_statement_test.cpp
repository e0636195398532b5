// Statement and cursor exports against the recording double: the calls each export makes, cursor
// options, describe with its growing descriptor and rewritten types, results of fetch and
// resume, and -3 for bad arguments.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "bridge/tests/support/BridgeTestSupport.h"

namespace qx::bridge::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Runs each test once per generation with a connection already open. The expected logs begin with
// the test's own first call, so they depend on Connect() leaving the log empty and naming the
// connection "cn1".
class StatementTest : public ::testing::TestWithParam<int> {
 protected:
  // The body runs after the member initialisers, so the handle from Connect() replaces the nullptr
  // given below. In the other direction, the destructor disconnects while f and its library are
  // still alive.
  StatementTest() : f(GetParam()) { handle = f.Connect(); }
  ~StatementTest() override { f.Disconnect(handle); }

  DoubleFixture f;
  void* handle = nullptr;
};

TEST_P(StatementTest, EachExportActivatesThenCallsTheEngine) {
  // Zeroed, so the log shows it as "0/0". Its sqln of 0 also keeps the double from adding a data
  // length.
  SQLDA da{};
  int16_t number = 0;
  ASSERT_EQ(f.bridge.qx_prepare(handle, "SELECT 1", &number), kOk);
  // The double numbers its statements from 1, which leaves 0 free to mean that there is no
  // statement.
  EXPECT_NE(number, 0);
  EXPECT_EQ(f.bridge.qx_open(handle, "c1", &da), kOk);
  // The fourth argument chooses the fetch mode: -1 arrives at the engine as mode 1 and 0 as mode
  // 2, while the offset passes through unchanged, negative values included.
  EXPECT_EQ(f.bridge.qx_fetch(handle, "c1", &da, -1, 5), kOk);
  EXPECT_EQ(f.bridge.qx_fetch(handle, "c1", nullptr, 0, -1), kOk);
  // Operations 1, 2 and 3 turn into dbpp_put_into, dbpp_update and dbpp_delete. Only the first
  // hands on an output descriptor.
  EXPECT_EQ(f.bridge.qx_curschange(handle, "c1", 1, &da, &da), kOk);
  EXPECT_EQ(f.bridge.qx_curschange(handle, "c1", 2, &da, nullptr), kOk);
  EXPECT_EQ(f.bridge.qx_curschange(handle, "c1", 3, nullptr, nullptr), kOk);
  EXPECT_EQ(f.bridge.qx_resume(handle, "c1"), kOk);
  EXPECT_EQ(f.bridge.qx_close(handle, "c1"), kOk);
  EXPECT_EQ(f.bridge.qx_exec(handle, 1, nullptr, nullptr), kOk);
  EXPECT_EQ(f.bridge.qx_execimm(handle, "COMMIT"), kOk);
  EXPECT_EQ(f.bridge.qx_unprepare(handle, 1), kOk);
  // Number 0 succeeds without a drop, but the activation still happens: the expected log ends with
  // a lone dbpp_setconnect.
  EXPECT_EQ(f.bridge.qx_unprepare(handle, 0), kOk);
  EXPECT_THAT(
      f.client.Log(),
      ElementsAre("dbpp_setconnect cn1", "dbpp_prepare_describe qxlink 0 [SELECT 1] out=- kind=3",
                  "dbpp_setconnect cn1", "dbpp_open c1 (null) - in=0/0 options=0",
                  "dbpp_setconnect cn1", "dbpp_fetch c1 1 5 out=da", "dbpp_setconnect cn1",
                  "dbpp_fetch c1 2 -1 out=-", "dbpp_setconnect cn1",
                  "dbpp_put_into c1 in=0/0 out=0/0", "dbpp_setconnect cn1", "dbpp_update c1 in=0/0",
                  "dbpp_setconnect cn1", "dbpp_delete c1 0 0", "dbpp_setconnect cn1",
                  "dbpp_resume c1", "dbpp_setconnect cn1", "dbpp_close c1", "dbpp_setconnect cn1",
                  "dbpp_execute_into qxlink 1 in=- out=-", "dbpp_setconnect cn1",
                  "dbpp_execute_imm [COMMIT] kind=1", "dbpp_setconnect cn1",
                  "dbpp_dropstmt qxlink 1", "dbpp_setconnect cn1"));
}

TEST_P(StatementTest, CursorOptionsForEveryFlagCombination) {
  // The option bit for flag 2 depends on the generation: 0x4000 from 9 on, 4 before that. The
  // other bits are the same throughout.
  const bool newer = GetParam() >= 9;
  for (int flags = 0; flags < 16; ++flags) {
    SCOPED_TRACE(flags);
    uint32_t expected = 0;
    // Flag 2 wins over flag 4, flag 8 is added to either, and flag 1 changes nothing. Flags 14
    // thus give 0x4002 in generation 9 and 0x6 in generation 7, and flags 12 give 0x402 in both.
    if (flags & 2) {
      expected = newer ? 0x4000 : 4;
    } else if (flags & 4) {
      expected = 0x400;
    }
    if (flags & 8) expected |= 2;
    // Each round matches the whole log, so the calls of the round before must go.
    f.client.ClearLog();
    ASSERT_EQ(f.bridge.qx_declare(handle, "s1", 7, flags), kOk);
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%x", expected);
    EXPECT_THAT(f.client.Log(),
                ElementsAre("dbpp_setconnect cn1", std::string("dbpp_declare s1 qxlink 7 ") + hex));
  }
}

TEST_P(StatementTest, DescribeGrowsItsDescriptorAndRewritesTypes) {
  // Eleven columns, one more than the ten variables the bridge allocates at first. That forces the
  // second round: free, allocate 11, describe again.
  std::vector<std::pair<int16_t, int16_t>> columns = {
      {384, 4},  {389, 8}, {393, 8}, {452, 10}, {457, 32767}, {529, 32767},
      {448, 20}, {496, 4}, {497, 4}, {460, 5},  {525, 100}};
  f.client.Columns(columns);
  SQLDA* da = nullptr;
  ASSERT_EQ(f.bridge.qx_describe(handle, 0, nullptr, 3, &da), kOk);
  EXPECT_THAT(
      f.client.Log(),
      ElementsAre("dbpp_setconnect cn1", "alloc_sqlda 10", "dbpp_describe qxlink 3 sqln=10 kind=1",
                  "free_sqlda", "alloc_sqlda 11", "dbpp_describe qxlink 3 sqln=11 kind=1"));
  ASSERT_NE(da, nullptr);
  EXPECT_EQ(da->sqln, 11);
  ASSERT_EQ(da->sqld, 11);
  // What the caller gets for each column above. 384, 389 and 393 become 390 or 391 with length 14,
  // 457 becomes 449 and 529 becomes 525, both cut from 32767 to 32764. The low bit of the type
  // survives each rewrite: 384 gives the even 390 and 389 the odd 391. Types outside these groups
  // keep their type and length, as 525 with length 100 shows.
  const std::vector<std::pair<int16_t, int16_t>> fetched = {
      {390, 14}, {391, 14}, {391, 14}, {452, 10}, {449, 32764}, {525, 32764},
      {448, 20}, {496, 4},  {497, 4},  {460, 5},  {525, 100}};
  for (int i = 0; i < 11; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(da->sqlvar[i].sqlname.length, columns[i].first);  // the declared type
    EXPECT_EQ(da->sqlvar[i].sqltype, fetched[i].first);
    EXPECT_EQ(da->sqlvar[i].sqllen, fetched[i].second);
  }
  // Filling hangs storage on the variables, and qx_freefilledda releases that storage together
  // with the descriptor, so da must not be used after it.
  EXPECT_EQ(f.bridge.qx_fillda(handle, da), kOk);
  EXPECT_EQ(f.bridge.qx_freefilledda(da), kOk);
}

TEST_P(StatementTest, DescribeOfInputVariablesThroughACursor) {
  SQLDA* da = nullptr;
  // With -1 and a cursor name the request goes to dbpp_describe_cursor as kind 2, where the tests
  // above pass 0 and a statement number and get kind 1. The single default column fits into ten
  // variables, so there is no second round.
  ASSERT_EQ(f.bridge.qx_describe(handle, -1, "c9", 0, &da), kOk);
  EXPECT_THAT(f.client.Log(), ElementsAre("dbpp_setconnect cn1", "alloc_sqlda 10",
                                          "dbpp_describe_cursor c9 sqln=10 kind=2"));
  // Allowed on a descriptor that was never filled: its data pointers are still null.
  EXPECT_EQ(f.bridge.qx_freefilledda(da), kOk);
}

TEST_P(StatementTest, FailedDescribeHandsOutNothing) {
  // Queued for one call only. The bridge must free the descriptor it had allocated, because the
  // caller receives null and has nothing to free.
  f.client.Code("dbpp_describe", -141);
  SQLDA* da = nullptr;
  EXPECT_EQ(f.bridge.qx_describe(handle, 0, nullptr, 3, &da), kEngineError);
  EXPECT_EQ(da, nullptr);
  EXPECT_THAT(f.client.Log(), ElementsAre("dbpp_setconnect cn1", "alloc_sqlda 10",
                                          "dbpp_describe qxlink 3 sqln=10 kind=1", "free_sqlda"));
  // Set after the log was matched, since the next call adds lines to it. A failed allocation
  // counts as a bad argument, not as an engine error.
  f.client.Int("alloc_fails", 1);
  EXPECT_EQ(f.bridge.qx_describe(handle, 0, nullptr, 3, &da), kBadArgument);
  EXPECT_EQ(da, nullptr);
}

TEST_P(StatementTest, FillThatGetsNoStorageIsRefused) {
  SQLDA* da = nullptr;
  ASSERT_EQ(f.bridge.qx_describe(handle, 0, nullptr, 3, &da), kOk);
  f.client.Int("fill_fails", 1);
  EXPECT_EQ(f.bridge.qx_fillda(handle, da), kBadArgument);
  // The refusal does not consume the descriptor: it still belongs to the caller, who has to free
  // it.
  EXPECT_EQ(f.bridge.qx_freefilledda(da), kOk);
}

TEST_P(StatementTest, FetchAndResumeSucceedOnlyOnZero) {
  // Positive codes are warnings and count as failures for these two exports, unlike for qx_close
  // and qx_exec below.
  for (const int32_t code : {100, 104, -197, -1}) {
    SCOPED_TRACE(code);
    f.client.Code("dbpp_fetch", code);
    EXPECT_EQ(f.bridge.qx_fetch(handle, "c1", nullptr, 0, 1), kEngineError);
    // Has to come before qx_resume, whose activation alone puts a new code into the SQLCA.
    EXPECT_EQ(f.bridge.qx_getlasterror(handle, nullptr, 0), code);
    f.client.Code("dbpp_resume", code == -1 ? 105 : code);
    EXPECT_EQ(f.bridge.qx_resume(handle, "c1"), kEngineError);
  }
  // Elsewhere a warning is success.
  f.client.Code("dbpp_close", 100);
  EXPECT_EQ(f.bridge.qx_close(handle, "c1"), kOk);
  f.client.Code("dbpp_execute_into", 102);
  EXPECT_EQ(f.bridge.qx_exec(handle, 1, nullptr, nullptr), kOk);
}

TEST_P(StatementTest, PrepareFailureLeavesTheNumberAlone) {
  f.client.Code("dbpp_prepare_describe", -131);
  // A value other than 0, so that an overwrite on the failure path would be noticed.
  int16_t number = 77;
  EXPECT_EQ(f.bridge.qx_prepare(handle, "SELEC", &number), kEngineError);
  EXPECT_EQ(number, 77);
}

TEST_P(StatementTest, ActivationFailureDecidesTheResult) {
  f.client.Code("dbpp_setconnect", -101);
  int16_t number = 0;
  // The null text would give kBadArgument after a successful activation. The engine error shows
  // that the activation runs first and ends the call when it fails.
  EXPECT_EQ(f.bridge.qx_prepare(handle, nullptr, &number), kEngineError);
  EXPECT_THAT(f.client.Log(), ElementsAre("dbpp_setconnect cn1"));
}

// Every bad argument gives -3; where the check comes before the activation, nothing is called.
TEST_P(StatementTest, BadArguments) {
  SQLDA da{};
  int16_t number = 0;
  SQLDA* out = nullptr;
  struct Case {
    const char* name;
    std::function<int32_t()> call;
    // True when the export activates the connection before it finds the bad argument. The log then
    // holds exactly one dbpp_setconnect, otherwise nothing.
    bool activates;
  };
  // The lambdas capture by reference and run inside this test, while the fixture's handle and the
  // locals above are alive.
  const std::vector<Case> cases = {
      {"prepare null handle", [&] { return f.bridge.qx_prepare(nullptr, "x", &number); }, false},
      {"prepare null text", [&] { return f.bridge.qx_prepare(handle, nullptr, &number); }, true},
      {"unprepare null handle", [&] { return f.bridge.qx_unprepare(nullptr, 1); }, false},
      {"declare null cursor", [&] { return f.bridge.qx_declare(handle, nullptr, 1, 0); }, false},
      {"open null cursor", [&] { return f.bridge.qx_open(handle, nullptr, nullptr); }, false},
      {"close null cursor", [&] { return f.bridge.qx_close(handle, nullptr); }, true},
      {"fetch null cursor", [&] { return f.bridge.qx_fetch(handle, nullptr, &da, 0, 1); }, false},
      {"curschange null cursor",
       [&] { return f.bridge.qx_curschange(handle, nullptr, 1, &da, &da); }, false},
      {"curschange operation 4", [&] { return f.bridge.qx_curschange(handle, "c", 4, &da, &da); },
       true},
      {"curschange operation 0", [&] { return f.bridge.qx_curschange(handle, "c", 0, &da, &da); },
       true},
      {"describe null result", [&] { return f.bridge.qx_describe(handle, 0, nullptr, 1, nullptr); },
       true},
      {"describe null handle", [&] { return f.bridge.qx_describe(nullptr, 0, nullptr, 1, &out); },
       false},
      {"fillda null descriptor", [&] { return f.bridge.qx_fillda(handle, nullptr); }, false},
      {"fillda null handle", [&] { return f.bridge.qx_fillda(nullptr, &da); }, false},
      {"freefilledda null", [&] { return f.bridge.qx_freefilledda(nullptr); }, false},
      {"exec null handle", [&] { return f.bridge.qx_exec(nullptr, 1, nullptr, nullptr); }, false},
      {"execimm null text", [&] { return f.bridge.qx_execimm(handle, nullptr); }, true},
      {"resume null cursor", [&] { return f.bridge.qx_resume(handle, nullptr); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An activation logged by the previous case would otherwise spoil the check for an empty log.
    f.client.ClearLog();
    EXPECT_EQ(c.call(), kBadArgument);
    if (c.activates) {
      EXPECT_THAT(f.client.Log(), ElementsAre("dbpp_setconnect cn1"));
    } else {
      EXPECT_THAT(f.client.Log(), IsEmpty());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Generations, StatementTest, ::testing::ValuesIn(kGenerations),
                         [](const auto& info) { return "gen" + std::to_string(info.param); });

// An accepted client library of generations 5 to 9 may lack an entry point that a call needs:
// that call is refused with -3, the others work.
TEST(MissingEntryPoint, RefusesOnlyTheCallsThatNeedIt) {
  {
    // Generation 9 accepts this library, while generation 10 would reject it on loading. The gap
    // shows only when the cancel request is made.
    DoubleFixture f(9, "client_double_no_db_cancel_request");
    void* handle = f.Connect();
    EXPECT_EQ(f.bridge.qx_cancel_request(handle), kBadArgument);
    EXPECT_EQ(f.bridge.qx_execimm(handle, "COMMIT"), kOk);
    f.Disconnect(handle);
  }
  // Connecting needs dbpp_select here. The empty log shows that the refusal comes before db_init,
  // so no half-open connection is left behind.
  DoubleFixture f(9, "client_double_no_dbpp_select");
  void* handle = nullptr;
  EXPECT_EQ(f.bridge.qx_connect(-1, &handle, "cn", "UID=dba", "", nullptr, nullptr), kBadArgument);
  EXPECT_EQ(handle, nullptr);
  EXPECT_THAT(f.client.Log(), IsEmpty());
}

}  // namespace
}  // namespace qx::bridge::testing
