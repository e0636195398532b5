// Column names in the statements the dataset generates, against the engine. Key, order and locate
// columns whose names are longer than a descriptor holds (31 to 128 characters) work both ways:
// scrolling forward past the window and back, a refresh, an edit and a delete through the key
// WHERE, and locating on the server and on the client. Names that are not plain (a blank, a double
// quote, a reserved word, one that reads as SQL) go into every generated statement as
// identifiers: they write the row the user edited and no other.
#include <string>
#include <vector>

#include "components/QxDb/tests/DsApplyTestSupport.h"
#include "components/QxUtilsNames.h"
#include "platform/SysUtils.h"

namespace qx {
namespace {

using Lines = std::vector<std::string>;

// The marker of a column that is not plain, as the generated statements write it.
std::string Marker(const char* prefix, const std::string& name) {
  return ":" + QxMarkerName(prefix, name);
}

// The text of the statement the last apply generated.
std::string LastText(TQxDs& ds) {
  TQxDs* cacheDs = TQxDsTestAccess::CacheDs(ds);
  return cacheDs != nullptr ? cacheDs->QuerySql() : std::string();
}

// The rows the dataset shows from the current one on to the end of the data in one direction,
// as the values of the field Name.
std::vector<std::string> Walk(TQxDs& ds, const std::string& name, bool forward) {
  std::vector<std::string> values;
  for (int guard = 0; guard < 1000; ++guard) {
    values.push_back(ds.FieldByName(name)->AsString());
    forward ? ds.Next() : ds.Prior();
    if (forward ? ds.Eof() : ds.Bof()) break;
  }
  return values;
}

// ---- Long names --------------------------------------------------------------------------------

// A name of Length characters beginning with Start.
std::string LongName(const std::string& start, size_t length) {
  std::string name = start;
  while (name.size() < length) name += "_abcdefghij";
  return name.substr(0, length);
}

// Table lk: a key column and an order column with long names, name; rows 1 .. 23, the order column
// holding key mod 4, read four rows to a window.
class QxDsLongNameTest : public QxDsApplyTest, public ::testing::WithParamInterface<size_t> {
 protected:
  void SetUp() override {
    QxDsApplyTest::SetUp();
    key = LongName("key_column", GetParam());
    ord = LongName("order_column", GetParam());
    Exec("CREATE TABLE lk (" + key + " INTEGER PRIMARY KEY, " + ord +
         " INTEGER, name VARCHAR(20))");
    for (int i = 1; i <= kRows; ++i)
      Exec("INSERT INTO lk VALUES (" + std::to_string(i) + ", " + std::to_string(i % 4) + ", 'r" +
           std::to_string(i) + "')");
    ds->SetDsType(dsTable);
    ds->SetTblNames("lk");
    ds->SetTblKeys(key);
    ds->SetTblOrder(ord + " DESC");
    ds->SetInitBufSize(4);
    ds->Open();
  }
  // The keys in the dataset's order, read from the database.
  Lines Ordered() { return Rows("SELECT " + key + " FROM lk ORDER BY " + ord + " DESC, " + key); }
  void GotoKey(int32_t k) {
    ds->First();
    while (!ds->Eof() && ds->FieldByName(key.substr(0, kQxDescNameLen))->AsInteger() != k)
      ds->Next();
    ASSERT_FALSE(ds->Eof()) << "no row " << k;
  }
  int32_t Key() { return ds->Fields()[0]->AsInteger(); }

  static constexpr int kRows = 23;
  std::string key;
  std::string ord;
};

TEST_P(QxDsLongNameTest, ScrollsPastTheWindowBothWaysAndRefreshes) {
  const std::string field = ds->Fields()[0]->FieldName();
  EXPECT_EQ(field, key.substr(0, kQxDescNameLen));  // what the descriptor holds
  const Lines all = Ordered();
  ASSERT_EQ(all.size(), static_cast<size_t>(kRows));
  const Lines backward(all.rbegin(), all.rend());
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    EXPECT_EQ(Walk(*ds, field, true), all);
    EXPECT_EQ(Walk(*ds, field, false), backward);
  }
  ds->Last();
  EXPECT_EQ(Walk(*ds, field, false), backward);
  // A refresh in the middle of the data stays on the row and reads on both ways.
  GotoKey(10);
  ds->Refresh();
  EXPECT_EQ(Key(), 10);
  ds->Prior();
  ds->Next();
  EXPECT_EQ(Key(), 10);
  EXPECT_EQ(Window(), Rows("SELECT " + key + ", " + ord + ", name FROM lk ORDER BY " + ord +
                           " DESC, " + key));
}

TEST_P(QxDsLongNameTest, AnEditAndADeleteGoThroughTheKeyWhereByTheWholeName) {
  GotoKey(7);
  ds->Edit();
  ds->FieldByName("name")->SetAsString("seven");
  ds->Post();
  const std::string where = " WHERE " + key + " = :W_" + key;
  EXPECT_EQ(UpperCase(LastText(*ds)), UpperCase("UPDATE lk SET name = :U_name" + where));
  GotoKey(8);
  ds->Delete();
  EXPECT_EQ(UpperCase(LastText(*ds)), UpperCase("DELETE FROM lk" + where));
  auto other = OtherConnection();
  EXPECT_EQ(Rows(*other, "SELECT " + key + ", name FROM lk WHERE " + key + " BETWEEN 6 AND 9"),
            (Lines{"6|r6", "7|seven", "9|r9"}));
}

TEST_P(QxDsLongNameTest, LocatesOnTheServerAndOnTheClientByTheWholeName) {
  ASSERT_TRUE(ds->IsExLocateAllowed());
  EXPECT_TRUE(ds->Locate(key, Variant(13), {}));
  EXPECT_EQ(Key(), 13);
  // The order column: the first row of the order holding 2 is the smallest key with 2.
  EXPECT_TRUE(ds->Locate(UpperCase(ord), Variant(2), {}));
  EXPECT_EQ(Key(), 2);
  EXPECT_TRUE(ds->Locate(TQxLocateOptions{xloForward}, ord, Variant(2), nullptr));
  EXPECT_EQ(Key(), 6);
  // Backward: 7 (order column 3) comes before 6 (2).
  EXPECT_TRUE(ds->Locate(TQxLocateOptions{xloBackward}, key, Variant(7), nullptr));
  EXPECT_EQ(Key(), 7);
  EXPECT_FALSE(ds->Locate(TQxLocateOptions{xloBackward}, key, Variant(17), nullptr));
  // A pending cached change makes the search walk the client's window.
  ds->SetCached(true);
  GotoKey(1);
  ds->Edit();
  ds->FieldByName("name")->SetAsString("one");
  ds->Post();
  ASSERT_FALSE(ds->IsExLocateAllowed());
  EXPECT_TRUE(ds->Locate(key, Variant(21), {}));
  EXPECT_EQ(Key(), 21);
  EXPECT_FALSE(ds->Locate(key, Variant(99), {}));
  ds->CancelCache();
}

INSTANTIATE_TEST_SUITE_P(Lengths, QxDsLongNameTest,
                         ::testing::Values(size_t{31}, size_t{40}, size_t{128}));

// Columns whose names begin with the same 30 characters cannot be told apart by their
// descriptors: a dataset that writes to their table is not opened, and says which two columns
// stand in its way; nothing is written. A query that only reads them opens.
TEST_F(QxDsApplyTest, ColumnsCutToTheSameBeginningRefuseOpeningADatasetThatWrites) {
  const std::string k30 = LongName("same_beginning", 30);
  const std::string k40 = LongName("same_beginning", 40);
  const std::string o40 = k40.substr(0, 35) + "other";
  Exec("CREATE TABLE twin (" + k40 + " INTEGER, " + o40 +
       " INTEGER, name VARCHAR(9), PRIMARY KEY (" + k40 + ", " + o40 + "))");
  Exec("INSERT INTO twin VALUES (1, 2, 'x'), (2, 1, 'y')");
  Exec("CREATE TABLE pair (id INTEGER PRIMARY KEY, " + k30 + " VARCHAR(9), " + k40 +
       " VARCHAR(9))");
  Exec("INSERT INTO pair VALUES (1, 'short', 'long')");
  struct Case {
    const char* what;
    std::string table, fields, keys, query, first, second;
  };
  const Case cases[] = {
      {"two keys cut alike", "twin", "", k40 + ", " + o40, "", k40, o40},
      {"a 30-character name and a longer one, table mode", "pair", "", "", "", k30, k40},
      {"the same, keyed", "pair", "", "id", "", k30, k40},
      {"the longer one alone", "pair", "id, " + k40, "", "", k30, k40},
      {"a query that writes", "pair", "", "", "SELECT * FROM pair", k30, k40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ds->Close();
    ds->SetTblKeys("");
    if (c.query.empty()) {
      ds->SetDsType(dsTable);
      ds->SetTblNames(c.table);
      ds->SetTblFields(c.fields);
      ds->SetTblKeys(c.keys);
    } else {
      ds->SetDsType(dsQuery);
      ds->SetQuerySQL(c.query);
      ds->SetTblUpdNames(c.table);
    }
    QxException e = CatchQx([&] { ds->Open(); });
    EXPECT_NE(e.Message().find(c.first), std::string::npos) << e.Message();
    EXPECT_NE(e.Message().find(c.second), std::string::npos) << e.Message();
    EXPECT_FALSE(ds->Active());
  }
  EXPECT_EQ(Rows("SELECT name FROM twin ORDER BY name"), (Lines{"x", "y"}));
  EXPECT_EQ(Rows("SELECT * FROM pair"), Lines{"1|short|long"});
  // Only read, the two columns show what they hold.
  ds->SetTblUpdNames("");
  ds->SetQuerySQL("SELECT * FROM pair");
  ds->Open();
  EXPECT_EQ(ds->Fields()[1]->AsString(), "short");
  EXPECT_EQ(ds->Fields()[2]->AsString(), "long");
}

// A column whose name is longer than its descriptor holds, and that no other column's name
// begins like, is written by its whole name, which the catalogue gives, in table and query mode.
TEST_F(QxDsApplyTest, AColumnCutToItsBeginningIsWrittenByItsWholeName) {
  const std::string k40 = LongName("only_one_like_this", 40);
  Exec("CREATE TABLE one (id INTEGER PRIMARY KEY, " + k40 + " VARCHAR(9), name VARCHAR(9))");
  Exec("INSERT INTO one VALUES (1, 'a', 'x'), (2, 'b', 'y')");
  auto other = OtherConnection();
  for (const bool query : {false, true}) {
    SCOPED_TRACE(query ? "query" : "table");
    ds->Close();
    if (query) {
      ds->SetQuerySQL("SELECT * FROM one ORDER BY id");
      ds->SetTblUpdNames("one");
    } else {
      ds->SetDsType(dsTable);
      ds->SetTblNames("one");
    }
    ds->Open();
    ds->SetCached(query);
    Goto(2);
    ds->Edit();
    ds->Fields()[1]->SetAsString(query ? "q2" : "t2");
    ds->Post();
    if (query) ds->ApplyCache();
    EXPECT_EQ(LastText(*ds), "UPDATE one SET " + k40 + " = :U_" + k40 + " WHERE id = :W_id and " +
                                 k40 + " = :W_" + k40 + " and name = :W_name");
    EXPECT_EQ(Rows(*other, "SELECT * FROM one ORDER BY id"),
              (Lines{"1|a|x", std::string("2|") + (query ? "q2" : "t2") + "|y"}));
    ds->SetCached(false);
  }
}

// ---- Names that are not plain ------------------------------------------------------------------

// A column whose name reads as a condition: the edit of row 1 writes row 1 only, whether the
// dataset compares every column or its key.
TEST_F(QxDsApplyTest, AColumnNamedLikeAConditionWritesTheEditedRowOnly) {
  Exec("CREATE TABLE t (id INTEGER PRIMARY KEY, \"0 OR id = 3 OR 0\" INTEGER, name VARCHAR(20))");
  Exec("INSERT INTO t VALUES (1, 0, 'r1'), (2, 0, 'r2'), (3, 0, 'r3')");
  auto other = OtherConnection();
  const std::string all = "SELECT * FROM t ORDER BY id";
  const std::string odd = "0 OR id = 3 OR 0";
  for (bool keyed : {false, true}) {
    SCOPED_TRACE(keyed);
    ds->Close();
    if (keyed) {
      ds->SetDsType(dsTable);
      ds->SetTblNames("t");
      ds->SetTblKeys("id");
    } else {
      ds->SetQuerySQL(all);
      ds->SetTblUpdNames("t");
    }
    ds->Open();
    ds->SetCached(true);
    Goto(1);
    ds->Edit();
    ds->FieldByName("name")->SetAsString(keyed ? "k1" : "q1");
    if (keyed) ds->Fields()[1]->SetAsInteger(7);
    ds->Post();
    ds->ApplyCache();
    EXPECT_EQ(LastText(*ds),
              keyed ? "UPDATE t SET \"0 OR id = 3 OR 0\" = " + Marker("U_", odd) +
                          ", name = :U_name WHERE id = :W_id"
                    : "UPDATE t SET name = :U_name WHERE id = :W_id and \"0 OR id = 3 OR 0\" = " +
                          Marker("W_", odd) + " and name = :W_name");
    EXPECT_EQ(Rows(*other, all), (Lines{keyed ? "1|7|k1" : "1|0|q1", "2|0|r2", "3|0|r3"}));
    ds->SetCached(false);
  }
  // A delete of row 2, every column compared.
  ds->Close();
  ds->SetDsType(dsQuery);
  ds->SetQuerySQL(all);
  ds->SetTblUpdNames("t");
  ds->Open();
  Goto(2);
  ds->Delete();
  EXPECT_EQ(LastText(*ds), "DELETE FROM t WHERE id = :W_id and \"0 OR id = 3 OR 0\" = " +
                               Marker("W_", odd) + " and name = :W_name");
  EXPECT_EQ(Rows(*other, all), (Lines{"1|7|k1", "3|0|r3"}));
}

// Table q: names with a blank, a double quote, a reserved word and mixed case.
class QxDsQuotedNamesTest : public QxDsApplyTest {
 protected:
  void SetUp() override {
    QxDsApplyTest::SetUp();
    Exec(
        "CREATE TABLE q (id INTEGER PRIMARY KEY, \"my col\" VARCHAR(10), \"a\"\"b\" INTEGER, "
        "\"select\" INTEGER, \"MixedCase\" VARCHAR(10))");
    for (int i = 1; i <= 9; ++i) {
      const std::string n = std::to_string(i);
      Exec("INSERT INTO q VALUES (" + n + ", 'c" + n + "', " + n + ", " + std::to_string(i % 3) +
           ", 'm" + n + "')");
    }
  }
  // The columns but id compared with or set to their markers, joined by Sep.
  static std::string Pairs(const char* prefix, const char* sep) {
    return "\"my col\" = " + Marker(prefix, "my col") + sep +
           "\"a\"\"b\" = " + Marker(prefix, "a\"b") + sep +
           "\"select\" = " + Marker(prefix, "select") + sep + "MixedCase = :" + prefix +
           "MixedCase";
  }
};

TEST_F(QxDsQuotedNamesTest, UpdateInsertAndDeleteCompareAndWriteEveryColumn) {
  ds->SetQuerySQL("SELECT * FROM q WHERE id <= 3 ORDER BY id");
  ds->SetTblUpdNames("q");
  ds->SetOptions(ds->Options() - TQxDsOpts{soInsertInToCursor});
  ds->Open();
  ds->SetCached(true);
  Goto(1);
  ds->Edit();
  for (int i = 1; i <= 4; ++i) ds->Fields()[i]->SetAsString(std::to_string(40 + i));
  ds->Post();
  ds->ApplyCache();
  EXPECT_EQ(LastText(*ds),
            "UPDATE q SET " + Pairs("U_", ", ") + " WHERE id = :W_id and " + Pairs("W_", " and "));
  ds->Append();
  ds->FieldByName("id")->SetAsInteger(10);
  for (int i = 1; i <= 4; ++i) ds->Fields()[i]->SetAsString(std::to_string(50 + i));
  ds->Post();
  ds->ApplyCache();
  EXPECT_EQ(LastText(*ds),
            "INSERT INTO q ( id, \"my col\", \"a\"\"b\", \"select\", MixedCase ) VALUES ( :U_id, " +
                Marker("U_", "my col") + ", " + Marker("U_", "a\"b") + ", " +
                Marker("U_", "select") + ", :U_MixedCase )");
  Goto(2);
  ds->Delete();
  ds->ApplyCache();
  EXPECT_EQ(LastText(*ds), "DELETE FROM q WHERE id = :W_id and " + Pairs("W_", " and "));
  auto other = OtherConnection();
  const Lines rows = Rows(*other, "SELECT * FROM q WHERE id <= 3 OR id = 10 ORDER BY id");
  EXPECT_EQ(rows, (Lines{"1|41|42|43|44", "3|c3|3|0|m3", "10|51|52|53|54"}));
}

// Two result columns of one name share one marker, which the parameter parser refuses, whether
// the name is plain or not: nothing is written.
TEST_F(QxDsQuotedNamesTest, TwoColumnsOfOneNameAreRefusedWhateverTheName) {
  for (const std::string column : {"id", "\"my col\""}) {
    SCOPED_TRACE(column);
    ds->Close();
    ds->SetQuerySQL("SELECT q.*, " + column + " FROM q ORDER BY id");
    ds->SetTblUpdNames("q");
    ds->Open();
    ds->SetCached(true);
    ds->Edit();
    ds->FieldByName("MixedCase")->SetAsString("x");
    ds->Post();
    monitor->messages.clear();
    QxException e = CatchQx([&] { ds->ApplyCache(); });
    EXPECT_EQ(e.Message(), QxLoadStr(SQxParamNameReused));
    EXPECT_TRUE(monitor->Changes().empty());
    ds->CancelCache();
    ds->SetCached(false);
  }
  EXPECT_EQ(Rows("SELECT \"MixedCase\" FROM q WHERE id = 1"), Lines{"m1"});
}

// Keyed on the column with a blank and ordered by the reserved word, both quoted as the user
// writes them in SQL: the key boundaries of every re-query, the key WHERE and the server search
// name the columns as identifiers.
TEST_F(QxDsQuotedNamesTest, KeyOrderAndLocateOnQuotedNames) {
  ds->SetDsType(dsTable);
  ds->SetTblNames("q");
  ds->SetTblKeys("\"my col\"");
  ds->SetTblOrder("\"select\" DESC");
  ds->SetInitBufSize(3);
  ds->Open();
  const Lines all = Rows("SELECT \"my col\" FROM q ORDER BY \"select\" DESC, \"my col\"");
  const Lines backward(all.rbegin(), all.rend());
  EXPECT_EQ(Walk(*ds, "my col", true), all);
  EXPECT_EQ(Walk(*ds, "my col", false), backward);

  ASSERT_TRUE(ds->IsExLocateAllowed());
  EXPECT_TRUE(ds->Locate("a\"b", Variant(5), {}));
  EXPECT_EQ(ds->FieldByName("id")->AsInteger(), 5);
  EXPECT_TRUE(ds->Locate(TQxLocateOptions{xloForward}, "select", Variant(2), nullptr));
  EXPECT_EQ(ds->FieldByName("my col")->AsString(), "c8");
  EXPECT_TRUE(ds->Locate("MIXEDCASE", Variant("m4"), {}));
  EXPECT_EQ(ds->FieldByName("id")->AsInteger(), 4);

  ds->Edit();
  ds->FieldByName("MixedCase")->SetAsString("four");
  ds->Post();
  const std::string where = " WHERE \"my col\" = " + Marker("W_", "my col");
  EXPECT_EQ(LastText(*ds), "UPDATE q SET MixedCase = :U_MixedCase" + where);
  ds->Delete();
  EXPECT_EQ(LastText(*ds), "DELETE FROM q" + where);
  auto other = OtherConnection();
  EXPECT_EQ(Rows(*other, "SELECT id, \"MixedCase\" FROM q WHERE id BETWEEN 3 AND 5 ORDER BY id"),
            (Lines{"3|m3", "5|m5"}));
}

// A field name that the parameter parser would misread is refused by the server search before
// anything runs; the client search compares it like any other.
TEST_F(QxDsApplyTest, ALocateNameThatTheParserWouldMisreadIsRefusedOnTheServer) {
  Exec("CREATE TABLE t (id INTEGER PRIMARY KEY, \"it's\" INTEGER)");
  Exec("INSERT INTO t VALUES (1, 10), (2, 20)");
  ds->SetDsType(dsTable);
  ds->SetTblNames("t");
  ds->SetTblKeys("id");
  ds->Open();
  QxException e = CatchQx([&] { ds->Locate("it's", Variant(20), {}); });
  EXPECT_NE(e.Message().find("it's"), std::string::npos) << e.Message();
  ds->SetCached(true);
  ds->Edit();
  ds->FieldByName("it's")->SetAsInteger(11);
  ds->Post();
  EXPECT_TRUE(ds->Locate("it's", Variant(20), {}));
  EXPECT_EQ(ds->FieldByName("id")->AsInteger(), 2);
  ds->CancelCache();
}

}  // namespace
}  // namespace qx
