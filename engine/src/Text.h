// ASCII case and blank trimming for names, keywords and connection-string items; the case of
// Windows-1251 letters for comparing stored text; the length limit of names.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/src/Errors.h"

namespace qx::engine {

// The longest name the engine takes, in characters of the client's code page (one byte each):
// connection, engine, database, user, cursor and statement names, and the identifiers of a
// statement (tables, columns, variables, host variables).
inline constexpr size_t kMaxNameLength = 128;

// Refuses a name longer than kMaxNameLength; the message shows its beginning only.
inline void CheckNameLength(std::string_view name) {
  if (name.size() <= kMaxNameLength) return;
  Raise(Err::NameTooLong, std::string(name.substr(0, 40)) + "...");
}

inline std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Orders names without regard to ASCII case; looks up by any text without making a string.
struct AsciiCaseLess {
  using is_transparent = void;
  static char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
  bool operator()(std::string_view a, std::string_view b) const {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
      const char x = Lower(a[i]), y = Lower(b[i]);
      if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    }
    return a.size() < b.size();
  }
};

inline std::string AsciiUpper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// The lower-case form of each Windows-1251 byte: Latin and Cyrillic letters, Ё, and the
// letters of the other Cyrillic alphabets the code page holds.
inline constexpr std::array<uint8_t, 256> kCp1251Lower = [] {
  std::array<uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) t[i] = static_cast<uint8_t>(i);
  for (int i = 'A'; i <= 'Z'; ++i) t[i] = static_cast<uint8_t>(i + 32);
  for (int i = 0xC0; i <= 0xDF; ++i) t[i] = static_cast<uint8_t>(i + 32);
  constexpr std::pair<int, int> kPairs[] = {{0x80, 0x90}, {0x81, 0x83}, {0x8A, 0x9A}, {0x8C, 0x9C},
                                            {0x8D, 0x9D}, {0x8E, 0x9E}, {0x8F, 0x9F}, {0xA1, 0xA2},
                                            {0xA3, 0xBC}, {0xA5, 0xB4}, {0xA8, 0xB8}, {0xAA, 0xBA},
                                            {0xAF, 0xBF}, {0xB2, 0xB3}, {0xBD, 0xBE}};
  for (auto [upper, lower] : kPairs) t[upper] = static_cast<uint8_t>(lower);
  return t;
}();

inline uint8_t Cp1251Lower(char c) {
  return kCp1251Lower[static_cast<uint8_t>(c)];
}

// Without the bytes 0x00 to 0x20 at both ends.
inline std::string TrimBlanks(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return std::string(s);
}

}  // namespace qx::engine
