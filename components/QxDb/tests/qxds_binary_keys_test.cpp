// A string compared with a binary column matches the same bytes: the server search of a keyed
// table and a query's parameter find the row of BINARY, VARBINARY and LONG BINARY columns holding
// those bytes, as the client search does, whether the bytes were written as bytes or as text by
// SQL; other bytes are not found, and a text column compares text.
#include <string>

#include "components/QxDb/tests/DsTestSupport.h"

namespace qx {
namespace {

class BinaryKeysTest : public QxDbTest,
                       public ::testing::WithParamInterface<const char*> {  // the column type
 protected:
  void SetUp() override {
    QxDbTest::SetUp();
    Exec(std::string("CREATE TABLE b (id INTEGER NOT NULL PRIMARY KEY, v ") + GetParam() +
         ", t VARCHAR(10))");
    Exec("INSERT INTO b VALUES (1, CAST('abc' AS BLOB), 'abc')");
    Exec("INSERT INTO b VALUES (2, CAST('12345' AS BLOB), '12345')");
    Exec("INSERT INTO b VALUES (3, x'01ff10', NULL)");
    Exec("INSERT INTO b VALUES (4, 'xyz', NULL)");  // written as text
  }

  std::unique_ptr<TQxDs> Table(bool keyed) {
    auto ds = std::make_unique<TQxDs>(nullptr);
    ds->SetQxDb(db.get());
    if (keyed) {
      ds->SetDsType(dsTable);
      ds->SetTblNames("b");
      ds->SetTblFields("id, v, t");
      ds->SetTblKeys("id");
    } else {
      ds->SetQuerySQL("SELECT id, v, t FROM b ORDER BY id");
    }
    ds->Open();
    return ds;
  }

  // The ids a query with its parameter :P set to Value gives.
  std::string Ids(const std::string& sql, const Variant& value) {
    TQxDs ds(nullptr);
    ds.SetQxDb(db.get());
    ds.SetQuerySQL(sql);
    ds.GetUserParam(0)->FValue = value;
    ds.Open();
    std::string ids;
    for (ds.First(); !ds.Eof(); ds.Next())
      ids += (ids.empty() ? "" : ",") + ds.FieldByName("id")->AsString();
    return ids;
  }
};

TEST_P(BinaryKeysTest, LocateFindsTheSameBytesOnTheServerAndOnTheClient) {
  for (bool keyed : {true, false}) {
    SCOPED_TRACE(keyed ? "server" : "client");
    auto ds = Table(keyed);
    EXPECT_TRUE(ds->Locate("v", Variant("12345"), {}));
    EXPECT_EQ(ds->FieldByName("id")->AsInteger(), 2);
    EXPECT_TRUE(ds->Locate("v", Variant("\x01\xff\x10"), {}));
    EXPECT_EQ(ds->FieldByName("id")->AsInteger(), 3);
    EXPECT_TRUE(ds->Locate("v", Variant("xyz"), {}));
    EXPECT_EQ(ds->FieldByName("id")->AsInteger(), 4);
    EXPECT_FALSE(ds->Locate("v", Variant("1234"), {}));
    EXPECT_FALSE(ds->Locate("v", Variant("ABC"), {}));  // bytes compare exactly
    // Two keys, the binary one with a text one.
    EXPECT_TRUE(ds->Locate("t;v", VarArrayOf({Variant("abc"), Variant("abc")}), {}));
    EXPECT_EQ(ds->FieldByName("id")->AsInteger(), 1);
  }
}

TEST_P(BinaryKeysTest, AStringParameterComparedWithTheColumnFindsTheSameBytes) {
  EXPECT_EQ(Ids("SELECT id FROM b WHERE v = :P", Variant("12345")), "2");
  EXPECT_EQ(Ids("SELECT id FROM b WHERE :P = b.v", Variant("abc")), "1");
  EXPECT_EQ(Ids("SELECT id FROM b WHERE v <> :P ORDER BY id", Variant("abc")), "2,3,4");
  EXPECT_EQ(Ids("SELECT id FROM b WHERE v = :P", Variant("xyz")), "4");
  EXPECT_EQ(Ids("SELECT id FROM b WHERE v = '12345' AND id > :P", Variant(0)), "2");
  EXPECT_EQ(Ids("SELECT id FROM b x WHERE x.v IN (:P, 'none') ORDER BY id", Variant("abc")), "1");
  EXPECT_EQ(Ids("SELECT id FROM b WHERE v = :P", Variant("1234")), "");
  // A text column keeps comparing text, and a number its value.
  EXPECT_EQ(Ids("SELECT id FROM b WHERE t = :P", Variant("12345")), "2");
  EXPECT_EQ(Ids("SELECT id FROM b WHERE id = :P", Variant("2")), "2");
}

TEST_P(BinaryKeysTest, ARowWhoseBytesWereWrittenAsTextIsEditedByAllItsValues) {
  // Without TblKeys the generated UPDATE and DELETE compare every column that is not long.
  TQxDs ds(nullptr);
  ds.SetQxDb(db.get());
  ds.SetDsType(dsTable);
  ds.SetTblNames("b");
  ds.SetTblFields("id, v, t");
  ds.Open();
  ASSERT_TRUE(ds.Locate("id", Variant(4), {}));
  ds.Edit();
  ds.FieldByName("t")->SetAsString("edited");
  ds.Post();
  EXPECT_EQ(Ids("SELECT id FROM b WHERE t = :P", Variant("edited")), "4");
  ASSERT_TRUE(ds.Locate("id", Variant(2), {}));
  ds.Delete();
  EXPECT_EQ(Ids("SELECT id FROM b WHERE id > :P ORDER BY id", Variant(0)), "1,3,4");
}

INSTANTIATE_TEST_SUITE_P(ColumnTypes, BinaryKeysTest,
                         ::testing::Values("BINARY(10)", "VARBINARY(10)", "LONG BINARY"),
                         [](const auto& info) {
                           std::string name = info.param;
                           return name.substr(0, name.find_first_of(" ("));
                         });

}  // namespace
}  // namespace qx
