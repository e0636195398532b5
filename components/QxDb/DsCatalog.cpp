// What the engine's catalogue tells a dataset about the table it writes to: the whole name of
// each result column whose descriptor holds only the beginning of it, and the columns that tell
// one row from every other (the primary key, else a unique index), which the generated WHERE and
// the finding of a row again use where the dataset has no TblKeys.
//
// A descriptor holds 30 characters of a column's name. A column of the table whose name begins
// with those 30 characters is the column the result's name stands for; where several columns of
// the table begin with them, nothing tells which one it is, and the dataset is not opened rather
// than write into a column the user did not edit.
#include <string>
#include <vector>

#include "components/QxConsts.h"
#include "components/QxDb/QxDbInternal.h"
#include "components/QxUtilsNames.h"

namespace qx {

namespace {

// The columns of the table, in the table's order, with their primary-key mark.
constexpr const char* kColumnsSql =
    "SELECT c.column_name, c.pkey FROM SYS.SYSCOLUMN c, SYS.SYSTABLE t WHERE t.table_id = "
    "c.table_id AND t.table_name = :TNAME ORDER BY c.column_id";
// The columns of the table's unique indexes, index by index, each in the index's order.
constexpr const char* kUniqueSql =
    "SELECT x.index_id, c.column_name FROM SYS.SYSINDEX x, SYS.SYSIXCOL k, SYS.SYSCOLUMN c, "
    "SYS.SYSTABLE t WHERE t.table_name = :TNAME AND x.table_id = t.table_id AND x.\"unique\" = "
    "'Y' AND k.table_id = x.table_id AND k.index_id = x.index_id AND c.table_id = k.table_id AND "
    "c.column_id = k.column_id ORDER BY x.index_id, k.sequence";

// The table a generated statement names, as the catalogue lists it: a single name, plain or in
// double quotes; empty for any other text (a join, an owner's name, a derived table).
std::string CatalogName(const std::string& table) {
  const std::string name = Trim(table);
  if (QxIsPlainName(name)) return name;
  const std::string unquoted = QxUnquoteName(name);
  return unquoted != name && !unquoted.empty() ? unquoted : std::string();
}

// Runs Sql with the table's name on a dataset of its own on QxDb, and gives each row's first
// two fields' values as text.
std::vector<std::pair<std::string, std::string>> CatalogRows(TQxDb* qxDb, const char* sql,
                                                             const std::string& table) {
  TQxDs query(nullptr);
  query.SetQxDb(qxDb);
  query.SetQuerySQL(sql);
  query.GetUserParam(0)->SetValue(Variant(table));
  query.Open();
  std::vector<std::pair<std::string, std::string>> rows;
  for (; !query.Eof(); query.Next())
    rows.emplace_back(query.Fields().Fields(0)->AsString(), query.Fields().Fields(1)->AsString());
  return rows;
}

}  // namespace

std::string TQxDs::CatalogTable() {
  const bool writes = FDsType == dsTable || !FTblUpdNames.empty();
  return writes && FQxDb != nullptr && FFldCount > 0 ? CatalogName(GetUpdTable()) : std::string();
}

void TQxDs::ReadColumnNames() {
  try {
    FColFullNames.assign(static_cast<size_t>(FFldCount), std::string());
    const std::string table = CatalogTable();
    if (table.empty()) return;
    const auto columns = CatalogRows(FQxDb, kColumnsSql, table);
    for (int32_t i = 0; i < FFldCount; ++i) {
      const std::string& known = FFldDescs[static_cast<size_t>(i)].Name;
      if (known.size() != kQxDescNameLen) continue;
      std::vector<std::string> named;
      for (const auto& column : columns)
        if (QxNameMatches(known, column.first)) named.push_back(column.first);
      if (named.size() == 1) FColFullNames[static_cast<size_t>(i)] = named.front();
      if (named.size() > 1)
        QxRaise(1, 0,
                Format(QxLoadStr(SQxInvalidCall),
                       {"TQxDs.Open (" + table + ": \"" + named[0] + "\", \"" + named[1] + "\" - " +
                        std::to_string(kQxDescNameLen) + " first characters are the same)"}));
    }
  }
  QX_TRAIL_END("TQxDs.ReadColumnNames")
}

const std::vector<int32_t>& TQxDs::RowKey() {
  try {
    if (FRowKeyRead) return FRowKey;
    FRowKeyRead = true;
    FRowKey.clear();
    const std::string table = CatalogTable();
    if (table.empty()) return FRowKey;
    // The result column of a column of the table, by its whole name; -1 when the result has
    // none, or one that is never written back or held as a long value.
    auto resultColumn = [&](const std::string& name) {
      for (int32_t i = 0; i < FFldCount; ++i) {
        const TQxFldDesc& desc = FFldDescs[static_cast<size_t>(i)];
        if (AnsiSameText(ColumnName(i), name)) return desc.NoUpd || desc.IsLong ? -1 : i;
      }
      return -1;
    };
    // Every column of a key found in the result, or none of them.
    auto takeKey = [&](const std::vector<std::string>& names) {
      std::vector<int32_t> key;
      for (const std::string& name : names) {
        const int32_t i = resultColumn(name);
        if (i < 0) return false;
        key.push_back(i);
      }
      FRowKey = std::move(key);
      return !FRowKey.empty();
    };
    std::vector<std::string> primary;
    for (const auto& column : CatalogRows(FQxDb, kColumnsSql, table))
      if (column.second == "Y") primary.push_back(column.first);
    if (takeKey(primary)) return FRowKey;
    const auto unique = CatalogRows(FQxDb, kUniqueSql, table);
    for (size_t k = 0; k < unique.size();) {
      std::vector<std::string> names;
      size_t end = k;
      for (; end < unique.size() && unique[end].first == unique[k].first; ++end)
        names.push_back(unique[end].second);
      if (takeKey(names)) return FRowKey;
      k = end;
    }
    return FRowKey;
  }
  QX_TRAIL_END("TQxDs.RowKey")
}

void TQxDs::ForgetCatalog(bool names) {
  if (names) FColFullNames.clear();
  FRowKeyRead = false;
  FRowKey.clear();
}

std::string TQxDs::ColumnName(int32_t index) {
  if (static_cast<size_t>(index) < FColFullNames.size() &&
      !FColFullNames[static_cast<size_t>(index)].empty())
    return FColFullNames[static_cast<size_t>(index)];
  return FFldDescs[static_cast<size_t>(index)].Name;
}

}  // namespace qx
