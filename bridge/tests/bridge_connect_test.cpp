// qx_connect against the recording double: connection text and limits, the blank-padding query
// of each generation, shared connections, callback registration and event fan-out, and the
// connection-level reads (last error, row count, cancel).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bridge/tests/support/BridgeTestSupport.h"

namespace qx::bridge::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// What the event callbacks saw, as "<who> <kind>" lines, with the message of kind 7.
std::vector<std::string> g_events;

// User data must be a NUL-terminated label such as kFirst, because it becomes the start of the
// line. A finish event for kFirst gives "first 2", and a message gives "first 7 258 -1234 engine
// says".
int32_t Record(void* user_data, int32_t kind, void* data) {
  std::string line = std::string(static_cast<const char*>(user_data)) + " " + std::to_string(kind);
  if (kind == kEventMessage) {
    const auto* m = static_cast<const TQxDbMessage*>(data);
    // The text has no terminator, so its end comes from Length. It is copied here because the
    // record is valid only during the callback.
    line += " " + std::to_string(m->MsgType) + " " + std::to_string(m->Code) + " " +
            std::string(m->Text, m->Length);
  } else if (data != nullptr) {
    // Kinds other than 7 must come with null data. The suffix makes a stray pointer show up as a
    // mismatch in the expected lines.
    line += " with data";
  }
  g_events.push_back(line);
  return 0;
}

// Differs from Record only in its address, so a disconnect can pass a pair that was never
// registered.
int32_t Other(void*, int32_t, void*) {
  return 0;
}

// Arrays rather than literals, because user data is a non-const void*. Their addresses identify
// the holder, and their text labels the recorded lines.
char kFirst[] = "first";
char kSecond[] = "second";

class ConnectTest : public ::testing::TestWithParam<int> {
 protected:
  // The event list is global and outlives each fixture, so lines of an earlier test must be
  // dropped here.
  ConnectTest() : f(GetParam()) { g_events.clear(); }

  // Mode -1 opens or joins. The defaults describe an unshared connection without a callback.
  int32_t Open(void** handle, const char* name, const char* text, const char* key = "",
               void* user_data = nullptr, qx_event_callback callback = nullptr) {
    return f.bridge.qx_connect(-1, handle, name, text, key, user_data, callback);
  }
  // Mode 0 releases one hold. Name, text and key play no part, while user data and callback select
  // the pair to remove from a shared connection.
  int32_t Close(void** handle, void* user_data = nullptr, qx_event_callback callback = nullptr) {
    return f.bridge.qx_connect(0, handle, nullptr, nullptr, nullptr, user_data, callback);
  }

  int generation() const { return GetParam(); }
  // Builds the registration lines in the order the bridge must make them: wait, start, finish,
  // then the later kinds. Generation 5 has no message kind and only generation 7 has the dropped
  // kind. For generation 7 and "set" the first line is "db_register_a_callback 1 set" and the last
  // "db_register_a_callback 8 set".
  std::vector<std::string> Kinds(const char* what) const {
    std::vector<std::string> lines;
    for (int kind : generation() == 5   ? std::vector<int>{1, 0, 2}
                    : generation() == 7 ? std::vector<int>{1, 0, 2, 7, 8}
                                        : std::vector<int>{1, 0, 2, 7}) {
      lines.push_back("db_register_a_callback " + std::to_string(kind) + " " + what);
    }
    return lines;
  }

  DoubleFixture f;
};

TEST_P(ConnectTest, ConnectsInitialisesAndReadsBlankPadding) {
  void* handle = nullptr;
  ASSERT_EQ(Open(&handle, "cn10_11_12_13", "UID=dba;PWD=sql"), kOk);
  ASSERT_NE(handle, nullptr);
  std::vector<std::string> expected = {"db_init",
                                       "db_string_connect UID=dba;PWD=sql;con=cn10_11_12_13"};
  const std::string query = "SELECT BLANK_PADDING FROM SYS.SYSINFO";
  // Generation 10 checks the version and then runs the query in a single call. The others prepare
  // it, select and drop statement 1 again, so opening leaves no statement behind.
  if (generation() == 10) {
    expected.push_back("db_verify_version_10");
    expected.push_back("dbpp_prepare_exec_drop [" + query + "] in=- out=460/3000:0");
  } else {
    expected.push_back("dbpp_prepare_describe qxlink 0 [" + query + "] out=- kind=2");
    expected.push_back("dbpp_select qxlink 1 in=- out=460/3000:0");
    expected.push_back("dbpp_dropstmt qxlink 1");
  }
  EXPECT_THAT(f.client.Log(), ElementsAreArray(expected));
  // Once db_init has succeeded, the first word of the SQLCA holds the block's own address.
  void* first_word = nullptr;
  // Copies the word out of the opaque block without assuming its type. Equality also shows that
  // the handle points at the very start of the block, where the SQLCA lies.
  std::memcpy(&first_word, handle, sizeof first_word);
  EXPECT_EQ(first_word, handle);
  f.client.ClearLog();
  EXPECT_EQ(Close(&handle), kOk);
  EXPECT_EQ(handle, nullptr);
  // The disconnect names the connection and must come before db_fini, which ends the use of the
  // SQLCA.
  EXPECT_THAT(f.client.Log(), ElementsAre("dbpp_disconnect cn10_11_12_13", "db_fini"));
}

TEST_P(ConnectTest, BlankPaddingOffMakesFixedCharactersNulTerminated) {
  // Only the exact values "N" and "n" switch padding off; "no" leaves it on although it starts
  // with the same letter.
  for (const char* value : {"N", "n", "Y", "no"}) {
    SCOPED_TRACE(value);
    // The answer has to be in place before the open, because the padding query runs as part of it
    // and the result shapes later describes.
    f.client.Text("blank_padding", value);
    f.client.Columns({{453, 10}});
    void* handle = nullptr;
    ASSERT_EQ(Open(&handle, "cn", "UID=dba"), kOk);
    SQLDA* da = nullptr;
    ASSERT_EQ(f.bridge.qx_describe(handle, 0, nullptr, 1, &da), kOk);
    const bool off = std::string(value) == "N" || std::string(value) == "n";
    EXPECT_EQ(da->sqlvar[0].sqltype, off ? 461 : 453);
    EXPECT_EQ(da->sqlvar[0].sqllen, off ? 11 : 10);  // room for ten characters and the NUL
    // The length field of the name keeps the engine's own type, so 453 can still be read after
    // sqltype has become 461.
    EXPECT_EQ(da->sqlvar[0].sqlname.length, 453);
    EXPECT_EQ(f.bridge.qx_freefilledda(da), kOk);
    EXPECT_EQ(Close(&handle), kOk);
  }
}

TEST_P(ConnectTest, LimitsOfNameAndConnectionString) {
  void* handle = nullptr;
  // The longest accepted pair: 2963 characters of text, 5 of ";con=" and 31 of name make 2999. One
  // character more in either argument is refused below.
  EXPECT_EQ(Open(&handle, std::string(31, 'n').c_str(), std::string(2963, 's').c_str()), kOk);
  EXPECT_EQ(Close(&handle), kOk);
  f.client.ClearLog();
  // A recognisable value that is never dereferenced. It shows that a refused open leaves the
  // caller's handle variable alone instead of setting it to null.
  void* const untouched = reinterpret_cast<void*>(0x1234);
  handle = untouched;
  EXPECT_EQ(Open(&handle, std::string(32, 'n').c_str(), "UID=dba"), kBadArgument);
  EXPECT_EQ(Open(&handle, "cn", std::string(2964, 's').c_str()), kBadArgument);
  EXPECT_EQ(Open(&handle, nullptr, "UID=dba"), kBadArgument);
  EXPECT_EQ(Open(&handle, "cn", nullptr), kBadArgument);
  EXPECT_EQ(handle, untouched);
  EXPECT_EQ(Open(nullptr, "cn", "UID=dba"), kBadArgument);
  EXPECT_EQ(Close(nullptr), kBadArgument);
  // Every refusal above happens before the first client call, so not even db_init is logged.
  EXPECT_THAT(f.client.Log(), IsEmpty());
}

// An engine error still yields a handle, so that the caller can read the error and must then
// release it. How far the open got decides what the release has to undo: nothing after a failed
// db_init, only db_fini after a failed connect, both steps after a failed query.
TEST_P(ConnectTest, EngineErrorsLeaveTheHandleForReadingAndReleasing) {
  struct Case {
    const char* name;
    const char* entry;
    std::vector<std::string> close_log;
  };
  const char* padding_entry = generation() == 10 ? "dbpp_prepare_exec_drop" : "dbpp_select";
  const std::vector<Case> cases = {
      {"db_init fails", "db_init", {}},
      {"connect fails", "db_string_connect", {"db_fini"}},
      {"blank-padding query fails", padding_entry, {"dbpp_disconnect cn", "db_fini"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    f.client.Reset();
    if (std::string(c.entry) == "db_init") {
      // db_init reports failure by returning 0, whereas the other entries report it through a
      // negative code.
      f.client.Int("db_init", 0);
    } else {
      f.client.Code(c.entry, -103);
    }
    f.client.Text("error", "Invalid user ID or password");
    void* handle = nullptr;
    EXPECT_EQ(Open(&handle, "cn", "UID=x", "", kFirst, &Record), kEngineError);
    ASSERT_NE(handle, nullptr);
    char text[64];
    // After a failed db_init the test makes no claim about the last error.
    if (std::string(c.entry) != "db_init") {
      EXPECT_EQ(f.bridge.qx_getlasterror(handle, text, sizeof text), -103);
      EXPECT_STREQ(text, "Invalid user ID or password");
    }
    f.client.ClearLog();
    // Passes the same pair as the open, yet no clear lines may follow: registration is the last
    // step of an open and was not reached.
    EXPECT_EQ(Close(&handle, kFirst, &Record), kOk);
    EXPECT_THAT(f.client.Log(), ElementsAreArray(c.close_log));  // no callback was registered
  }
}

TEST_P(ConnectTest, CallbacksAreRegisteredInTheGenerationsOrderAndClearedAtTheEnd) {
  void* handle = nullptr;
  ASSERT_EQ(Open(&handle, "cn", "UID=dba", "", kFirst, &Record), kOk);
  std::vector<std::string> log = f.client.Log();
  // Keeps only the tail of the log, which proves that the registrations come last. For generation
  // 5 that is the final three lines.
  log.erase(log.begin(), log.end() - static_cast<long>(Kinds("set").size()));
  EXPECT_THAT(log, ElementsAreArray(Kinds("set")));
  f.client.ClearLog();
  // Disconnecting an unshared connection removes its one pair whatever callback is passed.
  EXPECT_EQ(Close(&handle, kSecond, &Other), kOk);
  // The callbacks are cleared in the order they were set, and before the disconnect, while the
  // connection still exists.
  std::vector<std::string> expected = Kinds("clear");
  expected.push_back("dbpp_disconnect cn");
  expected.push_back("db_fini");
  EXPECT_THAT(f.client.Log(), ElementsAreArray(expected));
}

TEST_P(ConnectTest, NoCallbackRegistersNothing) {
  void* handle = nullptr;
  ASSERT_EQ(Open(&handle, "cn", "UID=dba"), kOk);
  for (const auto& line : f.client.Log())
    EXPECT_EQ(line.find("db_register_a_callback"), std::string::npos);
  EXPECT_EQ(Close(&handle), kOk);
}

TEST_P(ConnectTest, SharedConnectionIsJoinedFromItsThreadAndFansEventsOut) {
  void* first = nullptr;
  void* second = nullptr;
  // The first holder passes user data but a null callback, so nothing is registered with the
  // engine yet.
  ASSERT_EQ(Open(&first, "cn", "UID=dba", "Main", kFirst, nullptr), kOk);
  f.client.ClearLog();
  // The second holder passes the first callback: the engine callbacks get registered now.
  ASSERT_EQ(Open(&second, nullptr, nullptr, "mAIN", kSecond, &Record), kOk);
  EXPECT_EQ(second, first);
  EXPECT_THAT(f.client.Log(), ElementsAreArray(Kinds("set")));
  void* third = nullptr;
  // The same function with other user data counts as a pair of its own, so two pairs now receive
  // each event.
  ASSERT_EQ(Open(&third, nullptr, nullptr, "MAIN", kFirst, &Record), kOk);
  f.client.ClearLog();

  // All five kinds are fired, but only registered ones arrive. With two pairs that makes six lines
  // for generation 5, ten for generation 7 and eight for the others.
  for (int kind : {0, 1, 2, 7, 8}) f.client.Fire(first, kind);
  std::vector<std::string> expected;
  for (int kind : {0, 1, 2, 7, 8}) {
    if (kind == 8 && generation() != 7) continue;
    if (kind == 7 && generation() == 5) continue;
    const std::string suffix = kind == 7 ? " 258 -1234 engine says" : "";
    // Pairs are served in the order they joined, so kSecond comes before kFirst for each kind.
    expected.push_back("second " + std::to_string(kind) + suffix);
    expected.push_back("first " + std::to_string(kind) + suffix);
  }
  EXPECT_THAT(g_events, ElementsAreArray(expected));

  // Another thread may not join.
  int32_t from_other_thread = 0;
  void* other = nullptr;
  // Joining the thread before the checks makes its writes to the two locals visible here.
  std::thread([&] {
    from_other_thread = f.bridge.qx_connect(-1, &other, nullptr, nullptr, "main", nullptr, nullptr);
  }).join();
  EXPECT_EQ(from_other_thread, kBadArgument);
  EXPECT_EQ(other, nullptr);

  // Each disconnect removes its own pair; the connection closes with the last holder.
  EXPECT_EQ(Close(&second, kFirst, &Record), kOk);
  // A close without a matching pair still gives up one hold. The count goes from three to two to
  // one, so nothing reaches the client library yet.
  EXPECT_EQ(Close(&first, kSecond, &Other), kOk);  // matches no pair
  EXPECT_THAT(f.client.Log(), IsEmpty());
  g_events.clear();
  // Only the pair of kSecond is left, so a single line is expected.
  f.client.Fire(third, 0);
  EXPECT_THAT(g_events, ElementsAre("second 0"));
  EXPECT_EQ(Close(&third, kSecond, &Record), kOk);
  std::vector<std::string> closing = Kinds("clear");
  closing.push_back("dbpp_disconnect cn");
  closing.push_back("db_fini");
  EXPECT_THAT(f.client.Log(), ElementsAreArray(closing));
}

TEST_P(ConnectTest, EmptyShareKeyOpensSeparateConnections) {
  void* a = nullptr;
  void* b = nullptr;
  ASSERT_EQ(Open(&a, "cna", "UID=dba", ""), kOk);
  // A null key means the same as an empty one: no sharing.
  ASSERT_EQ(Open(&b, "cnb", "UID=dba", nullptr), kOk);
  EXPECT_NE(a, b);
  EXPECT_EQ(Close(&a), kOk);
  EXPECT_EQ(Close(&b), kOk);
  void* none = nullptr;
  // A null handle has nothing to release and counts as success, unlike a null pointer to the
  // handle, which is a bad argument.
  EXPECT_EQ(Close(&none), kOk);
}

// A failed open under a share key takes exactly one hold. If the release left the key behind, the
// next open would join the failed connection instead of making a new one.
TEST_P(ConnectTest, SharedConnectionWithFailedBlankPaddingIsReleasedByOneDisconnect) {
  f.client.Code(generation() == 10 ? "dbpp_prepare_exec_drop" : "dbpp_select", -1);
  void* handle = nullptr;
  EXPECT_EQ(Open(&handle, "cn", "UID=dba", "key"), kEngineError);
  EXPECT_EQ(Close(&handle), kOk);
  void* again = nullptr;
  ASSERT_EQ(Open(&again, "cn2", "UID=dba", "key"), kOk);  // a new connection, not the old one
  EXPECT_EQ(Close(&again), kOk);
}

TEST_P(ConnectTest, LastErrorRowCountAndCancel) {
  void* handle = f.Connect();
  f.client.Code("dbpp_execute_imm", -131);
  f.client.Text("error", "Syntax error near 'x'");
  f.client.Int("sqlcount", 42);
  EXPECT_EQ(f.bridge.qx_execimm(handle, "x"), kEngineError);
  EXPECT_EQ(f.bridge.qx_getsqlcount(handle), 42);
  char small[8];
  EXPECT_EQ(f.bridge.qx_getlasterror(handle, small, sizeof small), -131);
  // Eight bytes take seven characters and the NUL, so the text is cut after "Syntax ".
  EXPECT_STREQ(small, "Syntax ");
  // The code can be read without a buffer.
  EXPECT_EQ(f.bridge.qx_getlasterror(handle, nullptr, 0), -131);
  EXPECT_EQ(f.bridge.qx_getlasterror(nullptr, small, sizeof small), 0);
  EXPECT_EQ(f.bridge.qx_getsqlcount(nullptr), 0);

  f.client.ClearLog();
  EXPECT_EQ(f.bridge.qx_cancel_request(handle), kOk);
  // A cancel result of 0 leaves no engine error to read, so it is reported as a bad argument
  // rather than an engine error.
  f.client.Int("cancel", 0);
  EXPECT_EQ(f.bridge.qx_cancel_request(handle), kBadArgument);
  EXPECT_EQ(f.bridge.qx_cancel_request(nullptr), kBadArgument);
  // Neither makes the connection current.
  EXPECT_THAT(f.client.Log(), ElementsAre("db_cancel_request", "db_cancel_request"));
  f.Disconnect(handle);
}

int32_t Throw(void*, int32_t, void*) {
  throw std::runtime_error("from a callback");
}

// User data of CloseOnEvent. It carries what the callback needs to disconnect, and its handle
// becomes null once that is done.
struct Closer {
  const Bridge* bridge;
  void* handle;
};

int32_t CloseOnEvent(void* user_data, int32_t, void*) {
  auto* closer = static_cast<Closer*>(user_data);
  // Passes its own pair, so the pair being served is the one removed while the event is still
  // being delivered.
  closer->bridge->qx_connect(0, &closer->handle, nullptr, nullptr, nullptr, closer, &CloseOnEvent);
  return 0;
}

TEST_P(ConnectTest, CallbacksThatMisbehaveDoNotReachTheClientLibrary) {
  void* handle = nullptr;
  ASSERT_EQ(Open(&handle, "cn", "UID=dba", "", kFirst, &Throw), kOk);
  ASSERT_NO_THROW(f.client.Fire(handle, 0));  // the exception stays in the bridge
  EXPECT_EQ(Close(&handle), kOk);

  // A caller that disconnects during its event: the callers after it are still served.
  Closer closer{&f.bridge, nullptr};
  ASSERT_EQ(Open(&closer.handle, "cn", "UID=dba", "key", &closer, &CloseOnEvent), kOk);
  void* second = nullptr;
  ASSERT_EQ(Open(&second, nullptr, nullptr, "key", kSecond, &Record), kOk);
  // Saved beforehand because the callback nulls closer.handle during Fire. The block itself stays
  // alive through the hold of the second caller.
  void* const block = closer.handle;
  f.client.Fire(block, 2);
  EXPECT_EQ(closer.handle, nullptr);
  EXPECT_THAT(g_events, ElementsAre("second 2"));
  EXPECT_EQ(Close(&second, kSecond, &Record), kOk);
}

INSTANTIATE_TEST_SUITE_P(Generations, ConnectTest, ::testing::ValuesIn(kGenerations),
                         [](const auto& info) { return "gen" + std::to_string(info.param); });

// The record every dbpp_ call of generations 5 and 6 carries second.
TEST(ModuleRecord, BytesOfGenerationsFiveAndSix) {
  for (const int generation : {5, 6}) {
    SCOPED_TRACE(generation);
    DoubleFixture f(generation);
    void* handle = f.Connect();
    EXPECT_EQ(f.bridge.qx_execimm(handle, "COMMIT"), kOk);
    const auto* record = static_cast<const unsigned char*>(f.client.ModuleRecord());
    ASSERT_NE(record, nullptr);  // one record, the same in every call
    EXPECT_EQ(std::vector<unsigned char>(record, record + 10), std::vector<unsigned char>(10, 0));
    // Mirrors the start of the record. Ten bytes and natural alignment put the first pointer at
    // offset 16 on a 64-bit platform, and the padding between them is not checked.
    struct Layout {
      char zero[10];
      const SQLCA* const* sqlca;
      const int16_t* version;
      const int16_t* level;
    };
    const auto* r = reinterpret_cast<const Layout*>(record);
    // The record holds the address of a pointer to the SQLCA, not of the SQLCA itself, so two
    // steps lead to its fields.
    const SQLCA* ca = *r->sqlca;
    EXPECT_EQ(std::string(ca->eyecatcher, 8), "SQLCA   ");
    EXPECT_EQ(ca->size, 136);
    // Skips the 8 bytes of the eye catcher and the 4 of the size; the remaining 136 - 12 = 124
    // bytes must be zero.
    const auto* rest = reinterpret_cast<const unsigned char*>(ca) + 12;
    EXPECT_EQ(std::vector<unsigned char>(rest, rest + 124), std::vector<unsigned char>(124, 0));
    EXPECT_EQ(r->version[0], generation == 5 ? 4 : 6);
    EXPECT_EQ(r->version[1], generation == 5 ? 2 : 4);
    EXPECT_EQ(*r->level, generation == 5 ? 4 : 6);
    f.Disconnect(handle);
  }
}

}  // namespace
}  // namespace qx::bridge::testing
