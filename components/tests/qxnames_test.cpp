// Names in generated statements: which names stand as they are, how the others are quoted and
// marked, and the one rule that matches a name (of up to 128 characters) to a result column whose
// descriptor holds 30.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components/QxDsBase.h"
#include "components/QxUtilsNames.h"
#include "components/QxUtilsParams.h"
#include "platform/SysUtils.h"

namespace qx {
namespace {

TEST(QxNames, PlainNamesStandAndOthersAreQuotedWithSafeMarkers) {
  struct Case {
    const char* name;
    const char* sql;
    const char* marker;  // with the prefix W_
  };
  const Case cases[] = {
      {"table_id", "table_id", "W_table_id"},
      {"MixedCase", "MixedCase", "W_MixedCase"},
      {"_x1", "_x1", "W__x1"},
      {"my col", "\"my col\"", "W_04D5920434F4C"},
      {"My Col", "\"My Col\"", "W_04D5920434F4C"},  // the same column to the engine
      {"a\"b", "\"a\"\"b\"", "W_0412242"},
      {"select", "\"select\"", "W_053454C454354"},
      {"Order", "\"Order\"", "W_04F52444552"},
      {"1st", "\"1st\"", "W_0315354"},
      {"0 OR id = 3 OR 0", "\"0 OR id = 3 OR 0\"", "W_030204F52204944203D2033204F522030"},
      {"\xE9", "\"\xE9\"", "W_0E9"},  // not W_E9, which a column named E9 has
      {"", "\"\"", "W_0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(QxQuoteName(c.name), c.sql);
    EXPECT_EQ(QxMarkerName("W_", c.name), c.marker);
  }
}

TEST(QxNames, NamesTheParameterParserWouldMisreadAreTold) {
  EXPECT_TRUE(QxNameFitsParams("a b\"c"));
  EXPECT_TRUE(QxNameFitsParams("a: b"));
  EXPECT_TRUE(QxNameFitsParams("ends with:"));
  EXPECT_FALSE(QxNameFitsParams("it's"));
  EXPECT_FALSE(QxNameFitsParams("a:b"));
  EXPECT_FALSE(QxNameFitsParams("x :_1"));
}

TEST(QxNames, AQuotedIdentifierIsUnquotedAndAnythingElseStays) {
  EXPECT_EQ(QxUnquoteName("\"MY COL\""), "MY COL");
  EXPECT_EQ(QxUnquoteName("\"A\"\"B\""), "A\"B");
  EXPECT_EQ(QxUnquoteName("ID"), "ID");
  EXPECT_EQ(QxUnquoteName("\"A\" || \"B\""), "\"A\" || \"B\"");
  EXPECT_EQ(QxUnquoteName("\""), "\"");
}

class ColumnMatch : public ::testing::Test {
 protected:
  // Descriptors named as an engine describes them: at most 30 characters.
  void Columns(std::initializer_list<std::string> names) {
    descs.clear();
    for (const std::string& name : names) {
      TQxFldDesc d;
      d.Index = static_cast<int32_t>(descs.size());
      d.Name = name.substr(0, kQxDescNameLen);
      descs.push_back(d);
    }
  }
  std::vector<TQxFldDesc> descs;
};

const std::string k40 = "a_key_column_whose_name_is_forty_chars_x";   // 40 characters
const std::string k41 = "a_key_column_whose_name_is_forty_chars_xy";  // the same 30 first
const std::string kOther = "another_column_with_a_long_name_x";       // 33, another beginning

TEST_F(ColumnMatch, ExactNamesThenTheOneColumnCutToTheBeginningOfALongName) {
  ASSERT_EQ(k40.size(), 40u);
  Columns({"id", k40, kOther, "Name"});
  struct Case {
    std::string name;
    int32_t column;
    std::string full;
  };
  const Case cases[] = {
      {"ID", 0, "id"},
      {"name", 3, "Name"},
      {k40, 1, k40},
      {UpperCase(k40), 1, k40.substr(0, 30) + UpperCase(k40).substr(30)},
      {k40.substr(0, 30), 1, k40.substr(0, 30)},       // the descriptor's own name
      {k41, 1, k41},                                   // the descriptor cannot tell: its beginning
      {k40.substr(0, 29), -1, ""},                     // shorter than the descriptor's name
      {"id_and_more_characters_than_thirty", -1, ""},  // "id" does not fill a descriptor
      {"", -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string full = "untouched";
    EXPECT_EQ(QxFindColumn(descs, c.name, &full), c.column);
    EXPECT_EQ(full, c.column >= 0 ? c.full : "untouched");
  }
}

TEST_F(ColumnMatch, TwoColumnsCutToTheSameBeginningNameNeither) {
  Columns({k40, "id", k41});
  EXPECT_EQ(QxFindColumn(descs, k40), -1);
  EXPECT_FALSE(QxColumnIsNamed(descs, 0, k40));
  EXPECT_FALSE(QxColumnIsNamed(descs, 2, k41));
  // A name equal to both is the first of them; each of the equal columns is named by it.
  EXPECT_EQ(QxFindColumn(descs, k40.substr(0, 30)), 0);
  EXPECT_TRUE(QxColumnIsNamed(descs, 2, k40.substr(0, 30)));
  EXPECT_FALSE(QxColumnIsNamed(descs, 1, k40));
  EXPECT_FALSE(QxColumnIsNamed(descs, 3, "id"));
}

// The order list finds its columns by the same rule: a long key, a key the user quoted.
TEST_F(ColumnMatch, OrderItemsTakeTheFieldNumberOfTheColumnTheyName) {
  TQxOrder order;
  order.StringToQxOrder("\"my col\" desc, " + k40, false);
  order.StringToQxOrder("id", true);
  Columns({"id", "my col", k40});
  for (size_t i = 0; i < descs.size(); ++i)
    EXPECT_TRUE(order.SetFldNum(descs[i].Name, static_cast<int32_t>(i))) << descs[i].Name;
  EXPECT_EQ(order.GetItem(0)->FldNum, 1);
  EXPECT_EQ(order.GetItem(1)->FldNum, 2);
  EXPECT_EQ(order.GetItem(2)->FldNum, 0);
  EXPECT_FALSE(order.SetFldNum("my", 5));
}

}  // namespace
}  // namespace qx
