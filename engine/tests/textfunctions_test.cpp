// The string functions read text as the database keeps it, Windows-1251 characters of one byte
// each: what they count, cut, find and change, with Cyrillic, «» and Ё; that upper, lower, LIKE
// and the collation agree on every character's case; and that on ASCII text they give exactly
// what SQLite's own functions give, edge values included.
#include <sqlite3.h>

#include "engine/tests/EngineTestSupport.h"
#include "platform/SysUtils.h"

namespace qx::engine::test {
namespace {

// Test texts are written in UTF-8 and sent and compared as Windows-1251.
std::string W(const std::string& utf8) {
  return Utf8ToCp1251(utf8);
}

class TextFunctionsTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    ASSERT_EQ(s_->Exec("CREATE TABLE t (id INTEGER PRIMARY KEY, name VARCHAR(20))"), 0)
        << s_->Message();
    ASSERT_EQ(s_->Exec(W("INSERT INTO t VALUES (1, 'ООО «Ромашка»')")), 0) << s_->Message();
  }
  // The value of an expression over the row, as text.
  std::string Value(const std::string& expr) {
    return s_->Rows("SELECT " + W(expr) + " FROM t WHERE id = 1");
  }
};

struct FunctionCase {
  const char* expr;    // over t's row, whose name is "ООО «Ромашка»"
  const char* result;  // as text
};

TEST_F(TextFunctionsTest, FunctionsCountCutFindAndChangeWindows1251Characters) {
  const FunctionCase cases[] = {
      {"length(name)", "13"},
      {"length('Ёлка и ёж')", "9"},
      {"substr(name, 12, 1)", "а"},
      {"substr(name, 13, 1)", "»"},
      {"substr(name, -9)", "«Ромашка»"},
      {"substring(name, 5, 2)", "«Р"},
      {"substr(name, 6, -2)", " «"},
      {"instr(name, '»')", "13"},
      {"instr(name, 'Ром')", "6"},
      {"instr('Ёж и ёж', 'ёж')", "6"},
      {"upper(name)", "ООО «РОМАШКА»"},
      {"lower(name)", "ооо «ромашка»"},
      {"upper('ёлка, µ, її, ґ, abc')", "ЁЛКА, µ, ЇЇ, Ґ, ABC"},
      {"lower('ЁЛКА, ЎЄЅ, ABC')", "ёлка, ўєѕ, abc"},
      {"upper(name) = 'ООО «РОМАШКА»'", "1"},
      {"name = lower(name)", "1"},  // a column of a case-insensitive database
      {"trim(name, 'О«»')", " «Ромашка"},
      {"trim('«Ёлка»', '«»')", "Ёлка"},
      {"ltrim('ЁЁёж', 'Ё')", "ёж"},
      {"rtrim('жёЁё', 'ё')", "жёЁ"},
      {"trim('  Ёж  ')", "Ёж"},
      {"char(192, 1025, 171, 187, 8470)", "АЁ«»№"},
      {"char(0x4E2D, -1, 65)",
       "?"
       "?A"},
      {"unicode('Ёлка')", "1025"},
      {"unicode(substr(name, 5))", "171"},
      {"unicode('я')", "1103"},
      {"char(unicode('Ё'), unicode('»'), unicode('€'))", "Ё»€"},
      {"printf('[%-6s][%6s]', 'Ёж', '«Ё»')", "[Ёж    ][   «Ё»]"},
      {"printf('[%.3s][%!.3s][%!5.2s]', name, name, 'Ёж»')", "[ООО][ООО][   Ёж]"},
      {"printf('[%c][%c][%-3.2c]', 'Я»', '«Ё', 'Ж')", "[Я][«][ЖЖ ]"},
      {"format('%!-4q|%!.2Q', 'Ё''', 'Ёж»')", "Ё'' |'Ёж'"},
      {"'Ёлка' GLOB 'Ё?"
       "?"
       "?'",
       "1"},
      {"'Я»' GLOB '?"
       "?'",
       "1"},
      {"'Ёлка' GLOB '[ЁЕ]*'", "1"},
      {"'Ёлка' GLOB '[А-Я]*'", "0"},  // Ё stands apart from А-Я in the code page
      {"'ёлка' GLOB 'Ё*'", "0"},      // GLOB minds case
      {"'Жук' GLOB '[^А-Е]*'", "1"},
      {"'Жук' GLOB 'Я*'", "0"},
      {"name LIKE '___ «%»'", "1"},
      {"'ЁЛКА' LIKE 'ёл_а'", "1"},
  };
  for (const FunctionCase& c : cases) {
    SCOPED_TRACE(c.expr);
    EXPECT_EQ(Cp1251ToUtf8(Value(c.expr)), c.result);
  }
  // A text longer than the longest value fails rather than reading as NULL.
  EXPECT_EQ(Value("printf('%.1500000000c', 'x')"), " error -158");
}

TEST_F(TextFunctionsTest, UpperLowerLikeAndTheCollationAgreeOnEveryCharacter) {
  // Every pair of one-character texts: the same under the collation exactly when their capital
  // forms are the same, their small forms are, and the one matches the other as a LIKE pattern.
  const std::string sql =
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 255), "
      "c(ch) AS (SELECT char(i) FROM n) "
      "SELECT count(*), sum(x.ch = y.ch COLLATE QXNOCASE) FROM c AS x, c AS y WHERE "
      "(x.ch = y.ch COLLATE QXNOCASE) <> (upper(x.ch) = upper(y.ch)) OR "
      "(x.ch = y.ch COLLATE QXNOCASE) <> (lower(x.ch) = lower(y.ch)) OR "
      "(x.ch NOT IN ('%', '_') AND (x.ch = y.ch COLLATE QXNOCASE) <> (y.ch LIKE x.ch)) OR "
      "(upper(x.ch) = x.ch COLLATE QXNOCASE) = 0";
  EXPECT_EQ(s_->Rows(sql), "0|NULL");
  // And there are letters to agree on: 26 Latin, 33 Russian and 14 more Cyrillic.
  EXPECT_EQ(s_->Rows("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
                     "255) SELECT count(*) FROM n WHERE upper(char(i)) <> lower(char(i))"),
            std::to_string(2 * (26 + 33 + 14)));
}

// The same expressions through the client library and through SQLite's own functions, on ASCII
// text, where the two must give the same: every kind of argument the functions take.
TEST_F(TextFunctionsTest, OnAsciiTextTheFunctionsGiveWhatSqliteGives) {
  std::vector<std::string> exprs;
  for (const char* x : {"'abcdef'", "x'0102030405'", "12345", "NULL"})
    for (const char* start : {"-9", "-3", "-1", "0", "1", "2", "6", "7", "4294967297", "NULL"}) {
      exprs.push_back(std::string("substr(") + x + ", " + start + ")");
      for (const char* count : {"-9", "-2", "-1", "0", "1", "3", "9", "4294967298"})
        exprs.push_back(std::string("substr(") + x + ", " + start + ", " + count + ")");
    }
  for (const char* x : {"'abcab'", "x'616263'", "123", "''", "NULL"})
    for (const char* y : {"'b'", "'ab'", "''", "x'62'", "2", "'zz'", "NULL"})
      exprs.push_back(std::string("instr(") + x + ", " + y + ")");
  for (const char* f : {"trim", "ltrim", "rtrim"})
    for (const char* args : {"'  ab  '", "'xxabxx', 'x'", "'abcba', 'ab'", "'ab', ''", "'ab', NULL",
                             "NULL", "123, '31'", "x'616161', 'a'"})
      exprs.push_back(std::string(f) + "(" + args + ")");
  for (const char* x : {"'abc'", "x'6162'", "12.5", "''", "NULL"}) {
    for (const char* f : {"length", "upper", "lower", "unicode"})
      exprs.push_back(std::string(f) + "(" + x + ")");
  }
  for (const char* args : {"65, 66, 67", "97", "NULL, 65", ""})
    exprs.push_back(std::string("char(") + args + ")");
  const char* formats[] = {
      "'%d|%5d|%-5d|%05d|%+d|% d', 42, 42, 42, 42, 42, 42",
      "'%i|%u|%x|%X|%o|%p|%,d|%r', -42, -1, 255, 255, 8, 255, 1234567, 22",
      "'%lld|%ld|%lu|%5ld|%-8.3lld|', 9223372036854775807, -3, 7, 4, 5",
      "'%f|%.2f|%10.3e|%g|%G|%!.20e|%#g', 3.14159, 2.005, 12345.678, 0.0001, 1e20, 0.1, 1.0",
      "'%s|%10s|%-10s|%.2s|%!.2s|%5.1s|', 'abcdef', 'abc', 'abc', 'abc', 'abc', 'abc'",
      "'%q|%Q|%w|%.3q|%Q', 'it''s', 'it''s', 'a\"b', 'it''s', NULL",
      "'%z|%s|%c|%5c|%-5c|%.3c|%5.3c|%c', 'zz', NULL, 'abc', 'x', 'x', 'x', 'x', 'y'",
      "'%*d|%-*d|%*d|%.*f|%.*s|%*.*s', 5, 1, 5, 2, -5, 3, 2, 3.14159, -2, 'abcdef', 6, 2, 'abc'",
      "'%%|%5%|%-5%|%n|x'",
      "'100%'",
      "'%n'",
      "'a%5-d|b', 1",
      "'a%Tb', 1",
      "'%d %s %f %c', 'x'",
      "''",
      "'%'",
      "NULL, 1",
      "",
  };
  for (const char* f : formats) {
    exprs.push_back(std::string("printf(") + f + ")");
    exprs.push_back(std::string("format(") + f + ")");
  }
  for (const char* args :
       {"'a*c', 'abc'", "'a?c', 'abbc'", "'[a-c]x', 'bx'", "'[^a-c]x', 'bx'", "'[]a]', ']'",
        "'[a-]', '-'", "'[abc', 'a'", "'*[x]*', 'axb'", "'A*', 'abc'", "'', ''", "NULL, 'a'"})
    exprs.push_back(std::string("glob(") + args + ")");

  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &raw), SQLITE_OK);
  std::unique_ptr<sqlite3, decltype(&sqlite3_close)> own(raw, &sqlite3_close);
  for (const std::string& e : exprs) {
    SCOPED_TRACE(e);
    const std::string sql = "SELECT quote(" + e + ")";
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(raw, sql.c_str(), -1, &st, nullptr), SQLITE_OK)
        << sqlite3_errmsg(raw);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    const std::string expected = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
    EXPECT_EQ(s_->Rows(sql), expected);
  }
}

}  // namespace
}  // namespace qx::engine::test
