// The components' shared routines, implemented: the exception and its error trail, text
// translation between the code pages, and the small value helpers.
#include "components/QxUtils.h"

#include "components/QxCommon.h"

namespace qx {

// ---- Error trail ----------------------------------------------------------------------------

void QxRaise(uint8_t errType, int32_t errCode, const std::string& msg) {
  throw QxException(errType, errCode, msg);
}

void QxReRaise(const std::exception& e, const char* name) {
  if (dynamic_cast<const EAbort*>(&e) != nullptr) Abort();
  if (const auto* qe = dynamic_cast<const QxException*>(&e)) {
    QxException next(qe->ErrType, qe->ErrCode, qe->Message());
    // The new name goes in front, so the outermost routine ends up first. An exception from
    // QxRaise that leaves BufferToVar and then CompareRec carries "TQxLocate.CompareRec", CR LF,
    // "TQxLocate.BufferToVar", CR LF.
    next.CallStack = std::string(name) + "\r\n" + qe->CallStack;
    throw next;
  }
  QxException next(2, 0, e.what());
  next.CallStack = name;
  throw next;
}

namespace {
thread_local std::exception_ptr heldException;
}

void QxHoldException(std::exception_ptr e) {
  if (!heldException) heldException = std::move(e);
}

bool QxExceptionHeld() {
  return heldException != nullptr;
}

void QxRaiseHeld() {
  if (!heldException) return;
  // The slot is emptied before the rethrow, so the thread can hold a new exception while this one
  // is still being handled. The local copy keeps the exception alive until then.
  std::exception_ptr e = std::move(heldException);
  heldException = nullptr;
  std::rethrow_exception(e);
}

// ---- Text translation ----------------------------------------------------------------------

namespace {

// The index is a code page 866 byte and the entry its Windows-1251 byte. The small letters need
// two loops because code page 866 keeps them in two separate runs, 0xA0 to 0xAF and 0xE0 to 0xEF.
constexpr std::array<uint8_t, 256> MakeCp866ToAnsi() {
  std::array<uint8_t, 256> t{};
  for (int i = 0; i < 32; ++i) t[0x80 + i] = static_cast<uint8_t>(0xC0 + i);  // А..Я
  for (int i = 0; i < 16; ++i) t[0xA0 + i] = static_cast<uint8_t>(0xE0 + i);  // а..п
  for (int i = 0; i < 16; ++i) t[0xE0 + i] = static_cast<uint8_t>(0xF0 + i);  // р..я
  t[0xF0] = 0xA8;                                                             // Ё
  t[0xF1] = 0xB8;                                                             // ё
  return t;
}

// Swaps index and entry: t[0x80] = 0xC0 gives r[0xC0] = 0x80. Zero entries are skipped because
// they mean "unchanged". No two letters share a target, so nothing is overwritten.
constexpr std::array<uint8_t, 256> Invert(const std::array<uint8_t, 256>& t) {
  std::array<uint8_t, 256> r{};
  for (int i = 0; i < 256; ++i)
    if (t[i] != 0) r[t[i]] = static_cast<uint8_t>(i);
  return r;
}

}  // namespace

const std::array<uint8_t, 256> Cp866ToAnsi = MakeCp866ToAnsi();
const std::array<uint8_t, 256> AnsiToCp866 = Invert(MakeCp866ToAnsi());

void Translate(void* buf, int32_t len, uint8_t direction, uint16_t translator) {
  try {
    if (translator != stCp866) return;
    const std::array<uint8_t, 256>& table = direction == 1 ? Cp866ToAnsi : AnsiToCp866;
    auto* p = static_cast<uint8_t*>(buf);
    for (int32_t i = 0; i < len; ++i) {
      // One byte replaces one byte, so the length stays the same. A buffer must pass here only
      // once per direction: from the database 0xA0 becomes 0xE0, and a second pass would turn that
      // into 0xF0, another letter.
      uint8_t to = table[p[i]];
      if (to != 0) p[i] = to;
    }
  }
  QX_TRAIL_END("Translate")
}

// ---- Value helpers --------------------------------------------------------------------------

std::string QxVarToStr(const Variant& v) {
  if (v.IsNull()) return std::string();
  if (v.Type() == varString) {
    std::string s = v.AsString();
    // The cut applies to varString values only; text in a Variant of another type reaches VarToStr
    // whole.
    size_t nul = s.find('\0');
    if (nul != std::string::npos) s.resize(nul);
    return s;
  }
  if (VarIsFMTBcd(v)) return BcdToStr(v.AsBcd());
  return VarToStr(v);
}

// KeyMatches picks its comparison by this kind, so a field type added here must also be readable
// by BufferToVar, which has its own list of types.
TQxFieldKind QxFieldKind(TFieldType fieldType) {
  switch (fieldType) {
    case ftString:
    case ftMemo:
      return fkString;
    case ftVarBytes:
    case ftBlob:
      return fkBinary;
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftLargeint:
      return fkInteger;
    case ftFloat:
      return fkFloat;
    case ftBCD:
    case ftFMTBcd:
      return fkDecimal;
    case ftBoolean:
      return fkBoolean;
    case ftDate:
    case ftTime:
    case ftDateTime:
      return fkDateTime;
    default:
      return fkUnsupported;
  }
}

}  // namespace qx
