// Statement parameters, null substitutions and the sort and key order of a table-mode dataset,
// implemented, with the tokenizer that parses their texts.
#include "components/QxUtilsParams.h"

#include <cstring>

#include "components/QxUtils.h"
#include "components/QxUtilsNames.h"
#include "platform/SysUtils.h"

namespace qx {

// ---- Statement parameter ---------------------------------------------------------------------

TQxParam::TQxParam(const std::string& name, uint8_t internal) try
    : FName(name), FInternal(internal) {}
QX_TRAIL_END("TQxParam.Create")

void TQxParam::SetValue(const Variant& v) {
  try {
    FBufDesc = nullptr;
    FBuffer = nullptr;
    FValue = v;
  }
  QX_TRAIL_END("TQxParam.SetValue")
}

void TQxParam::SetAsBuffer(TQxFldDesc* desc, uint8_t* column) {
  try {
    // SetValue clears FBufDesc and FBuffer, so it has to run before the two assignments below;
    // after them it would undo the binding.
    SetValue(Null());
    FBufDesc = desc;
    FBuffer = column;
  }
  QX_TRAIL_END("TQxParam.SetAsBuffer")
}

// ---- Tokenizer ---------------------------------------------------------------------------------

namespace {
// The two tables run in parallel: an opener and its closer share an index, 2 for the parentheses.
// Quotes stand in both because the same character opens and closes them.
const char kOpeners[] = "\"'(";
const char kClosers[] = "\"')";
}  // namespace

int32_t CharIndex(char ch, const char* table) {
  const char* p = std::strchr(table, ch);
  // strchr also finds the terminating NUL of the table, so without the first test a NUL character
  // would give index 3 instead of -1.
  return ch != '\0' && p != nullptr ? static_cast<int32_t>(p - table) : -1;
}

// The closer is tried before the opener because a quote is both: with a double quote on top of the
// stack, a second one must pop it, not push another level. The character that closes the outermost
// bracket already returns false, while the one that opens it returns true.
bool InBrackets(char ch, std::string& stack) {
  if (!stack.empty()) {
    int32_t closer = CharIndex(ch, kClosers);
    if (closer >= 0 && CharIndex(stack.back(), kOpeners) == closer) {
      stack.pop_back();
      return !stack.empty();
    }
  }
  if (CharIndex(ch, kOpeners) >= 0) {
    stack.push_back(ch);
    return true;
  }
  return !stack.empty();
}

// With the separator ',' and Pos 1, "A (1,2), B" gives "A (1,2)" and Pos 9, then "B" and Pos 11,
// one past the end. From there each call returns an empty token, which a caller can't tell from an
// empty entry between two separators.
std::string GetToken(const std::string& text, char sep, int32_t& pos) {
  std::string stack;
  const int32_t len = static_cast<int32_t>(text.size());
  if (pos < 1) pos = 1;
  int32_t i = pos;
  while (i <= len) {
    // InBrackets must see every character, since it keeps the stack up to date; testing the
    // separator first would skip it for the others.
    if (!InBrackets(text[i - 1], stack) && text[i - 1] == sep) break;
    ++i;
  }
  std::string token = pos <= len ? Trim(std::string_view(text).substr(pos - 1, i - pos)) : "";
  if (i <= len) ++i;  // the separator is consumed
  pos = i;
  return token;
}

bool GetNullSubsItem(const std::string& text, std::string& item, int32_t& pos) {
  item.clear();
  const int32_t len = static_cast<int32_t>(text.size());
  int32_t depth = 0;
  for (int32_t i = pos < 1 ? 1 : pos; i <= len; ++i) {
    char c = text[i - 1];
    if (c == '(') ++depth;
    if (c == ')') --depth;
    // Depth is tested after the parenthesis is counted, so a ')' that closes the outermost level
    // can itself end the text. In "A F(X,1), B 0" the comma at 6 is passed over at depth 1 and the
    // one at 9 ends the entry.
    if (depth != 0) continue;
    if (c == ',') {
      item = text.substr(pos - 1, i - pos);
      pos = i + 1;
      break;
    }
    if (i == len) {
      item = text.substr(pos - 1);
      pos = len + 1;
      break;
    }
  }
  item = Trim(item);
  return !item.empty();
}

// ---- Null substitutions ------------------------------------------------------------------------

void TQxNullSubs::Clear() {
  try {
    FList.clear();
  }
  QX_TRAIL_END("TQxNullSubs.Clear")
}

void TQxNullSubs::AssignText(const std::string& text) {
  try {
    Clear();
    int32_t pos = 1;
    std::string item;
    while (GetNullSubsItem(text, item, pos)) {
      size_t blank = item.find(' ');
      if (blank == std::string::npos) continue;
      std::string name = Trim(std::string_view(item).substr(0, blank));
      std::string expr = Trim(std::string_view(item).substr(blank + 1));
      if (name.empty() || expr.empty()) continue;
      // Both halves are added together, after the checks, which keeps names at even positions as
      // GetNullSubs expects. "COST PRICE, PRICE 0" gives COST, PRICE, PRICE, 0.
      FList.push_back(std::move(name));
      FList.push_back(std::move(expr));
    }
  }
  QX_TRAIL_END("TQxNullSubs.AssignText")
}

std::string TQxNullSubs::GetNullSubs(const std::string& name) const {
  try {
    // Writing the bound as i + 1 avoids the unsigned wrap that size() - 1 would give on an empty
    // list.
    for (size_t i = 0; i + 1 < FList.size(); i += 2)
      if (AnsiCompareText(FList[i], name) == 0) return FList[i + 1];
    return std::string();
  }
  QX_TRAIL_END("TQxNullSubs.GetNullSubs")
}

// ---- Sort and key order ----------------------------------------------------------------------

void TQxOrder::Clear() {
  try {
    FList.clear();
  }
  QX_TRAIL_END("TQxOrder.Clear")
}

int32_t TQxOrder::GetItemCount() const {
  try {
    return static_cast<int32_t>(FList.size());
  }
  QX_TRAIL_END("TQxOrder.GetItemCount")
}

TQxOrderItem* TQxOrder::GetItem(int32_t index) const {
  try {
    if (index < 0 || index >= GetItemCount()) return nullptr;
    return FList[index].get();
  }
  QX_TRAIL_END("TQxOrder.GetItem")
}

// Compares with the item's text as it was written, so a field listed as a quoted identifier is
// found only when Name has the quotes too; SetFldNum is the one that unquotes.
int32_t TQxOrder::GetIndexByName(const std::string& name) const {
  try {
    for (size_t i = 0; i < FList.size(); ++i)
      if (CompareText(FList[i]->FieldName, name) == 0) return static_cast<int32_t>(i);
    return -1;
  }
  QX_TRAIL_END("TQxOrder.GetIndexByName")
}

bool TQxOrder::SetFldNum(const std::string& name, int32_t fldNum) {
  try {
    // Name is a result column's: it stands for every item naming that column, also one written
    // as a quoted identifier or one longer than the column's descriptor holds.
    bool found = false;
    for (const auto& item : FList)
      if (QxNameMatches(name, QxUnquoteName(item->FieldName))) {
        item->FldNum = fldNum;
        found = true;
      }
    return found;
  }
  QX_TRAIL_END("TQxOrder.SetFldNum")
}

uint8_t TQxOrder::GetFieldSort(const std::string& name) const {
  try {
    int32_t k = GetIndexByName(name);
    if (k < 0) return 0;
    return (FList[k]->Flags & ofDesc) != 0 ? 2 : 1;
  }
  QX_TRAIL_END("TQxOrder.GetFieldSort")
}

std::string TQxOrder::GetNullSubsByName(const std::string& name,
                                        const TQxNullSubs* nullSubs) const {
  try {
    int32_t k = GetIndexByName(name);
    if (k >= 0 && !FList[k]->NullSubs.empty()) return FList[k]->NullSubs;
    return nullSubs != nullptr ? nullSubs->GetNullSubs(name) : std::string();
  }
  QX_TRAIL_END("TQxOrder.GetNullSubsByName")
}

std::string TQxOrder::GetNullSubsByIndex(int32_t index, const TQxNullSubs* nullSubs) const {
  try {
    const TQxOrderItem* item = GetItem(index);
    if (item == nullptr) return std::string();
    if (!item->NullSubs.empty()) return item->NullSubs;
    return nullSubs != nullptr ? nullSubs->GetNullSubs(item->FieldName) : std::string();
  }
  QX_TRAIL_END("TQxOrder.GetNullSubsByIndex")
}

// For "price desc f(price, 0)" the name is PRICE, the second token DESC, and the rest, F(PRICE,
// 0), becomes the expression. The whole text is upper-cased first, including literals inside
// expressions.
void TQxOrder::StringToQxOrder(const std::string& text, bool mark) {
  try {
    const std::string s = Trim(UpperCase(text));
    if (s.empty()) return;
    int32_t p = 1;
    std::string item = Trim(GetToken(s, ',', p));
    while (!item.empty()) {
      int32_t start = 1;
      std::string name = GetToken(item, ' ', start);
      if (!name.empty()) {
        // The trim matters: a blank left in front would make the next GetToken return an empty
        // token and lose DESC or the expression.
        item = Trim(std::string_view(item).substr(name.size()));
        start = 1;
        std::string second = GetToken(item, ' ', start);
        bool desc = false;
        if (!second.empty()) {
          item.erase(0, std::min(second.size(), item.size()));
          if (CompareText(Trim(second), "DESC") == 0) {
            second = item;
            desc = true;
          }
        }
        // A field listed before keeps its direction and expression and can only gain the key bit.
        // After "A DESC", parsing "A, B" with Mark leaves A descending, appends B ascending, and
        // marks both as key.
        int32_t k = GetIndexByName(name);
        if (k == -1) {
          auto added = std::make_unique<TQxOrderItem>();
          added->FieldName = Trim(name);
          added->NullSubs = Trim(second);
          if (desc) added->Flags |= ofDesc;
          FList.push_back(std::move(added));
          k = GetItemCount() - 1;
        }
        if (mark) FList[k]->Flags |= ofKey;
      }
      item = Trim(GetToken(s, ',', p));
    }
  }
  QX_TRAIL_END("TQxOrder.StringToQxOrder")
}

}  // namespace qx
