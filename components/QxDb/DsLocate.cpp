// Locating a record by the values of key fields. A keyed table without pending cached changes and
// without an active OnFilterRecord filter searches on the server: the keys become conditions of a
// filter tree, a statement object of its own fetches the first matching row of the table's own
// SELECT, and the record window re-opens at that row. Every other dataset searches on the client:
// the keys become locate keys and the window walks its records, fetching chunks as it goes,
// until one that the dataset shows (an active OnFilterRecord filter accepts it) matches, or the
// application's OnWait handler cancels the walk.
#include <memory>
#include <string>

#include "components/QxConsts.h"
#include "components/QxDb/QxDbInternal.h"
#include "components/QxUtilsNames.h"
#include "platform/SysUtils.h"

namespace qx {

namespace {

// The escape character of the server search's LIKE patterns.
constexpr char kLikeEscape = '\\';

// Key as a LIKE pattern that matches its characters literally.
std::string LikeLiteral(const std::string& key) {
  std::string pattern;
  pattern.reserve(key.size());
  for (char c : key) {
    if (c == '%' || c == '_' || c == kLikeEscape) pattern += kLikeEscape;
    pattern += c;
  }
  return pattern;
}

// The value of key field I: element I from the low bound of an array (Null beyond its end), the
// value itself otherwise.
Variant KeyValue(const Variant& keyValues, int32_t i) {
  if (!VarIsArray(keyValues)) return keyValues;
  const int32_t index = keyValues.LowBound() + i;
  if (index > keyValues.HighBound()) return Null();
  return keyValues[index];
}

}  // namespace

void NextKeyField(const std::string& list, char sep, int32_t& pos, std::string& name) {
  const size_t start = pos > 0 ? static_cast<size_t>(pos - 1) : 0;
  if (start >= list.size()) {
    name.clear();
    pos = static_cast<int32_t>(list.size()) + 1;
    return;
  }
  size_t end = list.find(sep, start);
  const bool atSep = end != std::string::npos;
  if (!atSep) end = list.size();
  name = Trim(std::string_view(list).substr(start, end - start));
  pos = static_cast<int32_t>(end) + (atSep ? 2 : 1);
}

TQxLocateOptions TQxDs::NormLocateOpts(TQxLocateOptions opts) {
  TQxLocateOptions result = 0;
  if ((opts & xloAnyWhere) != 0) {
    result |= xloAnyWhere;
  } else if ((opts & xloPartial) != 0) {
    result |= xloPartial;
  }
  if ((opts & xloBackward) != 0) {
    result |= xloBackward;
  } else if ((opts & xloForward) != 0) {
    result |= xloForward;
  }
  return static_cast<TQxLocateOptions>(result | (opts & xloEmptyIsNull));
}

bool TQxDs::IsExLocateAllowed() {
  try {
    return GetRecordSetType() == rstKeyed && !IsCacheHasChanges() &&
           !(OnFilterRecord && Filtered());
  }
  QX_TRAIL_END("TQxDs.IsExLocateAllowed")
}

bool TQxDs::Locate(const std::string& keyFields, const Variant& keyValues, TLocateOptions options) {
  try {
    // Case follows the database on both paths, so the case-insensitive option is not looked at.
    const TQxLocateOptions opts =
        options.Contains(loPartialKey) ? xloPartial | xloEmptyIsNull : xloEmptyIsNull;
    return Locate(opts, keyFields, keyValues, nullptr);
  }
  QX_TRAIL_END("TQxDs.Locate")
}

bool TQxDs::Locate(TQxLocateOptions opts, const std::string& keyFields, const Variant& keyValues,
                   TQxFlt* flt) {
  try {
    if (!Active()) return false;
    // An open edit is posted or cancelled first, and the search starts from the record the
    // application sees, not from the last one the platform read.
    CheckBrowseMode();
    CursorPosChanged();
    UpdateCursorPos();
    const bool server = IsExLocateAllowed();
    if (flt != nullptr && !server)
      QxRaise(1, 0, Format(QxLoadStr(SQxInvalidCall), {"TQxDs.ExLocate"}));

    if (!server) {
      TQxLocate keys;
      LocateToObject(keyFields, keyValues, &keys, false, opts);
      return DoGlBuf(gbLocate, false, NormLocateOpts(opts), &keys) == 0;
    }

    // A caller's filter stays the caller's: only the key conditions are added and removed again.
    std::unique_ptr<TQxFlt> own;
    if (flt == nullptr) {
      own = std::make_unique<TQxFlt>();
      flt = own.get();
    }
    TQxFltItem* root = nullptr;
    bool found = false;
    try {
      root = LocateToObject(keyFields, keyValues, flt, true, opts);
      DisableControls();
      try {
        found = DoGlBuf(gbExLocate, false, NormLocateOpts(opts), flt) == 0;
      } catch (...) {
        EnableControls();
        throw;
      }
      EnableControls();
    } catch (...) {
      FLocateLikes.clear();
      if (root != nullptr) flt->DelItem(root);
      throw;
    }
    FLocateLikes.clear();
    if (root != nullptr) flt->DelItem(root);
    return found;
  }
  QX_TRAIL_END("TQxDs.Locate")
}

TQxFltItem* TQxDs::LocateToObject(const std::string& keyFields, const Variant& keyValues, void* obj,
                                  bool server, TQxLocateOptions opts) {
  try {
    auto* flt = server ? static_cast<TQxFlt*>(obj) : nullptr;
    auto* keys = server ? nullptr : static_cast<TQxLocate*>(obj);
    TQxFltItem* root = server ? flt->AddItem(nullptr, fkAnd, "", Null()) : nullptr;
    int32_t pos = 1;
    std::string name;
    NextKeyField(keyFields, ';', pos, name);
    for (int32_t i = 0; !name.empty(); ++i, NextKeyField(keyFields, ';', pos, name)) {
      const int32_t column = QxFindColumn(FFldDescs, name);
      if (column < 0) continue;
      const TQxFldDesc* desc = &FFldDescs[static_cast<size_t>(column)];
      const Variant v = KeyValue(keyValues, i);
      if (!server) {
        keys->Add(desc->Offset, desc->FieldType, v);
        continue;
      }
      // The key name is a field name, not SQL: it goes into the statement as an identifier, and
      // one that the parameter parser would misread is refused.
      if (!QxNameFitsParams(name))
        QxRaise(1, 0, Format(QxLoadStr(SQxInvalidCall), {"TQxDs.Locate (" + name + ")"}));
      const std::string sqlName = QxQuoteName(name);
      const bool stringOpts = (opts & (xloPartial | xloAnyWhere | xloEmptyIsNull)) != 0;
      // A missing key searches for NULL, whatever the string options, as the client search does.
      if (QxFieldKind(desc->FieldType) != fkString || !stringOpts || VarIsClear(v)) {
        flt->AddItem(root, fkEqual, sqlName, v);
        continue;
      }
      const std::string text = QxVarToStr(v);
      TQxFltItem* parent = root;
      if ((opts & xloEmptyIsNull) != 0 && text.empty()) {
        parent = flt->AddItem(root, fkOr, "", Null());
        flt->AddItem(parent, fkEqual, sqlName, Null());
      }
      if ((opts & (xloAnyWhere | xloPartial)) == 0) {
        flt->AddItem(parent, fkEqual, sqlName, v);
        continue;
      }
      // The key's own characters match literally; "%" and "_" in it are no wildcards. The
      // pattern goes to a parameter of its own, bound when the statement runs.
      std::string pattern = (opts & xloAnyWhere) != 0 ? "%" : "";
      pattern.append(LikeLiteral(text)).append("%");
      // The left-hand side as an fkLike condition renders it, through the null substitution.
      const std::string subst = FNullSubs ? FNullSubs->GetNullSubs(name) : std::string();
      std::string sql = sqlName;
      if (!subst.empty())
        sql = std::string("isnull( ").append(sqlName).append(", ").append(subst).append(" ) ");
      std::string param = std::string("_").append(std::to_string(QxNextFltParamNo()));
      sql.append(" LIKE :").append(param).append(" ESCAPE '").append(1, kLikeEscape).append("'");
      flt->AddItem(parent, fkSql, "", Variant(sql));
      FLocateLikes.emplace_back(std::move(param), std::move(pattern));
    }
    return root;
  }
  QX_TRAIL_END("LocateToObject")
}

void TQxDs::BindLocateLikes() {
  for (const auto& [name, pattern] : FLocateLikes) {
    const int32_t i = IndexOfParam(&FParams, name);
    if (i >= 0) FParams[static_cast<size_t>(i)]->SetValue(Variant(pattern));
  }
}

// ---- Window operations (run under DoGlBuf's handler) ------------------------------------------

int32_t TQxDs::GbLocate(TQxLocateOptions opts, TQxLocate* keys) {
  int32_t result = -3;
  TQxLocateOptions compare = opts & xloEmptyIsNull;
  if ((opts & xloAnyWhere) != 0) {
    compare |= xloAnyWhere;
  } else {
    compare |= opts & xloPartial;
  }
  const bool backward = (opts & xloBackward) != 0;
  const bool caseSensitive = FDsBase->DbBase() != nullptr && FDsBase->DbBase()->FCaseSensitive;
  // Without a direction the walk starts just before the first record.
  if ((opts & (xloBackward | xloForward)) == 0) DoGlBuf(gbFirst, false, 0, nullptr);
  for (;;) {
    if (backward) {
      if (--FGlTop < 0) DoGlBuf(gbPriorChunk, false, 0, nullptr);
    } else {
      if (++FGlTop >= FGlCount) DoGlBuf(gbNextChunk, false, 0, nullptr);
    }
    const uint8_t state = GetGlState(FGlTop);
    if (state == 0) break;  // the end of the data in this direction
    if (state == 1) continue;
    // A record the filter hides is not found: the dataset would show another one in its place.
    if (keys->CompareRec(GetGlRec(FGlTop), caseSensitive, compare) && SlotShown(FGlTop)) {
      result = 0;
      break;
    }
    // The application may cancel a long walk; the record it stopped on does not match.
    if (FQxDb != nullptr && FQxDb->Wait(true)) break;
  }
  Resync(TResyncMode{});
  return result;
}

int32_t TQxDs::GbExLocate(TQxLocateOptions opts, TQxFlt* flt) {
  int32_t result = -3;
  TQxFltItem* boundary = nullptr;
  if ((opts & (xloBackward | xloForward)) != 0 && !IsEmpty())
    boundary = OrderFldsToFlt(reinterpret_cast<uint8_t*>(ActiveBuffer()), flt, true);
  uint8_t* rec = nullptr;
  try {
    DoAllocateRec(false, true, rec);
    {
      TQxDsBase base;
      if (OpenFirstRow(base, flt, (opts & xloBackward) != 0)) {
        result = 0;
        ReadFetchedRow(base, rec);
        // The new local record carries record number 0: the found row becomes record 0.
        OpenFromRecord(rec);
        Resync(TResyncMode{});
      }
    }
  } catch (...) {
    DoAllocateRec(false, false, rec);
    if (boundary != nullptr) flt->DelItem(boundary);
    throw;
  }
  DoAllocateRec(false, false, rec);
  if (boundary != nullptr) flt->DelItem(boundary);
  return result;
}

}  // namespace qx
