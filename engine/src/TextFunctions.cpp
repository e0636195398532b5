// The built-in functions that count, cut, find or change the case of characters, for text in the
// database's character set, Windows-1251, one byte a character: length, substr and substring,
// instr, upper and lower, trim, ltrim and rtrim, char and unicode, printf and format, and the
// patterns of LIKE and GLOB. They take the place of SQLite's own, which read text as UTF-8, and
// otherwise behave as those do (NULLs, numbers read as their text, binary values by bytes, the
// positions and counts substr takes); upper, lower and LIKE follow the same letters as the
// QXNOCASE collation.
//
// char takes Windows-1251 codes (0 to 255) and, above 255, Unicode code points; unicode gives a
// character's Unicode code point. So char(unicode(c)) is c for every character of the code page.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "engine/src/Session.h"
#include "platform/Cp1251.h"

namespace qx::engine {
namespace {

// A value's text (SQLite's text of a number), whole; no data for NULL.
std::string_view TextOf(sqlite3_value* v) {
  auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
  return p ? std::string_view(p, static_cast<size_t>(sqlite3_value_bytes(v))) : std::string_view();
}

// A text value up to its first NUL, as SQLite's counting and cutting functions read text.
std::string_view TextToNul(sqlite3_value* v) {
  std::string_view t = TextOf(v);
  return t.substr(0, t.empty() ? 0 : strnlen(t.data(), t.size()));
}

void ResultText(sqlite3_context* fc, std::string_view t) {
  sqlite3_result_text64(fc, t.data() ? t.data() : "", t.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

bool AnyNull(int argc, sqlite3_value** argv) {
  for (int i = 0; i < argc; ++i)
    if (sqlite3_value_type(argv[i]) == SQLITE_NULL) return true;
  return false;
}

// length(x): the characters of text before its first NUL; the bytes of any other value.
void LengthFn(sqlite3_context* fc, int, sqlite3_value** argv) {
  switch (sqlite3_value_type(argv[0])) {
    case SQLITE_NULL:
      return;
    case SQLITE_TEXT:
      sqlite3_result_int64(fc, static_cast<sqlite3_int64>(TextToNul(argv[0]).size()));
      return;
    default:
      sqlite3_result_int(fc, sqlite3_value_bytes(argv[0]));
  }
}

// substr(x, start [, count]) and substring: `start` from 1 (0 before the first character,
// negative from the end), a negative `count` the characters before `start`; of text before its
// first NUL, of a binary value its bytes.
void SubstrFn(sqlite3_context* fc, int argc, sqlite3_value** argv) {
  if (AnyNull(argc, argv)) return;
  const bool binary = sqlite3_value_type(argv[0]) == SQLITE_BLOB;
  std::string_view x;
  if (binary) {
    x = std::string_view(static_cast<const char*>(sqlite3_value_blob(argv[0])),
                         static_cast<size_t>(sqlite3_value_bytes(argv[0])));
  } else {
    x = TextToNul(argv[0]);
  }
  const auto len = static_cast<int64_t>(x.size());
  int64_t p1 = sqlite3_value_int(argv[1]);
  int64_t p2 = 0;
  bool before = false;
  if (argc == 3) {
    p2 = sqlite3_value_int(argv[2]);
    before = p2 < 0;
    if (before) p2 = -p2;
  } else {
    p2 = sqlite3_limit(sqlite3_context_db_handle(fc), SQLITE_LIMIT_LENGTH, -1);
  }
  if (p1 < 0) {
    p1 += len;
    if (p1 < 0) {
      p2 += p1;
      if (p2 < 0) p2 = 0;
      p1 = 0;
    }
  } else if (p1 > 0) {
    --p1;
  } else if (p2 > 0) {
    --p2;
  }
  if (before) {
    p1 -= p2;
    if (p1 < 0) {
      p2 += p1;
      p1 = 0;
    }
  }
  p1 = std::min(p1, len);
  p2 = std::min(p2, len - p1);
  std::string_view part = x.substr(static_cast<size_t>(p1), static_cast<size_t>(p2));
  if (binary)
    sqlite3_result_blob64(fc, part.data() ? part.data() : "", part.size(), SQLITE_TRANSIENT);
  else
    ResultText(fc, part);
}

// instr(x, y): the character position of y's first occurrence in x, 0 for none, 1 for empty y;
// of two binary values by bytes.
void InstrFn(sqlite3_context* fc, int argc, sqlite3_value** argv) {
  if (AnyNull(argc, argv)) return;
  std::string_view haystack, needle;
  if (sqlite3_value_type(argv[0]) == SQLITE_BLOB && sqlite3_value_type(argv[1]) == SQLITE_BLOB) {
    haystack = std::string_view(static_cast<const char*>(sqlite3_value_blob(argv[0])),
                                static_cast<size_t>(sqlite3_value_bytes(argv[0])));
    needle = std::string_view(static_cast<const char*>(sqlite3_value_blob(argv[1])),
                              static_cast<size_t>(sqlite3_value_bytes(argv[1])));
  } else {
    haystack = TextOf(argv[0]);
    needle = TextOf(argv[1]);
  }
  size_t at = needle.empty() ? 0 : haystack.find(needle);
  sqlite3_result_int64(fc, at == std::string_view::npos ? 0 : static_cast<sqlite3_int64>(at) + 1);
}

// upper(x) and lower(x): the user data is the table of the case to change to.
void CaseFn(sqlite3_context* fc, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return;
  const auto& table = *static_cast<const std::array<uint8_t, 256>*>(sqlite3_user_data(fc));
  std::string out(TextOf(argv[0]));
  for (char& ch : out) ch = static_cast<char>(table[static_cast<uint8_t>(ch)]);
  ResultText(fc, out);
}

// Which ends trim, ltrim and rtrim take characters from (their user data).
enum Ends : int { kLeft = 1, kRight = 2, kBoth = 3 };

// trim(x [, set]), ltrim and rtrim: without the characters of `set` (a blank without it) at
// the function's ends.
void TrimFn(sqlite3_context* fc, int argc, sqlite3_value** argv) {
  if (AnyNull(argc, argv)) return;
  std::string_view x = TextOf(argv[0]);
  std::string_view set = argc == 2 ? TextOf(argv[1]) : std::string_view(" ");
  const auto ends = static_cast<int>(reinterpret_cast<intptr_t>(sqlite3_user_data(fc)));
  auto in_set = [&](char ch) { return set.find(ch) != std::string_view::npos; };
  if (ends & kLeft)
    while (!x.empty() && in_set(x.front())) x.remove_prefix(1);
  if (ends & kRight)
    while (!x.empty() && in_set(x.back())) x.remove_suffix(1);
  ResultText(fc, x);
}

// char(code, ...): a character per argument, for a Windows-1251 code (0 to 255) or a Unicode
// code point (above); "?" for a code point the code page lacks.
void CharFn(sqlite3_context* fc, int argc, sqlite3_value** argv) {
  std::string out;
  out.reserve(static_cast<size_t>(argc));
  for (int i = 0; i < argc; ++i) {
    sqlite3_int64 code = sqlite3_value_int64(argv[i]);
    int byte = code < 0 || code > 0x10FFFF ? -1
               : code <= 0xFF              ? static_cast<int>(code)
                                           : cp1251::ByteOf(static_cast<char32_t>(code));
    out += byte < 0 ? '?' : static_cast<char>(byte);
  }
  ResultText(fc, out);
}

// unicode(x): the Unicode code point of the first character; NULL for empty text.
void UnicodeFn(sqlite3_context* fc, int, sqlite3_value** argv) {
  std::string_view x = TextOf(argv[0]);
  if (x.empty() || x[0] == '\0') return;
  sqlite3_result_int64(fc, cp1251::CodePoint(static_cast<uint8_t>(x[0])));
}

// ---- LIKE and GLOB.

// The user data of LIKE in a case-insensitive database.
constexpr char kNoCase = 1;

// Matches a pattern whose every element is either a run of any characters (the star) or one
// character; `syntax` tells which the element at a position is and, for one character, whether
// it matches and where the next element starts.
template <typename Syntax>
bool PatternMatch(std::string_view pattern, std::string_view text, const Syntax& syntax) {
  size_t p = 0, s = 0;
  size_t star = std::string_view::npos, star_text = 0;
  while (s < text.size()) {
    if (p < pattern.size()) {
      if (syntax.Star(pattern, p)) {
        star = ++p;
        star_text = s;
        continue;
      }
      size_t next = p;
      if (syntax.One(pattern, p, text[s], next)) {
        p = next;
        ++s;
        continue;
      }
    }
    if (star == std::string_view::npos) return false;
    p = star;
    s = ++star_text;
  }
  while (p < pattern.size() && syntax.Star(pattern, p)) ++p;
  return p == pattern.size();
}

// LIKE: '%' any run of characters, '_' one character, and an optional escape character that
// makes the character after it stand for itself.
struct LikeSyntax {
  int escape;  // -1 for none
  bool nocase;
  bool Escaped(std::string_view pattern, size_t p) const {
    return escape >= 0 && static_cast<uint8_t>(pattern[p]) == escape && p + 1 < pattern.size();
  }
  bool Star(std::string_view pattern, size_t p) const {
    return pattern[p] == '%' && !Escaped(pattern, p);
  }
  bool One(std::string_view pattern, size_t p, char c, size_t& next) const {
    bool escaped = Escaped(pattern, p);
    char want = pattern[escaped ? p + 1 : p];
    next = p + (escaped ? 2 : 1);
    if (!escaped && want == '_') return true;
    return nocase ? cp1251::Lower(want) == cp1251::Lower(c) : want == c;
  }
};

// GLOB: '*' any run of characters, '?' one character, '[...]' one character of a set (ranges
// "a-z" by code, "^" first for the characters outside it, "]" first for itself); with regard to
// case. A set without its "]" matches nothing.
struct GlobSyntax {
  bool Star(std::string_view pattern, size_t p) const { return pattern[p] == '*'; }
  bool One(std::string_view pattern, size_t p, char c, size_t& next) const {
    next = p + 1;
    if (pattern[p] == '?') return true;
    if (pattern[p] != '[') return pattern[p] == c;
    const auto ch = static_cast<uint8_t>(c);
    size_t q = p + 1;
    bool invert = q < pattern.size() && pattern[q] == '^';
    if (invert) ++q;
    bool seen = false;
    if (q < pattern.size() && pattern[q] == ']') {
      seen = c == ']';
      ++q;
    }
    int prior = 0;  // the set's character before a '-', 0 when a range cannot start
    while (q < pattern.size() && pattern[q] != ']') {
      const auto member = static_cast<uint8_t>(pattern[q]);
      if (member == '-' && prior > 0 && q + 1 < pattern.size() && pattern[q + 1] != ']') {
        seen = seen || (ch >= prior && ch <= static_cast<uint8_t>(pattern[q + 1]));
        prior = 0;
        q += 2;
        continue;
      }
      seen = seen || ch == member;
      prior = member;
      ++q;
    }
    if (q >= pattern.size()) return false;
    next = q + 1;
    return seen != invert;
  }
};

// Whether a pattern of LIKE or GLOB is within SQLite's limit for one; the error is given when not.
bool PatternFits(sqlite3_context* fc, std::string_view pattern) {
  int limit = sqlite3_limit(sqlite3_context_db_handle(fc), SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1);
  if (pattern.size() <= static_cast<size_t>(limit)) return true;
  sqlite3_result_error(fc, "LIKE or GLOB pattern too complex", -1);
  return false;
}

// like(pattern, text [, escape]), the function behind "text LIKE pattern".
void LikeFn(sqlite3_context* fc, int argc, sqlite3_value** argv) {
  if (AnyNull(argc, argv)) return sqlite3_result_null(fc);
  int escape = -1;
  if (argc == 3) {
    std::string_view e = TextOf(argv[2]);
    if (e.size() != 1) {
      sqlite3_result_error(fc, "ESCAPE expression must be a single character", -1);
      return;
    }
    escape = static_cast<uint8_t>(e[0]);
  }
  std::string_view pattern = TextOf(argv[0]);
  if (!PatternFits(fc, pattern)) return;
  bool nocase = sqlite3_user_data(fc) != nullptr;
  sqlite3_result_int(fc, PatternMatch(pattern, TextOf(argv[1]), LikeSyntax{escape, nocase}));
}

// glob(pattern, text), the function behind "text GLOB pattern".
void GlobFn(sqlite3_context* fc, int argc, sqlite3_value** argv) {
  if (AnyNull(argc, argv)) return sqlite3_result_null(fc);
  std::string_view pattern = TextOf(argv[0]);
  if (!PatternFits(fc, pattern)) return;
  sqlite3_result_int(fc, PatternMatch(pattern, TextOf(argv[1]), GlobSyntax{}));
}

// ---- printf and format.

// The arguments after the format, taken in turn as SQLite's printf takes them: a missing one
// reads as 0, 0.0 or NULL.
class FormatArgs {
 public:
  FormatArgs(int argc, sqlite3_value** argv) : argc_(argc), argv_(argv) {}
  sqlite3_int64 Int() { return used_ < argc_ ? sqlite3_value_int64(argv_[used_++]) : 0; }
  double Real() { return used_ < argc_ ? sqlite3_value_double(argv_[used_++]) : 0.0; }
  const char* Text() {
    return used_ < argc_ ? reinterpret_cast<const char*>(sqlite3_value_text(argv_[used_++]))
                         : nullptr;
  }

 private:
  int argc_;
  sqlite3_value** argv_;
  int used_ = 0;
};

// One conversion of a format: %[flags][width][.precision][l[l]]type, with "*" for a width or
// precision taken from the arguments (a negative width justifies to the left).
struct Conversion {
  bool left = false, alternate = false, alternate2 = false, zero = false, thousands = false;
  char sign = 0;  // '+', ' ' or none
  int width = 0;
  int precision = -1;  // none
  char type = 0;       // 0 when the format ends inside the conversion
};

// Reads the conversion after a '%' at `f`, leaving `f` after it; takes the arguments of its
// "*"s. Flags stand before the width, the width before the precision.
Conversion ReadConversion(const char*& f, FormatArgs& args) {
  Conversion c;
  char ch = *f;
  bool done = false;
  do {
    switch (ch) {
      case '-':
        c.left = true;
        break;
      case '+':
      case ' ':
        c.sign = ch;
        break;
      case '#':
        c.alternate = true;
        break;
      case '!':
        c.alternate2 = true;
        break;
      case '0':
        c.zero = true;
        break;
      case ',':
        c.thousands = true;
        break;
      case 'l':
        ch = *++f;
        if (ch == 'l') ch = *++f;
        done = true;
        break;
      case '*': {
        int width = static_cast<int>(args.Int());
        if (width < 0) {
          c.left = true;
          width = width >= -2147483647 ? -width : 0;
        }
        c.width = width;
        if (f[1] != '.' && f[1] != 'l') {
          ch = *++f;
          done = true;
        }
        break;
      }
      case '.': {
        ch = *++f;
        if (ch == '*') {
          int precision = static_cast<int>(args.Int());
          if (precision < 0) precision = precision >= -2147483647 ? -precision : -1;
          c.precision = precision;
          ch = *++f;
        } else {
          uint32_t digits = 0;
          for (; ch >= '0' && ch <= '9'; ch = *++f)
            digits = digits * 10 + static_cast<uint32_t>(ch - '0');
          c.precision = static_cast<int>(digits & 0x7fffffff);
        }
        if (ch == 'l')
          --f;
        else
          done = true;
        break;
      }
      default:
        if (ch >= '1' && ch <= '9') {
          uint32_t digits = static_cast<uint32_t>(ch - '0');
          while ((ch = *++f) >= '0' && ch <= '9')
            digits = digits * 10 + static_cast<uint32_t>(ch - '0');
          c.width = static_cast<int>(digits & 0x7fffffff);
          if (ch == '.' || ch == 'l')
            --f;
          else
            done = true;
        } else {
          done = true;
        }
    }
  } while (!done && (ch = *++f) != 0);
  c.type = ch;
  if (ch != 0) ++f;
  return c;
}

// The conversion for SQLite's formatter, width and precision given as arguments, integers
// always 64-bit. Text counts bytes, which are Windows-1251 characters: the "!" that makes it
// count UTF-8 characters is left out for text.
std::string Directive(const Conversion& c, char type, bool text) {
  std::string d = "%";
  if (c.left) d += '-';
  if (c.sign) d += c.sign;
  if (c.alternate) d += '#';
  if (c.alternate2 && !text) d += '!';
  if (c.zero) d += '0';
  if (c.thousands) d += ',';
  d += '*';
  if (c.precision >= 0) d += ".*";
  if (std::strchr("dirouxXp", type)) d += "ll";
  d += type;
  return d;
}

template <typename V>
void AppendConverted(sqlite3_str* out, const Conversion& c, char type, bool text, V value) {
  std::string d = Directive(c, type, text);
  if (c.precision >= 0)
    sqlite3_str_appendf(out, d.c_str(), c.width, c.precision, value);
  else
    sqlite3_str_appendf(out, d.c_str(), c.width, value);
}

// %c: the first character of the text, `precision` times, in `width`.
void AppendCharacter(sqlite3_str* out, const Conversion& c, const char* text) {
  char ch = text ? text[0] : '\0';
  int count = std::max(c.precision, 1);
  int pad = std::max(c.width - count, 0);
  if (!c.left) sqlite3_str_appendchar(out, pad, ' ');
  sqlite3_str_appendchar(out, count, ch);
  if (c.left) sqlite3_str_appendchar(out, pad, ' ');
}

// Appends one conversion's text; false when the format stops there (an unknown type, or one
// SQLite keeps for itself).
bool Convert(sqlite3_str* out, const Conversion& c, FormatArgs& args) {
  switch (c.type) {
    case 'd':
    case 'i':
    case 'r':
      AppendConverted(out, c, c.type, false, static_cast<long long>(args.Int()));
      return true;
    case 'o':
    case 'u':
    case 'x':
    case 'X':
    case 'p':
      AppendConverted(out, c, c.type, false, static_cast<unsigned long long>(args.Int()));
      return true;
    case 'f':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
      AppendConverted(out, c, c.type, false, args.Real());
      return true;
    case 's':
    case 'z':
    case 'q':
    case 'Q':
    case 'w':
      AppendConverted(out, c, c.type == 'z' ? 's' : c.type, true, args.Text());
      return true;
    case 'c':
      AppendCharacter(out, c, args.Text());
      return true;
    case '%': {
      Conversion percent = c;
      percent.precision = -1;
      std::string d = Directive(percent, '%', false);
      sqlite3_str_appendf(out, d.c_str(), c.width);
      return true;
    }
    case 'n':  // the count of characters so far, which SQL has nowhere to put
      sqlite3_str_append(out, "", 0);
      return true;
    default:
      return false;
  }
}

// printf(format, ...) and format: SQLite's conversions, with text counted in Windows-1251
// characters; NULL for a NULL format.
void PrintfFn(sqlite3_context* fc, int argc, sqlite3_value** argv) {
  if (argc < 1) return;
  const auto* format = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  if (format == nullptr) return;
  FormatArgs args(argc - 1, argv + 1);
  sqlite3_str* out = sqlite3_str_new(sqlite3_context_db_handle(fc));
  for (const char* f = format; *f != 0;) {
    if (*f != '%') {
      const char* run = f;
      while (*f != 0 && *f != '%') ++f;
      sqlite3_str_append(out, run, static_cast<int>(f - run));
      continue;
    }
    if (*++f == 0) {
      sqlite3_str_append(out, "%", 1);
      break;
    }
    if (!Convert(out, ReadConversion(f, args), args)) break;
  }
  int error = sqlite3_str_errcode(out);
  int length = sqlite3_str_length(out);
  char* text = sqlite3_str_finish(out);
  if (error == SQLITE_TOOBIG) {
    sqlite3_free(text);
    return sqlite3_result_error_toobig(fc);
  }
  if (error != SQLITE_OK) {
    sqlite3_free(text);
    return sqlite3_result_error_nomem(fc);
  }
  if (text != nullptr) sqlite3_result_text(fc, text, length, sqlite3_free);
}

}  // namespace

void RegisterTextFunctions(sqlite3* db, bool case_sensitive) {
  // Each of them has no effect beyond its result, so views, triggers and indexes may use them.
  constexpr int kFlags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
  using Fn = void (*)(sqlite3_context*, int, sqlite3_value**);
  auto add = [&](const char* name, int args, Fn fn, const void* data = nullptr) {
    sqlite3_create_function_v2(db, name, args, kFlags, const_cast<void*>(data), fn, nullptr,
                               nullptr, nullptr);
  };
  // LIKE's user data only tells the case rule apart: non-null compares without regard to case.
  for (int args : {2, 3}) add("like", args, LikeFn, case_sensitive ? nullptr : &kNoCase);
  add("glob", 2, GlobFn);
  add("length", 1, LengthFn);
  for (const char* name : {"substr", "substring"}) {
    add(name, 2, SubstrFn);
    add(name, 3, SubstrFn);
  }
  add("instr", 2, InstrFn);
  add("upper", 1, CaseFn, &cp1251::kCase.upper);
  add("lower", 1, CaseFn, &cp1251::kCase.lower);
  const std::pair<const char*, Ends> trims[] = {
      {"trim", kBoth}, {"ltrim", kLeft}, {"rtrim", kRight}};
  for (auto [name, ends] : trims) {
    add(name, 1, TrimFn, reinterpret_cast<const void*>(static_cast<intptr_t>(ends)));
    add(name, 2, TrimFn, reinterpret_cast<const void*>(static_cast<intptr_t>(ends)));
  }
  add("char", -1, CharFn);
  add("unicode", 1, UnicodeFn);
  add("printf", -1, PrintfFn);
  add("format", -1, PrintfFn);
}

}  // namespace qx::engine
