// The filter tree TQxFlt: adding and deleting items, rendering the tree as SQL condition text with
// generated parameter markers, and handing the conditions' values to a statement's parameters.
//
// Key-order conditions (fkKeyGE, fkKeyGT, fkKeyEQ) select the rows at or after a record in the
// order that the dataset's ORDER BY runs, which may be reversed. The engine sorts NULL as the
// lowest value, so these conditions treat a missing value the same way in both directions: walking
// up, every non-NULL value lies after NULL; walking down, NULL lies after every value and nothing
// lies after NULL.
#include <atomic>
#include <climits>
#include <memory>

#include "components/QxDb/QxDbInternal.h"
#include "platform/SysUtils.h"

namespace qx {

std::atomic<int32_t> GQxFltParamNo{0};

namespace {

// A like pattern longer than this is cut to it.
constexpr int32_t kMaxLikeLength = 126;

// Operator text of each kind; nodes give their joining word, fkSql has none.
constexpr const char* kFltOpNames[] = {"and", "or", "=",  ">=", ">", "=",     "<",
                                       "<=",  ">",  ">=", "<>", "",  " LIKE "};

bool IsCondition(TQxFltKind kind) {
  return kind >= fkEqual;
}

// The operator of a key-order condition when the order runs up (ascending as read) or down.
const char* KeyOp(TQxFltKind kind, bool up) {
  switch (kind) {
    case fkKeyGE:
      return up ? ">=" : "<=";
    case fkKeyGT:
      return up ? ">" : "<";
    default:
      return "=";
  }
}

// A key-order condition on Left whose boundary value is NULL, NULL being the lowest value.
std::string KeyNullCond(const std::string& left, TQxFltKind kind, bool up) {
  if (up || kind == fkKeyEQ) return QxFltNullCond(left, kind);
  // Walking down, NULL comes last: nothing lies after it, only NULL at it.
  return kind == fkKeyGT ? "1=0" : QxFltNullCond(left, fkKeyEQ);
}

}  // namespace

// ---- Free routines -----------------------------------------------------------------------------

int32_t QxNextFltParamNo() {
  int32_t current = GQxFltParamNo.load();
  int32_t next;
  do {
    next = current == INT32_MAX ? 0 : current + 1;
  } while (!GQxFltParamNo.compare_exchange_weak(current, next));
  return next;
}

void QxTruncVarStr(Variant& v, int32_t len) {
  std::string s = v.AsString();
  s.resize(static_cast<size_t>(len));
  v = Variant(std::move(s));
}

std::string QxFltNullCond(const std::string& left, TQxFltKind kind) {
  switch (kind) {
    case fkEqual:
    case fkKeyEQ:
    case fkLike:
      return left + " " + " is null";
    case fkKeyGT:
    case fkLess:
    case fkGreater:
    case fkNotEqual:
      return left + " " + " is not null";
    case fkKeyGE:
    case fkLessEq:
    case fkGreaterEq:
      return "11=11";
    default:
      return std::string();
  }
}

// ---- Items -------------------------------------------------------------------------------------

TQxFlt::~TQxFlt() {
  try {
    Clear();
  } catch (...) {
  }
}

void TQxFlt::Clear() {
  try {
    DelItem(nullptr);
  }
  QX_TRAIL_END("TQxFlt.Clear")
}

// Makes the item for Kind and puts it at the head of Parent's children (or of the root items).
TQxFltItem* TQxFlt::LinkItem(TQxFltItem* parent, TQxFltKind kind) {
  std::unique_ptr<TQxFltItem> made;
  if (IsCondition(kind))
    made = std::make_unique<TQxFltCond>();
  else
    made = std::make_unique<TQxFltNode>();
  TQxFltItem* item = made.release();
  item->Kind = kind;
  item->Parent = parent;
  TQxFltItem*& head = parent != nullptr ? parent->FirstChild : FFirst;
  item->Next = head;
  if (head != nullptr) head->Prev = item;
  head = item;
  return item;
}

TQxFltItem* TQxFlt::AddItem(TQxFltItem* parent, TQxFltKind kind, const std::string& fieldName,
                            const Variant& value) {
  try {
    if (kind > fkLike) return nullptr;
    if (IsCondition(kind) && kind != fkSql && Trim(fieldName).empty()) return nullptr;
    if (kind == fkSql && VarIsClear(value)) return nullptr;
    if (parent != nullptr && IsCondition(parent->Kind)) return nullptr;
    // Everything that can fail is done before the item is linked in.
    Variant v = value;
    std::string paramName;
    if (IsCondition(kind)) {
      if (kind == fkLike && v.Type() == varString &&
          v.AsString().size() > static_cast<size_t>(kMaxLikeLength))
        QxTruncVarStr(v, kMaxLikeLength);
      // An fkSql item draws a number too, though its text names no parameter.
      if (!VarIsClear(v)) paramName = "_" + std::to_string(QxNextFltParamNo());
    }
    TQxFltItem* item = LinkItem(parent, kind);
    if (IsCondition(kind)) {
      item->FieldName = fieldName;
      item->Value = std::move(v);
      item->ParamName = std::move(paramName);
    }
    return item;
  }
  QX_TRAIL_END("TQxFlt.AddItem")
}

TQxFltItem* TQxFlt::AddItem(TQxFltItem* parent, TQxFltKind kind, const std::string& fieldName,
                            const TQxFltRecValue& value) {
  try {
    if (!IsCondition(kind) || kind == fkSql || kind > fkLike) return nullptr;
    if (Trim(fieldName).empty() || value.Column == nullptr || value.Desc == nullptr) return nullptr;
    if (parent != nullptr && IsCondition(parent->Kind)) return nullptr;
    std::string paramName;
    if ((value.Column[0] & csNull) == 0) paramName = "_" + std::to_string(QxNextFltParamNo());
    TQxFltItem* item = LinkItem(parent, kind);
    item->FieldName = fieldName;
    item->Column = value.Column;
    item->ColDesc = value.Desc;
    item->ParamName = std::move(paramName);
    return item;
  }
  QX_TRAIL_END("TQxFlt.AddItem")
}

void TQxFlt::DelItem(TQxFltItem* item) {
  try {
    if (item == nullptr) {
      while (FFirst != nullptr) DelItem(FFirst);
      return;
    }
    while (item->FirstChild != nullptr) DelItem(item->FirstChild);
    if (item->Parent != nullptr && item->Prev == nullptr) item->Parent->FirstChild = item->Next;
    if (item->Prev != nullptr) item->Prev->Next = item->Next;
    if (item->Next != nullptr) item->Next->Prev = item->Prev;
    if (FFirst == item) FFirst = item->Next;
    delete item;
  }
  QX_TRAIL_END("TQxFlt.DelItem")
}

// ---- Rendering ---------------------------------------------------------------------------------

std::string TQxFlt::GetFltString(const TQxOrder& order, const TQxNullSubs* nullSubs,
                                 bool reversed) const {
  try {
    return ItemToStr(nullptr, order, nullSubs, reversed);
  }
  QX_TRAIL_END("TQxFlt.GetFltString")
}

std::string TQxFlt::ItemToStr(const TQxFltItem* item, const TQxOrder& order,
                              const TQxNullSubs* nullSubs, bool reversed) const {
  const TQxFltKind kind = item != nullptr ? item->Kind : fkAnd;
  if (!IsCondition(kind)) {
    // One child that renders gives its text bare; more give each in parentheses.
    std::string result;
    bool first = true;
    for (const TQxFltItem* child = item != nullptr ? item->FirstChild : FFirst; child != nullptr;
         child = child->Next) {
      std::string s = ItemToStr(child, order, nullSubs, reversed);
      if (s.empty()) continue;
      if (result.empty()) {
        result = std::move(s);
        continue;
      }
      if (first) {
        result = "(" + result + ")";
        first = false;
      }
      result += std::string(" ") + kFltOpNames[kind] + " (" + s + ")";
    }
    return result;
  }
  if (kind == fkSql) return QxVarToStr(item->Value);

  const std::string& f = item->FieldName;
  const std::string& p = item->ParamName;
  if (kind == fkKeyGE || kind == fkKeyGT || kind == fkKeyEQ) {
    const std::string s = order.GetNullSubsByName(f, nullSubs);
    const bool desc = order.GetFieldSort(f) == 2;
    const bool up = desc == reversed;  // the ORDER BY runs ascending for this column
    const std::string op = KeyOp(kind, up);
    if (!s.empty()) {
      // Compared through the substitution, the column has no NULL left.
      const std::string left = "isnull( " + f + ", " + s + " ) ";
      return p.empty() ? left + op + s : left + op + ":" + p;
    }
    if (p.empty()) return KeyNullCond(f, kind, up);
    // Walking down, the NULL rows lie after every value; a column that holds no NULL has none
    // to add, and a plain range lets the engine read from the boundary on through an index.
    const bool noNulls = item->ColDesc != nullptr && !item->ColDesc->Nullable;
    if (up || kind == fkKeyEQ || noNulls) return f + op + ":" + p;
    return "(" + f + op + ":" + p + " or " + QxFltNullCond(f, fkKeyEQ) + ")";
  }

  const std::string s = nullSubs != nullptr ? nullSubs->GetNullSubs(f) : std::string();
  const std::string left = s.empty() ? f : "isnull( " + f + ", " + s + " ) ";
  if (p.empty()) return QxFltNullCond(left, kind);
  return left + kFltOpNames[kind] + ":" + p;
}

// ---- Values to parameters ----------------------------------------------------------------------

void TQxFlt::FltToDSParams(TQxParamList* params) const {
  try {
    if (params == nullptr) return;
    ItemToParams(nullptr, *params);
  }
  QX_TRAIL_END("TQxFlt.FltToDSParams")
}

void TQxFlt::ItemToParams(const TQxFltItem* item, TQxParamList& params) const {
  if (item == nullptr || !IsCondition(item->Kind)) {
    for (const TQxFltItem* child = item != nullptr ? item->FirstChild : FFirst; child != nullptr;
         child = child->Next)
      ItemToParams(child, params);
    return;
  }
  if (item->ParamName.empty()) return;
  for (const auto& param : params) {
    if (!SameText(param->FName, item->ParamName)) continue;
    if (item->ColDesc != nullptr)
      param->SetAsBuffer(item->ColDesc, item->Column);
    else
      param->SetValue(item->Value);
    return;
  }
}

// ---- Key order: the order list of a SELECT and the key-boundary filter --------------------------

std::string OrderByText(const TQxOrder& order, const TQxNullSubs* nullSubs, bool reversed) {
  std::string text;
  for (int32_t i = 0; i < order.GetItemCount(); ++i) {
    const TQxOrderItem* item = order.GetItem(i);
    if (!text.empty()) text += ", ";
    const std::string subs = order.GetNullSubsByIndex(i, nullSubs);
    text += subs.empty() ? item->FieldName : "ISNULL( " + item->FieldName + ", " + subs + " )";
    if (reversed != ((item->Flags & ofDesc) != 0)) text += " DESC";
  }
  return text;
}

TQxFltItem* KeyBoundaryToFlt(TQxFlt& flt, const std::vector<TQxKeyColumn>& keys, uint8_t* rec,
                             bool exclusive) {
  TQxFltItem* root = flt.AddItem(nullptr, fkAnd, std::string(), Null());
  const int32_t n = static_cast<int32_t>(keys.size()) - 1;
  TQxFltItem* alternatives = n > 0 ? flt.AddItem(root, fkOr, std::string(), Null()) : root;
  // Alternative i: the first i items equal to the record's, item i after it (at or after it for the
  // last item unless Exclusive).
  for (int32_t i = n; i >= 0; --i) {
    TQxFltItem* conj =
        i > 0 ? flt.AddItem(alternatives, fkAnd, std::string(), Null()) : alternatives;
    for (int32_t j = 0; j <= i; ++j) {
      const TQxKeyColumn& key = keys[static_cast<size_t>(j)];
      TQxFltKind kind = j < i ? fkKeyEQ : (i < n || exclusive) ? fkKeyGT : fkKeyGE;
      flt.AddItem(conj, kind, key.Name, TQxFltRecValue{rec + key.Desc->Offset, key.Desc});
    }
  }
  return root;
}

}  // namespace qx
