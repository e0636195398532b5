// The bridge libraries end to end, against the engine's real client libraries of every
// generation: connecting, shared connections, describing, fetching, long values, identity,
// transactions and events.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bridge/tests/support/BridgeTestSupport.h"
#include "engine/src/Catalog.h"

namespace qx::bridge::testing {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;

// Runs every bridge generation against a real engine database file, so each test checks the bridge
// and the client library together. SetUp creates a fresh database and has the bridge load its
// client from the output folder, and TearDown releases that load. Tests reach the engine only
// through the handle from Connect, and read rows in a fixed order: prepare, declare, open,
// describe, fill the descriptor, fetch, then close, free and unprepare. Collect, Supply and Record
// are the callbacks through which the bridge hands data or events back to a test.
class EngineBridgeTest : public ::testing::TestWithParam<int> {
 protected:
  // The database must exist before any Connect, because the connection string names its file. The
  // folder passed to qx_init_dll is where the client library is looked for.
  void SetUp() override {
    qx::engine::CreateDatabase(Db(), "dba", "sql", qx::engine::DatabaseSettings{});
    ASSERT_EQ(bridge.qx_init_dll(-1, OutputFolder().c_str()), kOk);
  }
  // Balances the load in SetUp. The bridge library stays mapped between tests, so a load left
  // unreleased here would still count in the next test of the same generation.
  void TearDown() override { EXPECT_EQ(bridge.qx_init_dll(0, nullptr), kOk); }

  std::string Db() const { return dir.Path() + "/test.db"; }
  std::string ConnectionString() const { return "uid=dba;pwd=sql;dbf=" + Db(); }

  // Uses EXPECT rather than ASSERT because it returns a value. After a failure it still returns
  // whatever handle the bridge set, and callers that cannot go on without one must check it.
  void* Connect(const char* name = "cn1", const char* key = "", void* user_data = nullptr,
                qx_event_callback callback = nullptr) {
    void* handle = nullptr;
    const int32_t r =
        bridge.qx_connect(-1, &handle, name, ConnectionString().c_str(), key, user_data, callback);
    EXPECT_EQ(r, kOk) << Error(handle);
    return handle;
  }
  // Takes the handle by reference because the bridge clears the caller's variable. A connection
  // opened with a callback is closed with the same user data and callback, as the events test
  // does.
  void Disconnect(void*& handle, void* user_data = nullptr, qx_event_callback callback = nullptr) {
    EXPECT_EQ(bridge.qx_connect(0, &handle, nullptr, nullptr, nullptr, user_data, callback), kOk);
  }
  // Gives the code and text as one string, such as "100 ..." after a fetch beyond the last row.
  // Where it is streamed into an assertion, it runs only if that assertion fails.
  std::string Error(void* handle) {
    char text[512] = "";
    const int32_t code = bridge.qx_getlasterror(handle, text, sizeof text);
    return std::to_string(code) + " " + text;
  }
  // ASSERT needs a void function, and here it leaves only this helper. The test that called it
  // carries on, with the failure recorded.
  void Exec(void* handle, const std::string& sql) {
    ASSERT_EQ(bridge.qx_execimm(handle, sql.c_str()), kOk) << sql << ": " << Error(handle);
  }
  // The number of rows of a table, read through a cursor.
  int32_t Count(void* handle, const std::string& table) {
    int16_t number = 0;
    const std::string sql = "SELECT COUNT(*) FROM " + table;
    EXPECT_EQ(bridge.qx_prepare(handle, sql.c_str(), &number), kOk) << Error(handle);
    EXPECT_EQ(bridge.qx_declare(handle, "ccount", number, 2), kOk) << Error(handle);
    EXPECT_EQ(bridge.qx_open(handle, "ccount", nullptr), kOk) << Error(handle);
    SQLDA* da = nullptr;
    EXPECT_EQ(bridge.qx_describe(handle, 0, "ccount", 0, &da), kOk) << Error(handle);
    EXPECT_EQ(bridge.qx_fillda(handle, da), kOk);
    EXPECT_EQ(bridge.qx_fetch(handle, "ccount", da, 0, 1), kOk) << Error(handle);
    // The count column is fetched as a 32-bit integer, so four bytes are copied out of the untyped
    // buffer. They are copied before qx_freefilledda gives the buffer back.
    int32_t count = -1;
    std::memcpy(&count, da->sqlvar[0].sqldata, sizeof count);
    EXPECT_EQ(bridge.qx_close(handle, "ccount"), kOk);
    EXPECT_EQ(bridge.qx_freefilledda(da), kOk);
    EXPECT_EQ(bridge.qx_unprepare(handle, number), kOk);
    return count;
  }

  // Members are built in this order and destroyed in reverse. The private registry is therefore in
  // force before the bridge loads and until after it is closed, which keeps the machine's own
  // settings out of the test.
  PrivateRegistry registry;
  TempDir dir;
  Bridge bridge{GetParam()};
};

// Inserting one row must give a row count of 1, and disconnecting must reset the caller's handle
// to null.
TEST_P(EngineBridgeTest, ConnectsAndDisconnects) {
  void* handle = Connect();
  ASSERT_NE(handle, nullptr);
  Exec(handle, "CREATE TABLE t (a INTEGER)");
  Exec(handle, "INSERT INTO t VALUES (1)");
  EXPECT_EQ(bridge.qx_getsqlcount(handle), 1);
  Disconnect(handle);
  EXPECT_EQ(handle, nullptr);
}

// A refused login still yields a handle, since that is the only way to read the error. With a null
// buffer of length 0, qx_getlasterror returns just the code, negative for an error. The handle
// must be disconnected like any other.
TEST_P(EngineBridgeTest, WrongPasswordIsAnEngineErrorReadThroughTheNewHandle) {
  void* handle = nullptr;
  const std::string text = "uid=dba;pwd=wrong;dbf=" + Db();
  ASSERT_EQ(bridge.qx_connect(-1, &handle, "cn1", text.c_str(), "", nullptr, nullptr),
            kEngineError);
  ASSERT_NE(handle, nullptr);
  EXPECT_LT(bridge.qx_getlasterror(handle, nullptr, 0), 0);
  Disconnect(handle);
}

// Connections with the same key share one handle, and the key is matched without regard to case:
// "shared" and "SHARED" meet. The second caller gives neither name nor connection string. A shared
// connection belongs to the thread that opened it, so another thread gets kBadArgument.
TEST_P(EngineBridgeTest, SharedConnectionAcrossOneThreadRefusedFromAnother) {
  void* first = Connect("cn1", "shared");
  void* second = nullptr;
  ASSERT_EQ(bridge.qx_connect(-1, &second, nullptr, nullptr, "SHARED", nullptr, nullptr), kOk);
  EXPECT_EQ(second, first);
  int32_t other_result = 0;
  // Joining at once makes sure other_result is written before it is read, and that the first
  // connection is still open during the attempt.
  std::thread([&] {
    void* other = nullptr;
    other_result = bridge.qx_connect(-1, &other, nullptr, nullptr, "shared", nullptr, nullptr);
  }).join();
  EXPECT_EQ(other_result, kBadArgument);
  Disconnect(first);
  Exec(second, "CREATE TABLE still_open (a INTEGER)");  // the other holder keeps it open
  Disconnect(second);
}

// Both connections use an empty key, so they stay separate. Each COMMIT makes the work visible to
// the other side: b needs the table created by a, and a then counts the row inserted by b.
TEST_P(EngineBridgeTest, TwoConnectionsAlternateOnOneThread) {
  void* a = Connect("cna");
  void* b = Connect("cnb");
  Exec(a, "CREATE TABLE ta (x INTEGER)");
  Exec(a, "COMMIT");
  Exec(b, "INSERT INTO ta VALUES (5)");
  Exec(b, "COMMIT");
  EXPECT_EQ(Count(a, "ta"), 1);
  Disconnect(a);
  Disconnect(b);
}

TEST_P(EngineBridgeTest, DescribesElevenColumnsAndFetchesPastTheEnd) {
  void* handle = Connect();
  Exec(handle,
       "CREATE TABLE t11 (c1 INTEGER, c2 SMALLINT, c3 BIGINT, c4 DOUBLE, c5 CHAR(10), "
       "c6 VARCHAR(20), c7 LONG VARCHAR, c8 LONG BINARY, c9 DATE, c10 TIMESTAMP, c11 TIME)");
  Exec(handle,
       "INSERT INTO t11 VALUES (1, 2, 3, 4.5, 'abcdefghij', 'defg', 'long text', NULL, "
       "'2024-02-29', "
       "'2024-02-29 13:14:15', '13:14:15')");
  int16_t number = 0;
  ASSERT_EQ(bridge.qx_prepare(handle, "SELECT * FROM t11", &number), kOk) << Error(handle);
  ASSERT_EQ(bridge.qx_declare(handle, "c11", number, 1), kOk) << Error(handle);
  ASSERT_EQ(bridge.qx_open(handle, "c11", nullptr), kOk) << Error(handle);
  SQLDA* da = nullptr;
  ASSERT_EQ(bridge.qx_describe(handle, 0, "c11", 0, &da), kOk) << Error(handle);
  ASSERT_EQ(da->sqln, 11);
  ASSERT_EQ(da->sqld, 11);
  // The descriptor carries two types per column: the declared one in the length field of sqlname,
  // and the one used for fetching in sqltype. LONG VARCHAR, for instance, is declared as 456 and
  // fetched as 448, while DATE, TIMESTAMP and TIME (384, 392, 388) are all fetched as 390. The
  // lowest bit is masked off before comparing, so only the base type counts.
  const int16_t declared[] = {496, 500, 608, 480, 452, 448, 456, 528, 384, 392, 388};
  const int16_t fetched[] = {496, 500, 608, 480, 460, 448, 448, 524, 390, 390, 390};
  for (int i = 0; i < 11; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(da->sqlvar[i].sqlname.length & ~1, declared[i]);
    EXPECT_EQ(da->sqlvar[i].sqltype & ~1, fetched[i]);  // no blank padding: 452 becomes 460
  }
  EXPECT_EQ(da->sqlvar[6].sqllen, 32764);
  EXPECT_EQ(da->sqlvar[7].sqllen, 32764);
  EXPECT_EQ(da->sqlvar[8].sqllen, 14);
  // The buffers are allocated from the types and lengths that describe has put in the descriptor,
  // so this has to come between describe and the first fetch.
  ASSERT_EQ(bridge.qx_fillda(handle, da), kOk);
  ASSERT_EQ(bridge.qx_fetch(handle, "c11", da, 0, 1), kOk) << Error(handle);
  int32_t c1 = 0;
  std::memcpy(&c1, da->sqlvar[0].sqldata, sizeof c1);
  EXPECT_EQ(c1, 1);
  // A value that fills its fixed-character column arrives whole.
  EXPECT_STREQ(static_cast<const char*>(da->sqlvar[4].sqldata), "abcdefghij");
  SQLDATETIME date{};
  std::memcpy(&date, da->sqlvar[8].sqldata, sizeof date);
  EXPECT_EQ(date.year, 2024);
  EXPECT_EQ(date.month, 1);  // counted from 0
  EXPECT_EQ(date.day, 29);
  EXPECT_LT(*da->sqlvar[7].sqlind, 0);  // NULL
  // Running off the end is reported as kEngineError with code 100, a positive code unlike the
  // negative ones of real errors. The cursor stays usable, so the absolute fetch that follows can
  // go back to the first row.
  EXPECT_EQ(bridge.qx_fetch(handle, "c11", da, 0, 1), kEngineError);
  EXPECT_EQ(bridge.qx_getlasterror(handle, nullptr, 0), 100);
  EXPECT_EQ(bridge.qx_fetch(handle, "c11", da, -1, 1), kOk) << Error(handle);  // absolute row 1
  EXPECT_EQ(bridge.qx_close(handle, "c11"), kOk);
  EXPECT_EQ(bridge.qx_freefilledda(da), kOk);
  EXPECT_EQ(bridge.qx_unprepare(handle, number), kOk);
  Disconnect(handle);
}

// Uses a second database beside the one from SetUp, as blank padding is chosen when a database is
// created. Here a CHAR column keeps type 452 for fetching, where the unpadded database turns it
// into 460.
TEST_P(EngineBridgeTest, BlankPaddedDatabaseKeepsFixedCharacters) {
  const std::string padded = dir.Path() + "/padded.db";
  qx::engine::DatabaseSettings settings;
  settings.blank_padding = true;
  qx::engine::CreateDatabase(padded, "dba", "sql", settings);
  void* handle = nullptr;
  const std::string text = "uid=dba;pwd=sql;dbf=" + padded;
  ASSERT_EQ(bridge.qx_connect(-1, &handle, "cn1", text.c_str(), "", nullptr, nullptr), kOk)
      << Error(handle);
  Exec(handle, "CREATE TABLE tc (c CHAR(4))");
  int16_t number = 0;
  ASSERT_EQ(bridge.qx_prepare(handle, "SELECT c FROM tc", &number), kOk);
  SQLDA* da = nullptr;
  // Describes the prepared statement by number, with no cursor name, so nothing is declared or
  // opened. The descriptor is never filled, yet it is released with the same qx_freefilledda call.
  ASSERT_EQ(bridge.qx_describe(handle, 0, nullptr, number, &da), kOk) << Error(handle);
  EXPECT_EQ(da->sqlvar[0].sqltype & ~1, 452);
  EXPECT_EQ(bridge.qx_freefilledda(da), kOk);
  EXPECT_EQ(bridge.qx_unprepare(handle, number), kOk);
  Disconnect(handle);
}

// Holds what Collect receives: the bytes joined together, and one "length@offset/total" entry for
// each call.
struct Pieces {
  std::string value;
  std::vector<std::string> calls;
};

// Appends pieces in the order they arrive and only records the offset. Comparing the joined value
// with the original therefore also proves that the pieces came in sequence.
void Collect(void* object, const void* piece, int32_t length, int32_t offset, int32_t total,
             void*) {
  auto* p = static_cast<Pieces*>(object);
  p->value.append(static_cast<const char*>(piece), static_cast<size_t>(length));
  p->calls.push_back(std::to_string(length) + "@" + std::to_string(offset) + "/" +
                     std::to_string(total));
}

TEST_P(EngineBridgeTest, LongValuesArriveInPieces) {
  void* handle = Connect();
  Exec(handle, "CREATE TABLE tl (id INTEGER, b LONG BINARY)");
  std::string value(7000, '\0');
  // The pattern repeats every 251 bytes, which does not divide the 3000-byte piece size: byte 3000
  // is 239, not 0. A repeated or swapped piece would therefore change the result. The zero bytes
  // in it show that the value is not cut at a terminator.
  for (size_t i = 0; i < value.size(); ++i) value[i] = static_cast<char>(i % 251);
  // Insert the value through an input descriptor of varying bytes.
  std::vector<char> data(2 + value.size());
  // Varying bytes begin with a two-byte length, followed by the data. The buffer is thus 7002
  // bytes for a value of 7000, and the descriptor's length covers the prefix too.
  const auto length = static_cast<uint16_t>(value.size());
  std::memcpy(data.data(), &length, sizeof length);
  std::memcpy(data.data() + 2, value.data(), value.size());
  int16_t indicator = 0;
  SQLDA input{};
  std::memcpy(input.eyecatcher, "SQLDA   ", 8);
  input.size = static_cast<int32_t>(QX_SQLDA_SIZE(1));
  // One variable is both allocated and in use, matching the single question mark in the INSERT.
  input.sqln = input.sqld = 1;
  input.sqlvar[0] = {
      SQLT_BINARY | 1, static_cast<int16_t>(data.size()), data.data(), &indicator, {}};
  int16_t insert = 0;
  ASSERT_EQ(bridge.qx_prepare(handle, "INSERT INTO tl VALUES (1, ?)", &insert), kOk)
      << Error(handle);
  ASSERT_EQ(bridge.qx_exec(handle, insert, &input, nullptr), kOk) << Error(handle);
  Exec(handle, "INSERT INTO tl VALUES (2, NULL)");

  int16_t number = 0;
  ASSERT_EQ(bridge.qx_prepare(handle, "SELECT id, b FROM tl ORDER BY id", &number), kOk);
  ASSERT_EQ(bridge.qx_declare(handle, "cl", number, 2), kOk) << Error(handle);
  ASSERT_EQ(bridge.qx_open(handle, "cl", nullptr), kOk) << Error(handle);
  SQLDA* da = nullptr;
  ASSERT_EQ(bridge.qx_describe(handle, 0, "cl", 0, &da), kOk);
  ASSERT_EQ(bridge.qx_fillda(handle, da), kOk);
  ASSERT_EQ(bridge.qx_fetch(handle, "cl", da, 0, 1), kOk) << Error(handle);
  Pieces whole;
  // Columns are numbered from 1 here, so 2 is b, which sits at sqlvar[1]. The value belongs to the
  // row fetched last, and 7000 bytes arrive as 3000, 3000 and 1000.
  ASSERT_EQ(bridge.qx_getdata(handle, "cl", 2, &whole, &Collect, nullptr), kOk) << Error(handle);
  EXPECT_THAT(whole.calls, ElementsAre("3000@0/7000", "3000@3000/7000", "1000@6000/7000"));
  EXPECT_EQ(whole.value, value);
  ASSERT_EQ(bridge.qx_fetch(handle, "cl", da, 0, 1), kOk) << Error(handle);
  Pieces null_value;
  ASSERT_EQ(bridge.qx_getdata(handle, "cl", 2, &null_value, &Collect, nullptr), kOk);
  // NULL still produces one call, with length 0 and total -1, so a receiver can tell it from an
  // empty value.
  EXPECT_THAT(null_value.calls, ElementsAre("0@0/-1"));
  EXPECT_EQ(bridge.qx_close(handle, "cl"), kOk);
  EXPECT_EQ(bridge.qx_freefilledda(da), kOk);
  EXPECT_EQ(bridge.qx_unprepare(handle, number), kOk);
  EXPECT_EQ(bridge.qx_unprepare(handle, insert), kOk);
  Disconnect(handle);
}

// Holds the value to send, and the size the bridge asked for in each call to Supply.
struct Source {
  std::string value;
  std::vector<int32_t> asked;
};

// Copies at most max bytes starting at offset and returns how many it copied. The offset must not
// exceed the value's size, because the subtraction is unsigned.
int32_t Supply(void* object, int32_t offset, void* buffer, int32_t max, int32_t, void*) {
  auto* s = static_cast<Source*>(object);
  s->asked.push_back(max);
  const size_t n =
      std::min(static_cast<size_t>(max), s->value.size() - static_cast<size_t>(offset));
  std::memcpy(buffer, s->value.data() + offset, n);
  return static_cast<int32_t>(n);
}

TEST_P(EngineBridgeTest, SetBuildsALongValueInAConnectionVariable) {
  void* handle = Connect();
  Exec(handle, "CREATE TABLE tv (t LONG VARCHAR)");
  // The letters change at byte 3000, one byte into the second piece, so a boundary that is off by
  // one shows up when the value is read back.
  Source s{std::string(3000, 'a') + std::string(3000, 'b'), {}};
  ASSERT_EQ(bridge.qx_set(handle, 0, "vText", 0, &s, 6000, &Supply, nullptr), kOk) << Error(handle);
  // The 6000 bytes are requested at offsets 0, 2999 and 5998. The last request is for just the 2
  // bytes that remain.
  EXPECT_THAT(s.asked, ElementsAre(2999, 2999, 2));
  Exec(handle, "INSERT INTO tv VALUES (vText)");
  ASSERT_EQ(bridge.qx_set(handle, 1, "vText", 0, nullptr, 0, nullptr, nullptr), kOk)
      << Error(handle);
  int16_t number = 0;
  ASSERT_EQ(bridge.qx_prepare(handle, "SELECT t FROM tv", &number), kOk);
  ASSERT_EQ(bridge.qx_declare(handle, "cv", number, 2), kOk);
  ASSERT_EQ(bridge.qx_open(handle, "cv", nullptr), kOk) << Error(handle);
  SQLDA* da = nullptr;
  ASSERT_EQ(bridge.qx_describe(handle, 0, "cv", 0, &da), kOk);
  ASSERT_EQ(bridge.qx_fillda(handle, da), kOk);
  ASSERT_EQ(bridge.qx_fetch(handle, "cv", da, 0, 1), kOk) << Error(handle);
  Pieces read;
  ASSERT_EQ(bridge.qx_getdata(handle, "cv", 1, &read, &Collect, nullptr), kOk) << Error(handle);
  EXPECT_EQ(read.value, s.value);
  EXPECT_EQ(bridge.qx_close(handle, "cv"), kOk);
  EXPECT_EQ(bridge.qx_freefilledda(da), kOk);
  EXPECT_EQ(bridge.qx_unprepare(handle, number), kOk);
  Disconnect(handle);
}

// The key is left out of each INSERT, so the engine numbers the rows 1, 2, 3. The v values of 10,
// 20 and 30 cannot be mistaken for an identity, which arrives as text.
TEST_P(EngineBridgeTest, IdentityOfTheLastInsert) {
  void* handle = Connect();
  Exec(handle, "CREATE TABLE ti (id INTEGER PRIMARY KEY, v INTEGER)");
  Exec(handle, "INSERT INTO ti (v) VALUES (10)");
  Exec(handle, "INSERT INTO ti (v) VALUES (20)");
  char buffer[40] = "";
  ASSERT_EQ(bridge.qx_getidentity(handle, buffer, sizeof buffer), kOk) << Error(handle);
  EXPECT_STREQ(buffer, "2");
  Exec(handle, "INSERT INTO ti (v) VALUES (30)");
  ASSERT_EQ(bridge.qx_getidentity(handle, buffer, sizeof buffer), kOk) << Error(handle);
  EXPECT_STREQ(buffer, "3");
  Disconnect(handle);
}

// In qx_transact, 2 starts a transaction, 0 rolls it back and 1 commits it. The COMMIT after
// CREATE TABLE keeps the table itself out of the rollback.
TEST_P(EngineBridgeTest, TransactionsRollBackAndCommit) {
  void* handle = Connect();
  Exec(handle, "CREATE TABLE tt (a INTEGER)");
  Exec(handle, "COMMIT");
  ASSERT_EQ(bridge.qx_transact(handle, 2), kOk) << Error(handle);
  Exec(handle, "INSERT INTO tt VALUES (1)");
  ASSERT_EQ(bridge.qx_transact(handle, 0), kOk) << Error(handle);
  EXPECT_EQ(Count(handle, "tt"), 0);
  ASSERT_EQ(bridge.qx_transact(handle, 2), kOk) << Error(handle);
  Exec(handle, "INSERT INTO tt VALUES (2)");
  ASSERT_EQ(bridge.qx_transact(handle, 1), kOk) << Error(handle);
  Disconnect(handle);
  // Counting on a new connection shows that the row was really committed, not just visible to the
  // session that inserted it.
  handle = Connect();
  EXPECT_EQ(Count(handle, "tt"), 1);
  Disconnect(handle);
}

// Shared by all runs in this process, so a test has to clear it before the step it wants to
// observe.
std::vector<std::string> g_events;

// Reads the user data as text, so each registration must pass a terminated string that outlives
// it.
int32_t Record(void* user_data, int32_t kind, void*) {
  g_events.push_back(std::string(static_cast<const char*>(user_data)) + " " + std::to_string(kind));
  return 0;
}

// Writable arrays, because the user data parameter is a plain void pointer, and at file scope so
// that they last as long as any registration.
char kFirst[] = "first";
char kSecond[] = "second";

// The second caller joins by key and adds its own callback and user data. Events from connecting
// are cleared first, then one statement must deliver kinds 0 and 2 to both callers. Contains
// allows further events and any order.
TEST_P(EngineBridgeTest, EventsFanOutToEveryCallerOfASharedConnection) {
  void* first = Connect("cn1", "events", kFirst, &Record);
  void* second = nullptr;
  ASSERT_EQ(bridge.qx_connect(-1, &second, nullptr, nullptr, "events", kSecond, &Record), kOk);
  g_events.clear();
  Exec(first, "CREATE TABLE te (a INTEGER)");
  EXPECT_THAT(g_events, Contains("first 0"));
  EXPECT_THAT(g_events, Contains("second 0"));
  EXPECT_THAT(g_events, Contains("first 2"));
  EXPECT_THAT(g_events, Contains("second 2"));
  Disconnect(second, kSecond, &Record);
  Disconnect(first, kFirst, &Record);
}

// Names each run after its generation, so a failure shows which bridge it came from.
INSTANTIATE_TEST_SUITE_P(Generations, EngineBridgeTest, ::testing::ValuesIn(kGenerations),
                         [](const auto& info) { return "gen" + std::to_string(info.param); });

}  // namespace
}  // namespace qx::bridge::testing
