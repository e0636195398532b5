// The platform's exceptions, Format, number conversion and 8-bit text helpers.
#include "platform/SysUtils.h"

#include <gtest/gtest.h>

#include "engine/include/sqlca.h"

namespace qx {
namespace {

// Cyrillic literals are written in UTF-8 and converted, as the program's own texts are.
std::string W(std::string_view utf8) {
  return Utf8ToCp1251(utf8);
}

TEST(Exceptions, AbortIsSilentAbortInTheStdFamily) {
  try {
    Abort();
  } catch (const std::exception& e) {
    // Catching it as std::exception and then casting to EAbort proves both halves: general
    // handlers see it, and code can still tell it apart from a real error.
    EXPECT_NE(dynamic_cast<const EAbort*>(&e), nullptr);
    return;
  }
  FAIL() << "Abort() did not raise";
}

TEST(Exceptions, DatabaseErrorKeepsItsMessage) {
  try {
    // It is thrown as the derived type and caught as the base, and the text must survive through
    // both accessors.
    throw EDatabaseError("no table");
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "no table");
    EXPECT_EQ(e.Message(), "no table");
  }
}

TEST(CodePage, CyrillicRoundTripsThroughUtf8) {
  std::string word = W("Ёлка и ёж: АБВ абв ЯЯ яя");
  // Each Cyrillic letter becomes one byte. Ё is 0xA8, outside the unbroken run from 0xC0 to 0xFF
  // that holds the other Russian letters, so it needs its own mapping.
  EXPECT_EQ(word.substr(0, 4), "\xA8\xEB\xEA\xE0");
  EXPECT_EQ(Cp1251ToUtf8(word), "Ёлка и ёж: АБВ абв ЯЯ яя");
  // Every assigned byte survives the round trip.
  for (int b = 1; b < 256; ++b) {
    if (b == 0x98) continue;
    std::string one(1, static_cast<char>(b));
    EXPECT_EQ(Utf8ToCp1251(Cp1251ToUtf8(one)), one) << b;
  }
}

TEST(CodePage, UnmappableAndBrokenInputBecomeQuestionMarks) {
  EXPECT_EQ(Utf8ToCp1251("a\u4E2Db"), "a?b");       // no such character in Windows-1251
  // A sequence cut off at the end gives one question mark. In the overlong form below each byte
  // gives its own, and the slash it would spell is never produced.
  EXPECT_EQ(Utf8ToCp1251("a\xD0"), "a?");           // cut sequence
  EXPECT_EQ(Utf8ToCp1251("\xC0\xAF"), "??");        // overlong form
  EXPECT_EQ(Cp1251ToUtf8("\x98"), "\xEF\xBF\xBD");  // the one unassigned byte
}

TEST(Text, TrimRemovesControlBytesAndBlanksAtBothEnds) {
  EXPECT_EQ(Trim(std::string("\x01\t a b \r\n\0", 9)), "a b");
  EXPECT_EQ(Trim(" \t "), "");
  // Letters from 0x80 up are negative in a signed char, so a signed comparison with the blank
  // would strip them.
  EXPECT_EQ(Trim(W(" Щи ")), W("Щи"));  // 0xD9 0xE8 are not blanks
}

TEST(Text, UpperCaseTouchesAsciiOnlyAnsiUpperCaseAllLetters) {
  // The letters ё, ї and ґ lie outside the main alphabet run and still need capitals. The micro
  // sign has none in this code page and stays as it is.
  std::string mixed = W("abc абв ёж ї ґ µ 1;");
  EXPECT_EQ(UpperCase(mixed), W("ABC абв ёж ї ґ µ 1;"));
  EXPECT_EQ(AnsiUpperCase(mixed), W("ABC АБВ ЁЖ Ї Ґ µ 1;"));
  EXPECT_EQ(AnsiLowerCase(W("ABC АБВ ЁЖ Я")), W("abc абв ёж я"));
  EXPECT_EQ(LowerCase(W("ABC Я")), W("abc Я"));
}

TEST(Text, ComparisonsAndTheirCaseRules) {
  struct Case {
    std::string a, b;
    int str, text, ansi_text;
  };
  // CompareStr goes by byte value, so "abc" is above "ABC". CompareText folds only Latin letters:
  // it puts е (0xE5) above ё (0xB8), while AnsiCompareText follows the alphabet and gives -1.
  const Case cases[] = {
      {"abc", "abc", 0, 0, 0},       {"abc", "ABC", 1, 0, 0},    {"ab", "abc", -1, -1, -1},
      {W("абв"), W("АБВ"), 1, 1, 0},  // CompareText leaves Cyrillic case alone
      {W("ёж"), W("ЁЖ"), 1, 1, 0},   {W("е"), W("ё"), 1, 1, -1},  // Ё sorts right after Е...
      {W("ё"), W("ж"), -1, -1, -1},  // ...and before Ж, though its byte is 0xB8
      {"z", W("а"), -1, -1, -1},     // Latin before Cyrillic
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompareStr(c.a, c.b), c.str) << Cp1251ToUtf8(c.a) << " " << Cp1251ToUtf8(c.b);
    EXPECT_EQ(CompareText(c.a, c.b), c.text) << Cp1251ToUtf8(c.a) << " " << Cp1251ToUtf8(c.b);
    EXPECT_EQ(AnsiCompareText(c.a, c.b), c.ansi_text)
        << Cp1251ToUtf8(c.a) << " " << Cp1251ToUtf8(c.b);
    EXPECT_EQ(AnsiCompareText(c.b, c.a), -c.ansi_text);
  }
  // Same letters: small before capital.
  EXPECT_LT(AnsiCompareStr(W("жук"), W("Жук")), 0);
  EXPECT_GT(AnsiCompareStr(W("Жук"), W("жук")), 0);
  EXPECT_EQ(AnsiCompareStr(W("Жук"), W("Жук")), 0);
  // Case decides only between words that are otherwise equal. Here the shorter word comes first,
  // although its capital would sort it after "жук".
  EXPECT_LT(AnsiCompareStr(W("Жук"), W("жуки")), 0);
}

TEST(Text, AnsiPosIsOneBasedAndZeroWhenAbsent) {
  EXPECT_EQ(AnsiPos("ABC", "XXABCXX"), 3);
  EXPECT_EQ(AnsiPos("XABX", "AB"), 0);
  // An empty search text counts as absent and gives 0, not position 1.
  EXPECT_EQ(AnsiPos("", "AB"), 0);
  // Positions count bytes of the 8-bit text: seven letters and a blank come first, so the match
  // starts at 9.
  EXPECT_EQ(AnsiPos(W("ЖУК"), AnsiUpperCase(W("большой жук"))), 9);
}

TEST(Numbers, IntToStrAndIntToHex) {
  EXPECT_EQ(IntToStr(-42), "-42");
  EXPECT_EQ(IntToStr(INT64_MIN), "-9223372036854775808");
  EXPECT_EQ(IntToHex(0x14, 8), "00000014");
  EXPECT_EQ(IntToHex(0xE, 8), "0000000E");
  // The second argument is a minimum width: short values are padded with zeros, longer ones are
  // never cut.
  EXPECT_EQ(IntToHex(0xABCDEF, 2), "ABCDEF");
  // A negative number shows the bits of its own type: eight digits for an int, sixteen for an
  // int64_t, whatever width is asked for.
  EXPECT_EQ(IntToHex(-1, 8), "FFFFFFFF");
  EXPECT_EQ(IntToHex(int64_t{-1}, 4), "FFFFFFFFFFFFFFFF");
}

TEST(Numbers, StrToIntAcceptsDecimalAndHexRejectsTheRest) {
  EXPECT_EQ(StrToInt(" 123 "), 123);
  EXPECT_EQ(StrToInt("-2147483648"), INT32_MIN);
  EXPECT_EQ(StrToInt("$FF"), 255);
  EXPECT_EQ(StrToInt64("9223372036854775807"), INT64_MAX);
  EXPECT_EQ(StrToInt64("-9223372036854775808"), INT64_MIN);
  // 2147483648 is one above the int range and raises instead of wrapping. A second sign and a "$"
  // without digits are refused too.
  for (const char* bad : {"", "abc", "12a", "1.5", "2147483648", "--1", "+-1", "$"}) {
    EXPECT_THROW(StrToInt(bad), EConvertError) << bad;
  }
  EXPECT_THROW(StrToInt64("9223372036854775808"), EConvertError);
  try {
    StrToInt("x1");
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "'x1' is not a valid integer value");
  }
}

TEST(Numbers, FloatTextBothWays) {
  EXPECT_DOUBLE_EQ(StrToFloat(" 1.5 "), 1.5);
  EXPECT_DOUBLE_EQ(StrToFloat("1,5"), 1.5);
  EXPECT_DOUBLE_EQ(StrToFloat("-2.5e-3"), -0.0025);
  EXPECT_DOUBLE_EQ(StrToFloat("+7"), 7);
  // The C library's parser would accept "inf" and "nan", so they have to be turned away
  // explicitly.
  for (const char* bad : {"", "inf", "nan", "1.2.3", "1e", "abc", "1 2"}) {
    EXPECT_THROW(StrToFloat(bad), EConvertError) << bad;
  }
  EXPECT_EQ(FloatToStr(1.5), "1.5");
  EXPECT_EQ(FloatToStr(0.1), "0.1");
  // Negative zero loses its sign, and exponents are written without a plus or padding, as in
  // "1E20".
  EXPECT_EQ(FloatToStr(-0.0), "0");
  EXPECT_EQ(FloatToStr(0.0001), "0.0001");
  EXPECT_EQ(FloatToStr(1e20), "1E20");
  EXPECT_EQ(FloatToStr(-2.5e-7), "-2.5E-7");
  EXPECT_EQ(FloatToStr(123456789012345.0), "123456789012345");
  // The second argument limits the significant digits. A float carries about seven, and more would
  // show the binary tail of 0.1f.
  EXPECT_EQ(FloatToStr(0.1f, 7), "0.1");
}

TEST(Format, FillsTextAndNumbersInOrder) {
  EXPECT_EQ(Format("SQLType=%d", {464}), "SQLType=464");
  EXPECT_EQ(Format(W("Ошибка: %s. Код ошибки: %d."), {"qxlink80.so", -3}),
            W("Ошибка: qxlink80.so. Код ошибки: -3."));
  // A doubled percent sign prints one and uses up no argument, so "done" still goes to %s.
  EXPECT_EQ(Format("100%% %s", {"done"}), "100% done");
  EXPECT_EQ(Format("no directives", {}), "no directives");
}

TEST(Format, MismatchedArgumentsRaiseConvertError) {
  // The argument's type must match its directive; nothing is converted. Too few arguments, an
  // unsupported directive and a lone percent at the end raise as well.
  EXPECT_THROW(Format("%d", {"text"}), EConvertError);
  EXPECT_THROW(Format("%s", {5}), EConvertError);
  EXPECT_THROW(Format("%s %s", {"one"}), EConvertError);
  EXPECT_THROW(Format("%x", {5}), EConvertError);
  EXPECT_THROW(Format("50%", {}), EConvertError);
}

}  // namespace
}  // namespace qx
