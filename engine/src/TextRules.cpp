// How a database compares text: a case-insensitive database compares, sorts and matches LIKE
// patterns without regard to the case of Windows-1251 letters (its text columns take the
// QXNOCASE collation when they are created); a case-sensitive one does all three with regard to
// case. And blank padding: a database with blank padding returns CHAR(n) values padded to n.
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

// LIKE with '%' (any run of characters), '_' (one character) and an optional escape character.
bool LikeMatch(std::string_view pattern, std::string_view text, int escape, bool nocase) {
  auto same = [nocase](char a, char b) {
    return nocase ? cp1251::Lower(a) == cp1251::Lower(b) : a == b;
  };
  size_t p = 0, s = 0;
  size_t star = std::string_view::npos, star_text = 0;
  while (s < text.size()) {
    if (p < pattern.size()) {
      char c = pattern[p];
      bool escaped = escape >= 0 && static_cast<uint8_t>(c) == escape && p + 1 < pattern.size();
      if (escaped) c = pattern[p + 1];
      if (!escaped && c == '%') {
        star = ++p;
        star_text = s;
        continue;
      }
      if ((!escaped && c == '_') || same(c, text[s])) {
        p += escaped ? 2 : 1;
        ++s;
        continue;
      }
    }
    if (star == std::string_view::npos) return false;
    p = star;
    s = ++star_text;
  }
  while (p < pattern.size() && pattern[p] == '%' &&
         !(escape >= 0 && static_cast<uint8_t>(pattern[p]) == escape))
    ++p;
  return p == pattern.size();
}

std::string_view TextOf(sqlite3_value* v) {
  auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
  return p ? std::string_view(p, static_cast<size_t>(sqlite3_value_bytes(v))) : std::string_view();
}

// like(pattern, text [, escape]), the function behind "text LIKE pattern".
void LikeFn(sqlite3_context* fc, int argc, sqlite3_value** argv) {
  for (int i = 0; i < argc; ++i)
    if (sqlite3_value_type(argv[i]) == SQLITE_NULL) return sqlite3_result_null(fc);
  int escape = -1;
  if (argc == 3) {
    std::string_view e = TextOf(argv[2]);
    if (e.size() != 1) {
      sqlite3_result_error(fc, "ESCAPE expression must be a single character", -1);
      return;
    }
    escape = static_cast<uint8_t>(e[0]);
  }
  bool nocase = sqlite3_user_data(fc) != nullptr;
  sqlite3_result_int(fc, LikeMatch(TextOf(argv[0]), TextOf(argv[1]), escape, nocase) ? 1 : 0);
}

}  // namespace

void RegisterTextRules(Connection& c) {
  sqlite3_create_collation_v2(c.db, "QXNOCASE", SQLITE_UTF8, nullptr, CompareNoCase, nullptr);
  // The user data only tells the case rule apart: non-null compares without regard to case.
  // Matching text has no effect beyond its result, so views and triggers may use it too.
  void* nocase = c.case_sensitive ? nullptr : static_cast<void*>(&c);
  for (int args : {2, 3})
    sqlite3_create_function_v2(c.db, "like", args,
                               SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nocase,
                               LikeFn, nullptr, nullptr, nullptr);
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
