// The field types' ordinal values and display names.
#include "platform/FieldTypes.h"

#include <gtest/gtest.h>

namespace qx {
namespace {

TEST(FieldTypes, OrdinalsAndDisplayNames) {
  struct Case {
    TFieldType type;
    int ordinal;
    std::string_view name;
  };
  // The ordinals are written out as numbers, so inserting or reordering an enumerator fails here.
  // They are not contiguous: 18 to 22 and 26 to 35 have no row in this table.
  const Case cases[] = {
      {ftUnknown, 0, "Unknown"},
      {ftString, 1, "String"},
      {ftSmallint, 2, "SmallInt"},
      {ftInteger, 3, "Integer"},
      {ftWord, 4, "Word"},
      {ftBoolean, 5, "Boolean"},
      {ftFloat, 6, "Float"},
      {ftCurrency, 7, "Currency"},
      {ftBCD, 8, "BCD"},
      {ftDate, 9, "Date"},
      {ftTime, 10, "Time"},
      {ftDateTime, 11, "DateTime"},
      {ftBytes, 12, "Bytes"},
      {ftVarBytes, 13, "VarBytes"},
      {ftAutoInc, 14, "AutoInc"},
      {ftBlob, 15, "Blob"},
      {ftMemo, 16, "Memo"},
      {ftGraphic, 17, "Graphic"},
      {ftFixedChar, 23, "FixedChar"},
      {ftWideString, 24, "WideString"},
      {ftLargeint, 25, "Largeint"},
      {ftTimeStamp, 36, "TimeStamp"},
      {ftFMTBcd, 37, "FMTBcd"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(static_cast<int>(c.type), c.ordinal) << c.name;
    // The name table is indexed by the enum value itself, so it needs an entry at every ordinal,
    // gaps included.
    EXPECT_EQ(FieldTypeNames[c.type], c.name);
  }
  // This also covers the ordinals that the cases above leave out.
  for (std::string_view name : FieldTypeNames) EXPECT_FALSE(name.empty());
}

TEST(FieldTypes, LocateOptionsAreBitsByOrdinal) {
  TLocateOptions none;
  EXPECT_FALSE(none.Contains(loCaseInsensitive));
  TLocateOptions both{loCaseInsensitive, loPartialKey};
  // Each option takes the bit of its ordinal: loCaseInsensitive gives 1 and loPartialKey gives 2,
  // so both together give 3.
  EXPECT_EQ(both.Bits(), 3);
  TLocateOptions partial{loPartialKey};
  EXPECT_EQ(partial.Bits(), 2);
  partial.Include(loCaseInsensitive);
  // Equality depends on the bits alone: 2 with 1 added equals the set that was built with both
  // options.
  EXPECT_EQ(partial, both);
  partial.Exclude(loPartialKey);
  EXPECT_TRUE(partial.Contains(loCaseInsensitive));
  EXPECT_FALSE(partial.Contains(loPartialKey));
  EXPECT_EQ(ukModify, 0);
  EXPECT_EQ(ukDelete, 2);
}

}  // namespace
}  // namespace qx
