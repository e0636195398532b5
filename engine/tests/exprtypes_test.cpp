// Result columns that are expressions are described from the expression, not from a row: the
// type and length each expression gets, whether the table has rows or not, every value of them
// fetched in that type without being cut or failing to convert, each column by its own
// expression alone, and the expression columns of views, subqueries and common table
// expressions.
#include "engine/tests/EngineTestSupport.h"

namespace qx::engine::test {
namespace {

class ExprTypesTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    ASSERT_EQ(s_->Exec("CREATE TABLE c (id INTEGER PRIMARY KEY, name VARCHAR(40) NOT NULL, city "
                       "VARCHAR(30), code CHAR(5), qty SMALLINT, price NUMERIC(10,2), rate "
                       "DOUBLE, born DATE, notes LONG VARCHAR, pic BINARY(4))"),
              0)
        << s_->Message();
  }
  void Fill() {
    // The first row's city is NULL; the values are as long as their columns allow.
    ASSERT_EQ(s_->Exec("INSERT INTO c VALUES (1, 'Ann', NULL, 'AB', 1, 12.5, 0.25, '2001-02-03', "
                       "'short', x'01'), (2, '" +
                       std::string(40, 'a') + "', '" + std::string(30, 'b') +
                       "', 'ABCDE', 32767, 99999999.99, -1e300, '1999-12-31', '" +
                       std::string(30000, 'n') + "', x'01020304')"),
              0)
        << s_->Message();
  }
};

struct ExprCase {
  const char* sql;  // a select list over c, or a whole query
  int16_t type;     // without the null bit
  int16_t len;
};

constexpr int16_t kLong = 32767;

const ExprCase kCases[] = {
    // String functions keep the type of the text they work on.
    {"upper(name)", SQLT_VARCHAR, 43},
    {"lower(city)", SQLT_VARCHAR, 33},
    {"upper(code)", SQLT_FIXCHAR, 5},
    {"trim(code)", SQLT_VARCHAR, 8},
    {"substr(name, 1, 5)", SQLT_VARCHAR, 43},
    {"replace(name, 'abc', 'x')", SQLT_VARCHAR, 43},
    {"replace(name, 'a', 'xyz')", SQLT_VARCHAR, 123},
    {"upper(notes)", SQLT_LONGVARCHAR, kLong},
    {"name COLLATE NOCASE", SQLT_VARCHAR, 43},
    {"typeof(name)", SQLT_VARCHAR, 10},
    {"hex(pic)", SQLT_VARCHAR, 11},
    {"date(born)", SQLT_VARCHAR, 14},
    // Concatenations as long as their parts; literals as long as themselves.
    {"name || ' / ' || city", SQLT_VARCHAR, 76},
    {"id || name", SQLT_VARCHAR, 54},
    {"notes || 'x'", SQLT_LONGVARCHAR, kLong},
    {"'abc'", SQLT_VARCHAR, 6},
    {"'it''s'", SQLT_VARCHAR, 7},
    {"x'0102'", SQLT_BINARY, 5},
    {"NULL", SQLT_VARCHAR, 4},
    // Numbers as numbers.
    {"123", SQLT_INT, 4},
    {"-2147483648", SQLT_INT, 4},
    {"3000000000", SQLT_BIGINT, 8},
    {"1.5", SQLT_DOUBLE, 8},
    {"qty + 1", SQLT_BIGINT, 8},
    {"-qty", SQLT_BIGINT, 8},
    {"-price", SQLT_DECIMAL, 10 + 2 * 256},
    {"price * qty", SQLT_DOUBLE, 8},
    {"rate / 2", SQLT_DOUBLE, 8},
    {"abs(qty)", SQLT_BIGINT, 8},
    {"round(price, 1)", SQLT_DOUBLE, 8},
    {"length(name)", SQLT_INT, 4},
    {"count(*)", SQLT_INT, 4},
    {"sum(qty)", SQLT_BIGINT, 8},
    {"sum(price)", SQLT_DOUBLE, 8},
    {"avg(qty)", SQLT_DOUBLE, 8},
    {"max(name)", SQLT_VARCHAR, 43},
    {"min(price)", SQLT_DECIMAL, 10 + 2 * 256},
    // An aggregate's ALL changes nothing.
    {"min(ALL qty)", SQLT_SMALLINT, 2},
    {"max(ALL name)", SQLT_VARCHAR, 43},
    {"count(ALL city)", SQLT_INT, 4},
    {"sum(ALL 17)", SQLT_BIGINT, 8},
    {"avg(ALL price)", SQLT_DOUBLE, 8},
    // A character a byte.
    {"char(65, 1025, 171)", SQLT_VARCHAR, 6},
    {"qty > 1", SQLT_INT, 4},
    {"name LIKE 'A%'", SQLT_INT, 4},
    {"city IS NULL", SQLT_INT, 4},
    {"qty BETWEEN 1 AND 3 AND NOT qty IN (2, 3)", SQLT_INT, 4},
    {"EXISTS (SELECT 1 FROM c)", SQLT_INT, 4},
    // The common type of a CASE's results and of coalesce's arguments.
    {"CASE WHEN qty = 1 THEN 1 ELSE 2.5 END", SQLT_DOUBLE, 8},
    {"CASE WHEN qty = 1 THEN 1 ELSE 'abc' END", SQLT_VARCHAR, 14},
    {"CASE qty WHEN 1 THEN name END", SQLT_VARCHAR, 43},
    {"coalesce(city, name)", SQLT_VARCHAR, 43},
    {"isnull(city, 'none')", SQLT_VARCHAR, 33},
    // Casts, date-times, scalar subqueries.
    {"cast(qty AS VARCHAR(10))", SQLT_VARCHAR, 13},
    {"CURRENT DATE", SQLT_DATE, 10},
    {"(SELECT max(name) FROM c)", SQLT_VARCHAR, 43},
    {"(SELECT count(*) FROM c x WHERE x.qty = c.qty)", SQLT_INT, 4},
    // What cannot be told is a long value.
    {"printf('%d', qty)", SQLT_LONGVARCHAR, kLong},
    // Compound queries: the type every arm fits in.
    {"SELECT code FROM c UNION SELECT name FROM c", SQLT_VARCHAR, 43},
    {"SELECT name FROM c UNION ALL SELECT notes FROM c", SQLT_LONGVARCHAR, kLong},
    {"SELECT 'a' UNION ALL SELECT 'abcdef' FROM c", SQLT_VARCHAR, 9},
    {"SELECT qty FROM c UNION SELECT 2.5", SQLT_DOUBLE, 8},
    {"VALUES (1), ('abc')", SQLT_VARCHAR, 14},
    {"WITH w AS (SELECT name AS n FROM c) SELECT upper(n) FROM w", SQLT_VARCHAR, 43},
};

TEST_F(ExprTypesTest, ExpressionsAreDescribedFromTheExpression) {
  for (bool rows : {false, true}) {
    if (rows) Fill();
    for (const ExprCase& c : kCases) {
      std::string sql = c.sql;
      bool query =
          sql.rfind("SELECT", 0) == 0 || sql.rfind("VALUES", 0) == 0 || sql.rfind("WITH", 0) == 0;
      if (!query) sql = "SELECT " + sql + " FROM c";
      SCOPED_TRACE(sql + (rows ? " (with rows)" : " (no rows)"));
      SQLDA* out = s_->OpenQuery("q", sql, 0);
      ASSERT_NE(out, nullptr) << s_->Message();
      EXPECT_EQ(out->sqlvar[0].sqltype & ~1, c.type);
      EXPECT_EQ(out->sqlvar[0].sqllen, c.len);
      // Every value reads in that type, whole (date-times are read as the bridge reads them).
      if (c.type == SQLT_DATE) {
        s_->Close("q");
        s_->FreeFilled(out);
        continue;
      }
      int code;
      while ((code = s_->Fetch("q", SQL_FETCH_RELATIVE, 1, out)) == 0) {
      }
      EXPECT_EQ(code, 100) << s_->Message();
      s_->Close("q");
      s_->FreeFilled(out);
    }
  }
}

TEST_F(ExprTypesTest, ColumnsOfViewsAndSubqueriesAreDescribedFromTheirExpressions) {
  for (const char* view : {"cv", "\"\xC2\xE8\xE4\""})  // and "Вид"
    ASSERT_EQ(s_->Exec(std::string("CREATE VIEW ") + view +
                       " AS SELECT id, upper(name) AS uname, qty * 2 AS dbl, price FROM c"),
              0)
        << s_->Message();
  struct Case {
    const char* sql;
    std::vector<std::pair<int16_t, int16_t>> columns;  // type, length
  } cases[] = {
      {"SELECT * FROM cv",
       {{SQLT_INT, 4}, {SQLT_VARCHAR, 43}, {SQLT_BIGINT, 8}, {SQLT_DECIMAL, 10 + 2 * 256}}},
      {"SELECT v.dbl, uname || '!' FROM cv v", {{SQLT_BIGINT, 8}, {SQLT_VARCHAR, 44}}},
      // A view named in Cyrillic (Windows-1251), found as SQLite finds it.
      {"SELECT \"\xC2\xE8\xE4\".uname FROM \"\xC2\xE8\xE4\"", {{SQLT_VARCHAR, 43}}},
      {"SELECT s.u FROM (SELECT lower(city) AS u FROM c) AS s JOIN c ON c.id = 1",
       {{SQLT_VARCHAR, 33}}},
      {"WITH w AS (SELECT qty * 2.5 AS d FROM c) SELECT d FROM w", {{SQLT_DOUBLE, 8}}},
      {"SELECT v.*, 'ab' FROM cv v JOIN c ON c.id = v.id",
       {{SQLT_INT, 4},
        {SQLT_VARCHAR, 43},
        {SQLT_BIGINT, 8},
        {SQLT_DECIMAL, 10 + 2 * 256},
        {SQLT_VARCHAR, 5}}},
      {"SELECT *, upper(code) FROM c WHERE id = 0",
       {{SQLT_INT, 4},
        {SQLT_VARCHAR, 43},
        {SQLT_VARCHAR, 33},
        {SQLT_FIXCHAR, 5},
        {SQLT_SMALLINT, 2},
        {SQLT_DECIMAL, 10 + 2 * 256},
        {SQLT_DOUBLE, 8},
        {SQLT_DATE, 10},
        {SQLT_LONGVARCHAR, 32767},
        {SQLT_BINARY, 7},
        {SQLT_FIXCHAR, 5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    SQLDA* out = s_->OpenQuery("q", c.sql, 0);
    ASSERT_NE(out, nullptr) << s_->Message();
    ASSERT_EQ(out->sqld, static_cast<int16_t>(c.columns.size()));
    for (size_t i = 0; i < c.columns.size(); ++i) {
      EXPECT_EQ(out->sqlvar[i].sqltype & ~1, c.columns[i].first) << "column " << i;
      EXPECT_EQ(out->sqlvar[i].sqllen, c.columns[i].second) << "column " << i;
    }
    s_->Close("q");
    s_->FreeFilled(out);
  }
}

// Each column by its own expression: one the describer cannot type (a long value) leaves the
// others as they are, and so does an aggregate written with ALL.
TEST_F(ExprTypesTest, EachColumnIsDescribedFromItsOwnExpression) {
  Fill();
  const std::string sql =
      "SELECT upper(name), MIN(ALL qty), lower(city) || '\xBB', COUNT(ALL city), SUM(ALL 17), "
      "name -> '$.a', substr(name, 2) || code, printf('%5s', name), trim(code, '\xAB') "
      "FROM c GROUP BY name, city, code";
  const std::pair<int16_t, int16_t> columns[] = {
      {SQLT_VARCHAR, 43}, {SQLT_SMALLINT, 2},        {SQLT_VARCHAR, 34},
      {SQLT_INT, 4},      {SQLT_BIGINT, 8},          {SQLT_LONGVARCHAR, kLong},
      {SQLT_VARCHAR, 48}, {SQLT_LONGVARCHAR, kLong}, {SQLT_VARCHAR, 8},
  };
  for (bool cursor : {false, true}) {
    SCOPED_TRACE(cursor ? "cursor" : "statement");
    SQLDA* da = nullptr;
    int16_t number = 0;
    if (cursor) {
      da = s_->OpenQuery("q", sql, 0);
      ASSERT_NE(da, nullptr) << s_->Message();
    } else {
      number = s_->Prepare(sql);
      ASSERT_NE(number, 0) << s_->Message();
      da = s_->Describe(number, SQL_DESCRIBE_OUTPUT);
      ASSERT_EQ(s_->Code(), 0) << s_->Message();
    }
    ASSERT_EQ(da->sqld, static_cast<int16_t>(std::size(columns)));
    for (size_t i = 0; i < std::size(columns); ++i) {
      EXPECT_EQ(da->sqlvar[i].sqltype & ~1, columns[i].first) << "column " << i;
      EXPECT_EQ(da->sqlvar[i].sqllen, columns[i].second) << "column " << i;
    }
    if (cursor) {
      s_->Close("q");
      s_->FreeFilled(da);
    } else {
      lib_.Fn<free_sqlda_fn>("free_sqlda")(da);
      s_->Drop(number);
    }
  }
}

TEST_F(ExprTypesTest, AStatementIsDescribedTheSameWithoutACursor) {
  Fill();
  int16_t number = s_->Prepare("SELECT upper(name), qty * 2 FROM c WHERE qty > ?");
  ASSERT_NE(number, 0) << s_->Message();
  SQLDA* da = s_->Describe(number, SQL_DESCRIBE_OUTPUT);
  ASSERT_EQ(s_->Code(), 0) << s_->Message();
  EXPECT_EQ(da->sqlvar[0].sqltype & ~1, SQLT_VARCHAR);
  EXPECT_EQ(da->sqlvar[0].sqllen, 43);
  EXPECT_EQ(da->sqlvar[1].sqltype & ~1, SQLT_BIGINT);
  lib_.Fn<free_sqlda_fn>("free_sqlda")(da);
}

}  // namespace
}  // namespace qx::engine::test
