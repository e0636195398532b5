// Field types of the data-access framework with their ordinal values and display names, and the
// small enumerations that datasets and their users share.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace qx {

enum TFieldType : uint8_t {
  ftUnknown,
  ftString,
  ftSmallint,
  ftInteger,
  ftWord,
  ftBoolean,
  ftFloat,
  ftCurrency,
  ftBCD,
  ftDate,
  ftTime,
  ftDateTime,
  ftBytes,
  ftVarBytes,
  ftAutoInc,
  ftBlob,
  ftMemo,
  ftGraphic,
  ftFmtMemo,
  ftParadoxOle,
  ftDBaseOle,
  ftTypedBinary,
  ftCursor,
  ftFixedChar,
  ftWideString,
  ftLargeint,
  ftADT,
  ftArray,
  ftReference,
  ftDataSet,
  ftOraBlob,
  ftOraClob,
  ftVariant,
  ftInterface,
  ftIDispatch,
  ftGuid,
  ftTimeStamp,
  ftFMTBcd,
};
constexpr int FieldTypeCount = ftFMTBcd + 1;

// Display names, indexed by TFieldType: "Unknown", "String", "SmallInt", ..., "FMTBcd".
extern const std::array<std::string_view, FieldTypeCount> FieldTypeNames;

// The kind of change a cached update applies.
enum TUpdateKind : uint8_t { ukModify, ukInsert, ukDelete };

enum TLocateOption : uint8_t { loCaseInsensitive, loPartialKey };

// A set of locate options, one bit per option (bit n for ordinal n).
class TLocateOptions {
 public:
  constexpr TLocateOptions() = default;
  constexpr TLocateOptions(std::initializer_list<TLocateOption> options) {
    for (TLocateOption o : options) bits_ |= Bit(o);
  }
  constexpr bool Contains(TLocateOption o) const { return (bits_ & Bit(o)) != 0; }
  constexpr void Include(TLocateOption o) { bits_ |= Bit(o); }
  constexpr void Exclude(TLocateOption o) { bits_ &= static_cast<uint8_t>(~Bit(o)); }
  constexpr uint8_t Bits() const { return bits_; }
  friend constexpr bool operator==(TLocateOptions, TLocateOptions) = default;

 private:
  static constexpr uint8_t Bit(TLocateOption o) { return static_cast<uint8_t>(1u << o); }
  uint8_t bits_ = 0;
};

}  // namespace qx
