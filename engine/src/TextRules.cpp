// How a database compares text: a case-insensitive database compares, sorts and matches LIKE
// patterns without regard to the case of Windows-1251 letters (its text columns take the
// QXNOCASE collation when they are created; LIKE and the string functions are those of
// TextFunctions.cpp); a case-sensitive one does all three with regard to case. The collation
// sorts by the small form of each letter, with Ё/ё right after Е/е. And blank padding: a database
// with blank padding returns CHAR(n) values padded to n.
//
// A database file made before the collation put Ё after Е, and before the string functions
// (TextFunctions.cpp) read Windows-1251 characters, holds the indexes that depend on either in
// the order of then: the first connection to it rebuilds them, once; a file made before every
// column took its collation by its type (ColumnRules.cpp) is given them by it, once; a table
// made in it since by another program takes them at the next connect or statement.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "engine/src/Catalog.h"
#include "engine/src/Session.h"
#include "platform/Cp1251.h"

namespace qx::engine {
namespace {

// The collation's order of each byte: that of its small form's code, except ё (and so Ё), which
// comes between е and ж.
constexpr std::array<uint16_t, 256> kNoCaseOrder = [] {
  constexpr int kSmallYo = cp1251::ByteOf(0x0451);  // ё
  constexpr int kSmallYe = cp1251::ByteOf(0x0435);  // е
  std::array<uint16_t, 256> order{};
  for (int b = 0; b < 256; ++b) {
    int small = cp1251::Lower(static_cast<char>(b));
    order[b] = static_cast<uint16_t>(small == kSmallYo ? 2 * kSmallYe + 1 : 2 * small);
  }
  return order;
}();

int CompareNoCase(void*, int an, const void* a, int bn, const void* b) {
  auto* x = static_cast<const uint8_t*>(a);
  auto* y = static_cast<const uint8_t*>(b);
  int n = std::min(an, bn);
  for (int i = 0; i < n; ++i) {
    uint16_t p = kNoCaseOrder[x[i]], q = kNoCaseOrder[y[i]];
    if (p != q) return p < q ? -1 : 1;
  }
  return an == bn ? 0 : (an < bn ? -1 : 1);
}

// The edition of the rules under which a database file's indexes were built and its columns
// given their collations, kept in the file's user version (0 in files made before the editions
// were counted): 1 the Ё order and the string functions, 2 every column's collation by its type
// (ColumnRules.cpp).
constexpr int kRulesEdition = 2;

int UserVersion(sqlite3* db) {
  sqlite3_stmt* s = nullptr;
  int version = -1;
  if (sqlite3_prepare_v2(db, "PRAGMA main.user_version", -1, &s, nullptr) == SQLITE_OK &&
      sqlite3_step(s) == SQLITE_ROW)
    version = sqlite3_column_int(s, 0);
  sqlite3_finalize(s);
  return version;
}

// The indexes whose order the text rules decide: those over a QXNOCASE column, over an
// expression, or with a WHERE clause (which may call the string functions).
std::vector<std::string> TextIndexes(sqlite3* db) {
  std::vector<std::string> out;
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db,
                         "SELECT DISTINCT l.name FROM main.sqlite_schema AS t, "
                         "pragma_index_list(t.name, 'main') AS l WHERE t.type = 'table' AND "
                         "(l.partial OR EXISTS (SELECT 1 FROM pragma_index_xinfo(l.name, 'main') "
                         "AS x WHERE x.key AND (x.cid = -2 OR x.coll = 'QXNOCASE' COLLATE "
                         "NOCASE)))",
                         -1, &s, nullptr) == SQLITE_OK)
    while (sqlite3_step(s) == SQLITE_ROW)
      out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
  sqlite3_finalize(s);
  return out;
}

// Brings a file made under an earlier edition up to this one: the indexes that depend on the text
// rules built again, the columns given their collations, the values stored in their types' forms;
// then marks the file with this edition.
// An index that cannot be rebuilt (a unique index whose values now repeat) is left as it was. A
// file that cannot be changed now (another connection writes to it, or it may only be read) is
// left to the next connection.
void BringUpToDate(sqlite3* db, bool nocase_text) {
  if (UserVersion(db) >= kRulesEdition) return;
  if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return;
  const int edition = UserVersion(db);
  bool done = edition >= kRulesEdition;
  if (!done) {
    if (edition < 1)
      for (const std::string& index : TextIndexes(db)) {
        char* sql = sqlite3_mprintf("REINDEX main.\"%w\"", index.c_str());
        sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
        sqlite3_free(sql);
      }
    done = ApplyColumnRules(db, nocase_text);
    if (done) BringValuesToForm(db);
    if (done) StampRulesEdition(db);
    done = done && UserVersion(db) == kRulesEdition;
  }
  sqlite3_exec(db, done ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr);
  if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
}

}  // namespace

void RegisterCollations(sqlite3* db) {
  sqlite3_create_collation_v2(db, "QXNOCASE", SQLITE_UTF8, nullptr, CompareNoCase, nullptr);
  RegisterColumnRules(db);
}

void RegisterTextRules(Connection& c) {
  RegisterCollations(c.db);
  RegisterTextFunctions(c.db, c.case_sensitive);
  BringUpToDate(c.db, !c.case_sensitive);
  RuleNewTables(c);
}

void StampRulesEdition(sqlite3* db) {
  const std::string mark = "PRAGMA main.user_version = " + std::to_string(kRulesEdition);
  sqlite3_exec(db, mark.c_str(), nullptr, nullptr, nullptr);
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
