// The connection layer and the statement object against the real bridge libraries and the
// engine's client libraries of each generation, on a database made for each test.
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

// Each test gets a new database in a temporary folder, points a TQxDbBase at it with Configure and
// connects with SetActive. SQL text and TQxParam values go in through a TQxDsBase attached by
// SetQXDB; rows come back through Fetch and GetSQLDABuf as Variants, and failures as a QxException
// with type, code and call trail. A statement object is detached before its layer is destroyed.
// Monitor listens under the name that Configure gives the layer, so it receives what the layer
// reports about its statements.
constexpr const char* kUser = "dba";
constexpr const char* kPassword = "sql-test";

// Must be called while a test runs, as there is no current test info otherwise. Within one test
// the name stays the same, which lets Monitor and Configure meet; the process id keeps test
// programs running side by side apart.
std::string UniqueName() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return std::string("qxtest_") + info->name() + "_" + std::to_string(getpid());
}

// Receives the monitor messages of a test.
class Monitor {
 public:
  Monitor() {
    server_.SetServer(true);
    server_.SetFileMap(UniqueName());
    // The handler captures this, so a Monitor must stay where it was built. Messages are stored
    // with their full length, NUL included.
    server_.SetOnServerRecv([this](TObject*, void* data, int32_t len) {
      messages.emplace_back(static_cast<const char*>(data), static_cast<size_t>(len));
    });
    server_.SetActive(true);
  }
  // The texts (without the NUL) of the messages that begin with prefix.
  std::vector<std::string> With(const std::string& prefix) const {
    std::vector<std::string> found;
    // Searching backwards from position 0 can match only at the start. A message without a NUL is
    // taken whole, since find then gives npos.
    for (const std::string& m : messages)
      if (m.rfind(prefix, 0) == 0) found.push_back(m.substr(0, m.find('\0')));
    return found;
  }
  std::vector<std::string> messages;

 private:
  // Declared after messages and so destroyed before it: the handler never appends to a vector that
  // is gone.
  THWNDConnect server_;
};

class ConnectionOnEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X's in place, so the string must be writable and afterwards holds
    // the real folder name. If it fails, the assertion ends SetUp and the test body isn't run.
    std::string pattern = (std::filesystem::temp_directory_path() / "qxconnect-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder = pattern;
    file = folder + "/demo.db";
    engine::CreateDatabase(file, kUser, kPassword, {});
  }
  void TearDown() override {
    // With an error code, a file that can't be removed doesn't throw out of TearDown. Layers local
    // to a test body are already destroyed by now.
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
  // Only sets properties; the caller connects. It may be called again on the same layer after a
  // refused connect, to change the password.
  void Configure(TQxDbBase& db, TQxVersion version, const std::string& password = kPassword) {
    db.SetQxVersion(version);
    db.SetQxSysDllPath(OutputFolder());
    db.FConnectParams->LoginUid = kUser;
    db.FConnectParams->LoginPwd = password;
    db.FConnectParams->DatabaseFile = file;
    db.Monitor().SetFileMap(UniqueName());
  }
  int32_t Count(TQxDbBase& db, const std::string& sql) {
    TQxDsBase ds;
    ds.SetQXDB(&db);
    ds.OpenCurs(sql, 2, nullptr);
    // EXPECT is used because ASSERT returns without a value and so can't stand in a function that
    // returns one.
    EXPECT_EQ(ds.Fetch(true, false, 1), fsRow);
    Variant v;
    ds.GetSQLDABuf(true, false, 0, false, nullptr, &v, 0);
    ds.SetQXDB(nullptr);
    return v.AsInteger();
  }

  std::string folder;
  std::string file;
};

// qx80 is left out because the output folder has no bridge for it.
const TQxVersion kGenerations[] = {qx50, qx60, qx70, qx90, qx100};

TEST_F(ConnectionOnEngine, WrongPasswordIsRefusedAndTheRightOneConnects) {
  for (TQxVersion version : kGenerations) {
    SCOPED_TRACE(static_cast<int>(version));
    TQxDbBase db;
    Configure(db, version, "wrong");
    QxException e = CatchQx([&] { db.SetActive(true); });
    // Type 0 marks an error from the engine, with its negative sqlcode in ErrCode; the loader's
    // failures have type 1.
    EXPECT_EQ(e.ErrType, 0);
    EXPECT_LT(e.ErrCode, 0);
    EXPECT_FALSE(e.Message().empty());
    EXPECT_EQ(e.CallStack, "TQxDbBase.SetActive\r\nTQxDbBase.CAR\r\n");
    EXPECT_FALSE(db.FActive);
    EXPECT_EQ(db.Handle(), nullptr);
    Configure(db, version);
    db.SetActive(true);
    EXPECT_TRUE(db.FActive);
    EXPECT_FALSE(db.FCaseSensitive);
    db.SetActive(false);
  }
}

TEST_F(ConnectionOnEngine, SessionReadsTheDatabaseSettings) {
  const std::string other = folder + "/settings.db";
  engine::DatabaseSettings settings;
  settings.case_sensitive = true;
  settings.blank_padding = true;
  engine::CreateDatabase(other, kUser, kPassword, settings);
  for (const auto& [path, sensitive, padded] :
       {std::tuple{file, false, false}, std::tuple{other, true, true}}) {
    SCOPED_TRACE(path);
    TQxDbBase db;
    Configure(db, qx100);
    // Must follow Configure, which sets the fixture's own file.
    db.FConnectParams->DatabaseFile = path;
    db.SetActive(true);
    EXPECT_EQ(db.FCaseSensitive, sensitive);
    // The field holds the opposite of the setting: a database created with blank padding must give
    // false.
    EXPECT_EQ(db.FNoBlankPadding, !padded);
    db.SetActive(false);
  }
}

TEST_F(ConnectionOnEngine, SessionStatementsPerGenerationSeenThroughTheMonitor) {
  const std::string ansi = "+SET OPTION ANSI_UPDATE_CONSTRAINTS = 'OFF'";
  const std::string trunc = "+SET OPTION string_rtruncation = 'OFF'";
  const std::pair<TQxVersion, std::vector<std::string>> cases[] = {
      {qx50, {}}, {qx60, {}}, {qx70, {ansi}}, {qx90, {ansi}}, {qx100, {ansi, trunc}}};
  for (const auto& [version, expected] : cases) {
    SCOPED_TRACE(static_cast<int>(version));
    // Made before the layer, so that the server is listening when the client opens. Each round
    // uses the same name, which works because the previous Monitor ends with its round.
    Monitor monitor;
    TQxDbBase db;
    Configure(db, version);
    db.SetActive(true);
    ASSERT_TRUE(db.Monitor().Active());
    db.SetActive(false);
    monitor.messages.clear();
    db.SetActive(true);  // the monitor client is open from the first connect on
    EXPECT_EQ(monitor.With("+SET"), expected);
    EXPECT_EQ(monitor.With("-select case_sensitivity").size(), 1u);
    db.SetActive(false);
  }
}

TEST_F(ConnectionOnEngine, ParametersOfEachTypeTravelToTheEngineAndBack) {
  TQxDbBase db;
  Configure(db, qx100);
  db.SetActive(true);
  TQxDsBase ds;
  ds.SetQXDB(&db);
  ds.ExecStatmImm(
      "CREATE TABLE vals (i INTEGER, d DOUBLE, s VARCHAR(40), b BIGINT, n NUMERIC(10,2), "
      "t TIMESTAMP, f BIT, e VARCHAR(10))");
  const TBcd bcd = StrToBcd("1234.56");
  // Values, columns and question marks match by position. The apostrophe would break the statement
  // if the text were pasted into it, 1 << 40 doesn't fit 32 bits, and the .75 is the time 18:00.
  const std::vector<Variant> values = {Variant(int32_t{-42}),
                                       Variant(2.5),
                                       Variant("it's \xC6\xE8\xE2"),
                                       Variant(int64_t{1} << 40),
                                       Variant(bcd),
                                       Variant::FromDateTime(45000.75),
                                       Variant(true),
                                       Null()};
  TQxParamList params;
  for (size_t i = 0; i < values.size(); ++i) {
    params.push_back(std::make_unique<TQxParam>("P" + std::to_string(i), 0));
    params.back()->SetValue(values[i]);
  }
  ds.ExecStatm("INSERT INTO vals VALUES (?, ?, ?, ?, ?, ?, ?, ?)", &params);
  EXPECT_EQ(ds.FRowsAffected, 1);
  ds.OpenCurs("SELECT i, d, s, b, n, t, f, e FROM vals", 1, nullptr);
  ASSERT_EQ(ds.Fetch(true, false, 1), fsRow);
  for (size_t i = 0; i < values.size(); ++i) {
    SCOPED_TRACE(i);
    Variant v;
    ds.GetSQLDABuf(true, false, static_cast<int32_t>(i), false, nullptr, &v, 0);
    // Compared as text, so the value counts and not the Variant type it comes back in; Null is
    // checked apart.
    if (VarIsNull(values[i]))
      EXPECT_TRUE(VarIsNull(v));
    else
      EXPECT_EQ(QxVarToStr(v), QxVarToStr(values[i]));
  }
  ds.SetQXDB(nullptr);
}

TEST_F(ConnectionOnEngine, AutomaticCommitPersistsAndExplicitRollbackDiscards) {
  {
    TQxDbBase db;
    Configure(db, qx70);
    db.SetActive(true);
    TQxDsBase ds;
    ds.SetQXDB(&db);
    ds.ExecStatmImm("CREATE TABLE t (x INTEGER)");
    ds.ExecStatmImm("INSERT INTO t VALUES (1)");
    db.TransactStart();
    ds.ExecStatmImm("INSERT INTO t VALUES (2)");
    db.TransactRollBack();
    EXPECT_THROW(ds.ExecStatmImm("INSERT INTO no_such_table VALUES (3)"), QxException);
    ds.SetQXDB(nullptr);
  }
  // A new connection sees only what was committed. Row 1 was committed automatically, row 2 was
  // rolled back and the failed insert added nothing, hence a count of 1.
  TQxDbBase db;
  Configure(db, qx70);
  db.SetActive(true);
  EXPECT_EQ(Count(db, "SELECT count(*) FROM t"), 1);
}

TEST_F(ConnectionOnEngine, ReopenedScrollCursorStartsBeforeTheFirstRowAgain) {
  TQxDbBase db;
  Configure(db, qx90);
  db.SetActive(true);
  TQxDsBase ds;
  ds.SetQXDB(&db);
  ds.ExecStatmImm("CREATE TABLE t (x INTEGER)");
  ds.ExecStatmImm("INSERT INTO t VALUES (1), (2), (3)");
  auto next = [&] {
    EXPECT_EQ(ds.Fetch(true, false, 1), fsRow);
    Variant v;
    ds.GetSQLDABuf(true, false, 0, false, nullptr, &v, 0);
    return v.AsInteger();
  };
  for (int32_t flags : {1, 5}) {
    SCOPED_TRACE(flags);
    ds.OpenCurs("SELECT x FROM t ORDER BY x", flags, nullptr);
    EXPECT_EQ(next(), 1);
    EXPECT_EQ(next(), 2);
    // Opened again without CloseCurs while standing on row 2; a cursor that simply went on would
    // give 3 next.
    ds.OpenCurs("SELECT x FROM t ORDER BY x", flags, nullptr);
    EXPECT_EQ(next(), 1);
    // This is a move to absolute row 3: a relative step of 3 from row 1 would pass the end and
    // give fsNoRow already here.
    EXPECT_EQ(ds.Fetch(false, true, 3), fsRow);
    EXPECT_EQ(ds.Fetch(true, false, 1), fsNoRow);
  }
  ds.SetQXDB(nullptr);
}

TEST_F(ConnectionOnEngine, EngineErrorOfAStatementKeepsItsSqlcodeAndTrail) {
  TQxDbBase db;
  Configure(db, qx70);
  db.SetActive(true);
  TQxDsBase ds;
  ds.SetQXDB(&db);
  QxException e = CatchQx([&] { ds.OpenCurs("SELECT * FROM no_such_table", 2, nullptr); });
  EXPECT_EQ(e.ErrType, 0);
  EXPECT_LT(e.ErrCode, 0);
  // The trail runs from the outermost method inwards and shows that the missing table is found at
  // prepare, before a cursor is opened.
  EXPECT_EQ(e.CallStack,
            "TQxDsBase.OpenCurs\r\nTQxDsBase.PrepStatm\r\nTQxDbBase.QxPrepare\r\n"
            "TQxDbBase.CAR\r\n");
  ds.SetQXDB(nullptr);
}

// A value of Length bytes that no piece boundary hides: text without NUL bytes, binary with them.
std::string LongValue(size_t length, bool binary) {
  std::string v(length, ' ');
  // The slow second term shifts the pattern, so a lost, repeated or swapped piece shows up. In
  // text, byte 3001 is 'a' (21007 + 1 = 21008, a multiple of 26) where the plain step of 7 would
  // give 'z'; in binary, byte 256 is 1 instead of 0.
  for (size_t i = 0; i < length; ++i)
    v[i] = binary ? static_cast<char>((i * 7 + i / 251) & 0xFF)
                  : static_cast<char>('a' + (i * 7 + i / 3001) % 26);
  return v;
}

TEST_F(ConnectionOnEngine, LongValuesOfParametersAndBoundColumnsReachTheEngineWhole) {
  TQxDbBase db;
  Configure(db, qx100);
  db.SetActive(true);
  TQxDsBase ds;
  ds.SetQXDB(&db);
  ds.ExecStatmImm("CREATE TABLE lv (id INTEGER, m LONG VARCHAR, b LONG BINARY)");
  // A long column bound to a parameter, as the dataset binds its record columns.
  TQxFldDesc binDesc;
  binDesc.IsVL = true;
  // The 32767 doesn't limit the value, whose length comes from the VL record: the last round sends
  // 1048576 bytes.
  binDesc.SqlTypeLen = {SQLT_BINARY | 1, 32767};
  // 32764 bytes is the most that one variable carries, 40000 is just beyond it, and 1 << 20 is
  // more than 32 times as much.
  for (size_t length : {size_t{32764}, size_t{40000}, size_t{1} << 20}) {
    SCOPED_TRACE(length);
    const std::string text = LongValue(length, false);
    const std::string bytes = LongValue(length, true);
    std::vector<uint8_t> column(VLColumnSize, 0);
    column[0] = csVL;
    DoVLRec(false, ColumnVLRec(column.data()), static_cast<int32_t>(bytes.size()), bytes.data());
    TQxParamList params;
    for (const char* name : {"ID", "M", "B"}) params.push_back(std::make_unique<TQxParam>(name, 0));
    params[0]->SetValue(Variant(static_cast<int32_t>(length)));
    params[1]->SetValue(Variant(text));
    params[2]->SetAsBuffer(&binDesc, column.data());
    ds.ExecStatm("INSERT INTO lv VALUES (?, ?, ?)", &params);
    EXPECT_EQ(ds.FRowsAffected, 1);
    // Released only after ExecStatm, so the block is there for as long as the statement may read
    // it.
    DoVLRec(true, ColumnVLRec(column.data()), 0, nullptr);

    ds.OpenCurs("SELECT m, b FROM lv WHERE id = " + std::to_string(length), 2, nullptr);
    ASSERT_EQ(ds.Fetch(true, false, 1), fsRow);
    Variant m;
    Variant b;
    ds.GetSQLDABuf(true, true, 0, false, nullptr, &m, 0);
    ds.GetSQLDABuf(true, true, 1, false, nullptr, &b, 0);
    // Compared inside EXPECT_TRUE so that a mismatch doesn't print up to a megabyte of data.
    EXPECT_TRUE(m.AsString() == text);
    EXPECT_TRUE(b.AsString() == bytes);
    ds.CloseCurs();
  }
  // The connection variables that carried the values are gone again.
  EXPECT_THROW(ds.ExecStatmImm("SET qx_long_value_2 = 'x'"), QxException);
  ds.SetQXDB(nullptr);
}

}  // namespace
}  // namespace qx
