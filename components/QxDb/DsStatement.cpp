// Table-mode statements of the dataset: the SELECT text that every cursor of
// the record window runs, and the key-boundary filter that selects the rows at
// or after a record in the order of the order list (used to re-query a keyed
// table from the record at the window's edge, to re-open at a record and to
// search from it on the server).
#include "components/QxDb/QxDbInternal.h"
#include "platform/SysUtils.h"

namespace qx {

// ---- Order list ---------------------------------------------------------------------------------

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

// ---- Key-boundary filter
// -----------------------------------------------------------------------

TQxFltItem* KeyBoundaryToFlt(TQxFlt& flt, const std::vector<TQxFldDesc*>& keyDescs, uint8_t* rec,
                             bool exclusive) {
  TQxFltItem* root = flt.AddItem(nullptr, fkAnd, std::string(), Null());
  const int32_t n = static_cast<int32_t>(keyDescs.size()) - 1;
  TQxFltItem* alternatives = n > 0 ? flt.AddItem(root, fkOr, std::string(), Null()) : root;
  // Alternative i: the first i items equal to the record's, item i after it (at
  // or after it for the last item unless Exclusive).
  for (int32_t i = n; i >= 0; --i) {
    TQxFltItem* conj =
        i > 0 ? flt.AddItem(alternatives, fkAnd, std::string(), Null()) : alternatives;
    for (int32_t j = 0; j <= i; ++j) {
      TQxFldDesc* desc = keyDescs[static_cast<size_t>(j)];
      TQxFltKind kind = j < i ? fkKeyEQ : (i < n || exclusive) ? fkKeyGT : fkKeyGE;
      flt.AddItem(conj, kind, desc->Name, TQxFltRecValue{rec + desc->Offset, desc});
    }
  }
  return root;
}

TQxFltItem* TQxDs::OrderFldsToFlt(uint8_t* rec, TQxFlt* flt, bool exclusive) {
  try {
    // Every item's column is found before anything is added, so that an item
    // naming no field of the dataset leaves the filter as it was.
    std::vector<TQxFldDesc*> keyDescs;
    for (int32_t i = 0; i < FOrder->GetItemCount(); ++i) {
      const std::string& name = FOrder->GetItem(i)->FieldName;
      const int fieldNo = FieldByName(name)->FieldNo();
      if (fieldNo < 1 || fieldNo > static_cast<int>(FFldDescs.size()))
        DatabaseErrorFmt(dbmsg::FieldNotFound, {name}, this);
      keyDescs.push_back(&FFldDescs[static_cast<size_t>(fieldNo - 1)]);
    }
    return KeyBoundaryToFlt(*flt, keyDescs, rec, exclusive);
  }
  QX_TRAIL_END("TQxDs.DoGlBuf.OrderFldsToFlt")
}

// ---- Statement text
// ----------------------------------------------------------------------------

std::string TQxDs::AddFlt(const std::string& where, TQxFlt* flt, bool reversed) {
  if (flt == nullptr) return where;
  const std::string text = flt->GetFltString(*FOrder, FNullSubs.get(), reversed);
  if (text.empty()) return where;
  return where.empty() ? " ( " + text + " ) " : where + " and ( " + text + " ) ";
}

}  // namespace qx
