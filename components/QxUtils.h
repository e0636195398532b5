// Shared routines of the components: the exception class and its error trail, text translation
// between code page 866 and Windows-1251, and small value helpers.
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <string>

#include "platform/FieldTypes.h"
#include "platform/SysUtils.h"
#include "platform/Variants.h"

namespace qx {

// ---- Error trail ----------------------------------------------------------------------------

// The one exception class of the components.
//   ErrType 0: an engine error, ErrCode is the engine's SQLCODE;
//   ErrType 1: a failure that the components detect themselves;
//   ErrType 2: an unsupported type, an unexpected bridge result, or a foreign exception.
// CallStack lists the qualified names of the routines it passed, outermost first, separated by
// CR LF.
class QxException : public EDatabaseError {
 public:
  QxException(uint8_t errType, int32_t errCode, std::string msg)
      : EDatabaseError(std::move(msg)), ErrType(errType), ErrCode(errCode) {}

  uint8_t ErrType;
  int32_t ErrCode;
  std::string CallStack;
};

// Raises a new QxException with these values and an empty trail.
[[noreturn]] void QxRaise(uint8_t errType, int32_t errCode, const std::string& msg);

// The body of every handler of the components: lets a silent abort pass as a new silent abort,
// and turns any other exception into a new QxException with Name put in front of its trail. The
// message text never changes; a foreign exception becomes ErrType 2, ErrCode 0.
[[noreturn]] void QxReRaise(const std::exception& e, const char* name);

// Every method of the components runs its body as
//   try { ... } QX_TRAIL_END("TClass.Method")
// so that a failure leaves it with the method's name added to its trail.
#define QX_TRAIL_END(name)          \
  catch (const std::exception& e) { \
    ::qx::QxReRaise(e, name);       \
  }

// An exception must not unwind through the bridge library or the engine's client library. A
// callback that those call runs its body under the usual handler and then holds what it raised
// with QxHoldException; the wrapper of the bridge call raises it again with QxRaiseHeld once the
// call has returned, so it goes on with the same type, message and trail. One exception is held
// per thread; a second one while the first is held is dropped (the first failure wins).
void QxHoldException(std::exception_ptr e);
bool QxExceptionHeld();
// Raises the held exception, if any, and forgets it; returns when nothing is held.
void QxRaiseHeld();

// ---- Text translation ----------------------------------------------------------------------

// Translation tables indexed by the byte to translate; 0 leaves the byte unchanged. Only the 66
// Cyrillic letters change.
extern const std::array<uint8_t, 256> Cp866ToAnsi;  // database (code page 866) to program
extern const std::array<uint8_t, 256> AnsiToCp866;  // program (Windows-1251) to database

// Translates Len bytes at Buf in place when Translator is 1 (stCp866): Direction 1 for text
// coming from the database, any other value for text going to it. Trusts Buf to hold Len bytes.
void Translate(void* buf, int32_t len, uint8_t direction, uint16_t translator);

// ---- Value helpers --------------------------------------------------------------------------

inline int32_t Min(int32_t a, int32_t b) {
  return a < b ? a : b;
}

// The components' one way of turning a parameter or key value into text: Null gives an empty
// text, a plain string its characters up to the first NUL, an exact decimal its decimal text,
// anything else the platform's VarToStr.
std::string QxVarToStr(const Variant& v);

// The comparison kind of a field type for client-side locating.
enum TQxFieldKind : uint8_t {
  fkUnsupported = 0,
  fkString = 1,
  fkBinary = 2,
  fkInteger = 3,
  fkFloat = 4,
  fkDecimal = 5,
  fkBoolean = 6,
  fkDateTime = 7
};
TQxFieldKind QxFieldKind(TFieldType fieldType);

}  // namespace qx
