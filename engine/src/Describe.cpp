// Describing a statement into a descriptor: its result columns (names, types, lengths, the
// output variables of SELECT ... INTO) and its host variables, and the check that a descriptor
// given by the caller is one.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "engine/src/Session.h"

namespace qx::engine {
namespace {

void SetName(SQLVAR& var, const char* name) {
  std::memset(&var.sqlname, 0, sizeof var.sqlname);
  if (name == nullptr) return;
  size_t n = std::min(strlen(name), sizeof var.sqlname.data);
  std::memcpy(var.sqlname.data, name, n);
  var.sqlname.length = static_cast<int16_t>(n);
}

}  // namespace

// Describes the result columns: a column by its declared type, an expression by the type derived
// from it (ExprTypes.cpp), never by the values of a row; what cannot be told is a long value.
// The columns of a compound query take the type all its arms fit in.
// The variables of SELECT ... INTO give values out: their indicators say so.
void DescribeOutput(Connection& c, const Translation& tr, sqlite3_stmt* s, int columns, SQLDA* da) {
  int n = s ? columns : 0;
  da->sqld = static_cast<int16_t>(n);
  int16_t indicator = tr.output_markers.empty() ? 0 : SQLIND_OUTPUT;
  std::optional<DerivedTypes> derived;
  auto derive = [&]() -> const DerivedTypes& {
    if (!derived) derived = DeriveResultTypes(c, tr.sql);
    return *derived;
  };
  // A compound query's first arm alone does not tell the type.
  std::string lower = AsciiLower(tr.sql);
  bool maybe_compound = lower.find("union") != std::string::npos ||
                        lower.find("except") != std::string::npos ||
                        lower.find("intersect") != std::string::npos;
  for (int i = 0; i < n && i < da->sqln; ++i) {
    SQLVAR& var = da->sqlvar[i];
    std::optional<SqlType> type;
    if (maybe_compound) {
      const DerivedTypes& d = derive();
      if (d.compound && d.types.size() == static_cast<size_t>(n)) type = d.types[i];
    }
    if (!type) {
      if (const char* decl = sqlite3_column_decltype(s, i)) {
        DeclaredType d = ParseDeclaredType(decl);
        if (d.known) type = d.sql;
      }
    }
    if (!type) {
      const DerivedTypes& d = derive();
      if (d.types.size() == static_cast<size_t>(n)) type = d.types[i];
    }
    if (!type) type = SqlType{SQLT_LONGVARCHAR, kLongLength};
    bool nullable = true;
    const char* table = sqlite3_column_table_name(s, i);
    const char* origin = sqlite3_column_origin_name(s, i);
    if (table && origin) {
      int notnull = 0, pk = 0, autoinc = 0;
      Internal in(c);
      if (sqlite3_table_column_metadata(c.db, sqlite3_column_database_name(s, i), table, origin,
                                        nullptr, nullptr, &notnull, &pk, &autoinc) == SQLITE_OK)
        nullable = !(notnull || pk);
    }
    var.sqltype = static_cast<int16_t>(type->type | (nullable ? 1 : 0));
    var.sqllen = type->len;
    SetName(var, sqlite3_column_name(s, i));
    if (var.sqlind) *var.sqlind = indicator;
  }
}

// The statement's host variables in the order they stand; output variables of SELECT ... INTO
// are marked as such.
void DescribeInput(const Translation& tr, sqlite3_stmt* s, SQLDA* da) {
  int bound = s ? sqlite3_bind_parameter_count(s) : 0;
  int n = tr.output_markers.empty() ? bound : static_cast<int>(tr.output_markers.size());
  da->sqld = static_cast<int16_t>(n);
  int param = 0;
  for (int i = 0; i < n && i < da->sqln; ++i) {
    SQLVAR& var = da->sqlvar[i];
    var.sqltype = SQLT_STRING | 1;
    var.sqllen = 0;
    bool output = !tr.output_markers.empty() && tr.output_markers[static_cast<size_t>(i)];
    const char* name = output ? nullptr : sqlite3_bind_parameter_name(s, ++param);
    // A marker the engine numbered ("?3", for one that stands twice) has no name.
    SetName(var, name && name[0] != '?' ? name + 1 : nullptr);
    if (var.sqlind) *var.sqlind = output ? SQLIND_OUTPUT : SQLIND_UNTYPED_INPUT;
  }
}

void CheckDescriptor(const SQLDA* da) {
  if (da == nullptr) Raise(Err::InvalidDescriptor, "no descriptor");
  if (da->sqln < 0) Raise(Err::InvalidDescriptor, "negative variable count");
}

}  // namespace qx::engine
