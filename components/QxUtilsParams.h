// Statement parameters, the sort and key order of a table-mode dataset, and null substitutions,
// with the small tokenizer that parses their texts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Variants.h"

namespace qx {

struct TQxFldDesc;

// ---- Statement parameter ---------------------------------------------------------------------

// Parameter direction, as the describe of the statement's input variables marks it.
enum : uint8_t { ptInput = 0, ptOutput = 1, ptInputOutput = 2, ptUnknown = 3 };

// One named statement parameter: a value, or a binding to a column of a record buffer. The bound
// column (and its descriptor) is not owned and must outlive the binding.
class TQxParam {
 public:
  TQxParam(const std::string& name, uint8_t internal);

  // Forgets any bound column, then stores a copy of V.
  void SetValue(const Variant& v);
  // Sets the value to Null and binds the column whose status byte is at Column.
  void SetAsBuffer(TQxFldDesc* desc, uint8_t* column);

  std::string FName;
  Variant FValue;
  uint8_t FInternal = 0;  // 1: a name that begins with an underscore, the components' own
  uint8_t FParamType = ptInput;
  TQxFldDesc* FBufDesc = nullptr;
  uint8_t* FBuffer = nullptr;
};

// A statement's parameters in the order of their markers; parameter i binds input variable i.
using TQxParamList = std::vector<std::unique_ptr<TQxParam>>;

// ---- Null substitutions ------------------------------------------------------------------------

// Pairs of field name and null-substitution expression, parsed from a text such as
// "COST PRICE, PRICE 0". Names keep their case.
class TQxNullSubs {
 public:
  void Clear();
  // Clear, then parse Text: comma-separated entries (commas inside parentheses do not count), each
  // a name, a blank and an expression. An entry without a blank is skipped; the first empty entry,
  // or an unclosed parenthesis, ends the parse.
  void AssignText(const std::string& text);
  // The expression of the first pair whose name equals Name (Windows-1251 letters without case);
  // empty when there is none.
  std::string GetNullSubs(const std::string& name) const;

  // Name at each even position, its expression at the following odd position.
  std::vector<std::string> FList;
};

// ---- Sort and key order ----------------------------------------------------------------------

enum : uint8_t { ofKey = 0x01, ofDesc = 0x02 };

struct TQxOrderItem {
  uint8_t Flags = 0;      // ofKey, ofDesc
  std::string FieldName;  // upper case
  std::string NullSubs;   // the item's own null-substitution expression, upper case, or empty
  int32_t FldNum = 0;     // index among the dataset's column descriptors, once set
};

class TQxOrder {
 public:
  void Clear();
  int32_t GetItemCount() const;
  // None when Index is out of range.
  TQxOrderItem* GetItem(int32_t index) const;
  // Index of the first item named Name (ASCII letters without case), or -1.
  int32_t GetIndexByName(const std::string& name) const;
  // Sets FldNum of every item that names the result column Name (QxNameMatches, the item's
  // name unquoted); false when none does.
  bool SetFldNum(const std::string& name, int32_t fldNum);
  // 0 not listed, 1 ascending, 2 descending.
  uint8_t GetFieldSort(const std::string& name) const;
  // The item's own expression; when it has none, that of NullSubs (when given) for the name.
  std::string GetNullSubsByName(const std::string& name, const TQxNullSubs* nullSubs) const;
  std::string GetNullSubsByIndex(int32_t index, const TQxNullSubs* nullSubs) const;
  // Parses "NAME [DESC] [expression], ..." and appends the fields not listed yet; Mark sets the
  // key bit of every field named. After DESC the expression is the rest of the entry; without it,
  // the next token. The first empty entry ends the parse.
  void StringToQxOrder(const std::string& text, bool mark);

  std::vector<std::unique_ptr<TQxOrderItem>> FList;
};

// ---- Tokenizer ---------------------------------------------------------------------------------

// The next token of Text from the 1-based position Pos up to Sep outside quotes and parentheses,
// trimmed; Pos moves past the separator.
std::string GetToken(const std::string& text, char sep, int32_t& pos);
// Feeds Ch to the bracket stack of one GetToken call; true while a bracket is open.
bool InBrackets(char ch, std::string& stack);
// 0-based position of Ch in a bracket table (openers or closers), or -1.
int32_t CharIndex(char ch, const char* table);
// The next entry of a null-substitution text from the 1-based position Pos; false when there is
// none (an empty entry or an unclosed parenthesis), with Pos unchanged in the latter case.
bool GetNullSubsItem(const std::string& text, std::string& item, int32_t& pos);

}  // namespace qx
