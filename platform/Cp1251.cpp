// Windows-1251: letter case, alphabetical order and conversion to and from UTF-8. Everything is
// derived from one table, the Unicode code point of each byte from 0x80 on.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/SysUtils.h"

namespace qx {
namespace {

constexpr char32_t kUnassigned = 0xFFFD;

constexpr std::array<char32_t, 128> kHighHalf = {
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

char32_t CodePoint(uint8_t b) {
  return b < 0x80 ? b : kHighHalf[b - 0x80];
}

// The byte for a code point, or -1 when Windows-1251 has none.
int ByteOf(char32_t c) {
  if (c < 0x80) return static_cast<int>(c);
  if (c == kUnassigned) return -1;
  for (int i = 0; i < 128; ++i)
    if (kHighHalf[i] == c) return 0x80 + i;
  return -1;
}

char32_t UpperCodePoint(char32_t c) {
  if (c >= 'a' && c <= 'z') return c - 0x20;
  if (c >= 0x0430 && c <= 0x044F) return c - 0x20;
  if (c >= 0x0450 && c <= 0x045F) return c - 0x50;
  if (c == 0x0491) return 0x0490;
  return c;
}

char32_t LowerCodePoint(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 0x20;
  if (c >= 0x0410 && c <= 0x042F) return c + 0x20;
  if (c >= 0x0400 && c <= 0x040F) return c + 0x50;
  if (c == 0x0490) return 0x0491;
  return c;
}

struct Tables {
  std::array<uint8_t, 256> upper;
  std::array<uint8_t, 256> lower;
  // Alphabetical weight of the capital form: non-letters by byte value first, then Latin, then
  // Cyrillic with Ё right after Е.
  std::array<uint16_t, 256> weight;
  // 0 for a small letter, 1 otherwise: small sorts before capital.
  std::array<uint8_t, 256> case_rank;
};

Tables MakeTables() {
  Tables t{};
  for (int b = 0; b < 256; ++b) {
    char32_t c = CodePoint(static_cast<uint8_t>(b));
    int up = ByteOf(UpperCodePoint(c));
    int low = ByteOf(LowerCodePoint(c));
    t.upper[b] = static_cast<uint8_t>(up < 0 ? b : up);
    t.lower[b] = static_cast<uint8_t>(low < 0 ? b : low);
  }
  for (int b = 0; b < 256; ++b) {
    char32_t c = UpperCodePoint(CodePoint(static_cast<uint8_t>(b)));
    bool letter = t.upper[b] != t.lower[b];
    uint16_t w = static_cast<uint16_t>(b);
    if (letter && c < 0x80) {
      w = static_cast<uint16_t>(0x200 + (c - 'A'));
    } else if (letter) {
      // Capital Cyrillic letters by code point; Ё (U+0401) goes between Е (U+0415) and Ж.
      uint32_t pos = c == 0x0401 ? 2 * (0x0415 - 0x0400) + 1 : 2 * (c - 0x0400);
      w = static_cast<uint16_t>(0x300 + pos);
    }
    t.weight[b] = w;
    t.case_rank[b] = letter && t.lower[b] == b ? 0 : 1;
  }
  return t;
}

const Tables& T() {
  static const Tables tables = MakeTables();
  return tables;
}

std::string MapBytes(std::string_view s, const std::array<uint8_t, 256>& table) {
  std::string out(s);
  for (char& ch : out) ch = static_cast<char>(table[static_cast<uint8_t>(ch)]);
  return out;
}

int Sign(int v) {
  return (v > 0) - (v < 0);
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Decodes one UTF-8 sequence at s[i]; returns its length, or 0 when it is not valid UTF-8.
size_t DecodeUtf8(std::string_view s, size_t i, char32_t& c) {
  uint8_t b = static_cast<uint8_t>(s[i]);
  size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || i + len > s.size()) return 0;
  c = len == 1 ? b : b & (0x7F >> len);
  for (size_t k = 1; k < len; ++k) {
    uint8_t cont = static_cast<uint8_t>(s[i + k]);
    if ((cont & 0xC0) != 0x80) return 0;
    c = (c << 6) | (cont & 0x3F);
  }
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kMin[len] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return len;
}

}  // namespace

std::string AnsiUpperCase(std::string_view s) {
  return MapBytes(s, T().upper);
}
std::string AnsiLowerCase(std::string_view s) {
  return MapBytes(s, T().lower);
}

int AnsiCompareText(std::string_view a, std::string_view b) {
  const Tables& t = T();
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    int wa = t.weight[static_cast<uint8_t>(a[i])];
    int wb = t.weight[static_cast<uint8_t>(b[i])];
    if (wa != wb) return Sign(wa - wb);
  }
  return Sign(static_cast<int>(a.size()) - static_cast<int>(b.size()));
}

int AnsiCompareStr(std::string_view a, std::string_view b) {
  if (int r = AnsiCompareText(a, b); r != 0) return r;
  const Tables& t = T();
  for (size_t i = 0; i < a.size(); ++i) {
    int ca = t.case_rank[static_cast<uint8_t>(a[i])];
    int cb = t.case_rank[static_cast<uint8_t>(b[i])];
    if (ca != cb) return Sign(ca - cb);
  }
  // Same letters and case: the bytes still differ only where weights tie, which they never do
  // for different bytes of the same case.
  return 0;
}

std::string Cp1251ToUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size() * 2);
  for (char ch : s) AppendUtf8(out, CodePoint(static_cast<uint8_t>(ch)));
  return out;
}

std::string Utf8ToCp1251(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    char32_t c = 0;
    size_t len = DecodeUtf8(s, i, c);
    if (len == 0) {
      out += '?';
      ++i;
      continue;
    }
    int b = ByteOf(c);
    out += b < 0 ? '?' : static_cast<char>(b);
    i += len;
  }
  return out;
}

}  // namespace qx
