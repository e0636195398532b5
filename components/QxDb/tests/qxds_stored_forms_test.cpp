// What is read is what was stored: rows whose date-times and decimals were written in any form the
// engine takes (by SQL, or stored before by another program) are edited and deleted through the
// dataset with and without TblKeys (whose generated WHERE compares every column with what the
// dataset read); a date-time of 30 December 1899 set through a field is stored as the date it is
// and found again by =, BETWEEN, ORDER BY and Locate. Decimals beyond what a real number holds are
// stored as given or refused, and rows holding them are edited and deleted the same way.
#include <sqlite3.h>

#include <string>
#include <vector>

#include "components/QxDb/tests/DsApplyTestSupport.h"

namespace qx {
namespace {

class StoredFormsTest : public QxDsApplyTest {
 protected:
  void SetUp() override {
    QxDsApplyTest::SetUp();
    Exec(
        "CREATE TABLE v (id INTEGER PRIMARY KEY, tag VARCHAR(10), d DATE, t TIME, ts TIMESTAMP, "
        "n NUMERIC(6,2))");
  }
  // Writes a row as another program does, on SQLite itself: no check, no form.
  void WriteAsAnotherProgram(const std::string& sql) {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(raw);
    sqlite3_close(raw);
  }
  void OpenV(bool keyed, const std::string& table = "v") {
    ds = std::make_unique<TQxDs>(nullptr);
    ds->SetQxDb(db.get());
    ds->SetInitBufSize(64);
    ds->SetDsType(dsTable);
    ds->SetTblNames(table);
    // Without TblKeys, the demo's grid: its UPDATE and DELETE compare every column.
    if (keyed) ds->SetTblKeys("id");
    ds->Open();
  }
};

struct Written {
  const char* column;
  const char* value;  // SQL text
};

// Every date-time form the engine takes, and decimals with more places than their column keeps.
const Written kWritten[] = {
    {"d", "'2020-01-09'"},
    {"d", "'2020-01-09 00:00:00'"},
    {"d", "' 2020-01-09'"},
    {"d", "'2020-01-09 '"},
    {"d", "'00:00:00'"},  // day 0
    {"t", "'10:20:30'"},
    {"t", "'10:20'"},
    {"t", "'10:20:30.5'"},
    {"t", "' 10:20:30'"},
    {"ts", "'2020-01-09 10:20:30'"},
    {"ts", "'2020-01-09T10:20:30'"},
    {"ts", "'2020-01-09 10:20'"},
    {"ts", "'2020-01-09 10:20:30.250'"},
    {"ts", "'2020-01-09'"},
    {"ts", "' 2020-01-09 10:20:30'"},
    {"ts", "'12:00'"},  // day 0
    {"n", "1.234"},
    {"n", "'1.235'"},
    {"n", "-0.125"},
};

// Each form, written by SQL through the engine and (date-times) stored before by another program,
// is edited and then deleted through the dataset, with TblKeys and without.
TEST_F(StoredFormsTest, RowsWrittenInAnyFormAreEditedAndDeleted) {
  for (const Written& w : kWritten) {
    for (bool keyed : {true, false}) {
      SCOPED_TRACE(std::string(w.column) + " = " + w.value + (keyed ? " keyed" : " key-less"));
      Exec("DELETE FROM v");
      Exec("INSERT INTO v (id, tag, " + std::string(w.column) + ") VALUES (1, 'a', " + w.value +
           ")");
      const bool decimal = std::string(w.column) == "n";
      if (!decimal) {
        ASSERT_NO_FATAL_FAILURE(WriteAsAnotherProgram("INSERT INTO v (id, tag, " +
                                                      std::string(w.column) + ") VALUES (2, 'b', " +
                                                      w.value + ")"));
      }
      OpenV(keyed);
      for (int32_t id : {1, 2}) {
        if (decimal && id == 2) break;
        SCOPED_TRACE(id);
        Goto(id);
        ds->Edit();
        ds->FieldByName("tag")->SetAsString("edited");
        EXPECT_NO_THROW(ds->Post());
        EXPECT_EQ(Rows("SELECT tag FROM v WHERE id = " + std::to_string(id)),
                  std::vector<std::string>{"edited"});
        Goto(id);
        EXPECT_NO_THROW(ds->Delete());
        EXPECT_EQ(Rows("SELECT count(*) FROM v WHERE id = " + std::to_string(id)),
                  std::vector<std::string>{"0"});
      }
      ds->Close();
    }
  }
}

// A table that another program makes in the finished file, its rows written in every form, takes
// its columns' rules at the next connect or, made while the connection is open, before its next
// statement: each date-time is found by = in the form it was written in, and every row is edited
// and deleted through the dataset without TblKeys, midnight TIMESTAMPs, day 0 and decimals with
// more places included.
TEST_F(StoredFormsTest, ATableAnotherProgramMakesIsEditedAndDeleted) {
  for (bool reconnect : {true, false}) {
    SCOPED_TRACE(reconnect ? "made before the connect" : "made while connected");
    if (reconnect) db->SetActive(false);
    std::string sql =
        "DROP TABLE IF EXISTS late; CREATE TABLE late (id INTEGER PRIMARY KEY, tag VARCHAR(10), "
        "d DATE, t TIME, ts TIMESTAMP, n NUMERIC(6,2), name VARCHAR(20)); INSERT INTO late (id, "
        "tag, name) VALUES (0, 'a', 'Larkspur');";
    int32_t rows = 0;
    for (const Written& w : kWritten)
      sql += "INSERT INTO late (id, tag, " + std::string(w.column) + ") VALUES (" +
             std::to_string(++rows) + ", 'a', " + w.value + ");";
    ASSERT_NO_FATAL_FAILURE(WriteAsAnotherProgram(sql));
    if (reconnect) db->SetActive(true);
    EXPECT_EQ(Rows("SELECT id FROM late WHERE name = 'LARKSPUR'"), std::vector<std::string>{"0"});
    for (int32_t id = 1; id <= rows; ++id) {
      const Written& w = kWritten[id - 1];
      if (std::string(w.column) == "n") continue;  // stored rounded: found by what it became
      EXPECT_EQ(Rows("SELECT count(*) FROM late WHERE id = " + std::to_string(id) + " AND " +
                     w.column + " = " + w.value),
                std::vector<std::string>{"1"})
          << w.column << " = " << w.value;
    }
    OpenV(false, "late");
    for (int32_t id = 0; id <= rows; ++id) {
      SCOPED_TRACE(id == 0 ? std::string("name") : std::string(kWritten[id - 1].value));
      Goto(id);
      ds->Edit();
      ds->FieldByName("tag")->SetAsString("edited");
      EXPECT_NO_THROW(ds->Post());
      Goto(id);
      EXPECT_NO_THROW(ds->Delete());
    }
    ds->Close();
    EXPECT_EQ(Rows("SELECT count(*) FROM late"), std::vector<std::string>{"0"});
  }
}

// Values set through the fields in other forms than their columns keep (more places, a time of
// day in a DATE) are edited again and deleted by the dataset that posted them.
TEST_F(StoredFormsTest, ValuesPostedInOtherFormsAreEditedAgain) {
  for (bool keyed : {true, false}) {
    SCOPED_TRACE(keyed ? "keyed" : "key-less");
    Exec("DELETE FROM v");
    OpenV(keyed);
    ds->Append();
    ds->FieldByName("id")->SetAsInteger(1);
    ds->FieldByName("tag")->SetAsString("new");
    ds->FieldByName("n")->SetAsFloat(1.234);
    ds->FieldByName("d")->SetAsDateTime(EncodeDate(2020, 1, 9) + EncodeTime(10, 20, 30, 0));
    ds->FieldByName("ts")->SetAsDateTime(EncodeDate(2020, 1, 9));
    ds->Post();
    EXPECT_EQ(Rows("SELECT n, d || '', ts || '' FROM v"),
              std::vector<std::string>{"1.23|2020-01-09|2020-01-09 00:00:00"});
    Goto(1);
    ds->Edit();
    ds->FieldByName("tag")->SetAsString("edited");
    EXPECT_NO_THROW(ds->Post());
    EXPECT_EQ(Rows("SELECT tag FROM v"), std::vector<std::string>{"edited"});
    Goto(1);
    EXPECT_NO_THROW(ds->Delete());
    EXPECT_EQ(Rows("SELECT count(*) FROM v"), std::vector<std::string>{"0"});
    ds->Close();
  }
}

// A DATE and a TIMESTAMP of day 0 set through their fields are stored as that day, and found as
// any other day is.
TEST_F(StoredFormsTest, DayZeroIsStoredAsADateAndFoundLikeAnyOtherDay) {
  OpenV(true);
  const TDateTime day0 = EncodeDate(1899, 12, 30);
  const TDateTime noon = day0 + EncodeTime(12, 0, 0, 0);
  struct Row {
    int32_t id;
    TDateTime d, ts;
  } const rows[] = {{1, day0, noon}, {2, day0 + 1, noon + 1}, {3, day0 - 1, day0 - 1}};
  for (const Row& r : rows) {
    ds->Append();
    ds->FieldByName("id")->SetAsInteger(r.id);
    ds->FieldByName("d")->SetAsDateTime(r.d);
    ds->FieldByName("ts")->SetAsDateTime(r.ts);
    ds->Post();
  }
  EXPECT_EQ(Rows("SELECT id, d || '', ts || '' FROM v ORDER BY id"),
            (std::vector<std::string>{"1|1899-12-30|1899-12-30 12:00:00",
                                      "2|1899-12-31|1899-12-31 12:00:00",
                                      "3|1899-12-29|1899-12-29 00:00:00"}));
  EXPECT_EQ(Rows("SELECT group_concat(id) FROM (SELECT id FROM v ORDER BY d)"),
            std::vector<std::string>{"3,1,2"});
  EXPECT_EQ(Rows("SELECT group_concat(id) FROM (SELECT id FROM v ORDER BY ts DESC)"),
            std::vector<std::string>{"2,1,3"});
  EXPECT_EQ(Rows("SELECT id FROM v WHERE d BETWEEN '1899-12-30' AND '1899-12-30'"),
            std::vector<std::string>{"1"});
  EXPECT_EQ(Rows("SELECT id FROM v WHERE ts = '1899-12-30 12:00:00'"),
            std::vector<std::string>{"1"});
  ds->Last();
  EXPECT_TRUE(ds->Locate("d", Variant::FromDateTime(day0), {}));
  EXPECT_EQ(ds->FieldByName("id")->AsInteger(), 1);
  ds->Last();
  EXPECT_TRUE(ds->Locate("ts", Variant::FromDateTime(noon), {}));
  EXPECT_EQ(ds->FieldByName("id")->AsInteger(), 1);
  EXPECT_EQ(ds->FieldByName("d")->AsDateTime(), day0);
}

// Decimals beyond what a real number holds: a value the engine would not keep exactly, set through
// a decimal field (the grid's way) or given as a parameter, is refused with a message naming it and
// nothing is stored; the others are stored as given, a whole number of up to 19 digits whatever
// its column's scale.
class LargeDecimalsTest : public StoredFormsTest {
 protected:
  void SetUp() override {
    StoredFormsTest::SetUp();
    Exec(
        "CREATE TABLE big (id INTEGER PRIMARY KEY, tag VARCHAR(10), a DECIMAL(30,6), b "
        "DECIMAL(18,2), t VARCHAR(30))");
  }
  // What SQLite itself finds in a column of row Id: its quoted value, "(no row)" when none.
  std::string Stored(int32_t id, const std::string& column) {
    return ReadBySqlite("SELECT quote(" + column + ") FROM big WHERE id = " + std::to_string(id));
  }
};

TEST_F(LargeDecimalsTest, AFieldOrParameterValueIsStoredAsGivenOrRefused) {
  enum How { FieldText, FieldBcd, ParamBcd, ParamDouble, ParamText };
  struct Case {
    How how;
    const char* value;
    const char* column;
    const char* stored;  // SQLite's quote() of the column; null: refused, naming the value
  } const cases[] = {
      {FieldText, "123456789012345678.123456", "a", nullptr},
      {FieldText, "123456789012345678", "a", "123456789012345678"},
      {FieldBcd, "-9223372036854775808", "a", "-9223372036854775808"},
      {FieldText, "123456789.123456", "a", "123456789.123456"},
      {FieldBcd, "1234567890123456.78", "b", nullptr},
      {FieldText, "9999999999999999", "b", "9999999999999999"},
      {FieldText, "-1234567890123.45", "b", "-1234567890123.45"},
      {ParamBcd, "123456789012345678.123456", "a", nullptr},
      {ParamBcd, "123456789012345678.000000", "a", "123456789012345678"},
      {ParamBcd, "12345678901234567890", "a", nullptr},
      {ParamDouble, "123456789012345678", "a", "123456789012345680"},  // the real's number
      // Text is read as SQLite reads it: kept in a text column.
      {ParamText, "123456789012345678.123456", "t", "'123456789012345678.123456'"},
  };
  OpenV(true, "big");
  TQxDs sql(nullptr);
  sql.SetQxDb(db.get());
  int32_t id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.value) + " into " + c.column);
    ++id;
    try {
      if (c.how == FieldText || c.how == FieldBcd) {
        ds->Append();
        ds->FieldByName("id")->SetAsInteger(id);
        TField* field = ds->FieldByName(c.column);
        if (c.how == FieldText)
          field->SetAsString(c.value);
        else
          field->SetAsBCD(StrToBcd(c.value));
        ds->Post();
      } else {
        sql.SetQuerySQL("INSERT INTO big (id, " + std::string(c.column) + ") VALUES (:id, :v)");
        sql.GetUserParam(0)->SetValue(Variant(id));
        sql.GetUserParam(1)->SetValue(c.how == ParamBcd      ? VarFMTBcdCreate(c.value)
                                      : c.how == ParamDouble ? Variant(std::stod(c.value))
                                                             : Variant(std::string(c.value)));
        sql.ExecuteSQL();
      }
      EXPECT_NE(c.stored, nullptr) << "stored";
    } catch (const std::exception& e) {
      ASSERT_EQ(c.stored, nullptr) << e.what();
      const std::string message = e.what();
      EXPECT_NE(message.find(std::string("'") + c.value + "'"), std::string::npos) << message;
      EXPECT_NE(message.find("not kept exactly"), std::string::npos) << message;
      if (ds->State() != dsBrowse) ds->Cancel();
    }
    EXPECT_EQ(Stored(id, c.column), c.stored != nullptr ? c.stored : "(no row)");
  }
}

// Rows holding large decimals and whole numbers of 18 digits are edited and deleted through the
// dataset with and without TblKeys (whose WHERE binds back every value it read), also after one of
// them was set through the grid.
TEST_F(LargeDecimalsTest, RowsHoldingThemAreEditedAndDeleted) {
  for (bool keyed : {false, true}) {
    SCOPED_TRACE(keyed ? "keyed" : "key-less");
    Exec("DELETE FROM big");
    Exec(
        "INSERT INTO big (id, tag, a, b) VALUES (1, 'a', 123456789012345678, 1234567890123456), "
        "(2, 'b', 123456789.123456, 1234567890123.45), (3, 'c', -999999999999999999, "
        "-9999999999999999), (4, 'd', 1e23, 0.01), (5, 'e', 9223372036854775807, "
        "9999999999999.99)");
    OpenV(keyed, "big");
    Goto(2);
    ds->Edit();
    ds->FieldByName("a")->SetAsString("987654321098765432");
    ds->Post();
    EXPECT_EQ(Stored(2, "a"), "987654321098765432");
    for (int32_t id = 1; id <= 5; ++id) {
      SCOPED_TRACE(id);
      Goto(id);
      ds->Edit();
      ds->FieldByName("tag")->SetAsString("edited");
      EXPECT_NO_THROW(ds->Post());
      EXPECT_EQ(Stored(id, "tag"), "'edited'");
      Goto(id);
      EXPECT_NO_THROW(ds->Delete());
      EXPECT_EQ(Stored(id, "tag"), "(no row)");
    }
    ds->Close();
  }
}

}  // namespace
}  // namespace qx
