// Exceptions and 8-bit text helpers of the platform layer. The exception family is std::exception;
// Exception carries the message text that the application shows. Program-side text is 8-bit
// Windows-1251; the "Ansi" routines follow its letters (Latin and Cyrillic, Ё/ё included), the
// others treat only ASCII letters as letters.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

namespace qx {

class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& Message() const noexcept { return message_; }
  void SetMessage(std::string message) { message_ = std::move(message); }

 private:
  std::string message_;
};

// The silent abort: handlers pass it on and the application shows nothing for it.
class EAbort : public Exception {
 public:
  EAbort() : Exception("Operation aborted") {}
};

class EDatabaseError : public Exception {
  using Exception::Exception;
};

// A text that is no number or date, a format that does not fit its arguments, an assignment
// between unrelated classes.
class EConvertError : public Exception {
  using Exception::Exception;
};

// A variant that cannot be converted to the requested type (the invalid-cast case), or an array
// index outside the array's bounds.
class EVariantError : public Exception {
  using Exception::Exception;
};

// Raises the silent abort.
[[noreturn]] void Abort();

// ---- Text. Every routine takes and returns 8-bit text; nothing depends on the C locale.

// Removes the bytes 0x00 to 0x20 at both ends.
std::string Trim(std::string_view s);

// ASCII letters only.
std::string UpperCase(std::string_view s);
std::string LowerCase(std::string_view s);
// Windows-1251 letters: Latin and Cyrillic.
std::string AnsiUpperCase(std::string_view s);
std::string AnsiLowerCase(std::string_view s);

// Byte-wise comparison: < 0, 0 or > 0.
int CompareStr(std::string_view a, std::string_view b);
// As CompareStr with ASCII letters compared without case; every other byte exactly.
int CompareText(std::string_view a, std::string_view b);
// Alphabetical order of Windows-1251 text (Latin before Cyrillic, Ё after Е): AnsiCompareText
// ignores case; AnsiCompareStr orders the same way and breaks ties by case, small before capital.
int AnsiCompareText(std::string_view a, std::string_view b);
int AnsiCompareStr(std::string_view a, std::string_view b);
inline bool AnsiSameText(std::string_view a, std::string_view b) {
  return AnsiCompareText(a, b) == 0;
}
inline bool SameText(std::string_view a, std::string_view b) {
  return CompareText(a, b) == 0;
}

// 1-based position of the first occurrence of sub in s; 0 when sub is empty or absent.
int AnsiPos(std::string_view sub, std::string_view s);

std::string IntToStr(int64_t value);
// Upper-case hexadecimal, at least `digits` digits (zero-padded). Negative values show their
// two's complement in the argument's width: IntToHex(-1, 8) is "FFFFFFFF".
std::string IntToHex(int32_t value, int digits);
std::string IntToHex(int64_t value, int digits);

// Decimal text with optional sign and surrounding blanks, or "$" followed by hexadecimal digits.
// Anything else, or a value outside the type, raises EConvertError
// ("'x' is not a valid integer value").
int32_t StrToInt(std::string_view s);
int64_t StrToInt64(std::string_view s);
// Decimal number with "." as separator and optional exponent; surrounding blanks allowed.
// Anything else raises EConvertError ("'x' is not a valid floating point value").
double StrToFloat(std::string_view s);
bool TryStrToFloat(std::string_view s, double& value);
// General form with up to `precision` significant digits (15 for a double, 7 for a single), "."
// as separator, no trailing zeros, an exponent only for very large or small values ("1.5",
// "0.0001", "1E20", "-2.5E-7").
std::string FloatToStr(double value, int precision = 15);
// The nearest integer to `value` (ties to even) when that lies within [low, high]; false for any
// other number, NaN and the infinities among them. Compared as doubles, `high` counts one up: a
// bound such as 2^63 - 1 has no double and rounds up to 2^63, which no int64 holds.
bool TryRoundToRange(double value, int64_t low, int64_t high, int64_t& out);

// Format with "%s" (text) and "%d" (integer) and "%%". A directive whose argument is missing or of
// the other kind raises EConvertError ("Format 'x' invalid or incompatible with argument").
using FormatArg = std::variant<std::string, int64_t>;
std::string Format(std::string_view format, std::initializer_list<FormatArg> args);

// Windows-1251 <-> UTF-8. A character that Windows-1251 cannot hold becomes "?"; a byte sequence
// that is not UTF-8 becomes one "?" per byte. The unassigned byte 0x98 maps to U+FFFD.
std::string Cp1251ToUtf8(std::string_view s);
std::string Utf8ToCp1251(std::string_view s);

}  // namespace qx
