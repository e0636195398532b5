// The generated UPDATE, INSERT and DELETE against the engine: their texts, the columns they write
// and compare, long values, the row-count checks with the database left as it was when one fails,
// and the refusals before anything is written.
#include "components/QxDb/tests/DsApplyTestSupport.h"

namespace qx {
namespace {

using QxDsApplyTextTest = QxDsApplyTest;
using Lines = std::vector<std::string>;

// The text of the statement the last apply generated.
std::string LastText(TQxDs& ds) {
  // A dataset that has generated no statement yet may have no cache dataset, so null gives an
  // empty text and the caller's comparison fails instead of the test crashing.
  TQxDs* cacheDs = TQxDsTestAccess::CacheDs(ds);
  return cacheDs != nullptr ? cacheDs->QuerySql() : std::string();
}

TEST_F(QxDsApplyTextTest, TheTextsOfAKeyedTable) {
  Exec("CREATE TABLE tbl (table_id INTEGER PRIMARY KEY, table_name VARCHAR(40))");
  Exec("INSERT INTO tbl VALUES (1, 'one'), (2, 'two')");
  ds->SetDsType(dsTable);
  ds->SetTblNames("tbl");
  ds->SetTblKeys("table_id");
  // Without this option the Append below goes out as an INSERT statement. With it the cursor could
  // take the row, and there would be no INSERT text to compare.
  ds->SetOptions(ds->Options() - TQxDsOpts{soInsertInToCursor});
  ds->Open();
  ds->Edit();
  ds->FieldByName("table_name")->SetAsString("uno");
  ds->Post();
  // The SET list holds just the changed column. U_ parameters carry new values and W_ parameters
  // the old values the row is found by, so one column can appear in both roles.
  EXPECT_EQ(LastText(*ds),
            "UPDATE tbl SET table_name = :U_table_name WHERE table_id = :W_table_id");
  ds->Append();
  ds->FieldByName("table_id")->SetAsInteger(3);
  ds->FieldByName("table_name")->SetAsString("three");
  ds->Post();
  EXPECT_EQ(LastText(*ds),
            "INSERT INTO tbl ( table_id, table_name ) VALUES ( :U_table_id, :U_table_name )");
  ds->First();
  ds->Delete();
  EXPECT_EQ(LastText(*ds), "DELETE FROM tbl WHERE table_id = :W_table_id");
  EXPECT_EQ(Rows("SELECT table_id, table_name FROM tbl ORDER BY table_id"),
            (Lines{"2|two", "3|three"}));
}

TEST_F(QxDsApplyTextTest, AnEditThatChangesNothingSendsNothing) {
  MakeTable(2);
  OpenTable();
  // Opening the table may have left messages of its own, so the log is emptied to leave just what
  // the edit causes.
  monitor->messages.clear();
  // Row 2 already holds r2, so the posted value equals the old one.
  EditName(2, "r2");
  EXPECT_TRUE(monitor->Changes().empty());
}

// A query writes only cached changes.
TEST_F(QxDsApplyTextTest, AQueryComparesEveryColumnAndANullOldValueWithIsNull) {
  MakeTable(2);
  // In SQL a comparison with NULL by = is not true, so an old NULL has to become IS NULL, without
  // a parameter, or the row would not be found and the update would be refused.
  Exec("UPDATE t SET qty = NULL WHERE id = 2");
  OpenTable(false);
  ds->SetCached(true);
  EditName(2, "two");
  ds->ApplyCache();
  EXPECT_EQ(LastText(*ds),
            "UPDATE t SET name = :U_name WHERE id = :W_id and name = :W_name and qty IS NULL");
  // A value set to NULL is written as NULL.
  Goto(1);
  ds->Edit();
  ds->FieldByName("name")->Clear();
  ds->Post();
  ds->ApplyCache();
  EXPECT_EQ(Table(), (Lines{"1|~|10", "2|two|~"}));
}

TEST_F(QxDsApplyTextTest, ColumnsNeverWrittenBackAreLeftOutOfEveryText) {
  MakeTable(2);
  // The exclusion covers the SET list, the INSERT columns and the WHERE alike: the 99 edited below
  // does not reach row 2, which still reads 20 at the end.
  ds->SetTblNoUpdFields("qty");
  OpenTable(false);
  ds->SetCached(true);
  Goto(2);
  ds->Edit();
  ds->FieldByName("name")->SetAsString("two");
  ds->FieldByName("qty")->SetAsInteger(99);
  ds->Post();
  ds->ApplyCache();
  EXPECT_EQ(LastText(*ds), "UPDATE t SET name = :U_name WHERE id = :W_id and name = :W_name");
  // The name is left unset but still listed in the INSERT, so it is stored as NULL. That is why
  // the DELETE of this row further down tests name IS NULL.
  ds->Append();
  ds->FieldByName("id")->SetAsInteger(3);
  ds->FieldByName("qty")->SetAsInteger(5);
  ds->Post();
  ds->ApplyCache();
  EXPECT_EQ(LastText(*ds), "INSERT INTO t ( id, name ) VALUES ( :U_id, :U_name )");
  Goto(3);
  ds->Delete();
  ds->ApplyCache();
  EXPECT_EQ(LastText(*ds), "DELETE FROM t WHERE id = :W_id and name IS NULL");
  EXPECT_EQ(Table(), (Lines{"1|r1|10", "2|two|20"}));
}

TEST_F(QxDsApplyTextTest, AnInsertThroughTheCursorWritesEveryColumn) {
  MakeTable(1);
  OpenTable();
  monitor->messages.clear();
  ds->Append();
  ds->FieldByName("id")->SetAsInteger(2);
  ds->FieldByName("name")->SetAsString("put");
  ds->FieldByName("qty")->SetAsInteger(7);
  ds->Post();
  EXPECT_TRUE(monitor->Changes().empty());  // no statement: the cursor took the row
  EXPECT_EQ(Table(), (Lines{"1|r1|10", "2|put|7"}));
  EXPECT_EQ(Window(), Table());
}

TEST_F(QxDsApplyTextTest, AKeyThatNamesNoColumnIsRefusedBeforeAnythingIsSent) {
  MakeTable(2);
  ds->SetDsType(dsTable);
  ds->SetTblNames("t");
  ds->SetTblFields("name, qty");
  // The key is not among the two fetched columns, so no old id value exists to build a WHERE from.
  ds->SetTblKeys("id");
  ds->Open();
  ds->SetCached(true);
  ds->Edit();
  ds->FieldByName("qty")->SetAsInteger(1);
  ds->Post();
  monitor->messages.clear();
  QxException e = CatchQx([&] { ds->ApplyCache(); });
  EXPECT_NE(e.Message().find("ID"), std::string::npos) << e.Message();
  EXPECT_TRUE(monitor->Changes().empty());
  EXPECT_EQ(Table(), (Lines{"1|r1|10", "2|r2|20"}));
  // The refused change must still be pending, so that the caller can correct the setup and apply
  // again or cancel.
  EXPECT_TRUE(TQxDsTestAccess::HasChanges(*ds));
}

TEST_F(QxDsApplyTextTest, AnApplyWithoutAnActiveConnectionIsRefused) {
  MakeTable(2);
  OpenTable();
  ds->SetCached(true);
  EditName(1, "x");
  TQxDsTestAccess::DbBase(*db).SetActive(false);  // the layer drops, the dataset is not told
  QxException e = CatchQx([&] { ds->ApplyCache(); });
  EXPECT_EQ(e.Message(), QxLoadStr(SQxNoConnection));
  EXPECT_TRUE(TQxDsTestAccess::HasChanges(*ds));
  // Table() reads through this connection, so it is closed and opened again first. The rows then
  // show that the refused apply wrote nothing.
  db->SetActive(false);
  db->SetActive(true);
  EXPECT_EQ(Table(), (Lines{"1|r1|10", "2|r2|20"}));
}

// ---- Long values

// A value of Length bytes that no piece boundary hides: text without NUL bytes, binary with them.
std::string LongValue(size_t length, bool binary, int seed) {
  // Both patterns shift by one at intervals (251 bytes for binary, 3001 for text), so a lost,
  // repeated or swapped piece changes the value even where the short cycle would line up. With
  // seed 1, text starts at 'b', and the first binary NUL is at index 73: 73 * 7 + 0 + 1 = 512,
  // whose low byte is 0.
  std::string v(length, ' ');
  for (size_t i = 0; i < length; ++i)
    v[i] = binary ? static_cast<char>((i * 7 + i / 251 + seed) & 0xFF)
                  : static_cast<char>('a' + (i * 7 + i / 3001 + seed) % 26);
  return v;
}

class QxDsLongValueTest : public QxDsApplyTest, public ::testing::WithParamInterface<size_t> {
 protected:
  void SetUp() override {
    QxDsApplyTest::SetUp();
    Exec("CREATE TABLE lv (id INTEGER PRIMARY KEY, m LONG VARCHAR, b LONG BINARY, n INTEGER)");
  }
  // M and B of row Id, read whole.
  std::pair<std::string, std::string> Stored(int32_t id) {
    // A statement of its own reads the stored row, so the result does not depend on what the
    // dataset under test holds in its window.
    TQxDsBase statement;
    statement.SetQXDB(&TQxDsTestAccess::DbBase(*db));
    statement.OpenCurs("SELECT m, b FROM lv WHERE id = " + std::to_string(id), 2, nullptr);
    EXPECT_EQ(statement.Fetch(true, false, 1), fsRow);
    Variant m;
    Variant b;
    statement.GetSQLDABuf(true, true, 0, false, nullptr, &m, 0);
    statement.GetSQLDABuf(true, true, 1, false, nullptr, &b, 0);
    // NULL and an empty value both come back as an empty string, so this helper cannot tell them
    // apart.
    auto bytes = [](const Variant& v) { return VarIsNull(v) ? std::string() : v.AsString(); };
    return {bytes(m), bytes(b)};
  }
  // Query mode sets no keys, so an update compares every column, long ones included, and needs the
  // table to write to named. Table mode finds the row by id alone.
  void Open(bool query) {
    if (query) {
      ds->SetQuerySQL("SELECT id, m, b, n FROM lv ORDER BY id");
      ds->SetTblUpdNames("lv");
    } else {
      ds->SetDsType(dsTable);
      ds->SetTblNames("lv");
      ds->SetTblKeys("id");
    }
    ds->Open();
  }
  void AppendRow(int32_t id, const std::string& text, const std::string& bytes) {
    ds->Append();
    ds->FieldByName("id")->SetAsInteger(id);
    // Positions 1 and 2 are m and b in both modes, as the query lists the columns in the order the
    // table was created with. Column n is left unset.
    TQxDsTestAccess::SetLongValue(*ds, 1, text);
    TQxDsTestAccess::SetLongValue(*ds, 2, bytes);
    ds->Post();
  }
};

TEST_P(QxDsLongValueTest, AParameterOfExecuteSqlArrivesWhole) {
  const std::string text = LongValue(GetParam(), false, 1);
  ds->SetQuerySQL("INSERT INTO lv (id, m) VALUES (1, :m)");
  ds->GetUserParam(0)->SetValue(Variant(text));
  ds->ExecuteSQL();
  // Comparing inside EXPECT_TRUE keeps a failure from printing values of up to a megabyte.
  EXPECT_TRUE(Stored(1).first == text);
}

TEST_P(QxDsLongValueTest, AnInsertThroughTheCursorAndAnInsertStatementWriteWhole) {
  for (bool cursor : {true, false}) {
    SCOPED_TRACE(cursor);
    // The second pass finds the dataset open from the first, and the option is changed while it is
    // closed. Each pass has its own id, which is also the seed, so the two rows hold different
    // values.
    ds->Close();
    ds->SetOptions(cursor ? ds->Options() + TQxDsOpts{soInsertInToCursor}
                          : ds->Options() - TQxDsOpts{soInsertInToCursor});
    Open(false);
    const int32_t id = cursor ? 1 : 2;
    const std::string text = LongValue(GetParam(), false, id);
    const std::string bytes = LongValue(GetParam(), true, id);
    AppendRow(id, text, bytes);
    const auto [m, b] = Stored(id);
    EXPECT_TRUE(m == text);
    EXPECT_TRUE(b == bytes);
  }
}

TEST_P(QxDsLongValueTest, AnUpdateSetsAndComparesLongValuesWhole) {
  // The starting row is inserted in keyed table mode. The dataset is then reopened as a query,
  // since that is the mode that puts the long columns into the WHERE.
  Open(false);
  AppendRow(1, LongValue(GetParam(), false, 1), LongValue(GetParam(), true, 1));
  ds->Close();
  // Every column in the WHERE: the long old values must match whole.
  Open(true);
  ds->SetCached(true);
  const std::string text = LongValue(GetParam(), false, 2);
  const std::string bytes = LongValue(GetParam(), true, 2);
  ds->Edit();
  TQxDsTestAccess::SetLongValue(*ds, 1, text);
  TQxDsTestAccess::SetLongValue(*ds, 2, bytes);
  ds->FieldByName("n")->SetAsInteger(1);
  ds->Post();
  ds->ApplyCache();
  const auto [m, b] = Stored(1);
  EXPECT_TRUE(m == text);
  EXPECT_TRUE(b == bytes);
  // And once more from the values just written, compared whole in the WHERE.
  ds->Edit();
  // Just n changes here, so m and b matter solely as old values. They must be the ones the first
  // apply wrote: with the earlier values still in place no row would match and the row-count check
  // would raise.
  ds->FieldByName("n")->SetAsInteger(2);
  ds->Post();
  ds->ApplyCache();
  EXPECT_EQ(Rows("SELECT n FROM lv"), Lines{"2"});
}

// The lengths are 40,000 and 1,048,576 bytes. The first is beyond a signed 16-bit length (32,767),
// the second beyond an unsigned one (65,535).
INSTANTIATE_TEST_SUITE_P(Lengths, QxDsLongValueTest,
                         ::testing::Values(size_t{40000}, size_t{1} << 20));

// A column whose name holds a single quote would hide the markers after it from the parameter
// parser: it is refused before anything is sent.
TEST_F(QxDsApplyTextTest, AColumnNameThatHidesMarkersIsRefused) {
  MakeTable(2);
  // The alias becomes the field's name, quote included, and the generated text would carry it into
  // the SET list ahead of the WHERE markers.
  ds->SetQuerySQL("SELECT id, name AS \"it's\" FROM t ORDER BY id");
  ds->SetTblUpdNames("t");
  ds->Open();
  ds->SetCached(true);
  ds->Edit();
  ds->Fields()[1]->SetAsString("x");
  ds->Post();
  monitor->messages.clear();
  QxException e = CatchQx([&] { ds->ApplyCache(); });
  // The call stack shows that the refusal comes from building the statement during the apply, not
  // from the earlier Post, which merely cached the edit.
  EXPECT_NE(e.CallStack.find("TQxDs.ApplyImmediate"), std::string::npos) << e.CallStack;
  EXPECT_NE(e.Message().find("it's"), std::string::npos) << e.Message();
  EXPECT_TRUE(monitor->Changes().empty());
  EXPECT_TRUE(TQxDsTestAccess::HasChanges(*ds));
}

}  // namespace
}  // namespace qx
