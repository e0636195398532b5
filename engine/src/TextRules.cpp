// How a database compares text: a case-insensitive database compares, sorts and matches LIKE
// patterns without regard to the case of Windows-1251 letters (its text columns take the
// QXNOCASE collation when they are created; LIKE and the string functions are those of
// TextFunctions.cpp); a case-sensitive one does all three with regard to case. And blank padding: a
// database with blank padding returns CHAR(n) values padded to n.
#include "engine/src/Session.h"
#include "platform/Cp1251.h"

namespace qx::engine {
namespace {

int CompareNoCase(void*, int an, const void* a, int bn, const void* b) {
  auto* x = static_cast<const char*>(a);
  auto* y = static_cast<const char*>(b);
  int n = std::min(an, bn);
  for (int i = 0; i < n; ++i) {
    uint8_t p = cp1251::Lower(x[i]), q = cp1251::Lower(y[i]);
    if (p != q) return p < q ? -1 : 1;
  }
  return an == bn ? 0 : (an < bn ? -1 : 1);
}

}  // namespace

void RegisterTextRules(Connection& c) {
  sqlite3_create_collation_v2(c.db, "QXNOCASE", SQLITE_UTF8, nullptr, CompareNoCase, nullptr);
  RegisterTextFunctions(c.db, c.case_sensitive);
}

Padding PaddingFor(Connection& c, sqlite3_stmt* s, int columns) {
  Padding pad;
  if (s == nullptr || !c.OptionOn("BLANK_PADDING")) return pad;
  std::vector<int> widths(static_cast<size_t>(std::max(columns, 0)), 0);
  bool any = false;
  for (int i = 0; i < columns; ++i) {
    const char* declared = sqlite3_column_decltype(s, i);
    if (declared == nullptr) continue;
    DeclaredType d = ParseDeclaredType(declared);
    if (d.known && d.sql.type == SQLT_FIXCHAR) {
      widths[static_cast<size_t>(i)] = d.sql.len;
      any = true;
    }
  }
  if (any) pad.widths = std::move(widths);
  return pad;
}

}  // namespace qx::engine
