// Long values in pieces (qx_getdata, qx_set), the identity query, transactions and the debug
// message, against the recording double in every generation.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "bridge/tests/support/BridgeTestSupport.h"

namespace qx::bridge::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Statement numbers come from the double's counter; the expectations leave them open.
std::vector<std::string> Normalised(std::vector<std::string> lines) {
  // Turns "dbpp_dropstmt qxlink 7" into "dbpp_dropstmt qxlink #". The sign is optional because
  // statement numbers are signed 16-bit values.
  static const std::regex number("qxlink -?[0-9]+");
  for (auto& line : lines) line = std::regex_replace(line, number, "qxlink #");
  return lines;
}

void Append(std::vector<std::string>& to, const std::vector<std::string>& lines) {
  to.insert(to.end(), lines.begin(), lines.end());
}

class LongValueTest : public ::testing::TestWithParam<int> {
 protected:
  // Each test starts connected as cn1 with an empty log, so the expected lines begin with the call
  // under test. The destructor disconnects, so a test that closes the handle itself must connect
  // again.
  LongValueTest() : f(GetParam()) { handle = f.Connect(); }
  ~LongValueTest() override { f.Disconnect(handle); }

  int gen() const { return GetParam(); }

  // How the generation runs a control statement (BEGIN TRANSACTION, CREATE/DROP sUniBuf).
  std::vector<std::string> Control(const std::string& text) const {
    // Generation 5 runs the text at once, generation 10 in one combined call, and the others in
    // three steps that end by dropping the statement.
    if (gen() == 5) return {"dbpp_execute_imm [" + text + "] kind=2"};
    if (gen() == 10) return {"dbpp_prepare_exec_drop [" + text + "] in=- out=-"};
    return {"dbpp_prepare_describe qxlink # [" + text + "] out=- kind=2",
            "dbpp_execute_into qxlink # in=- out=-", "dbpp_dropstmt qxlink #"};
  }
  // How it runs a piece assignment with its input descriptor.
  std::vector<std::string> Piece(const std::string& text, const std::string& input) const {
    // Unlike a control statement, an assignment carries an input descriptor, so generation 5 also
    // takes the three steps here instead of the immediate call.
    if (gen() == 10) return {"dbpp_prepare_exec_drop [" + text + "] in=" + input + " out=-"};
    return {"dbpp_prepare_describe qxlink # [" + text + "] out=- kind=2",
            "dbpp_execute_into qxlink # in=" + input + " out=-", "dbpp_dropstmt qxlink #"};
  }

  DoubleFixture f;
  void* handle = nullptr;
};

// ---- qx_getdata --------------------------------------------------------------------------------

struct Received {
  std::string value;
  std::vector<std::string> calls;  // "<length>@<offset>/<total>"
};

// Appends each piece without looking at its offset, so the value comes out right only if the
// pieces arrive in order. The offsets are kept in the call lines, for example "3000@3000/7000",
// and missing user data is marked there.
void Receive(void* object, const void* piece, int32_t length, int32_t offset, int32_t total,
             void* user_data) {
  auto* r = static_cast<Received*>(object);
  r->value.append(static_cast<const char*>(piece), static_cast<size_t>(length));
  r->calls.push_back(std::to_string(length) + "@" + std::to_string(offset) + "/" +
                     std::to_string(total) + (user_data != nullptr ? "" : " no user data"));
}

TEST_P(LongValueTest, GetDataDeliversPiecesOfThreeThousandBytes) {
  std::string value(7000, '\0');
  // The pattern repeats every 256 bytes, and 3000 is not a multiple of 256, so a repeated or
  // misplaced piece changes the result. It also contains zero bytes, which must not end the value.
  for (size_t i = 0; i < value.size(); ++i) value[i] = static_cast<char>(i * 7);
  f.client.LongValue(value);
  Received r;
  int user = 0;
  ASSERT_EQ(f.bridge.qx_getdata(handle, "c1", 2, &r, &Receive, &user), kOk);
  EXPECT_EQ(r.value, value);
  // 7000 bytes arrive as 3000 + 3000 + 1000, each call repeating the total.
  EXPECT_THAT(r.calls, ElementsAre("3000@0/7000", "3000@3000/7000", "1000@6000/7000"));
  // Each piece is a fetch of its own at the next offset. The length asked for is 3002, two more
  // than the bytes delivered at most.
  EXPECT_THAT(
      f.client.Log(),
      ElementsAre("dbpp_setconnect cn1", "dbpp_get_data c1 2 0 525/3002 ind",
                  "dbpp_get_data c1 2 3000 525/3002 ind", "dbpp_get_data c1 2 6000 525/3002 ind"));
}

// The callback is called even when there are no bytes, because the total is the only way to tell
// NULL (-1) from an empty value (0).
TEST_P(LongValueTest, GetDataOfNullAndEmptyValuesCallsOnce) {
  int user = 0;
  Received null_value;
  f.client.NullLongValue();
  ASSERT_EQ(f.bridge.qx_getdata(handle, "c1", 1, &null_value, &Receive, &user), kOk);
  EXPECT_THAT(null_value.calls, ElementsAre("0@0/-1"));
  Received empty;
  f.client.LongValue("");
  ASSERT_EQ(f.bridge.qx_getdata(handle, "c1", 1, &empty, &Receive, &user), kOk);
  EXPECT_THAT(empty.calls, ElementsAre("0@0/0"));
}

TEST_P(LongValueTest, FailingGetDataEndsAfterThePiecesBefore) {
  f.client.LongValue(std::string(5000, 'x'));
  // Codes are used up in call order: the first piece succeeds, the second fails. The 3000 bytes
  // already delivered stay with the receiver, and the last 2000 never come.
  f.client.Code("dbpp_get_data", 0);
  f.client.Code("dbpp_get_data", -100);
  Received r;
  int user = 0;
  EXPECT_EQ(f.bridge.qx_getdata(handle, "c1", 1, &r, &Receive, &user), kEngineError);
  EXPECT_THAT(r.calls, ElementsAre("3000@0/5000"));
  EXPECT_EQ(f.bridge.qx_getlasterror(handle, nullptr, 0), -100);
}

TEST_P(LongValueTest, GetDataBadArgumentsCallNothing) {
  Received r;
  EXPECT_EQ(f.bridge.qx_getdata(nullptr, "c1", 1, &r, &Receive, nullptr), kBadArgument);
  EXPECT_EQ(f.bridge.qx_getdata(handle, nullptr, 1, &r, &Receive, nullptr), kBadArgument);
  EXPECT_EQ(f.bridge.qx_getdata(handle, "c1", 1, nullptr, &Receive, nullptr), kBadArgument);
  EXPECT_EQ(f.bridge.qx_getdata(handle, "c1", 1, &r, nullptr, nullptr), kBadArgument);
  // Not even dbpp_setconnect is logged: the arguments are checked before the connection is made
  // current.
  EXPECT_THAT(f.client.Log(), IsEmpty());
}

// ---- qx_set ------------------------------------------------------------------------------------

struct Source {
  explicit Source(std::string v) : value(std::move(v)) {}
  std::string value;
  std::vector<std::string> asks;  // "<max>@<offset>"
  // Lets a test return a stop or an excessive count; nothing is copied into the buffer then.
  int32_t answer_override = 0;    // non-zero: returned instead of the bytes placed
};

int32_t Supply(void* object, int32_t offset, void* buffer, int32_t max, int32_t, void*) {
  auto* s = static_cast<Source*>(object);
  s->asks.push_back(std::to_string(max) + "@" + std::to_string(offset));
  if (s->answer_override != 0) return s->answer_override;
  // Places the smaller of the allowed and the remaining bytes. With 6000 bytes and a limit of
  // 2999, offset 2999 gives 2999 and offset 5998 gives 2. The offset must not exceed the size, or
  // the unsigned subtraction would wrap.
  const size_t n = std::min(static_cast<size_t>(std::max(max, 0)),
                            s->value.size() - static_cast<size_t>(offset));
  std::memcpy(buffer, s->value.data() + offset, n);
  return static_cast<int32_t>(n);
}

// The engine variable starts empty and grows by one append per piece. Each piece first goes into
// the helper variable sUniBuf through a descriptor, and a second statement then joins it to the
// target.
TEST_P(LongValueTest, SetBuildsABinaryValueInPieces) {
  Source s{std::string(6000, 'b')};
  ASSERT_EQ(f.bridge.qx_set(handle, 0, "vBlob", -1, &s, 6000, &Supply, nullptr), kOk);
  EXPECT_THAT(s.asks, ElementsAre("3000@0", "3000@3000"));
  std::vector<std::string> expected = {
      "dbpp_setconnect cn1", "dbpp_execute_imm [CREATE VARIABLE vBlob LONG BINARY] kind=1",
      "dbpp_execute_imm [SET vBlob = ''] kind=1"};
  // The helper is created and dropped for every piece, so its name is free again when the next
  // piece creates it.
  for (int piece = 0; piece < 2; ++piece) {
    Append(expected, Control("CREATE VARIABLE sUniBuf LONG BINARY"));
    Append(expected, Piece("SET sUniBuf = :rcPiece", "524/3002:3000"));
    expected.push_back("dbpp_execute_imm [SET vBlob = vBlob || sUniBuf] kind=1");
    Append(expected, Control("DROP VARIABLE sUniBuf"));
  }
  EXPECT_THAT(Normalised(f.client.Log()), ElementsAreArray(expected));
}

TEST_P(LongValueTest, SetBuildsATextValueInPiecesOfAtMost2999) {
  Source s{std::string(6000, 't')};
  ASSERT_EQ(f.bridge.qx_set(handle, 0, "vText", 0, &s, 6000, &Supply, nullptr), kOk);
  // Text pieces are one byte shorter than binary ones, as the 3000-byte buffer also holds the NUL:
  // 6000 = 2999 + 2999 + 2.
  EXPECT_THAT(s.asks, ElementsAre("2999@0", "2999@2999", "2@5998"));
  const auto log = Normalised(f.client.Log());
  EXPECT_EQ(log[1], "dbpp_execute_imm [CREATE VARIABLE vText LONG VARCHAR] kind=1");
  const auto piece = Piece("SET sUniBuf = :sBuf", "460/3000:2");
  // The line with the descriptor is the only one in generation 10 but the second of three
  // elsewhere, hence the index. Only the last piece has length 2, so it occurs once.
  EXPECT_EQ(std::count(log.begin(), log.end(), piece[gen() == 10 ? 0 : 1]), 1);
  EXPECT_EQ(std::count(log.begin(), log.end(), Control("CREATE VARIABLE sUniBuf LONG VARCHAR")[0]),
            3);
}

// A total of 0 still asks the callback once, with a limit of 0, and sends a piece of length 0.
TEST_P(LongValueTest, SetWithNothingToSendAppendsOneEmptyPiece) {
  Source s{""};
  ASSERT_EQ(f.bridge.qx_set(handle, 0, "v", 1, &s, 0, &Supply, nullptr), kOk);
  EXPECT_THAT(s.asks, ElementsAre("0@0"));
  const auto log = Normalised(f.client.Log());
  const auto piece = Piece("SET sUniBuf = :rcPiece", "524/3002:0");
  EXPECT_EQ(std::count(log.begin(), log.end(), piece[gen() == 10 ? 0 : 1]), 1);
}

TEST_P(LongValueTest, SetStopsOnTheCallbacksWord) {
  Source stop{"abc"};
  // A negative answer is a regular way to stop: the result is success, and the variable remains,
  // created and empty. No helper variable is made, since the callback is asked first.
  stop.answer_override = -1;
  EXPECT_EQ(f.bridge.qx_set(handle, 0, "v", 1, &stop, 3, &Supply, nullptr), kOk);
  EXPECT_THAT(f.client.Log(), ElementsAre("dbpp_setconnect cn1",
                                          "dbpp_execute_imm [CREATE VARIABLE v LONG BINARY] kind=1",
                                          "dbpp_execute_imm [SET v = ''] kind=1"));
  Source overflow{"abc"};
  // A count above the limit cannot be true of the buffer, so it is refused instead of being sent.
  overflow.answer_override = 4;  // more than the 3 it was allowed
  EXPECT_EQ(f.bridge.qx_set(handle, 0, "v", 1, &overflow, 3, &Supply, nullptr), kBadArgument);
}

TEST_P(LongValueTest, SetFailureEndsAtOnce) {
  Source s{std::string(4000, 'x')};
  // The codes follow the immediate calls: CREATE VARIABLE, SET to empty, then the append that is
  // to fail. Generation 5 has one more immediate call in between, so its failure is the fourth
  // code; the others already fail at the third.
  f.client.Code("dbpp_execute_imm", 0);
  f.client.Code("dbpp_execute_imm", 0);
  f.client.Code("dbpp_execute_imm", gen() == 5 ? 0 : -200);  // gen 5 runs CREATE sUniBuf here
  f.client.Code("dbpp_execute_imm", -200);
  EXPECT_EQ(f.bridge.qx_set(handle, 0, "v", 1, &s, 4000, &Supply, nullptr), kEngineError);
  // 1000 bytes are still to come, but the callback is not asked for them after the failure.
  EXPECT_THAT(s.asks, ElementsAre("3000@0"));
  EXPECT_EQ(f.bridge.qx_getlasterror(handle, nullptr, 0), -200);
}

TEST_P(LongValueTest, SetDropAndOtherOperations) {
  EXPECT_EQ(f.bridge.qx_set(handle, 1, "vBlob", 0, nullptr, 0, nullptr, nullptr), kOk);
  // An operation other than 0 and 1 succeeds without running a statement; it only makes the
  // connection current. Neither this nor the drop needs a client object or callback.
  EXPECT_EQ(f.bridge.qx_set(handle, 2, "vBlob", 0, nullptr, 0, nullptr, nullptr), kOk);
  EXPECT_THAT(f.client.Log(),
              ElementsAre("dbpp_setconnect cn1", "dbpp_execute_imm [DROP VARIABLE vBlob] kind=1",
                          "dbpp_setconnect cn1"));
}

TEST_P(LongValueTest, SetRefusesBadArgumentsWithoutCallingTheEngine) {
  Source s{"x"};
  EXPECT_EQ(f.bridge.qx_set(handle, 0, nullptr, 1, &s, 1, &Supply, nullptr), kBadArgument);
  EXPECT_EQ(f.bridge.qx_set(handle, 0, "v", 1, nullptr, 1, &Supply, nullptr), kBadArgument);
  EXPECT_EQ(f.bridge.qx_set(handle, 0, "v", 1, &s, 1, nullptr, nullptr), kBadArgument);
  EXPECT_EQ(f.bridge.qx_set(handle, 0, "v", 1, &s, -1, &Supply, nullptr), kBadArgument);
  // The name may have at most 31 characters; the call at the end of the test shows that 31 pass.
  EXPECT_EQ(f.bridge.qx_set(handle, 0, std::string(32, 'v').c_str(), 1, &s, 1, &Supply, nullptr),
            kBadArgument);
  // The name goes into SQL text, so it must be a plain identifier.
  for (const char* name : {"v; DROP TABLE t", "v = v", "1v", "", "v'"}) {
    SCOPED_TRACE(name);
    // Uses the drop operation, where the name is the only argument that can cause the refusal.
    EXPECT_EQ(f.bridge.qx_set(handle, 1, name, 1, nullptr, 0, nullptr, nullptr), kBadArgument);
  }
  EXPECT_EQ(f.bridge.qx_set(nullptr, 1, "v", 1, nullptr, 0, nullptr, nullptr), kBadArgument);
  EXPECT_THAT(f.client.Log(), IsEmpty());
  EXPECT_EQ(
      f.bridge.qx_set(handle, 1, std::string(31, 'v').c_str(), 1, nullptr, 0, nullptr, nullptr),
      kOk);
}

// ---- qx_getidentity ----------------------------------------------------------------------------

TEST_P(LongValueTest, IdentityIsPreparedOnceAndCutToTheBuffer) {
  f.client.Text("identity", "123456789012");
  // Filled with other characters so that the terminator must come from the bridge. Five bytes hold
  // four digits and the NUL.
  char buffer[5] = "zzzz";
  ASSERT_EQ(f.bridge.qx_getidentity(handle, buffer, sizeof buffer), kOk);
  EXPECT_STREQ(buffer, "1234");
  char whole[40];
  ASSERT_EQ(f.bridge.qx_getidentity(handle, whole, sizeof whole), kOk);
  EXPECT_STREQ(whole, "123456789012");
  // The first call allocates the descriptor and prepares the statement; the second only opens,
  // fetches and closes. Both are kept with the connection for its lifetime.
  EXPECT_THAT(
      Normalised(f.client.Log()),
      ElementsAre("dbpp_setconnect cn1", "alloc_sqlda 1",
                  "dbpp_prepare_describe qxlink # [select cast( @@identity as char( 33 ) )] "
                  "out=0/0 kind=259",
                  "fill_sqlda 460/33", "dbpp_open curs_identity qxlink # in=- options=1",
                  "dbpp_fetch curs_identity 2 1 out=da", "dbpp_close curs_identity",
                  "dbpp_setconnect cn1", "dbpp_open curs_identity qxlink # in=- options=1",
                  "dbpp_fetch curs_identity 2 1 out=da", "dbpp_close curs_identity"));
  f.client.ClearLog();
  f.Disconnect(handle);
  // The kept statement is dropped while the connection still exists, and its descriptor is freed
  // before the disconnect.
  EXPECT_THAT(Normalised(f.client.Log()), ElementsAre("dbpp_dropstmt qxlink #", "free_filled_sqlda",
                                                      "dbpp_disconnect cn1", "db_fini"));
  // Gives the destructor a live connection to close.
  handle = f.Connect();
}

TEST_P(LongValueTest, IdentityFailures) {
  char buffer[40];
  // A failed prepare must not count as prepared. The next call allocates and prepares again, which
  // the two allocations below show.
  f.client.Code("dbpp_prepare_describe", -131);
  EXPECT_EQ(f.bridge.qx_getidentity(handle, buffer, sizeof buffer), kEngineError);
  f.client.Code("dbpp_fetch", -180);
  EXPECT_EQ(f.bridge.qx_getidentity(handle, buffer, sizeof buffer), kEngineError);
  // Closing the cursor after the failed fetch must not replace the error, so the code of the fetch
  // is still there to read.
  EXPECT_EQ(f.bridge.qx_getlasterror(handle, nullptr, 0), -180);
  const auto log = f.client.Log();
  EXPECT_EQ(std::count(log.begin(), log.end(), "alloc_sqlda 1"), 2);  // prepared again
  EXPECT_EQ(log.back(), "dbpp_close curs_identity");  // not left open after the failed fetch
  f.client.ClearLog();
  EXPECT_EQ(f.bridge.qx_getidentity(handle, nullptr, 10), kBadArgument);
  EXPECT_EQ(f.bridge.qx_getidentity(handle, buffer, 0), kBadArgument);
  EXPECT_EQ(f.bridge.qx_getidentity(nullptr, buffer, 10), kBadArgument);
  // The two calls with a bad buffer have already made the connection current when they are
  // refused; the null handle reaches no client call.
  EXPECT_THAT(f.client.Log(), ElementsAre("dbpp_setconnect cn1", "dbpp_setconnect cn1"));
}

// ---- qx_transact, qx_getdebmsg -----------------------------------------------------------------

TEST_P(LongValueTest, TransactionOperations) {
  EXPECT_EQ(f.bridge.qx_transact(handle, 0), kOk);
  EXPECT_EQ(f.bridge.qx_transact(handle, 1), kOk);
  EXPECT_EQ(f.bridge.qx_transact(handle, 2), kOk);
  // An unknown operation is refused only after the connection has been made current, which
  // accounts for the lone dbpp_setconnect at the end of the expected lines.
  EXPECT_EQ(f.bridge.qx_transact(handle, 3), kBadArgument);
  std::vector<std::string> expected = {"dbpp_setconnect cn1", "dbpp_rollback",
                                       "dbpp_setconnect cn1", "dbpp_commit", "dbpp_setconnect cn1"};
  Append(expected, Control("BEGIN TRANSACTION"));
  expected.push_back("dbpp_setconnect cn1");
  EXPECT_THAT(Normalised(f.client.Log()), ElementsAreArray(expected));
  f.client.Code("dbpp_commit", -3);
  EXPECT_EQ(f.bridge.qx_transact(handle, 1), kEngineError);
  EXPECT_EQ(f.bridge.qx_transact(nullptr, 1), kBadArgument);
}

// The message is always empty: the bridge zeroes the buffer, but at most 256 bytes of it. Of 300
// bytes the last 44 keep their content, and a 10-byte buffer is zeroed completely.
TEST_P(LongValueTest, DebugMessageIsEmptyAndBounded) {
  std::string small(10, 'x');
  EXPECT_EQ(f.bridge.qx_getdebmsg(handle, small.data(), 10), kOk);
  EXPECT_EQ(small, std::string(10, '\0'));
  std::string large(300, 'x');
  EXPECT_EQ(f.bridge.qx_getdebmsg(handle, large.data(), 300), kOk);
  EXPECT_EQ(large, std::string(256, '\0') + std::string(44, 'x'));
  std::string untouched(4, 'x');
  // A null handle or a zero length is no error here; the call succeeds and leaves the buffer
  // alone.
  EXPECT_EQ(f.bridge.qx_getdebmsg(nullptr, untouched.data(), 4), kOk);
  EXPECT_EQ(f.bridge.qx_getdebmsg(handle, untouched.data(), 0), kOk);
  EXPECT_EQ(untouched, "xxxx");
  EXPECT_THAT(f.client.Log(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Generations, LongValueTest, ::testing::ValuesIn(kGenerations),
                         [](const auto& info) { return "gen" + std::to_string(info.param); });

}  // namespace
}  // namespace qx::bridge::testing
