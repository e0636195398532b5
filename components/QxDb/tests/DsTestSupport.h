// What the tests of the unit QxDb share: a fixture with a fresh database in a temporary folder
// and a connection component connected to it through the real bridge and client libraries, and
// TQxDsTestAccess, through which the tests read the components' private state.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "components/QxDb.h"
#include "components/QxDsBase.h"
#include "components/tests/qxcatch.h"
#include "engine/src/Catalog.h"
#include "tests/OutputFolder.h"

namespace qx {

// Reads the private state of TQxDb and TQxDs for the tests, and reaches the dataset's internal
// operations. Extend it with what your tests need to look at.
class TQxDsTestAccess {
 public:
  // The connection component.
  static TQxDbBase& DbBase(TQxDb& db) { return *db.FDbBase; }
  static const std::vector<TQxDs*>& DsList(const TQxDb& db) { return db.FDsList; }

  // Connection state, parameters and free SQL of the dataset.
  static bool DbConnected(const TQxDs& ds) { return ds.FDbConnected; }
  static const TQxDsBase& DsBase(const TQxDs& ds) { return *ds.FDsBase; }
  static const TQxParamList& Params(const TQxDs& ds) { return ds.FParams; }
  static const std::vector<int32_t>& UserParams(const TQxDs& ds) { return ds.FUserParams; }
  static bool ParamsPrepared(const TQxDs& ds) { return ds.FParamsPrepared; }
  static std::string AllocateParams(TQxDs& ds, const std::string& sql) {
    return ds.AllocateParams(sql);
  }
  static std::string GetQuerySql(const TQxDs& ds) { return ds.GetQuerySql(); }

  // Properties kept in parsed form, and the column descriptors of the open statement.
  static TQxOrder& Order(TQxDs& ds) { return *ds.FOrder; }
  static TQxNullSubs* NullSubs(TQxDs& ds) { return ds.FNullSubs.get(); }
  static std::vector<TQxFldDesc>& FldDescs(TQxDs& ds) { return ds.FFldDescs; }
  static void AssignNoUpdFields(TQxDs& ds) { ds.AssignNoUpdFields(); }

  // The record window and the record buffers.
  static int32_t DoGlBuf(TQxDs& ds, uint8_t op, int32_t param = 0) {
    return ds.DoGlBuf(op, false, param, nullptr);
  }
  static int32_t GlCount(const TQxDs& ds) { return ds.FGlCount; }
  static int32_t GlHalf(const TQxDs& ds) { return ds.FGlHalf; }
  static int32_t GlBase(const TQxDs& ds) { return ds.FGlBase; }
  static int32_t GlTop(const TQxDs& ds) { return ds.FGlTop; }
  static int32_t& GlCursorPos(TQxDs& ds) { return ds.FGlCursorPos; }
  static bool GlReversed(const TQxDs& ds) { return ds.FGlReversed; }
  static bool GlFromEnd(const TQxDs& ds) { return ds.FGlFromEnd; }
  static int32_t BookmarkGen(const TQxDs& ds) { return ds.FBookmarkGen; }
  static uint8_t RecordSetType(TQxDs& ds) { return ds.GetRecordSetType(); }
  static uint8_t*& Slot(TQxDs& ds, int32_t slot) { return ds.FGlBuf.at(static_cast<size_t>(slot)); }
  static int32_t RecDataSize(const TQxDs& ds) { return ds.FRecDataSize; }
  static std::vector<int32_t>& VLFlds(TQxDs& ds) { return ds.FVLFlds; }
  static void AllocateRec(TQxDs& ds, bool global, uint8_t*& rec) {
    ds.DoAllocateRec(global, true, rec);
  }
  static void FreeRec(TQxDs& ds, bool global, uint8_t*& rec) {
    ds.DoAllocateRec(global, false, rec);
  }
  static void CopyRecord(TQxDs& ds, const uint8_t* src, uint8_t* dst) { ds.CopyRecord(src, dst); }
  // Records of the dataset's pool not given back.
  static size_t RecordsOut(const TQxDs& ds) { return ds.FRecPool.Taken(); }
  static uint8_t GlState(TQxDs& ds, int32_t slot) { return ds.GetGlState(slot); }
  static uint8_t* GlRec(TQxDs& ds, int32_t slot) { return ds.GetGlRec(slot); }
  static void GlRemoveSlot(TQxDs& ds, int32_t slot) { ds.GlRemoveSlot(slot, true); }
  static void GlInsertSlot(TQxDs& ds, int32_t slot) { ds.GlInsertSlot(slot); }
  static uint8_t* ActiveRecord(TQxDs& ds) { return reinterpret_cast<uint8_t*>(ds.ActiveBuffer()); }
  static TGetResult GetRecord(TQxDs& ds, TRecordBuffer buffer, TGetMode mode) {
    return ds.GetRecord(buffer, mode, false);
  }
  static TRecordBuffer AllocRecordBuffer(TQxDs& ds) { return ds.AllocRecordBuffer(); }
  static void FreeRecordBuffer(TQxDs& ds, TRecordBuffer& buffer) { ds.FreeRecordBuffer(buffer); }
  static bool GetFieldData(TQxDs& ds, TField* field, void* buffer) {
    return ds.GetFieldData(field, buffer);
  }
  static void SetFieldData(TQxDs& ds, TField* field, const void* buffer) {
    ds.SetFieldData(field, buffer);
  }

  // The cache of record copies and the dataset that runs the generated statements.
  static bool HasChanges(TQxDs& ds) { return ds.IsCacheHasChanges(); }
  static TQxDs* CacheDs(TQxDs& ds) { return ds.FCacheDs.get(); }
  // Puts Bytes into long column Index of the active buffer, as a blob stream writes it.
  static void SetLongValue(TQxDs& ds, int32_t index, const std::string& bytes) {
    uint8_t* column = reinterpret_cast<uint8_t*>(ds.ActiveBuffer()) +
                      ds.FFldDescs[static_cast<size_t>(index)].Offset;
    column[0] = static_cast<uint8_t>(column[0] & ~csNull);
    DoVLRec(false, ColumnVLRec(column), static_cast<int32_t>(bytes.size()), bytes.data());
  }

  // Table-mode statements: the window's statement text and key-boundary filter, the dataset's
  // own filter, and the parameters of a text bound from that filter and Flt as the window binds
  // them.
  static std::string GetStatement(TQxDs& ds, bool reversed, TQxFlt* flt) {
    return ds.GetStatement(reversed, flt);
  }
  static TQxFltItem* OrderFldsToFlt(TQxDs& ds, uint8_t* rec, TQxFlt* flt, bool exclusive) {
    return ds.OrderFldsToFlt(rec, flt, exclusive);
  }
  static TQxFlt& Flt(TQxDs& ds) { return *ds.FFlt; }
  static TQxParamList& BindFilters(TQxDs& ds, TQxFlt* flt) {
    ds.FFlt->FltToDSParams(&ds.FParams);
    if (flt != nullptr) flt->FltToDSParams(&ds.FParams);
    return ds.FParams;
  }
};

// A database made for each test in a folder of its own, and `db`, a connection component
// connected to it with the generation Generation() names (qx100 unless a fixture derived from
// this one says otherwise). Exec runs setup SQL on that connection.
class QxDbTest : public ::testing::Test {
 protected:
  static constexpr const char* kUser = "dba";
  static constexpr const char* kPassword = "sql-test";

  virtual TQxVersion Generation() const { return qx100; }

  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "qxdb-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder = pattern;
    file = folder + "/test.db";
    engine::CreateDatabase(file, kUser, kPassword, {});
    db = std::make_unique<TQxDb>(nullptr);
    Configure(*db, Generation());
    db->SetActive(true);
  }

  void TearDown() override {
    db.reset();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }

  // Points a connection component at the test's database; the SQL monitor messages of each test
  // go to a channel of its own.
  void Configure(TQxDb& target, TQxVersion version) const {
    target.SetQxVersion(version);
    target.SetQxSysDllPath(OutputFolder());
    TQxConnectParams* params = target.ConnectParams();
    params->LoginUid = kUser;
    params->LoginPwd = kPassword;
    params->DatabaseFile = file;
    TQxDsTestAccess::DbBase(target).Monitor().SetFileMap(ChannelName());
  }

  // Executes one statement on db's connection, committed.
  void Exec(const std::string& sql) {
    TQxDsBase statement;
    statement.SetQXDB(&TQxDsTestAccess::DbBase(*db));
    statement.ExecStatmImm(sql);
  }

  // The first column of the first row of a query on db's connection.
  Variant Scalar(const std::string& sql) {
    TQxDsBase statement;
    statement.SetQXDB(&TQxDsTestAccess::DbBase(*db));
    statement.OpenCurs(sql, 2, nullptr);
    Variant v;
    if (statement.Fetch(true, false, 1) == fsRow)
      statement.GetSQLDABuf(true, false, 0, false, nullptr, &v, 0);
    return v;
  }

  // What SQLite itself, without the engine, finds as the first column of a query's first row, as
  // text; "(no row)" when there is none.
  std::string ReadBySqlite(const std::string& sql) const {
    sqlite3* raw = nullptr;
    EXPECT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(raw, sql.c_str(), -1, &st, nullptr), SQLITE_OK)
        << sqlite3_errmsg(raw);
    std::string out = "(no row)";
    if (sqlite3_step(st) == SQLITE_ROW)
      out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
    sqlite3_close(raw);
    return out;
  }

  // The four settings whose write with a new value disconnects db, by property name; the
  // connection parameters written are a copy of Params.
  std::vector<std::pair<std::string, std::function<void()>>> DisconnectingWrites(
      TQxConnectParams& params) {
    params.Assign(db->ConnectParams());
    return {
        {"QxVersion", [this] { db->SetQxVersion(qx90); }},
        {"QxSysDllPath", [this] { db->SetQxSysDllPath(OutputFolder() + "/"); }},
        {"SharedName", [this] { db->SetSharedName("other"); }},
        {"ConnectParams", [this, &params] { db->SetConnectParams(&params); }},
    };
  }

  static std::string ChannelName() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("qxdbtest_") + info->name() + "_" + std::to_string(getpid());
    for (char& c : name)
      if (c == '/') c = '_';  // parameterised tests are named "Name/0"
    return name;
  }

  std::string folder;
  std::string file;
  std::unique_ptr<TQxDb> db;
};

// The same on every generation the engine delivers; instantiate with
// INSTANTIATE_TEST_SUITE_P(Generations, MyTest, ::testing::ValuesIn(kQxDbGenerations)).
class QxDbGenerationTest : public QxDbTest, public ::testing::WithParamInterface<TQxVersion> {
 protected:
  TQxVersion Generation() const override { return GetParam(); }
};

inline const TQxVersion kQxDbGenerations[] = {qx50, qx60, qx70, qx90, qx100};

}  // namespace qx
