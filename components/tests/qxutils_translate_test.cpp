// Translate between code page 866 and Windows-1251, and Min.
#include <gtest/gtest.h>

#include <string>

#include "components/QxUtils.h"

namespace qx {
namespace {

// Runs letters and whole byte tables through Translate in both directions. AllBytes holds each
// byte value at the index equal to it, so a test can tell which bytes moved. Translated converts
// its own copy, with direction 1 leading from code page 866 to Windows-1251 and 0 leading back.
std::string AllBytes() {
  std::string s(256, '\0');
  for (int i = 0; i < 256; ++i) s[i] = static_cast<char>(i);
  return s;
}

std::string Translated(std::string s, uint8_t direction, uint16_t translator = 1) {
  Translate(s.data(), static_cast<int32_t>(s.size()), direction, translator);
  return s;
}

TEST(QxTranslate, TranslatorNoneLeavesEveryByte) {
  EXPECT_EQ(Translated(AllBytes(), 1, 0), AllBytes());
  EXPECT_EQ(Translated(AllBytes(), 0, 0), AllBytes());
  // Translator 2 changes nothing either; the conversions below use translator 1.
  EXPECT_EQ(Translated(AllBytes(), 0, 2), AllBytes());
}

TEST(QxTranslate, AllSixtySixLettersRoundTrip) {
  std::string letters;
  // The counter is an int because a byte could not pass 0xFF and the loop would not end.
  for (int c = 0xC0; c <= 0xFF; ++c) letters += static_cast<char>(c);
  letters += "\xA8\xB8";  // Ё ё
  ASSERT_EQ(letters.size(), 66u);
  std::string db = Translated(letters, 0);
  for (size_t i = 0; i < db.size(); ++i) EXPECT_NE(db[i], letters[i]) << i;
  EXPECT_EQ(Translated(db, 1), letters);
}

TEST(QxTranslate, KnownLetterCodes) {
  EXPECT_EQ(Translated("\xDB", 0), "\x9B");  // Ы
  EXPECT_EQ(Translated("\x9B", 1), "\xDB");
  // The shift is not uniform: 0xC0 to 0xEF move down by 0x40, 0xF0 to 0xFF by 0x10, and the pair
  // 0xA8, 0xB8 lands on 0xF0, 0xF1.
  EXPECT_EQ(Translated("\xC0\xDF\xE0\xEF\xF0\xFF\xA8\xB8", 0), "\x80\x9F\xA0\xAF\xE0\xEF\xF0\xF1");
  EXPECT_EQ(Translated("\x80\x9F\xA0\xAF\xE0\xEF\xF0\xF1", 1), "\xC0\xDF\xE0\xEF\xF0\xFF\xA8\xB8");
}

TEST(QxTranslate, OnlyLettersChange) {
  std::string from_db = Translated(AllBytes(), 1);
  std::string to_db = Translated(AllBytes(), 0);
  for (int c = 0; c < 256; ++c) {
    bool db_letter = (c >= 0x80 && c <= 0xAF) || (c >= 0xE0 && c <= 0xF1);
    bool ansi_letter = c >= 0xC0 || c == 0xA8 || c == 0xB8;
    EXPECT_EQ(from_db[c] != static_cast<char>(c), db_letter) << c;
    EXPECT_EQ(to_db[c] != static_cast<char>(c), ansi_letter) << c;
  }
  // Pseudo-graphics of code page 866 and the Windows-1251 bytes 0x80..0xA7 pass unchanged.
  EXPECT_EQ(Translated("\xB0\xBE\xBF\xDF", 1), "\xB0\xBE\xBF\xDF");
  EXPECT_EQ(Translated("\x80\x99\xA7", 0), "\x80\x99\xA7");
}

TEST(QxTranslate, NonPositiveLengthTouchesNothing) {
  std::string s = "\xDB";
  // Direction 0 would turn this byte into 0x9B, so an unchanged string shows that nothing was
  // converted.
  Translate(s.data(), 0, 0, 1);
  Translate(s.data(), -5, 0, 1);
  EXPECT_EQ(s, "\xDB");
}

TEST(QxMin, SignedComparison) {
  // Compared as unsigned numbers, -1 would be the larger one.
  EXPECT_EQ(Min(-1, 1), -1);
  EXPECT_EQ(Min(1, -1), -1);
  EXPECT_EQ(Min(5, 5), 5);
}

}  // namespace
}  // namespace qx
