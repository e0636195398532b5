// Table-mode statements of the dataset: the SELECT text that every cursor of the record window
// runs, and the key-boundary filter that selects the rows at or after a record in the order of the
// order list (used to re-query a keyed table from the record at the window's edge, to re-open at a
// record and to search from it on the server), and the first row of that statement read on a
// cursor of its own (the server search, and a row read again by its key).
#include <cstdint>
#include <span>
#include <string>

#include "components/QxDb/QxDbInternal.h"
#include "components/QxDsBase.h"
#include "components/QxUtilsNames.h"
#include "platform/SysUtils.h"

namespace qx {

// ---- Key-boundary filter ------------------------------------------------------------------------

TQxFltItem* TQxDs::OrderFldsToFlt(uint8_t* rec, TQxFlt* flt, bool exclusive) {
  try {
    // Every item's column is found before anything is added, so that an item naming no field of the
    // dataset leaves the filter as it was. A condition compares the item as the ORDER BY sorts
    // by it: by the name as written, which may be longer than the column's descriptor holds.
    std::vector<TQxKeyColumn> keys;
    for (int32_t i = 0; i < FOrder->GetItemCount(); ++i) {
      const std::string& name = FOrder->GetItem(i)->FieldName;
      const int32_t column = QxFindColumn(FFldDescs, QxUnquoteName(name));
      if (column < 0) DatabaseErrorFmt(dbmsg::FieldNotFound, {name}, this);
      keys.push_back({name, &FFldDescs[static_cast<size_t>(column)]});
    }
    return KeyBoundaryToFlt(*flt, keys, rec, exclusive);
  }
  QX_TRAIL_END("TQxDs.DoGlBuf.OrderFldsToFlt")
}

// ---- Statement text -----------------------------------------------------------------------------

std::string TQxDs::AddFlt(const std::string& where, TQxFlt* flt, bool reversed) {
  if (flt == nullptr) return where;
  const std::string text = flt->GetFltString(*FOrder, FNullSubs.get(), reversed);
  if (text.empty()) return where;
  return where.empty() ? " ( " + text + " ) " : where + " and ( " + text + " ) ";
}

std::string TQxDs::GetStatement(bool reversed, TQxFlt* flt) {
  try {
    if (FDsType == dsQuery) return GetQuerySql();

    std::string sql = "SELECT ";
    sql += Trim(FTblFields).empty() ? std::string("* ") : FTblFields;
    sql += Trim(FTblNames).empty() ? std::string(" FROM DUMMY") : " FROM " + FTblNames;

    std::string where = Trim(FTblWhere);
    if (!where.empty()) where = " ( " + where + " ) ";
    where = AddFlt(where, FFlt.get(), reversed);
    if (flt != nullptr) where = AddFlt(where, flt, reversed);
    if (!where.empty()) sql += " WHERE " + where;

    const std::string order = OrderByText(*FOrder, FNullSubs.get(), reversed);
    if (!order.empty()) sql += " ORDER BY " + order;
    return sql;
  }
  QX_TRAIL_END("TQxDs.DoGlBuf.GetStatement")
}

// ---- The first row on a cursor of its own
// --------------------------------------------------------

bool TQxDs::OpenFirstRow(TQxDsBase& base, TQxFlt* flt, bool reversed) {
  base.SetQXDB(FDsBase->DbBase());
  const std::string sql = AllocateParams(GetStatement(reversed, flt));
  if (FFlt) FFlt->FltToDSParams(&FParams);
  flt->FltToDSParams(&FParams);
  BindLocateLikes();
  // Forward-only: only the first row is read.
  base.OpenCurs(sql, 2, &FParams);
  const uint8_t status = base.Fetch(true, false, 1);
  return status == 0 || status == 3;
}

void TQxDs::ReadFetchedRow(TQxDsBase& base, uint8_t* rec) {
  base.ReadRow(rec, std::span<const TQxFldDesc>(FFldDescs.data(), static_cast<size_t>(FFldCount)),
               base.DbBase() != nullptr ? base.DbBase()->GetTranslatorNum() : 0);
}

}  // namespace qx
