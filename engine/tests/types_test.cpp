// Described types and the conversions between stored values and every data-area format.
#include <cmath>
#include <cstring>
#include <string>

#include "engine/src/Values.h"
#include "engine/tests/EngineTestSupport.h"

namespace qx::engine::test {
namespace {

// Sends values through the engine in both directions and compares raw data-area bytes, indicators
// and SQL codes with expected ones. FetchAs turns a one-row query into a variable of a chosen
// type; tests that bind fill the variables of a Vars by hand, run a prepared statement and then
// read the table back. The session s_ and the loaded library lib_ come from SessionTest. In the
// data areas an odd type number marks a nullable column or variable, and a decimal's length is its
// precision plus 256 times its scale.
class TypesTest : public SessionTest {
 protected:
  // Fetches the first row of a one-column query into a variable of the given type.
  int FetchAs(const std::string& sql, Vars& out, int16_t type, int16_t len, size_t bytes) {
    // The buffer size is passed apart from the length because a decimal's length is no byte count:
    // DECIMAL(5,2) has length 5 + 2 * 256 = 517 but fills 3 bytes.
    out.Set(0, type, len, bytes);
    int16_t number = s_->Prepare(sql);
    if (number == 0) return s_->Code();
    // The statement has no input variables, so the input area is null; the fetched row goes
    // straight into the variable set above.
    QX_DBPP(lib_, dbpp_select, s_->Ca(), static_cast<const char*>(nullptr), "qxlink", &number,
            static_cast<SQLDA*>(nullptr), out.Da());
    return s_->Code();
  }
};

// Only column a is NOT NULL, so only its type number is even. Variable-length text and binary, and
// BINARY too, are described with 3 bytes more than declared: VARCHAR(40) gives 43 and BINARY(8)
// gives 11. NUMERIC(12,2) gives 12 + 512 = 524, and DECIMAL(5) has scale 0, so its length is plain
// 5.
TEST_F(TypesTest, DescribesDeclaredTypes) {
  ASSERT_EQ(s_->Exec("CREATE TABLE t (a INTEGER NOT NULL, b SMALLINT, c TINYINT, d BIGINT, e "
                     "UNSIGNED INT, f UNSIGNED SMALLINT, g UNSIGNED BIGINT, h BIT, i DOUBLE, j "
                     "FLOAT, k REAL, l NUMERIC(12,2), m DECIMAL(5), n CHAR(7), o VARCHAR(40), p "
                     "BINARY(8), q VARBINARY(9), r LONG VARCHAR, s LONG BINARY, t DATE, u TIME, v "
                     "TIMESTAMP, a_column_name_longer_than_thirty_chars INTEGER)"),
            0)
      << s_->Message();
  int16_t number = s_->Prepare("SELECT * FROM t");
  ASSERT_NE(number, 0) << s_->Message();
  SQLDA* da = s_->Describe(number, SQL_DESCRIBE_OUTPUT, 30);
  ASSERT_EQ(s_->Code(), 0) << s_->Message();
  struct Expect {
    int16_t type, len;
  } expect[] = {{496, 4},     {501, 2},  {605, 1},  {609, 8},  {613, 4},  {617, 2},
                {621, 8},     {625, 1},  {481, 8},  {481, 8},  {481, 8},  {485, 12 + 512},
                {485, 5},     {453, 7},  {449, 43}, {525, 11}, {525, 12}, {457, 32767},
                {529, 32767}, {385, 10}, {389, 8},  {393, 26}, {497, 4}};
  ASSERT_EQ(da->sqld, 23);
  for (int i = 0; i < 23; ++i) {
    EXPECT_EQ(da->sqlvar[i].sqltype, expect[i].type) << "column " << i;
    EXPECT_EQ(da->sqlvar[i].sqllen, expect[i].len) << "column " << i;
  }
  EXPECT_EQ(
      std::string(da->sqlvar[0].sqlname.data, static_cast<size_t>(da->sqlvar[0].sqlname.length)),
      "a");
  // A column name is cut to 30 bytes in the area; it is read by its length, not up to a
  // terminator.
  EXPECT_EQ(da->sqlvar[22].sqlname.length, 30);
  EXPECT_EQ(std::string(da->sqlvar[22].sqlname.data, 30), "a_column_name_longer_than_thir");
  // The area was allocated by the library, so it goes back through the library's own free
  // function.
  lib_.Fn<free_sqlda_fn>("free_sqlda")(da);
}

// Too small an area is no error: sqln stays the 10 variables there are and sqld says 11 are
// needed. A caller must compare the two before it walks sqld entries, or it reads past the area.
TEST_F(TypesTest, SqldGivesTheNeededCountWhenTheAreaIsSmall) {
  int16_t number = s_->Prepare("SELECT 1,2,3,4,5,6,7,8,9,10,11");
  SQLDA* da = s_->Describe(number, SQL_DESCRIBE_OUTPUT, 10);
  EXPECT_EQ(s_->Code(), 0);
  EXPECT_EQ(da->sqln, 10);
  EXPECT_EQ(da->sqld, 11);
  lib_.Fn<free_sqlda_fn>("free_sqlda")(da);
}

// Both marker styles count, the question mark and the named :key. Neither takes the type of the
// column it is used with: the length is 0 and the indicator holds the untyped mark, so the caller
// chooses the types.
TEST_F(TypesTest, MarkersAreDescribedUntyped) {
  ASSERT_EQ(s_->Exec("CREATE TABLE t (x INTEGER, y VARCHAR(5))"), 0);
  int16_t number = s_->Prepare("UPDATE t SET y = ? WHERE x = :key");
  SQLDA* da = s_->Describe(number, SQL_DESCRIBE_INPUT);
  ASSERT_EQ(da->sqld, 2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(da->sqlvar[i].sqllen, 0);
    // Stops the test before the next line would dereference a null indicator.
    ASSERT_NE(da->sqlvar[i].sqlind, nullptr);
    EXPECT_EQ(*da->sqlvar[i].sqlind, SQLIND_UNTYPED_INPUT);
  }
  lib_.Fn<free_sqlda_fn>("free_sqlda")(da);
}

struct FetchCase {
  const char* expr;
  int16_t type;
  // For VARCHAR and BINARY this counts a 2-byte length and one further byte besides the data, so 8
  // leaves room for 5 characters and 4 for a single byte. For STRING it counts the closing NUL, so
  // 4 holds 3 characters.
  int16_t len;
  std::vector<unsigned char> bytes;  // expected data area
  // 0 when the value fits, otherwise its full length before the cut: 'hello world' cut to 5
  // characters gives 11.
  int16_t indicator;
};

TEST_F(TypesTest, FetchesIntoEveryDataAreaFormat) {
  auto le16 = [](int v) { return std::vector<unsigned char>{uint8_t(v), uint8_t(v >> 8)}; };
  // Expected strings that hold a NUL are passed with an explicit length, because a plain literal
  // would end at the first NUL.
  auto cat = [](std::vector<unsigned char> a, const std::string& s) {
    a.insert(a.end(), s.begin(), s.end());
    return a;
  };
  auto raw = [](const void* p, size_t n) {
    auto* b = static_cast<const unsigned char*>(p);
    return std::vector<unsigned char>(b, b + n);
  };
  int32_t i32 = -123456;
  int16_t i16 = -1234;
  int64_t i64 = -9000000000LL;
  uint32_t u32 = 4000000000u;
  double dbl = -2.5;
  float flt = 0.25f;
  // Packed decimals hold one digit per half byte and the sign in the last, C for plus and D for
  // minus: -123.45 is 12 34 5D, and 12.34 gets a leading zero, 01 23 4C. Excess decimals are
  // rounded without a warning, so 123.456 becomes 123.46, and -0.004 becomes a zero with a plus
  // sign. Months in a date structure count from 0, so March is 2 and December 11. A time without a
  // date gets 30 December 1899.
  FetchCase cases[] = {
      {"-123456", SQLT_INT, 4, raw(&i32, 4), 0},
      {"'-1234'", SQLT_SMALLINT, 2, raw(&i16, 2), 0},
      {"200", SQLT_TINYINT, 1, {0xC8}, 0},
      {"-9000000000", SQLT_BIGINT, 8, raw(&i64, 8), 0},
      {"4000000000", SQLT_UNSINT, 4, raw(&u32, 4), 0},
      {"1", SQLT_BIT, 1, {1}, 0},
      {"-2.5", SQLT_DOUBLE, 8, raw(&dbl, 8), 0},
      {"'0.25'", SQLT_FLOAT, 4, raw(&flt, 4), 0},
      {"-123.45", SQLT_DECIMAL, 5 + 2 * 256, {0x12, 0x34, 0x5D}, 0},
      {"12.34", SQLT_DECIMAL, 4 + 2 * 256, {0x01, 0x23, 0x4C}, 0},
      {"'-7'", SQLT_DECIMAL, 3, {0x00, 0x7D}, 0},
      {"123.456", SQLT_DECIMAL, 5 + 2 * 256, {0x12, 0x34, 0x6C}, 0},
      {"-0.004", SQLT_DECIMAL, 3 + 2 * 256, {0x00, 0x0C}, 0},
      {"'hello'", SQLT_VARCHAR, 10, cat(le16(5), "hello"), 0},
      {"'hello world'", SQLT_VARCHAR, 8, cat(le16(5), "hello"), 11},
      {"'ab'", SQLT_FIXCHAR, 4, cat({}, "ab  "), 0},
      {"'abcdef'", SQLT_FIXCHAR, 4, cat({}, "abcd"), 6},
      {"'abc'", SQLT_STRING, 4, cat({}, std::string("abc\0", 4)), 0},
      {"'abcd'", SQLT_STRING, 4, cat({}, std::string("abc\0", 4)), 4},
      {"42", SQLT_STRING, 4, cat({}, std::string("42\0", 3)), 0},
      {"x'00ff10'", SQLT_BINARY, 6, cat(le16(3), std::string("\0\xff\x10", 3)), 0},
      {"x'00ff10'", SQLT_BINARY, 4, cat(le16(1), std::string("\0", 1)), 3},
      {"'1850-03-14 06:00:00'",
       SQLT_DATETIME,
       14,
       {0x3A, 0x07, 2, 0, 0, 0, 14, 6, 0, 0, 0, 0, 0, 0},
       0},
      {"'2024-12-31'", SQLT_DATETIME, 14, {0xE8, 0x07, 11, 0, 0, 0, 31, 0, 0, 0, 0, 0, 0, 0}, 0},
      {"'2000-02-29 23:59:58'",
       SQLT_DATETIME,
       14,
       {0xD0, 0x07, 1, 0, 0, 0, 29, 23, 59, 58, 0, 0, 0, 0},
       0},
      {"'13:45:59'", SQLT_DATETIME, 14, {0x6B, 0x07, 11, 0, 0, 0, 30, 13, 45, 59, 0, 0, 0, 0}, 0},
  };
  for (const FetchCase& c : cases) {
    SCOPED_TRACE(std::string(c.expr) + " as " + std::to_string(c.type));
    Vars out(1);
    // A value cut to its variable gives the truncation warning.
    ASSERT_EQ(FetchAs(std::string("SELECT ") + c.expr, out, c.type, c.len, 64),
              c.indicator > 0 ? 101 : 0)
        << s_->Message();
    auto* area = static_cast<unsigned char*>(out.Var(0).sqldata);
    // Only the expected bytes are compared; what lies behind them in the area, such as the fourth
    // byte after "42" and its NUL, is not checked.
    EXPECT_EQ(std::vector<unsigned char>(area, area + c.bytes.size()), c.bytes);
    EXPECT_EQ(out.Ind(0), c.indicator);
  }
}

TEST_F(TypesTest, NullNeedsAnIndicator) {
  Vars out(1);
  ASSERT_EQ(FetchAs("SELECT NULL", out, SQLT_INT | 1, 4, 4), 0);
  EXPECT_EQ(out.Ind(0), -1);
  // The type stays odd here, so it is the missing indicator pointer that makes the fetch of a NULL
  // fail. The select is issued by hand because FetchAs would set the variable up again.
  out.Var(0).sqlind = nullptr;
  int16_t number = s_->Prepare("SELECT NULL");
  QX_DBPP(lib_, dbpp_select, s_->Ca(), static_cast<const char*>(nullptr), "qxlink", &number,
          static_cast<SQLDA*>(nullptr), out.Da());
  EXPECT_EQ(s_->Code(), -181);
}

// Code -157 means the value cannot be read as the type at all, -158 that it is a number outside
// the type's range. DECIMAL(5,2) has room for 3 digits before the point, so 123456 is out of
// range. 1900 was no leap year, as it divides by 100 but not by 400. The number 9.25e18 exceeds
// the int64 maximum of about 9.22e18, while the same characters as text are not accepted as an
// integer.
TEST_F(TypesTest, ValuesThatDoNotConvertAreErrors) {
  struct Case {
    const char* expr;
    int16_t type, len;
    int code;
  } cases[] = {
      {"'abc'", SQLT_INT, 4, -157},
      {"70000", SQLT_SMALLINT, 2, -158},
      {"-1", SQLT_UNSINT, 4, -158},
      {"2", SQLT_BIT, 1, -158},
      {"123456", SQLT_DECIMAL, 5 + 2 * 256, -158},
      {"'x1'", SQLT_DECIMAL, 5, -157},
      {"'yesterday'", SQLT_DATETIME, 14, -157},
      {"'2023-02-30'", SQLT_DATETIME, 14, -157},
      {"'2023-02-29'", SQLT_DATETIME, 14, -157},
      {"'1900-02-29 12:00:00'", SQLT_DATETIME, 14, -157},
      {"x'01'", SQLT_DOUBLE, 8, -157},
      {"9.25e18", SQLT_BIGINT, 8, -158},  // beyond int64, though below 9.3e18
      {"-9.25e18", SQLT_BIGINT, 8, -158},
      {"'9.25e18'", SQLT_BIGINT, 8, -157},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expr);
    Vars out(1);
    EXPECT_EQ(FetchAs(std::string("SELECT ") + c.expr, out, c.type, c.len, 16), c.code);
    EXPECT_FALSE(s_->Message().empty());
  }
}

TEST_F(TypesTest, BindsEveryDataAreaFormatAndReadsItBack) {
  ASSERT_EQ(s_->Exec("CREATE TABLE v (k INTEGER PRIMARY KEY, n NUMERIC(10,3), d TIMESTAMP, s "
                     "VARCHAR(20), b LONG BINARY, f DOUBLE)"),
            0);
  int16_t ins = s_->Prepare("INSERT INTO v VALUES (?, ?, ?, ?, ?, ?)");
  Vars in(6);
  in.SetInt(0, 1);
  // Precision 7 takes 4 bytes, seven digits and the sign. The column keeps the number, not its
  // scale, so it reads back as -1234.56.
  std::memcpy(in.Set(1, SQLT_DECIMAL | 1, 7 + 3 * 256, 4), "\x12\x34\x56\x0D", 4);  // -1234.560
  SQLDATETIME dt{};
  dt.year = 1812;
  // Zero-based, so this is September, as the text read back below shows. The fields left unset
  // stay zero from the initialisation.
  dt.month = 8;
  dt.day = 7;
  dt.hour = 23;
  dt.minute = 5;
  std::memcpy(in.Set(2, SQLT_DATETIME | 1, 14, 14), &dt, sizeof dt);
  auto* vc = static_cast<char*>(in.Set(3, SQLT_VARCHAR | 1, 23, 23));
  // Only the low byte of the 2-byte length is written, so the high byte must already be zero; the
  // text starts at offset 2.
  vc[0] = 4;
  std::memcpy(vc + 2, "\xcf\xf0\xe8\xe2", 4);  // Windows-1251 bytes pass unchanged
  auto* bin = static_cast<char*>(in.Set(4, SQLT_BINARY | 1, 10, 10));
  bin[0] = 3;
  std::memcpy(bin + 2, "\0\1\2", 3);
  in.SetNull(5, SQLT_DOUBLE | 1);
  ASSERT_EQ(s_->ExecPrepared(ins, in.Da()), 0) << s_->Message();
  EXPECT_EQ(s_->Count(), 1);
  Vars out(1);
  // Each column is read back as text. The binary value goes through hex because it starts with a
  // NUL, and the NULL through coalesce so that it arrives as visible text.
  struct Check {
    const char* sql;
    std::string text;
  } checks[] = {{"SELECT n FROM v", "-1234.56"},
                {"SELECT d FROM v", "1812-09-07 23:05:00"},
                {"SELECT s FROM v", "\xcf\xf0\xe8\xe2"},
                {"SELECT hex(b) FROM v", "000102"},
                {"SELECT coalesce(f, 'null') FROM v", "null"}};
  for (const Check& c : checks) {
    ASSERT_EQ(FetchAs(c.sql, out, SQLT_STRING | 1, 40, 40), 0) << s_->Message();
    EXPECT_EQ(VarText(out.Var(0)), c.text) << c.sql;
  }
  // A value that was fetched binds back equal to what is stored.
  Vars key(1);
  std::memcpy(key.Set(0, SQLT_DATETIME | 1, 14, 14), &dt, sizeof dt);
  int16_t sel = s_->Prepare("SELECT k FROM v WHERE d = ?");
  out.Set(0, SQLT_INT | 1, 4, 4);
  QX_DBPP(lib_, dbpp_select, s_->Ca(), static_cast<const char*>(nullptr), "qxlink", &sel, key.Da(),
          out.Da());
  EXPECT_EQ(s_->Code(), 0) << s_->Message();
}

// Text holding a NUL byte, in a variable that carries its length, is stored and read back whole
// (and counts every byte against its column's length); nothing is cut at the NUL.
TEST_F(TypesTest, TextHoldingANulByteIsStoredWhole) {
  ASSERT_EQ(s_->Exec("CREATE TABLE z (k INTEGER PRIMARY KEY, s VARCHAR(4), l LONG VARCHAR)"), 0);
  const std::string value("ab\0c", 4);
  int16_t ins = s_->Prepare("INSERT INTO z VALUES (?, ?, ?)");
  for (int16_t type : {SQLT_VARCHAR, SQLT_LONGVARCHAR, SQLT_FIXCHAR}) {
    SCOPED_TRACE(type);
    Vars in(3);
    in.SetInt(0, type);
    for (int i : {1, 2}) {
      if (type == SQLT_FIXCHAR) {
        // A fixed-length variable has no length in its area; its declared length of 4 is what
        // carries the NUL through.
        std::memcpy(in.Set(i, SQLT_FIXCHAR | 1, 4, 4), value.data(), 4);
      } else {
        auto* area = static_cast<char*>(in.Set(i, static_cast<int16_t>(type | 1), 10, 10));
        area[0] = 4;
        std::memcpy(area + 2, value.data(), 4);
      }
    }
    ASSERT_EQ(s_->ExecPrepared(ins, in.Da()), 0) << s_->Message();
    const std::string key = " FROM z WHERE k = " + std::to_string(type);
    EXPECT_EQ(s_->Rows("SELECT hex(s), hex(l)" + key), "61620063|61620063");
    Vars out(1);
    ASSERT_EQ(FetchAs("SELECT s" + key, out, SQLT_VARCHAR | 1, 10, 10), 0) << s_->Message();
    EXPECT_EQ(VarText(out.Var(0)), value);
  }
  // One byte more than the column holds is refused, the NUL counted.
  Vars in(3);
  in.SetInt(0, 1);
  auto* area = static_cast<char*>(in.Set(1, SQLT_VARCHAR | 1, 10, 10));
  area[0] = 5;
  std::memcpy(area + 2, "ab\0cd", 5);
  // The long column is NULL so that only the VARCHAR(4) can cause the refusal. Were the text cut
  // at its NUL, the 2 bytes left would fit and the insert would succeed.
  in.SetNull(2);
  EXPECT_EQ(s_->ExecPrepared(ins, in.Da()), -638) << s_->Message();
}

// SQLite turns a NaN bound as a real into NULL, and both columns accept NULL, so without the
// refusal the value would be lost silently.
TEST_F(TypesTest, ANaNIsNoNumberToBind) {
  ASSERT_EQ(s_->Exec("CREATE TABLE v (d DOUBLE, r REAL)"), 0);
  int16_t ins = s_->Prepare("INSERT INTO v VALUES (?, ?)");
  const double nan = std::nan(""), one = 1;
  const float nanf = std::nanf(""), onef = 1;
  for (int column = 0; column < 2; ++column) {
    SCOPED_TRACE(column);
    Vars in(2);
    // One column at a time gets the NaN and the other a plain 1, so the double and the float check
    // are each proved alone.
    std::memcpy(in.Set(0, SQLT_DOUBLE | 1, 8, 8), column == 0 ? &nan : &one, 8);
    std::memcpy(in.Set(1, SQLT_FLOAT | 1, 4, 4), column == 1 ? &nanf : &onef, 4);
    EXPECT_EQ(s_->ExecPrepared(ins, in.Da()), -157) << s_->Message();
    EXPECT_NE(s_->Message().find("NaN"), std::string::npos) << s_->Message();
  }
  Vars out(1);
  ASSERT_EQ(FetchAs("SELECT count(*) FROM v", out, SQLT_INT | 1, 4, 4), 0);
  EXPECT_EQ(*static_cast<int32_t*>(out.Var(0).sqldata), 0);
}

// SQLite by itself never finds a blob equal to text or to a number, so rows 1 and 2, which hold
// the same characters in different storage classes, would not both match one string.
TEST_F(TypesTest, AStringComparedWithABinaryColumnMatchesTheSameBytes) {
  ASSERT_EQ(s_->Exec("CREATE TABLE v (k INTEGER PRIMARY KEY, b VARBINARY(10), t VARCHAR(10))"), 0);
  // The bytes as bytes, as a number (text that looks like one) and as text.
  ASSERT_EQ(s_->Exec("INSERT INTO v VALUES (1, CAST('12345' AS BLOB), '12345'), (2, '12345', "
                     "NULL), (3, 'abc', 'abc'), (4, CAST('abc' AS BLOB), NULL), (5, x'01', NULL)"),
            0);
  // The keys of the rows a query finds, given the text "12345" or "abc" in a variable of Type.
  auto keys = [&](const std::string& sql, int16_t type, const std::string& text) {
    Vars key(1);
    auto* area = static_cast<char*>(key.Set(0, type | 1, 12, 12));
    // The zeros serve as the high byte of a VARCHAR's length and as the closing NUL of a STRING.
    std::memset(area, 0, 12);
    if (type == SQLT_VARCHAR) {
      area[0] = static_cast<char>(text.size());
      std::memcpy(area + 2, text.data(), text.size());
    } else {
      std::memcpy(area, text.data(), text.size());
    }
    // Without this the variable would be 12 bytes long, and the zeros after the text would count
    // as part of the value.
    if (type == SQLT_FIXCHAR) key.Var(0).sqllen = static_cast<int16_t>(text.size());
    SQLDA* out = s_->OpenQuery("k", sql, 0x4, key.Da());
    if (out == nullptr) return "error " + s_->Message();
    // The key is an integer column; it is switched to text before Fill prepares the area, so that
    // VarText can read it.
    out->sqlvar[0].sqltype = SQLT_STRING | 1;
    out->sqlvar[0].sqllen = 200;
    s_->Fill(out);
    std::string rows;
    while (s_->Fetch("k", SQL_FETCH_RELATIVE, 1, out) == 0)
      rows += (rows.empty() ? "" : ";") + VarText(out->sqlvar[0]);
    s_->Close("k");
    s_->FreeFilled(out);
    return rows;
  };
  for (int16_t type : {SQLT_VARCHAR, SQLT_FIXCHAR, SQLT_STRING}) {
    SCOPED_TRACE(type);
    EXPECT_EQ(keys("SELECT k FROM v WHERE b = ? ORDER BY k", type, "12345"), "1;2");
    EXPECT_EQ(keys("SELECT k FROM v x WHERE ? = x.b ORDER BY k", type, "abc"), "3;4");
    EXPECT_EQ(keys("SELECT k FROM v WHERE b <> ? ORDER BY k", type, "abc"), "1;2;5");
    EXPECT_EQ(keys("SELECT k FROM v WHERE b IN (?, 'x') ORDER BY k", type, "abc"), "3;4");
    // A comparison after an IN list, and in a subquery of a SET list, compares bytes too.
    EXPECT_EQ(keys("SELECT k FROM v WHERE (b NOT IN ('x') AND b = ?) ORDER BY k", type, "abc"),
              "3;4");
    EXPECT_EQ(keys("SELECT k FROM v WHERE t = ? AND b = 'abc'", type, "abc"), "3");
    // A prefix of a stored value must not match: the comparison covers the whole length.
    EXPECT_EQ(keys("SELECT k FROM v WHERE b = ? ORDER BY k", type, "1234"), "");
  }
  EXPECT_EQ(s_->Rows("SELECT k FROM v WHERE b NOT IN ('12345', 'abc') ORDER BY k"), "5");
  // An assignment stays one; a change finds its rows the same way.
  int16_t update = s_->Prepare(
      "UPDATE v SET t = (SELECT max(t) FROM v WHERE b IN ('abc')), b = ?, k = k "
      "WHERE b = ?");
  Vars values(2);
  auto* to = static_cast<char*>(values.Set(0, SQLT_VARCHAR | 1, 12, 12));
  to[0] = 3;
  std::memcpy(to + 2, "xyz", 3);
  auto* from = static_cast<char*>(values.Set(1, SQLT_VARCHAR | 1, 12, 12));
  from[0] = 3;
  std::memcpy(from + 2, "abc", 3);
  ASSERT_EQ(s_->ExecPrepared(update, values.Da()), 0) << s_->Message();
  EXPECT_EQ(s_->Count(), 2);
  EXPECT_EQ(s_->Rows("SELECT k, typeof(b) FROM v WHERE b = 'xyz' ORDER BY k"), "3|text;4|text");
}

// A number bound from a variable is stored as the number it is, or refused. A packed decimal that
// SQLite would change on its way into a number (more than 15 significant digits with a fraction,
// or a whole number beyond the int64 range, that no real number reads back as) is refused at
// binding, naming it; a whole number of up to 19 digits is kept whatever its scale. A real number
// is the number it holds; text is read as SQLite reads it, as a SQL literal is.
TEST_F(TypesTest, ANumberBoundIsStoredAsItIsOrRefused) {
  ASSERT_EQ(s_->Exec("CREATE TABLE n (a DECIMAL(30,6), b DECIMAL(18,2), c DECIMAL(30,0), d "
                     "DECIMAL(20,19), e VARCHAR(30))"),
            0);
  // These share a field with decimal shapes, so they must differ from any shape used: a
  // DECIMAL(1,0) case would have shape 1 and be taken for text.
  constexpr int16_t kDouble = 0, kText = 1;
  auto decimal = [](int p, int s) { return static_cast<int16_t>(p + 256 * s); };
  // 123456789012345678.123456 has 24 significant digits and is refused, while 9999999999999999 has
  // 16 but is whole and fits an int64. Beyond int64, 100000000000000000000 passes because a real
  // holds it exactly, and 12345678901234567890 does not.
  struct Case {
    int16_t shape;  // a packed decimal's precision + 256 * scale, or kDouble or kText
    const char* value;
    const char* column;
    const char* stored;  // null: refused
  } const cases[] = {
      {decimal(30, 6), "123456789012345678.123456", "a", nullptr},
      {decimal(30, 6), "123456789012345678", "a", "123456789012345678"},
      {decimal(30, 6), "-9223372036854775808", "a", "-9223372036854775808"},
      {decimal(30, 6), "9223372036854775808", "a", nullptr},  // no int64, no real number holds it
      {decimal(30, 6), "123456789.123456", "a", "123456789.123456"},
      {decimal(30, 6), "-0.000001", "a", "-1e-06"},
      {decimal(18, 2), "1234567890123456.78", "b", nullptr},
      {decimal(18, 2), "9999999999999999", "b", "9999999999999999"},
      {decimal(18, 2), "-1234567890123.45", "b", "-1234567890123.45"},
      {decimal(30, 0), "12345678901234567890", "c", nullptr},
      {decimal(30, 0), "100000000000000000000", "c", "1e+20"},
      {decimal(20, 19), "0.1234567890123456789", "d", nullptr},
      {decimal(20, 19), "0.5", "d", "0.5"},
      // Into a text column a decimal is its text (a whole number without the zeros of its scale).
      {decimal(30, 6), "0.1", "e", "0.100000"},
      {decimal(30, 6), "123456789012345678", "e", "123456789012345678"},
      {kDouble, "123456789012345678", "a", "123456789012345680"},  // the number the real holds
      {kDouble, "0.1", "a", "0.1"},
      {kText, "123456789012345678.123456", "e", "123456789012345678.123456"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.value) + " into " + c.column);
    s_->Exec("DELETE FROM n");
    const int16_t ins = s_->Prepare(std::string("INSERT INTO n (") + c.column + ") VALUES (?)");
    Vars in(1);
    if (c.shape == kDouble) {
      const double d = std::stod(c.value);
      std::memcpy(in.Set(0, SQLT_DOUBLE | 1, 8, 8), &d, 8);
    } else if (c.shape == kText) {
      in.SetString(0, c.value);
    } else {
      // The reverse of decimal(): shape 30 + 6 * 256 = 1566 gives precision 30 from the low byte
      // and scale 6 from the high one.
      const int p = c.shape & 0xFF, s = c.shape >> 8;
      TextToPacked(c.value, p, s, static_cast<uint8_t*>(in.Set(0, SQLT_DECIMAL | 1, c.shape, 64)));
    }
    const int code = s_->ExecPrepared(ins, in.Da());
    if (c.stored == nullptr) {
      EXPECT_EQ(code, -158);
      const std::string message = s_->Message();
      // Only the opening quote is looked for, so the message may show further zeros of the scale
      // after the digits.
      EXPECT_NE(message.find(std::string("'") + c.value), std::string::npos) << message;
      EXPECT_NE(message.find("of variable 1 (NUMERIC("), std::string::npos) << message;
      EXPECT_NE(message.find("significant digits"), std::string::npos) << message;
      EXPECT_EQ(s_->Rows("SELECT count(*) FROM n"), "0");
    } else {
      EXPECT_EQ(code, 0) << s_->Message();
      EXPECT_EQ(s_->Rows(std::string("SELECT ") + c.column + " FROM n"), c.stored);
    }
    s_->Drop(ins);
  }
}

// A decimal compared with a column is compared as the number it is: one SQLite would change is
// refused (123456789012345678.123456 would equal a stored 123456789012345680), and every value
// fetched into a variable of its column's type binds back equal to what is stored, also a real
// number of 17 digits that another program wrote.
TEST_F(TypesTest, ADecimalComparedIsTheNumberItIsOrRefused) {
  ASSERT_EQ(s_->Exec("CREATE TABLE n (k INTEGER PRIMARY KEY, a DECIMAL(30,6), b DECIMAL(18,2), "
                     "c DECIMAL(30,20))"),
            0);
  ASSERT_EQ(s_->Exec("INSERT INTO n VALUES (1, 123456789012345680, NULL, NULL), (2, "
                     "123456789012345678, 1234567890123.45, 0.5), (3, -999999999999999999, "
                     "-9999999999999999, NULL), (4, 0.000001, 0.01, NULL)"),
            0)
      << s_->Message();
  // The other program writes to the same database, and SQLite allows one writer at a time, so this
  // transaction has to end first.
  ASSERT_EQ(s_->Commit(), 0);
  // The sum is the real 0.30000000000000004, with 17 significant digits. The macro is needed
  // because a fatal failure inside the helper would only leave the helper, not this test.
  ASSERT_NO_FATAL_FAILURE(RunAsAnotherProgram("INSERT INTO n (k, c) VALUES (5, 0.1 + 0.2)"));
  // The keys of the rows whose column equals a packed decimal of its type.
  auto keys = [&](const char* column, int16_t shape, const uint8_t* packed) {
    Vars key(1);
    // Copies 64 bytes whatever the shape, so the caller's buffer must be that large.
    std::memcpy(key.Set(0, SQLT_DECIMAL | 1, shape, 64), packed, 64);
    Vars out(1);
    // group_concat gives one row even when nothing matches, and lists every key when several rows
    // do, so a false second match shows up as "1,2".
    int16_t sel =
        s_->Prepare(std::string("SELECT group_concat(k) FROM n WHERE ") + column + " = ?");
    out.Set(0, SQLT_STRING | 1, 40, 40);
    QX_DBPP(lib_, dbpp_select, s_->Ca(), static_cast<const char*>(nullptr), "qxlink", &sel,
            key.Da(), out.Da());
    const std::string found =
        s_->Code() != 0 ? "error " + std::to_string(s_->Code()) : VarText(out.Var(0));
    s_->Drop(sel);
    return found;
  };
  uint8_t packed[64] = {};
  TextToPacked("123456789012345678.123456", 30, 6, packed);
  EXPECT_EQ(keys("a", 30 + 6 * 256, packed), "error -158");
  TextToPacked("123456789012345678", 30, 6, packed);
  // Row 1 holds 123456789012345680, which is the same real number as this value; finding row 2
  // alone proves the comparison is made on integers.
  EXPECT_EQ(keys("a", 30 + 6 * 256, packed), "2");
  // Fetched and bound back.
  struct Column {
    const char* name;
    int16_t shape;
  } const columns[] = {{"a", 30 + 6 * 256}, {"b", 18 + 2 * 256}, {"c", 30 + 20 * 256}};
  for (const Column& col : columns) {
    const std::string read = std::string("SELECT k, ") + col.name + " FROM n WHERE " + col.name +
                             " IS NOT NULL ORDER BY k";
    SQLDA* out = s_->OpenQuery("c", read, 0);
    ASSERT_NE(out, nullptr) << s_->Message();
    // The lowest bit only says that the column is nullable, so it is masked off before the types
    // are compared.
    ASSERT_EQ(out->sqlvar[1].sqltype & ~1, SQLT_DECIMAL);
    ASSERT_EQ(out->sqlvar[1].sqllen, col.shape);
    while (s_->Fetch("c", SQL_FETCH_RELATIVE, 1, out) == 0) {
      int32_t k = 0;
      std::memcpy(&k, out->sqlvar[0].sqldata, 4);
      SCOPED_TRACE(std::string(col.name) + " of row " + std::to_string(k));
      // Only the bytes the shape uses are copied, 16 for precision 30; older bytes may remain
      // behind them, as the shape decides how many are read.
      std::memcpy(packed, out->sqlvar[1].sqldata, DataAreaSize(SQLT_DECIMAL, col.shape));
      // Runs another select while cursor c is still open, so the outer loop also depends on the
      // cursor keeping its position.
      EXPECT_EQ(keys(col.name, col.shape, packed), std::to_string(k));
    }
    s_->Close("c");
    s_->FreeFilled(out);
  }
}

// Running a statement with a marker but no input area fails with -188, both prepared and executed
// directly, instead of storing a NULL.
TEST_F(TypesTest, MissingInputValuesAreAnError) {
  ASSERT_EQ(s_->Exec("CREATE TABLE v (k INTEGER)"), 0);
  int16_t ins = s_->Prepare("INSERT INTO v VALUES (?)");
  EXPECT_EQ(s_->ExecPrepared(ins), -188);
  EXPECT_EQ(s_->Exec("INSERT INTO v VALUES (?)"), -188);
}

}  // namespace
}  // namespace qx::engine::test
