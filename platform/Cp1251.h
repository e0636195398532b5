// Windows-1251's facts, one table for every layer that reads such text: the Unicode code point of
// each byte, and the capital and small form of each letter (Latin, Cyrillic with Ё/ё, and the
// letters of the other Cyrillic alphabets the code page holds). Everything here is made at
// compile time, so that a library with no link to the platform layer (the engine's client
// library) reads the same facts as the platform's "Ansi" routines.
#pragma once

#include <array>
#include <cstdint>

namespace qx::cp1251 {

// The code point the unassigned byte 0x98 stands for.
inline constexpr char32_t kUnassigned = 0xFFFD;

// The code points of the bytes 0x80 to 0xFF; the bytes below are ASCII.
inline constexpr std::array<char32_t, 128> kHighHalf = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039,
    0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0xFFFD, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408,
    0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB,
    0x0458, 0x0405, 0x0455, 0x0457, 0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423,
    0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B,
    0x043C, 0x043D, 0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

constexpr char32_t CodePoint(uint8_t b) {
  return b < 0x80 ? b : kHighHalf[b - 0x80];
}

// The byte of a code point, or -1 when Windows-1251 has none.
constexpr int ByteOf(char32_t c) {
  if (c < 0x80) return static_cast<int>(c);
  if (c == kUnassigned) return -1;
  for (int i = 0; i < 128; ++i)
    if (kHighHalf[i] == c) return 0x80 + i;
  return -1;
}

// The case pairs of the letters the code page can hold, by code point.
constexpr char32_t UpperCodePoint(char32_t c) {
  if (c >= 'a' && c <= 'z') return c - 0x20;
  if (c >= 0x0430 && c <= 0x044F) return c - 0x20;
  if (c >= 0x0450 && c <= 0x045F) return c - 0x50;
  if (c == 0x0491) return 0x0490;
  return c;
}

constexpr char32_t LowerCodePoint(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 0x20;
  if (c >= 0x0410 && c <= 0x042F) return c + 0x20;
  if (c >= 0x0400 && c <= 0x040F) return c + 0x50;
  if (c == 0x0490) return 0x0491;
  return c;
}

// The capital and the small form of each byte; a byte that is no letter is its own.
struct CaseTables {
  std::array<uint8_t, 256> upper{};
  std::array<uint8_t, 256> lower{};
};

inline constexpr CaseTables kCase = [] {
  CaseTables t;
  for (int b = 0; b < 256; ++b) {
    char32_t c = CodePoint(static_cast<uint8_t>(b));
    int up = ByteOf(UpperCodePoint(c));
    int low = ByteOf(LowerCodePoint(c));
    t.upper[b] = static_cast<uint8_t>(up < 0 ? b : up);
    t.lower[b] = static_cast<uint8_t>(low < 0 ? b : low);
  }
  return t;
}();

constexpr uint8_t Upper(char c) {
  return kCase.upper[static_cast<uint8_t>(c)];
}
constexpr uint8_t Lower(char c) {
  return kCase.lower[static_cast<uint8_t>(c)];
}

}  // namespace qx::cp1251
