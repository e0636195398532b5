// The generated statements that write one pending change of the dataset's cache.
//
// ApplyImmediate writes the cache entry being applied: an edit as an UPDATE of the changed
// columns, a new row as an INSERT (or through the dataset's own open cursor), a deleted row as a
// DELETE. New values come from the cache copy, old values (the WHERE) from the window record; the
// statements run through an auxiliary dataset on the same connection with their parameters bound
// straight to the record columns, and an UPDATE or DELETE must touch exactly one row.
//
// Column names come from the database: each goes into the text as an identifier, quoted where it
// is not plain, with a marker that no name can change (QxUtilsNames.h). The table is the user's
// own SQL text, TblUpdNames or TblNames, as it stands.
#include <cstring>
#include <string>
#include <vector>

#include "components/QxConsts.h"
#include "components/QxDb/QxDbInternal.h"
#include "components/QxUtilsNames.h"

namespace qx {

namespace {

// An UPDATE or DELETE that touched no row or several rows. A statement that did not run at all
// (its dataset was not connected) reports no count.
[[noreturn]] void RaiseRowCount(int32_t rows, int32_t noneMsg, int32_t manyMsg) {
  QxRaise(1, 0, QxLoadStr(rows < 0 ? SQxNoConnection : rows == 0 ? noneMsg : manyMsg));
}

// A statement that cannot be written safely is refused; Detail says what stands in its way.
[[noreturn]] void RaiseInvalidApply(const std::string& detail) {
  QxRaise(1, 0,
          Format(QxLoadStr(SQxInvalidCall),
                 {"TQxDs.ApplyImmediate" + (detail.empty() ? "" : " (" + detail + ")")}));
}

// User parameter Index of the auxiliary dataset. A statement whose text the parameter parser reads
// otherwise than it was generated (a table name holding a single quote hides the markers after
// it) has fewer parameters than columns to bind: it is refused before anything is sent.
TQxParam& UpdParam(TQxDs& ds, int32_t index) {
  TQxParam* param = ds.GetUserParam(index);
  if (param == nullptr) RaiseInvalidApply("");
  return *param;
}

// The whole name of column Index: Known (the descriptor's name, or the catalogue's whole name),
// or, when that holds only the beginning of it, the name of the order or key item that names the
// column. A name that the parameter parser would misread in the statement's text is refused.
std::string ColumnFullName(const TQxOrder* order, const std::vector<TQxFldDesc>& descs,
                           int32_t index, const std::string& known) {
  std::string full = known;
  for (int32_t k = 0; order != nullptr && k < order->GetItemCount(); ++k) {
    std::string named;
    if (QxFindColumn(descs, QxUnquoteName(order->GetItem(k)->FieldName), &named) == index &&
        named.size() > full.size())
      full = named;
  }
  if (!QxNameFitsParams(full)) RaiseInvalidApply(full);
  return full;
}

// Column Index as the statement names it, and its parameter marker with Prefix ("U_" or "W_").
std::string ColumnSql(const TQxOrder* order, const std::vector<TQxFldDesc>& descs, int32_t index,
                      const std::string& known) {
  return QxQuoteName(ColumnFullName(order, descs, index, known));
}
std::string ColumnMarker(const TQxOrder* order, const std::vector<TQxFldDesc>& descs,
                         const char* prefix, int32_t index, const std::string& known) {
  return ":" + QxMarkerName(prefix, ColumnFullName(order, descs, index, known));
}

}  // namespace

std::string TQxDs::GetUpdTable() const {
  return Trim(FTblUpdNames).empty() ? FTblNames : FTblUpdNames;
}

void TQxDs::CheckUpdKeys() {
  try {
    if (FDsType != dsTable || FTblKeys.empty() || !FOrder || FOrder->GetItemCount() < 1) return;
    for (int32_t k = 0; k < FOrder->GetItemCount(); ++k) {
      const TQxOrderItem* item = FOrder->GetItem(k);
      if ((item->Flags & ofKey) == 0) continue;
      // An item that no open matched keeps a field number of another column: it must not stand
      // for that column in a WHERE.
      if (item->FldNum >= FFldCount ||
          !QxColumnIsNamed(FFldDescs, item->FldNum, QxUnquoteName(item->FieldName)))
        RaiseInvalidApply("TblKeys: " + item->FieldName);
    }
  }
  QX_TRAIL_END("TQxDs.CheckUpdKeys")
}

std::string TQxDs::GetWherePart(const uint8_t* w, std::vector<int32_t>& whereList) {
  try {
    std::string result;
    auto take = [&](int32_t i, bool keyed) {
      const TQxFldDesc& desc = FFldDescs[i];
      if (desc.NoUpd) return;
      // Without keys a long value is left out: it is not read with the row, and comparing it
      // would make the engine compare whole documents for every row.
      if (!keyed && desc.IsLong) return;
      if (!result.empty()) result += " and ";
      if ((w[desc.Offset] & csNull) != 0) {
        result += ColumnSql(FOrder.get(), FFldDescs, i, ColumnName(i)) + " IS NULL";
      } else {
        result += ColumnSql(FOrder.get(), FFldDescs, i, ColumnName(i)) + " = " +
                  ColumnMarker(FOrder.get(), FFldDescs, "W_", i, ColumnName(i));
        whereList.push_back(i);
      }
    };
    if (FDsType == dsTable && !FTblKeys.empty() && FOrder && FOrder->GetItemCount() >= 1) {
      CheckUpdKeys();
      for (int32_t k = 0; k < FOrder->GetItemCount(); ++k) {
        const TQxOrderItem* item = FOrder->GetItem(k);
        if ((item->Flags & ofKey) != 0) take(item->FldNum, true);
      }
    } else {
      // Every column is compared, so that a row another user changed is not written over; where
      // the table has a key, its columns are among them, and the engine finds the row through
      // the key's index.
      for (int32_t i = 0; i < FFldCount; ++i) take(i, false);
    }
    return result;
  }
  QX_TRAIL_END("TQxDs.ApplyImmediate.GetWherePart")
}

void TQxDs::SetUParams(const std::vector<int32_t>& valueList, uint8_t* c) {
  try {
    for (size_t k = 0; k < valueList.size(); ++k) {
      TQxFldDesc& desc = FFldDescs[valueList[k]];
      UpdParam(*FCacheDs, static_cast<int32_t>(k)).SetAsBuffer(&desc, c + desc.Offset);
    }
  }
  QX_TRAIL_END("TQxDs.ApplyImmediate.SetUParams")
}

void TQxDs::SetWParams(int32_t start, const std::vector<int32_t>& whereList, uint8_t* w) {
  try {
    for (size_t k = 0; k < whereList.size(); ++k) {
      TQxFldDesc& desc = FFldDescs[whereList[k]];
      UpdParam(*FCacheDs, start + static_cast<int32_t>(k)).SetAsBuffer(&desc, w + desc.Offset);
    }
  }
  QX_TRAIL_END("TQxDs.ApplyImmediate.SetWParams")
}

void TQxDs::ApplyImmediate() {
  try {
    if ((FDsType != dsTable && FTblUpdNames.empty()) || FCacheIndex < 1 || !FCacheList ||
        FCacheIndex > static_cast<int32_t>(FCacheList->size()) || !FCacheDs)
      QxRaise(1, 0, Format(QxLoadStr(SQxInvalidCall), {std::string("TQxDs.ApplyImmediate")}));
    uint8_t* c = (*FCacheList)[FCacheIndex - 1];
    uint8_t* w = GetGlobTitle(c)->Link;
    const int32_t flags = GetGlobTitle(w)->Flags;
    const std::string table = GetUpdTable();
    std::vector<int32_t> valueList;
    std::vector<int32_t> whereList;

    // Runs Text on the auxiliary dataset with the value list bound from C and the where list
    // from W; the number of rows it touched.
    auto run = [&](const std::string& text) {
      FCacheDs->SetQuerySQL(text);
      SetUParams(valueList, c);
      SetWParams(static_cast<int32_t>(valueList.size()), whereList, w);
      FCacheDs->FRowsAffected = -1;
      FCacheDs->ExecuteSQL();
      return FCacheDs->FRowsAffected;
    };

    if ((flags & rfModified) != 0) {
      for (int32_t i = 0; i < FFldCount; ++i)
        if (!FFldDescs[i].NoUpd && ColumnChanged(FFldDescs[i], w, c)) valueList.push_back(i);
      if (!valueList.empty()) {
        std::string text = "UPDATE " + table + " SET ";
        for (size_t k = 0; k < valueList.size(); ++k)
          text +=
              (k > 0 ? ", " : "") +
              ColumnSql(FOrder.get(), FFldDescs, valueList[k], ColumnName(valueList[k])) + " = " +
              ColumnMarker(FOrder.get(), FFldDescs, "U_", valueList[k], ColumnName(valueList[k]));
        text += " WHERE " + GetWherePart(w, whereList);
        const int32_t rows = run(text);
        if (rows != 1) RaiseRowCount(rows, SQxUpdateRecordChanged, SQxUpdateManyRecords);
      }
    }

    if ((flags & rfInserted) != 0) {
      // The cursor takes a row through its descriptor, whose variables carry at most 32764 bytes
      // each: a row with a longer value is written whole by an INSERT of every column instead.
      bool throughCursor = FOptions.Contains(soInsertInToCursor);
      for (int32_t i = 0; throughCursor && i < FFldCount; ++i)
        if (IsLongerThanVar(FFldDescs[i], c + FFldDescs[i].Offset)) throughCursor = false;
      if (throughCursor) {
        const int32_t translator = FQxDb->FDbBase->GetTranslatorNum();
        // The new row passes through the cursor's output descriptor; the fetched row's indicators
        // go back into it afterwards, also when the write fails.
        const std::vector<int16_t> fetched = FDsBase->OutputIndicators();
        try {
          for (int32_t i = 0; i < FFldCount; ++i)
            FDsBase->SetSQLDABuf(true, i, true, c + FFldDescs[i].Offset, nullptr, translator);
          FDsBase->PutRec();
          FDsBase->RestoreLength();
          for (int32_t i = 0; i < FFldCount; ++i)
            FDsBase->GetSQLDABuf(true, false, i, true, c + FFldDescs[i].Offset, nullptr,
                                 translator);
        } catch (...) {
          FDsBase->RestoreLength();
          FDsBase->SetOutputIndicators(fetched);
          throw;
        }
        FDsBase->SetOutputIndicators(fetched);
      } else {
        const bool everyColumn = FOptions.Contains(soInsertInToCursor);
        for (int32_t i = 0; i < FFldCount; ++i)
          if (everyColumn || !FFldDescs[i].NoUpd) valueList.push_back(i);
        if (!valueList.empty()) {
          std::string names;
          std::string markers;
          for (size_t k = 0; k < valueList.size(); ++k) {
            names += (k > 0 ? ", " : "") +
                     ColumnSql(FOrder.get(), FFldDescs, valueList[k], ColumnName(valueList[k]));
            markers += (k > 0 ? ", " : "") + ColumnMarker(FOrder.get(), FFldDescs, "U_",
                                                          valueList[k], ColumnName(valueList[k]));
          }
          if (run("INSERT INTO " + table + " ( " + names + " ) VALUES ( " + markers + " )") < 0)
            QxRaise(1, 0, QxLoadStr(SQxNoConnection));
        }
      }
    }

    if ((flags & rfDeleted) != 0) {
      const int32_t rows = run("DELETE FROM " + table + " WHERE " + GetWherePart(w, whereList));
      if (rows != 1) RaiseRowCount(rows, SQxDeleteRecordChanged, SQxDeleteManyRecords);
    }
  }
  QX_TRAIL_END("TQxDs.ApplyImmediate")
}

}  // namespace qx
