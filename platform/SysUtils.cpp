// The platform layer's exceptions, number conversions, Format and 8-bit text helpers,
// implemented.
#include "platform/SysUtils.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace qx {

// Converts between text and numbers, folds and compares 8-bit text, and fills in format strings.
// Integer and floating point texts take the same path: Trim removes the blanks, std::from_chars
// must consume all that is left, and a bool reports the outcome. StrToInt, StrToInt64 and
// StrToFloat turn a false answer into an EConvertError that quotes the text as it was passed. Case
// folding touches ASCII letters only, so other bytes pass through unchanged. Nothing is kept
// between calls.
void Abort() {
  throw EAbort();
}

namespace {

// Control characters count as blanks too. The cast matters where char is signed: bytes from 0x80
// up would be negative and be trimmed as well.
bool IsBlank(char c) {
  return static_cast<uint8_t>(c) <= 0x20;
}

char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 0x20) : c;
}
char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 0x20) : c;
}

int Sign(int v) {
  return (v > 0) - (v < 0);
}

// Reads an integer of the whole text (after Trim): decimal with optional sign, or "$" and hex.
bool ParseInt64(std::string_view text, int64_t& value) {
  std::string s = Trim(text);
  if (s.empty()) return false;
  const char* first = s.data();
  const char* last = s.data() + s.size();
  bool negative = false;
  if (*first == '+' || *first == '-') {
    negative = *first == '-';
    ++first;
  }
  int base = 10;
  if (first != last && *first == '$') {
    base = 16;
    ++first;
  }
  // Refuses a sign or "$" with nothing after it, and a second sign as in "+-5" or "$-5".
  if (first == last || *first == '+' || *first == '-') return false;
  uint64_t magnitude = 0;
  auto [ptr, ec] = std::from_chars(first, last, magnitude, base);
  // The second test refuses trailing characters, as in "12abc"; the first refuses a magnitude
  // beyond 64 bits.
  if (ec != std::errc() || ptr != last) return false;
  if (base == 16 && !negative) {
    value = static_cast<int64_t>(magnitude);  // "$FFFFFFFFFFFFFFFF" is -1, as hex literals are
    return true;
  }
  constexpr uint64_t kMaxPositive = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  // A negative value may reach 2^63, one more than a positive one. The subtraction below is
  // unsigned so that this magnitude wraps to the smallest int64_t without overflow.
  if (magnitude > kMaxPositive + (negative ? 1 : 0)) return false;
  value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

[[noreturn]] void NotAnInteger(std::string_view s) {
  throw EConvertError("'" + std::string(s) + "' is not a valid integer value");
}

}  // namespace

// For a text of blanks only, the first loop runs to the end and the result is empty.
std::string Trim(std::string_view s) {
  size_t first = 0;
  size_t last = s.size();
  while (first < last && IsBlank(s[first])) ++first;
  while (last > first && IsBlank(s[last - 1])) --last;
  return std::string(s.substr(first, last - first));
}

std::string UpperCase(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), AsciiUpper);
  return out;
}

std::string LowerCase(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), AsciiLower);
  return out;
}

int CompareStr(std::string_view a, std::string_view b) {
  return Sign(a.compare(b));
}

// Folds to upper case, which also settles where the characters between the two alphabets sort: "_"
// comes after every letter. If one text is the beginning of the other, the shorter sorts first.
int CompareText(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    uint8_t ca = static_cast<uint8_t>(AsciiUpper(a[i]));
    uint8_t cb = static_cast<uint8_t>(AsciiUpper(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return Sign(static_cast<int>(a.size()) - static_cast<int>(b.size()));
}

// Positions count bytes from 1, which leaves 0 to mean not found; an empty sub counts as not
// found.
int AnsiPos(std::string_view sub, std::string_view s) {
  if (sub.empty()) return 0;
  size_t pos = s.find(sub);
  return pos == std::string_view::npos ? 0 : static_cast<int>(pos) + 1;
}

std::string IntToStr(int64_t value) {
  return std::to_string(value);
}

namespace {
std::string Hex(uint64_t value, int digits) {
  char buf[17];
  // Sixteen digits are the most a 64-bit value needs. No terminator is written, so the text is
  // bounded by ptr.
  auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value, 16);
  std::string out(buf, ptr);
  std::transform(out.begin(), out.end(), out.begin(), AsciiUpper);
  // digits is a minimum width: shorter numbers get leading zeros, longer ones are never cut.
  if (static_cast<int>(out.size()) < digits) out.insert(0, digits - out.size(), '0');
  return out;
}
}  // namespace

std::string IntToHex(int32_t value, int digits) {
  // Passing through uint32_t keeps a negative number to eight digits: -1 gives FFFFFFFF, where
  // direct widening would give sixteen.
  return Hex(static_cast<uint32_t>(value), digits);
}

std::string IntToHex(int64_t value, int digits) {
  return Hex(static_cast<uint64_t>(value), digits);
}

int32_t StrToInt(std::string_view s) {
  int64_t v = 0;
  // The range is tested on the 64-bit value, before the cast below could lose its upper bits.
  if (!ParseInt64(s, v) || v < std::numeric_limits<int32_t>::min() ||
      v > std::numeric_limits<int32_t>::max())
    NotAnInteger(s);
  return static_cast<int32_t>(v);
}

int64_t StrToInt64(std::string_view s) {
  int64_t v = 0;
  if (!ParseInt64(s, v)) NotAnInteger(s);
  return v;
}

bool TryStrToFloat(std::string_view text, double& value) {
  std::string s = Trim(text);
  // A comma is the decimal separator only when there is no point: "1,5" reads as 1.5, while
  // "1,234.5" keeps its comma and is refused below.
  if (s.find('.') == std::string::npos) std::replace(s.begin(), s.end(), ',', '.');
  const char* first = s.data();
  const char* last = s.data() + s.size();
  // std::from_chars accepts no leading plus sign, so it is skipped here.
  if (first != last && *first == '+') ++first;
  if (first == last || *first == '+') return false;
  // Only digits, sign, point and exponent: no "inf" or "nan" words.
  for (const char* p = first; p != last; ++p)
    if (!std::isdigit(static_cast<unsigned char>(*p)) && *p != '.' && *p != '-' && *p != '+' &&
        *p != 'e' && *p != 'E')
      return false;
  double v = 0;
  auto [ptr, ec] = std::from_chars(first, last, v, std::chars_format::general);
  if (ec != std::errc() || ptr != last) return false;
  value = v;
  return true;
}

bool TryRoundToRange(double value, int64_t low, int64_t high, int64_t& out) {
  const double r = std::nearbyint(value);
  // For the largest int64_t, high becomes 2^63 as a double, so the strict comparison keeps the
  // cast below defined. Writing the test negated makes NaN, which fails every comparison, answer
  // false.
  if (!(r >= static_cast<double>(low) && r < static_cast<double>(high) + 1.0)) return false;
  out = static_cast<int64_t>(r);
  // Repeats the test in exact integers, since large bounds may have been rounded as doubles. By
  // now out has been written, even if the answer is false.
  return out >= low && out <= high;
}

double StrToFloat(std::string_view s) {
  double v = 0;
  if (!TryStrToFloat(s, v))
    throw EConvertError("'" + std::string(s) + "' is not a valid floating point value");
  return v;
}

std::string FloatToStr(double value, int precision) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  // Catches negative zero as well, which would otherwise print as "-0".
  if (value == 0) return "0";
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.*G", precision, value);
  std::string s(buf);
  size_t e = s.find('E');
  if (e == std::string::npos) return s;
  // "1.5E+20" -> "1.5E20", "1E-05" -> "1E-5"
  std::string mantissa = s.substr(0, e);
  char sign = s[e + 1];
  std::string digits = s.substr(e + 2);
  // Stops before the last digit, so the exponent cannot become empty.
  digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
  return mantissa + "E" + (sign == '-' ? "-" : "") + digits;
}

// Knows only %s, %d and %%, in either letter case for the first two; a width such as "%5d" raises.
// Arguments are taken in order, and any left over are ignored.
std::string Format(std::string_view format, std::initializer_list<FormatArg> args) {
  std::string out;
  auto next = args.begin();
  auto invalid = [&]() -> EConvertError {
    return EConvertError("Format '" + std::string(format) +
                         "' invalid or incompatible with argument");
  };
  for (size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    if (c != '%') {
      out += c;
      continue;
    }
    // Steps to the directive character; a format ending in a single "%" has none and raises.
    if (++i == format.size()) throw invalid();
    char directive = format[i];
    if (directive == '%') {
      out += '%';
      continue;
    }
    if (next == args.end()) throw invalid();
    const FormatArg& arg = *next++;
    if (directive == 's' || directive == 'S') {
      // The argument must already hold the matching type: a number given to %s raises and is not
      // converted.
      const std::string* text = std::get_if<std::string>(&arg);
      if (text == nullptr) throw invalid();
      out += *text;
    } else if (directive == 'd' || directive == 'D') {
      const int64_t* number = std::get_if<int64_t>(&arg);
      if (number == nullptr) throw invalid();
      out += std::to_string(*number);
    } else {
      throw invalid();
    }
  }
  return out;
}

}  // namespace qx
