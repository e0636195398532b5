// Enumerations and option sets of the components' published properties and events.
//
// Every enumeration is held in one byte, its values numbered from 0 in the order listed. Every set
// of such an enumeration is held in one byte, bit n standing for the value with ordinal n.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <type_traits>

namespace qx {

// A set of up to eight values of a one-byte enumeration, stored in one byte (bit n = value n).
template <typename E>
class TQxSet {
  static_assert(std::is_enum_v<E> && sizeof(E) == 1, "a set holds a one-byte enumeration");

 public:
  constexpr TQxSet() = default;
  constexpr TQxSet(std::initializer_list<E> values) {
    for (E v : values) Include(v);
  }
  static constexpr TQxSet FromByte(uint8_t bits) {
    TQxSet s;
    s.bits_ = bits;
    return s;
  }

  constexpr uint8_t ToByte() const { return bits_; }
  constexpr bool Contains(E v) const { return (bits_ & Bit(v)) != 0; }
  constexpr bool Empty() const { return bits_ == 0; }
  constexpr TQxSet& Include(E v) {
    bits_ = static_cast<uint8_t>(bits_ | Bit(v));
    return *this;
  }
  constexpr TQxSet& Exclude(E v) {
    bits_ = static_cast<uint8_t>(bits_ & ~Bit(v));
    return *this;
  }

  friend constexpr TQxSet operator+(TQxSet a, TQxSet b) { return FromByte(a.bits_ | b.bits_); }
  friend constexpr TQxSet operator-(TQxSet a, TQxSet b) { return FromByte(a.bits_ & ~b.bits_); }
  friend constexpr TQxSet operator*(TQxSet a, TQxSet b) { return FromByte(a.bits_ & b.bits_); }
  friend constexpr bool operator==(TQxSet a, TQxSet b) = default;

 private:
  static constexpr uint8_t Bit(E v) {
    return static_cast<uint8_t>(1u << static_cast<unsigned>(static_cast<uint8_t>(v)));
  }
  uint8_t bits_ = 0;
};

// Engine generation 5, 6, 7, 8, 9, 10.
enum TQxVersion : uint8_t { qx50, qx60, qx70, qx80, qx90, qx100 };

// How the connection string is built: local engine, network server, or only the free-form tail.
enum TQxAgent : uint8_t { qxLocal, qxNetwork, qxCustom };

// Network link of the connection string.
enum TQxLink : uint8_t { slAll, slIpx, slNamedPipes, slNetBios, slNone, slShMem, slSpx, slTcpIp };
using TQxLinks = TQxSet<TQxLink>;

enum TQxOption : uint8_t { soNoAutoStop };
using TQxOptions = TQxSet<TQxOption>;

// Type of an engine message handed to the message event.
enum TQxMsgType : uint8_t { smInfo, smWarning, smAction, smStatus };

// Options of the connection layer.
enum TQxDbOption : uint8_t { doQxTransactions, doSequenced };
using TQxDbOptions = TQxSet<TQxDbOption>;

// Text translation between database and program: none, or code page 866 in the database and
// Windows-1251 in the program.
enum TQxTranslator : uint8_t { stNone, stCp866 };

// The dataset's enumerations and sets live here too, so that every unit of the components shares
// one definition of them.

// Statement from free SQL, or generated from the table properties.
enum TQxDsType : uint8_t { dsQuery, dsTable };

// Cursor kind; the cursor flags are 1, 2 and 4 in this order.
enum TQxCursorType : uint8_t { cDynScroll, cNoScroll, cInsensitive };

// Dataset options. Only the set is published; the values' type is named so that classes of other
// headers can hold the set.
enum TQxDsOption : uint8_t {
  soInsertInToCursor,
  soCheckReq,
  soResetValidChars,
  soAutoUnPrepare,
  soSequenced,
  soForReadOnly
};
using TQxDsOpts = TQxSet<TQxDsOption>;

// Answer of the update-record event while changes are applied.
enum TQxUpdateAction : uint8_t { auaContinue, auaSkip, auaStop };

// Answer of the wait event.
enum TQxOnWaitAction : uint8_t { waNoCancel, waCanCancel, waCancel };

}  // namespace qx
