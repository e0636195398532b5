// Values at and past the limits of every integer and number column, set through the fields of a
// table-mode dataset and posted: the file holds what was given (read back with SQLite itself and
// through the dataset), or the setter refuses it naming the value and the field; nothing wraps,
// is cut to a narrower width or becomes NULL.
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>

#include "components/QxDb/tests/DsTestSupport.h"
#include "platform/DB.h"

namespace qx {
namespace {

// Runs two tests over one table that has a column for each integer, number and date type, and
// judges the dataset by what a second reader finds. The first test goes from field to file: a
// table of cases calls one setter on a new row, then Stored looks at the row past the dataset. The
// second goes the other way: SQL puts the limits in, and the fields must show the same text as
// Stored. SetUp creates the table before either test opens its dataset.
class QxDsFieldLimitsTest : public QxDbTest {
 protected:
  void SetUp() override {
    QxDbTest::SetUp();
    // Only id and dn are NOT NULL, so a case can post a row that fills just those two and the
    // column under test.
    Exec(
        "CREATE TABLE v (id INTEGER NOT NULL PRIMARY KEY, b BIGINT, i INTEGER, s SMALLINT, "
        "ty TINYINT, u UNSIGNED INT, us UNSIGNED SMALLINT, ub UNSIGNED BIGINT, d DOUBLE, r REAL, "
        "f FLOAT, dn DOUBLE NOT NULL DEFAULT 0, dt TIMESTAMP, da DATE)");
  }

  // Table mode with id as the key, and each column of v listed so that FieldByName finds it. The
  // caller owns the dataset.
  std::unique_ptr<TQxDs> Open() {
    auto ds = std::make_unique<TQxDs>(nullptr);
    ds->SetQxDb(db.get());
    ds->SetDsType(dsTable);
    ds->SetTblNames("v");
    ds->SetTblFields("id, b, i, s, ty, u, us, ub, d, r, f, dn, dt, da");
    ds->SetTblKeys("id");
    ds->SetActive(true);
    return ds;
  }

  // What SQLite itself finds in column Col of row Id: its quoted value.
  std::string Stored(int id, const std::string& col) {
    // quote() returns an SQL literal: numbers come back bare and text in single quotes, which is
    // why the expected dates carry quotes of their own.
    return ReadBySqlite("SELECT quote(" + col + ") FROM v WHERE id = " + std::to_string(id));
  }
};

using Setter = std::function<void(TField*)>;
// Each of these helpers returns a call to be made later, so a refusal is thrown inside the test's
// try block and not while the case table is being built.
Setter AsInteger(int32_t v) {
  return [v](TField* f) { f->SetAsInteger(v); };
}
Setter AsLargeInt(int64_t v) {
  return [v](TField* f) { f->SetAsLargeInt(v); };
}
Setter AsFloat(double v) {
  return [v](TField* f) { f->SetAsFloat(v); };
}
Setter AsBCD(const char* v) {
  // The lambda keeps only the pointer, so the text must outlive it, as the string literals of the
  // case table do. The conversion to BCD runs when the setter is called.
  return [v](TField* f) { f->SetAsBCD(StrToBcd(v)); };
}
Setter AsDateTime(double v) {
  return [v](TField* f) { f->SetAsDateTime(v); };
}
Setter AsVariant(const Variant& v) {
  return [v](TField* f) { f->SetValue(v); };
}

TEST_F(QxDsFieldLimitsTest, EverySetterStoresTheValueGivenOrRefusesIt) {
  const double nan = std::nan("");
  struct Case {
    const char* column;
    const char* setter;
    Setter set;
    std::string stored;   // SQLite's quote() of the column, or empty when refused
    std::string refused;  // a part of the refusal: the value as it names it
  };
  // Neighbouring values pin down each edge. For b, max + 0.4 rounds down to 9223372036854775807
  // and is stored, while max + 0.5 would round to 2^63 and is refused. Values such as 2^64, whose
  // low 64 bits are zero, show that the range is checked before narrowing. In the same way 255
  // would turn into -1 in a signed 8-bit column. For dates, 2958465.5 is noon of the last day of
  // year 9999, and 2958466 is already the next day.
  const Case cases[] = {
      {"b", "SetAsFloat(2^63)", AsFloat(9223372036854775808.0), "", "9.22337203685478E18"},
      {"b", "SetAsFloat(-2^63)", AsFloat(-9223372036854775808.0), "-9223372036854775808", ""},
      {"b", "SetAsLargeInt(max)", AsLargeInt(INT64_MAX), "9223372036854775807", ""},
      {"b", "SetAsBCD(2^64 - 0.5)", AsBCD("18446744073709551615.5"), "", "18446744073709551615.5"},
      {"b", "SetAsBCD(2^64)", AsBCD("18446744073709551616"), "", "18446744073709551616 is not"},
      {"b", "SetAsBCD(max + 0.4)", AsBCD("9223372036854775807.4"), "9223372036854775807", ""},
      {"b", "SetAsBCD(max + 0.5)", AsBCD("9223372036854775807.5"), "", "9223372036854775807.5"},
      {"b", "SetAsBCD(min - 0.4)", AsBCD("-9223372036854775808.4"), "-9223372036854775808", ""},
      {"b", "SetValue(1e30)", AsVariant(Variant(1e30)), "", "1E30"},
      {"i", "SetAsBCD(2^64 - 0.5)", AsBCD("18446744073709551615.5"), "", "18446744073709551615.5"},
      {"i", "SetAsFloat(2^31)", AsFloat(2147483648.0), "", "2147483648"},
      {"i", "SetAsFloat(2^31 - 1)", AsFloat(2147483647.0), "2147483647", ""},
      {"i", "SetAsLargeInt(2^31)", AsLargeInt(2147483648), "", "2147483648"},
      {"s", "SetAsInteger(32768)", AsInteger(32768), "", "32768"},
      {"ty", "SetAsInteger(127)", AsInteger(127), "127", ""},
      {"ty", "SetAsInteger(-128)", AsInteger(-128), "-128", ""},
      {"ty", "SetAsInteger(255)", AsInteger(255), "",
       "255 is not a valid value for field 'ty'. "
       "The allowed range is -128 to 127"},
      {"ty", "SetAsInteger(300)", AsInteger(300), "", "300"},
      {"u", "SetAsInteger(-1)", AsInteger(-1), "", "-1 is not a valid value for field 'u'"},
      {"u", "SetAsLargeInt(2^32 - 1)", AsLargeInt(4294967295), "4294967295", ""},
      {"u", "SetAsLargeInt(2^32)", AsLargeInt(4294967296), "", "4294967296"},
      {"us", "SetAsInteger(65535)", AsInteger(65535), "65535", ""},
      {"us", "SetAsInteger(-1)", AsInteger(-1), "", "-1"},
      {"ub", "SetAsLargeInt(-1)", AsLargeInt(-1), "", "-1"},
      {"ub", "SetAsLargeInt(max)", AsLargeInt(INT64_MAX), "9223372036854775807", ""},
      {"d", "SetAsFloat(NaN)", AsFloat(nan), "", "'NAN' is not a valid floating point value"},
      {"d", "SetAsFloat(1e308)", AsFloat(1e308), "1.0e+308", ""},
      {"d", "SetValue(NaN)", AsVariant(Variant(nan)), "", "NAN"},
      {"r", "SetAsFloat(NaN)", AsFloat(nan), "", "NAN"},
      {"f", "SetAsFloat(NaN)", AsFloat(nan), "", "NAN"},
      {"dn", "SetAsFloat(NaN)", AsFloat(nan), "", "'NAN' is not a valid floating point value"},
      {"dt", "SetAsDateTime(9999-12-31 12:00)", AsDateTime(2958465.5), "'9999-12-31 12:00:00'", ""},
      {"dt", "SetAsDateTime(NaN)", AsDateTime(nan), "", "'NAN' is not a valid date and time value"},
      {"dt", "SetAsDateTime(year 10000)", AsDateTime(2958466), "", "'2958466'"},
      {"da", "SetAsDateTime(year 0)", AsDateTime(-693594), "", "'-693594'"},
      {"da", "SetAsDateTime(0001-01-01)", AsDateTime(-693593), "'0001-01-01'", ""},
  };
  auto ds = Open();
  int id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.column) + " " + c.setter);
    // Counts refused cases too, so each case has an id of its own and the check for a missing row
    // can't meet the row of an earlier case.
    ++id;
    ds->Append();
    ds->FieldByName("id")->SetAsInteger(id);
    // dn may not be NULL, so the other cases fill it. The dn case leaves it unset, since the check
    // after the refusal expects the field to be NULL still.
    if (std::string(c.column) != "dn") ds->FieldByName("dn")->SetAsFloat(0);
    TField* field = ds->FieldByName(c.column);
    if (c.refused.empty()) {
      c.set(field);
      ds->Post();
      EXPECT_EQ(Stored(id, c.column), c.stored);
      continue;
    }
    try {
      c.set(field);
      // Not fatal: the row is still cancelled below and the remaining cases run.
      ADD_FAILURE() << "stored";
    } catch (const std::exception& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find(c.refused), std::string::npos) << message;
      // The message must name the column in single quotes as well as the value.
      EXPECT_NE(message.find(std::string("'") + c.column + "'"), std::string::npos) << message;
    }
    EXPECT_TRUE(field->IsNull());  // the refused value left nothing behind
    // Drops the appended row, so neither its id nor its dn reaches the table.
    ds->Cancel();
    EXPECT_EQ(Stored(id, c.column), "(no row)");
  }
}

TEST_F(QxDsFieldLimitsTest, EveryColumnReadsBackWhatItHoldsAtItsLimits) {
  // 3000000000 lies above 2147483647, so reading u as a signed 32-bit number would give
  // -1294967296; 65535 in us would likewise show as -1 in 16 signed bits.
  Exec(
      "INSERT INTO v (id, b, s, ty, u, us, ub) VALUES (1, -9223372036854775808, -32768, -128, "
      "3000000000, 65535, 9223372036854775807)");
  Exec(
      "INSERT INTO v (id, b, s, ty, u, us, ub) VALUES (2, 9223372036854775807, 32767, 127, "
      "4294967295, 0, 0)");
  auto ds = Open();
  const char* columns[] = {"b", "s", "ty", "u", "us", "ub"};
  for (int id = 1; id <= 2; ++id) {
    // Fatal on failure, because the comparisons below would otherwise read the fields of a
    // different row.
    ASSERT_TRUE(ds->Locate("id", Variant(id), {}));
    for (const char* column : columns) {
      SCOPED_TRACE(std::string(column) + " of row " + std::to_string(id));
      // All these columns hold integers, for which quote() adds no quotation marks, so the two
      // texts compare directly.
      EXPECT_EQ(ds->FieldByName(column)->AsString(), Stored(id, column));
    }
  }
  // What was read is written back unchanged: an edit of another column keeps them.
  ASSERT_TRUE(ds->Locate("id", Variant(1), {}));
  ds->Edit();
  ds->FieldByName("i")->SetAsInteger(5);
  ds->Post();
  EXPECT_EQ(Stored(1, "u"), "3000000000");
  EXPECT_EQ(Stored(1, "ty"), "-128");
  // The unsigned 32-bit column needs a 64-bit field, as its upper half doesn't fit a signed 32-bit
  // one.
  EXPECT_EQ(ds->FieldByName("u")->DataType(), ftLargeint);
}

}  // namespace
}  // namespace qx
