// ASCII case and blank trimming for names, keywords and connection-string items; the length
// limit of names. (Stored text follows Windows-1251's letters: platform/Cp1251.h, TextRules.cpp.)
#pragma once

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

// A name as an identifier of a statement the engine makes: in double quotes, each one doubled.
inline std::string QuotedName(std::string_view name) {
  std::string out = "\"";
  for (char c : name) out += c == '"' ? std::string_view("\"\"") : std::string_view(&c, 1);
  return out + '"';
}

// Without the bytes 0x00 to 0x20 at both ends.
inline std::string TrimBlanks(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return std::string(s);
}

}  // namespace qx::engine
