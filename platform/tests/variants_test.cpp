// Variants: type codes, conversions and comparison.
#include "platform/Variants.h"

#include <gtest/gtest.h>

#include "platform/SysUtils.h"

namespace qx {
namespace {

TEST(Variant, TypeCodesOfEachKind) {
  struct Case {
    Variant v;
    TVarType type;
  };
  // Every integer width and signedness has its own code. An array adds 0x2000 to its element's
  // code, so an array of variants (0x000C) is 0x200C and one of int64 (0x0014) is 0x2014.
  const Case cases[] = {
      {Variant(), 0x0000},
      {Null(), 0x0001},
      {Variant(int16_t{1}), 0x0002},
      {Variant(1), 0x0003},
      {Variant(1.0f), 0x0004},
      {Variant(1.0), 0x0005},
      {Variant(Currency{10000}), 0x0006},
      {Variant::FromDateTime(1.0), 0x0007},
      {Variant::FromOleStr("w"), 0x0008},
      {Variant(true), 0x000B},
      {Variant(int8_t{1}), 0x0010},
      {Variant(uint8_t{1}), 0x0011},
      {Variant(uint16_t{1}), 0x0012},
      {Variant(uint32_t{1}), 0x0013},
      {Variant(int64_t{1}), 0x0014},
      {Variant(1LL), 0x0014},
      {Variant("s"), 0x0100},
      {Variant(std::string("s")), 0x0100},
      {Variant(StrToBcd("1")), varFMTBcd},
      {VarArrayOf({1, "a"}), 0x200C},
      {VarArrayCreate(0, 2, varInt64), 0x2014},
  };
  for (const Case& c : cases) EXPECT_EQ(VarType(c.v), c.type) << VarTypeAsText(c.type);
  EXPECT_TRUE(VarIsNull(Null()));
  EXPECT_TRUE(VarIsEmpty(Unassigned()));
  EXPECT_FALSE(VarIsNull(Unassigned()));
  // An array without elements is still an array, not an empty variant.
  EXPECT_TRUE(VarIsArray(VarArrayOf({})));
  EXPECT_EQ(VarTypeAsText(0x0E), "Decimal");
  EXPECT_EQ(VarTypeAsText(0x2003), "Array Integer");
}

TEST(Variant, ConversionsBetweenKinds) {
  EXPECT_EQ(Variant("42").AsInteger(), 42);
  // Halves go to the even neighbour here: 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2. BcdToInt64
  // called directly rounds them away from zero instead.
  EXPECT_EQ(Variant(" 2.5 ").AsInteger(), 2);  // ties to even
  EXPECT_EQ(Variant(3.5).AsInteger(), 4);
  EXPECT_EQ(Variant(-2.5).AsInt64(), -2);
  // As a number, true is -1, not 1.
  EXPECT_EQ(Variant(true).AsInteger(), -1);
  EXPECT_EQ(Variant(Currency{25000}).AsInteger(), 2);  // 2.5
  EXPECT_EQ(Variant(Currency{35000}).AsInteger(), 4);
  EXPECT_EQ(Variant(uint32_t{4000000000u}).AsInt64(), 4000000000LL);
  EXPECT_EQ(Variant(StrToBcd("12.6")).AsInteger(), 13);
  // An unassigned variant converts to 0, whereas Null raises in every conversion tried in the next
  // test.
  EXPECT_EQ(Variant().AsInteger(), 0);

  EXPECT_DOUBLE_EQ(Variant("1.5").AsDouble(), 1.5);
  EXPECT_DOUBLE_EQ(Variant(Currency{15000}).AsDouble(), 1.5);
  EXPECT_DOUBLE_EQ(Variant(StrToBcd("-0.25")).AsDouble(), -0.25);
  EXPECT_DOUBLE_EQ(Variant(int16_t{-3}).AsDouble(), -3);

  // Text becomes a Boolean either as the words true and false, in any case, or as a number, where
  // any value but zero is true.
  EXPECT_TRUE(Variant("TRUE").AsBool());
  EXPECT_FALSE(Variant("false").AsBool());
  EXPECT_TRUE(Variant("2").AsBool());
  EXPECT_FALSE(Variant(0.0).AsBool());
  EXPECT_TRUE(Variant(int8_t{-1}).AsBool());

  EXPECT_EQ(Variant(true).AsString(), "True");
  EXPECT_EQ(Variant(1.5).AsString(), "1.5");
  EXPECT_EQ(Variant(0.1f).AsString(), "0.1");
  EXPECT_EQ(Variant(Currency{-12500}).AsString(), "-1.25");
  EXPECT_EQ(Variant(int64_t{INT64_MIN}).AsString(), "-9223372036854775808");
  EXPECT_EQ(Variant::FromDateTime(EncodeDate(2001, 2, 3)).AsString(), "2001-02-03");
  // The text is kept by length, so a zero byte inside it does not end it.
  EXPECT_EQ(Variant(std::string("a\0b", 3)).AsString(), std::string("a\0b", 3));

  // Dates before the day count's start are negative, and the time is still stored as a magnitude
  // behind the point. Six in the morning is a quarter day, so it is subtracted from the day, not
  // added.
  EXPECT_DOUBLE_EQ(Variant("1850-03-14 06:00:00").AsDateTime(), EncodeDate(1850, 3, 14) - 0.25);
  EXPECT_DOUBLE_EQ(Variant(2.5).AsDateTime(), 2.5);
  EXPECT_EQ(Variant(2.5).AsCurrency().Scaled, 25000);
}

TEST(Variant, ImpossibleConversionsRaiseVariantError) {
  EXPECT_THROW(Null().AsInteger(), EVariantError);
  EXPECT_THROW(Null().AsString(), EVariantError);
  EXPECT_THROW(Null().AsDouble(), EVariantError);
  EXPECT_THROW(Variant("abc").AsInteger(), EVariantError);
  EXPECT_THROW(Variant("abc").AsDouble(), EVariantError);
  EXPECT_THROW(Variant("abc").AsBool(), EVariantError);
  EXPECT_THROW(Variant("abc").AsDateTime(), EVariantError);
  EXPECT_THROW(Variant(true).AsDateTime(), EVariantError);
  // Two to the 40th fits 64 bits but not 32, so AsInteger raises instead of dropping the high
  // bits.
  EXPECT_THROW(Variant(int64_t{1} << 40).AsInteger(), EVariantError);
  EXPECT_THROW(Variant(1e30).AsInt64(), EVariantError);
  EXPECT_THROW(Variant(1e300).AsCurrency(), EVariantError);
  EXPECT_THROW(VarArrayOf({1}).AsInteger(), EVariantError);
  EXPECT_THROW(VarArrayOf({1}).AsString(), EVariantError);
  try {
    Variant("abc").AsInteger();
  } catch (const EVariantError& e) {
    // The message names Int64 although AsInteger was called, because the 32-bit conversion goes
    // through the 64-bit one.
    EXPECT_EQ(e.Message(), "Could not convert variant of type (String) into type (Int64)");
  }
}

TEST(Variant, VarToStrOfNullIsEmpty) {
  // VarToStr is the lenient way to get text: Null gives an empty string here, while AsString
  // raises on it.
  EXPECT_EQ(VarToStr(Null()), "");
  EXPECT_EQ(VarToStr(Unassigned()), "");
  EXPECT_EQ(VarToStr(Variant(7)), "7");
}

TEST(Variant, EqualityConvertsBetweenKinds) {
  struct Case {
    Variant a, b;
    bool equal;
  };
  // Null equals only Null, not even an unassigned variant. Numbers compare by value across kinds,
  // so uint8 200 and int8 -56 differ although their bits match. Text against a number is read as a
  // number, so "5.0" equals 5, while two texts must match exactly. Arrays compare element by
  // element under the same rules.
  const Case cases[] = {
      {Null(), Null(), true},
      {Null(), Variant(0), false},
      {Null(), Unassigned(), false},
      {Unassigned(), Unassigned(), true},
      {Unassigned(), Variant(0), false},
      {Variant("abc"), Variant("abc"), true},
      {Variant("abc"), Variant("ABC"), false},
      {Variant("abc"), Variant::FromOleStr("abc"), true},
      {Variant(int16_t{5}), Variant(int64_t{5}), true},
      {Variant(uint8_t{200}), Variant(int8_t{-56}), false},
      {Variant(5), Variant(5.0), true},
      {Variant(1.5), Variant(Currency{15000}), true},
      {Variant(1.5), Variant(StrToBcd("1.50")), true},
      {Variant(StrToBcd("1.5")), Variant(StrToBcd("1.50")), true},
      {Variant(StrToBcd("2")), Variant(2), true},
      {Variant(0.1), Variant(StrToBcd("0.1")), true},
      {Variant(5), Variant("5"), true},
      {Variant("5.0"), Variant(5), true},
      {Variant(1.5), Variant("1.5"), true},
      {Variant(1.5), Variant("1.6"), false},
      {Variant(true), Variant(true), true},
      {Variant(true), Variant(1), true},  // a Boolean and a number compare as truth values
      {Variant(true), Variant(0), false},
      {Variant(false), Variant(0.0), true},
      {Variant(true), Variant("True"), true},
      {Variant(true), Variant("1"), true},
      {Variant::FromDateTime(EncodeDate(2000, 1, 2)), Variant("2000-01-02"), true},
      {Variant::FromDateTime(36527.5), Variant(36527.5), true},
      {VarArrayOf({1, "a"}), VarArrayOf({1.0, "a"}), true},
      {VarArrayOf({1, "a"}), VarArrayOf({1, "b"}), false},
  };
  for (const Case& c : cases) {
    // AsString raises on an array, so the failure message shows an unassigned variant in its
    // place.
    EXPECT_EQ(c.a == c.b, c.equal) << VarToStr(c.a.IsArray() ? Variant() : c.a) << " / "
                                   << VarToStr(c.b.IsArray() ? Variant() : c.b);
    // Either operand may be the one that gets converted, so each case is checked both ways round.
    EXPECT_EQ(c.b == c.a, c.equal);
    EXPECT_EQ(c.a != c.b, !c.equal);
  }
}

TEST(Variant, EqualityWithTextThatDoesNotConvertRaises) {
  // Text that cannot be converted raises instead of counting as unequal, so callers comparing
  // mixed kinds must expect an exception. The cast to void marks the unused result as intended.
  EXPECT_THROW((void)(Variant(5) == Variant("five")), EVariantError);
  EXPECT_THROW((void)(Variant(true) == Variant("yes")), EVariantError);
  EXPECT_THROW((void)(Variant(StrToBcd("1")) == Variant("x")), EVariantError);
  // An array has no meaning as a single number, so comparing the two raises as well.
  EXPECT_THROW((void)(VarArrayOf({1}) == Variant(1)), EVariantError);
}

TEST(Variant, ArraysHaveBoundsAndValueSemantics) {
  // Both bounds are inclusive and need not start at 0: this array has elements 1, 2 and 3, and
  // those not yet written are unassigned.
  Variant a = VarArrayCreate(1, 3, varVariant);
  EXPECT_EQ(VarArrayDimCount(a), 1);
  EXPECT_EQ(VarArrayLowBound(a, 1), 1);
  EXPECT_EQ(VarArrayHighBound(a, 1), 3);
  EXPECT_TRUE(VarIsEmpty(a[2]));
  a[1] = 10;
  a[3] = "x";
  Variant copy = a;
  // Writing to the copy must not show through in the original, which still holds 10.
  copy[1] = 11;
  EXPECT_EQ(a[1].AsInteger(), 10);
  EXPECT_EQ(copy[1].AsInteger(), 11);
  EXPECT_EQ(a[3].AsString(), "x");
  EXPECT_THROW(a[0], EVariantError);
  EXPECT_THROW(a[4], EVariantError);
  // Dimensions are counted from 1 and this array has only one. Asking a plain value for a bound
  // raises, while asking for its dimension count just gives 0.
  EXPECT_THROW(VarArrayLowBound(a, 2), EVariantError);
  EXPECT_THROW(VarArrayHighBound(Variant(1), 1), EVariantError);
  EXPECT_EQ(VarArrayDimCount(Variant(1)), 0);
  EXPECT_THROW(VarArrayCreate(5, 3, varVariant), EVariantError);

  // A high bound one below the low bound makes a valid array with no elements. A bigger gap, such
  // as 5 to 3 above, is refused.
  Variant empty = VarArrayCreate(0, -1, varVariant);
  EXPECT_EQ(VarArrayHighBound(empty, 1), -1);
  // VarArrayOf numbers its elements from 0, and each keeps its own kind, so a 64-bit number and
  // Null can stand side by side.
  Variant of = VarArrayOf({Variant(int64_t{1} << 40), Null()});
  EXPECT_EQ(VarArrayLowBound(of, 1), 0);
  EXPECT_EQ(VarArrayHighBound(of, 1), 1);
  EXPECT_EQ(of[0].AsInt64(), int64_t{1} << 40);
  EXPECT_TRUE(VarIsNull(of[1]));
}

}  // namespace
}  // namespace qx
