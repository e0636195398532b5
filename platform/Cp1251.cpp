// Windows-1251: letter case, alphabetical order and conversion to and from UTF-8. Everything is
// derived from the code page's facts (platform/Cp1251.h): the code point of each byte and the
// case of its letters.
#include "platform/Cp1251.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/SysUtils.h"

namespace qx {
namespace {

using cp1251::ByteOf;
using cp1251::CodePoint;
using cp1251::kCase;

struct Tables {
  // Alphabetical weight of the capital form: non-letters by byte value first, then Latin, then
  // Cyrillic with Ё right after Е.
  std::array<uint16_t, 256> weight;
  // 0 for a small letter, 1 otherwise: small sorts before capital.
  std::array<uint8_t, 256> case_rank;
};

Tables MakeTables() {
  Tables t{};
  for (int b = 0; b < 256; ++b) {
    char32_t c = CodePoint(kCase.upper[b]);
    bool letter = kCase.upper[b] != kCase.lower[b];
    uint16_t w = static_cast<uint16_t>(b);
    if (letter && c < 0x80) {
      w = static_cast<uint16_t>(0x200 + (c - 'A'));
    } else if (letter) {
      // Capital Cyrillic letters by code point; Ё (U+0401) goes between Е (U+0415) and Ж.
      uint32_t pos = c == 0x0401 ? 2 * (0x0415 - 0x0400) + 1 : 2 * (c - 0x0400);
      w = static_cast<uint16_t>(0x300 + pos);
    }
    t.weight[b] = w;
    t.case_rank[b] = letter && kCase.lower[b] == b ? 0 : 1;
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
  return MapBytes(s, kCase.upper);
}
std::string AnsiLowerCase(std::string_view s) {
  return MapBytes(s, kCase.lower);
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
