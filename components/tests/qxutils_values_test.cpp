// QxVarToStr and QxFieldKind.
#include <gtest/gtest.h>

#include <string>

#include "components/QxUtils.h"

namespace qx {
namespace {

// Checks the text QxVarToStr makes of a variant, which is empty for null and ends at the first NUL
// byte, and the kind QxFieldKind gives each listed field type.
TEST(QxVarToStr, NullAndNulBytes) {
  EXPECT_EQ(QxVarToStr(Null()), "");
  EXPECT_EQ(QxVarToStr(Variant(std::string("\0", 1))), "");
  EXPECT_EQ(QxVarToStr(Variant(std::string("ab\0cd", 5))), "ab");
  EXPECT_EQ(QxVarToStr(Variant("plain")), "plain");
}

TEST(QxVarToStr, OtherKinds) {
  // The expected text goes through BcdToStr as well, so the test does not fix how the trailing
  // zero of 1.50 is written.
  EXPECT_EQ(QxVarToStr(VarFMTBcdCreate(StrToBcd("1.50"))), BcdToStr(StrToBcd("1.50")));
  EXPECT_EQ(QxVarToStr(VarFMTBcdCreate(StrToBcd("-12.5"))), "-12.5");
  EXPECT_EQ(QxVarToStr(Variant(int32_t{42})), "42");
  EXPECT_EQ(QxVarToStr(Variant(1.5)), "1.5");
  EXPECT_EQ(QxVarToStr(Unassigned()), "");
}

TEST(QxFieldKind, EveryFieldType) {
  struct Case {
    TFieldType type;
    TQxFieldKind kind;
  };
  // Close relatives are not folded together: ftAutoInc is not an integer kind here, nor ftBytes a
  // binary one, nor ftFixedChar a string.
  const Case cases[] = {
      {ftString, fkString},         {ftMemo, fkString},
      {ftVarBytes, fkBinary},       {ftBlob, fkBinary},
      {ftSmallint, fkInteger},      {ftInteger, fkInteger},
      {ftWord, fkInteger},          {ftLargeint, fkInteger},
      {ftFloat, fkFloat},           {ftBCD, fkDecimal},
      {ftFMTBcd, fkDecimal},        {ftBoolean, fkBoolean},
      {ftDate, fkDateTime},         {ftTime, fkDateTime},
      {ftDateTime, fkDateTime},     {ftCurrency, fkUnsupported},
      {ftAutoInc, fkUnsupported},   {ftBytes, fkUnsupported},
      {ftFixedChar, fkUnsupported}, {ftWideString, fkUnsupported},
      {ftUnknown, fkUnsupported},
  };
  for (const Case& c : cases) EXPECT_EQ(QxFieldKind(c.type), c.kind) << FieldTypeNames[c.type];
}

}  // namespace
}  // namespace qx
