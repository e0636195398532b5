// Field values of every type through their native field buffers, conversions and their errors,
// blob fields through the blob stream, field definitions and persistent fields.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/tests/db_memdataset.h"

namespace qx::test {
namespace {

// Round-trips values through the fields of an in-memory dataset and compares what the fields
// return with the native bytes the dataset stored. The fixture opens one row and keeps it in edit
// state; a test sets a value through F and then reads it back, or calls Stored to post the record
// and look at the raw column. Native turns those bytes into a typed value by copying, because a
// value follows a status byte and may be unaligned. Later tests build their own datasets to check
// field definitions, duplicate column names and persistent fields.
template <typename T>
T Native(const std::byte* p) {
  T v{};
  std::memcpy(&v, p, sizeof v);
  return v;
}

class Fields : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only ID gets a value; the other columns start as NULL, which several tests rely on.
    ds.AddRow({1});
    ds.Open();
    ds.Edit();
  }
  void TearDown() override {
    // A test may leave the record in edit state, so it is posted here before the dataset goes
    // away.
    if (ds.State() == dsEdit) ds.Post();
  }
  TField* F(const char* name) { return ds.FieldByName(name); }
  // FieldNo counts from 1 while the dataset's column vector counts from 0.
  int Col(const char* name) { return F(name)->FieldNo() - 1; }
  // The native bytes the field wrote, as the dataset stored them.
  const std::byte* Stored(const char* name) {
    // Field writes reach only the record buffer until Post copies them to the stored row. The
    // returned pointer aims into that row, so a later post overwrites the bytes it shows; read
    // them before calling Stored for the same column again.
    ds.Post();
    const std::byte* p = ds.StoredValue(0, Col(name));
    ds.Edit();
    return p;
  }

  // The order matters: FieldNo follows the position here, so DT as the twelfth column has number
  // 12 and index 11.
  TMemDataSet ds{{{"ID", ftInteger},
                  {"S", ftString, 10},
                  {"SI", ftSmallint},
                  {"W", ftWord},
                  {"L", ftLargeint},
                  {"B", ftBoolean},
                  {"F", ftFloat},
                  {"BCD", ftBCD, 2},
                  {"FMT", ftFMTBcd},
                  {"D", ftDate},
                  {"T", ftTime},
                  {"DT", ftDateTime},
                  {"VB", ftVarBytes, 4},
                  {"BL", ftBlob},
                  {"M", ftMemo}}};
};

TEST_F(Fields, DefaultFieldsHaveTheClassOfTheirType) {
  EXPECT_TRUE(ds.DefaultFields());
  EXPECT_NE(dynamic_cast<TStringField*>(F("S")), nullptr);
  EXPECT_NE(dynamic_cast<TSmallintField*>(F("SI")), nullptr);
  EXPECT_NE(dynamic_cast<TWordField*>(F("W")), nullptr);
  EXPECT_NE(dynamic_cast<TLargeintField*>(F("L")), nullptr);
  EXPECT_NE(dynamic_cast<TBooleanField*>(F("B")), nullptr);
  EXPECT_NE(dynamic_cast<TFloatField*>(F("F")), nullptr);
  EXPECT_NE(dynamic_cast<TBCDField*>(F("BCD")), nullptr);
  EXPECT_NE(dynamic_cast<TFMTBCDField*>(F("FMT")), nullptr);
  EXPECT_NE(dynamic_cast<TDateField*>(F("D")), nullptr);
  EXPECT_NE(dynamic_cast<TTimeField*>(F("T")), nullptr);
  EXPECT_NE(dynamic_cast<TDateTimeField*>(F("DT")), nullptr);
  EXPECT_NE(dynamic_cast<TVarBytesField*>(F("VB")), nullptr);
  EXPECT_NE(dynamic_cast<TMemoField*>(F("M")), nullptr);
  EXPECT_TRUE(F("BL")->IsBlob());
  EXPECT_EQ(F("DT")->FieldNo(), 12);
  EXPECT_EQ(F("DT")->Index(), 11);
  EXPECT_EQ(ds.Fields().FieldByNumber(2), F("S"));
  EXPECT_EQ(F("BCD")->Size(), 2);
  // The precision comes from InternalInitFieldDefs, which sets 18 on both BCD column types.
  EXPECT_EQ(dynamic_cast<TBCDField*>(F("BCD"))->Precision(), 18);
}

TEST_F(Fields, StringIsNulTerminatedAndCutAtItsSize) {
  F("S")->SetAsString("hello");
  EXPECT_STREQ(reinterpret_cast<const char*>(Stored("S")), "hello");
  F("S")->SetAsString("0123456789abc");
  EXPECT_EQ(F("S")->AsString(), "0123456789");
  EXPECT_EQ(F("S")->Value().Type(), varString);
  // Ten characters plus the terminating NUL, the same width the dataset reserves for the column.
  EXPECT_EQ(F("S")->DataSize(), 11);
  F("S")->SetAsString("42");
  EXPECT_EQ(F("S")->AsInteger(), 42);
}

TEST_F(Fields, IntegerTypesUseTheirWidths) {
  F("SI")->SetAsInteger(-5);
  F("W")->SetAsInteger(65535);
  F("ID")->SetAsString("-123456");
  // The value 2^40 does not fit in 32 bits, so any narrowing on the way would show.
  F("L")->SetAsLargeInt(int64_t{1} << 40);
  EXPECT_EQ(Native<int16_t>(Stored("SI")), -5);
  // Read as signed, the same two bytes would give -1, so the unsigned type is part of the check.
  EXPECT_EQ(Native<uint16_t>(Stored("W")), 65535);
  EXPECT_EQ(Native<int32_t>(Stored("ID")), -123456);
  EXPECT_EQ(Native<int64_t>(Stored("L")), int64_t{1} << 40);
  EXPECT_EQ(F("L")->Value().Type(), varInt64);
  EXPECT_EQ(F("SI")->Value().Type(), varInteger);
  EXPECT_EQ(F("ID")->AsString(), "-123456");
  EXPECT_DOUBLE_EQ(F("W")->AsFloat(), 65535.0);
}

// Each case would turn into another valid number if it were merely truncated: 40000 becomes -25536
// in 16 signed bits, -1 becomes 65535 in a word and 2^33 becomes 0 in 32 bits.
TEST_F(Fields, IntegerValuesOutsideTheTypeAreRefused) {
  struct Case {
    const char* field;
    int64_t value;
    const char* message;
  };
  const Case cases[] = {
      {"SI", 40000,
       "40000 is not a valid value for field 'SI'. The allowed range is -32768 to 32767"},
      {"W", -1, "-1 is not a valid value for field 'W'. The allowed range is 0 to 65535"},
      {"ID", int64_t{1} << 33,
       "8589934592 is not a valid value for field 'ID'. The allowed range is -2147483648 to "
       "2147483647"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    // A known value goes in first, so the last check can prove that the refused write left the
    // field alone.
    F(c.field)->SetAsInteger(7);
    // The 64-bit setter carries 2^33 to the range check whole.
    EXPECT_EQ(ErrorOf([&] { F(c.field)->SetAsLargeInt(c.value); }), c.message);
    EXPECT_EQ(F(c.field)->AsInteger(), 7);
  }
}

TEST_F(Fields, InvalidTextIsRefusedWithTheFieldName) {
  struct Case {
    const char* field;
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"ID", "abc", "'abc' is not a valid integer value for field 'ID'"},
      {"F", "1.2.3", "'1.2.3' is not a valid floating point value for field 'F'"},
      {"B", "maybe", "'maybe' is not a valid boolean value for field 'B'"},
      {"BCD", "12x", "'12x' is not a valid BCD value for field 'BCD'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    // ID holds 1 from SetUp and the other fields are NULL, so both kinds of earlier content must
    // survive a refused text.
    std::string before = F(c.field)->AsString();
    EXPECT_EQ(ErrorOf([&] { F(c.field)->SetAsString(c.text); }), c.message);
    EXPECT_EQ(F(c.field)->AsString(), before);
  }
}

TEST_F(Fields, BooleanIsASixteenBitBoolean) {
  F("B")->SetAsBoolean(true);
  // True is stored with all sixteen bits set, which reads as -1 in a signed word.
  EXPECT_EQ(Native<int16_t>(Stored("B")), -1);
  F("B")->SetAsBoolean(false);
  EXPECT_EQ(Native<int16_t>(Stored("B")), 0);
  int16_t one = 1;  // any non-zero value reads as true
  // SetData takes the native form, so this stores a 1 that SetAsBoolean would not produce.
  F("B")->SetData(&one);
  EXPECT_TRUE(F("B")->AsBoolean());
  EXPECT_EQ(F("B")->AsString(), "True");
  // A single letter is enough, and the next text shows that case does not matter.
  F("B")->SetAsString("f");
  EXPECT_FALSE(F("B")->AsBoolean());
  F("B")->SetAsString("TRUE");
  EXPECT_TRUE(F("B")->Value().AsBool());
  EXPECT_EQ(F("B")->Value().Type(), varBoolean);
}

TEST_F(Fields, FloatIsADouble) {
  F("F")->SetAsFloat(2.5);
  // 2.5 and -0.125 are exact in binary, so plain equality is enough.
  EXPECT_EQ(Native<double>(Stored("F")), 2.5);
  EXPECT_EQ(F("F")->AsString(), "2.5");
  // Blanks around the number are accepted.
  F("F")->SetAsString(" -0.125 ");
  EXPECT_EQ(F("F")->AsFloat(), -0.125);
  F("F")->SetValue(Variant(int32_t{3}));
  EXPECT_EQ(F("F")->AsInteger(), 3);
}

TEST_F(Fields, BcdFieldsHoldATBcd) {
  for (const char* name : {"BCD", "FMT"}) {
    SCOPED_TRACE(name);
    F(name)->SetAsString("123.45");
    TBcd stored = Native<TBcd>(Stored(name));
    // The comparison is by numeric value, so two encodings of the same number would count as
    // equal.
    EXPECT_EQ(BcdCompare(stored, StrToBcd("123.45")), 0);
    EXPECT_DOUBLE_EQ(F(name)->AsFloat(), 123.45);
    EXPECT_EQ(F(name)->AsString(), "123.45");
    EXPECT_EQ(F(name)->Value().Type(), varFMTBcd);
    F(name)->SetValue(VarFMTBcdCreate("-0.5"));
    EXPECT_EQ(BcdCompare(F(name)->AsBCD(), StrToBcd("-0.5")), 0);
  }
}

TEST_F(Fields, DateIsADayNumber) {
  TDateTime leap = EncodeDate(2024, 2, 29);
  F("D")->SetAsDateTime(leap + 0.75);  // the time part is dropped
  // The stored day number counts from the year 1, and DateDelta shifts the TDateTime day to it: 29
  // February 2024 is day 45351, stored as 693594 + 45351 = 738945.
  EXPECT_EQ(Native<int32_t>(Stored("D")), DateDelta + static_cast<int32_t>(leap));
  EXPECT_EQ(F("D")->AsDateTime(), leap);
  EXPECT_EQ(F("D")->Value().Type(), varDate);
  F("D")->SetAsDateTime(0);
  EXPECT_EQ(Native<int32_t>(Stored("D")), 693594);
}

TEST_F(Fields, TimeIsMillisecondsSinceMidnight) {
  F("T")->SetAsDateTime(EncodeTime(13, 45, 30, 250));
  // 13:45:30.250 gives 49530 seconds, stored as 49530250.
  EXPECT_EQ(Native<int32_t>(Stored("T")), ((13 * 60 + 45) * 60 + 30) * 1000 + 250);
  // A time is a fraction of a day and may round; 1e-9 of a day is about 0.09 ms, still finer than
  // the stored millisecond.
  EXPECT_NEAR(F("T")->AsDateTime(), EncodeTime(13, 45, 30, 250), 1e-9);
  EXPECT_EQ(F("T")->AsString(), "13:45:30");
}

TEST_F(Fields, DateTimeIsMillisecondsOnTheDayNumbering) {
  F("DT")->SetAsDateTime(0.5);  // 30 December 1899, noon
  EXPECT_EQ(Native<double>(Stored("DT")), 693594.0 * 86400000 + 43200000);
  // For negative values the fraction still counts forward from midnight: -1.25 is day -1 plus
  // 0.25, not day -2 plus 0.75. The stored day is therefore 693593 and the time is 6 hours, or
  // 21600000 ms.
  F("DT")->SetAsDateTime(-1.25);  // 29 December 1899, 06:00
  EXPECT_EQ(Native<double>(Stored("DT")), 693593.0 * 86400000 + 21600000);
  EXPECT_EQ(F("DT")->AsDateTime(), -1.25);
  F("DT")->SetAsString("2001-02-03 04:05:06");
  EXPECT_EQ(F("DT")->AsString(), "2001-02-03 04:05:06");
}

TEST_F(Fields, VarBytesCarryALengthWord) {
  // The explicit length keeps the embedded NUL, which would otherwise end the text after one
  // character.
  F("VB")->SetAsString(std::string("a\0b", 3));
  const std::byte* p = Stored("VB");
  EXPECT_EQ(Native<uint16_t>(p), 3);
  // The data starts after the two-byte length.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p) + 2, 3), std::string("a\0b", 3));
  EXPECT_EQ(F("VB")->AsString(), std::string("a\0b", 3));
  F("VB")->SetAsString("abcdefgh");
  // The column size is 4, so the last four characters are cut.
  EXPECT_EQ(F("VB")->AsString(), "abcd");
  EXPECT_EQ(F("VB")->DisplayText(), "(VarBytes)");
  EXPECT_EQ(F("VB")->Value().AsString(), "abcd");
}

TEST_F(Fields, BlobsGoThroughTheBlobStream) {
  EXPECT_TRUE(F("BL")->IsNull());
  EXPECT_EQ(F("BL")->DisplayText(), "(Blob)");
  F("BL")->SetAsString(std::string("x\0y", 3));
  EXPECT_FALSE(F("BL")->IsNull());
  EXPECT_EQ(F("BL")->AsString(), std::string("x\0y", 3));
  // The capitals tell a filled blob from a NULL one, which shows as "(Blob)".
  EXPECT_EQ(F("BL")->DisplayText(), "(BLOB)");
  EXPECT_TRUE(ds.Modified());
  ds.Post();
  // Posting copies the string, so the stored row owns its own and the embedded NUL survives.
  EXPECT_EQ(ds.StoredBlob(0, Col("BL")), std::string("x\0y", 3));
  ds.Edit();
  F("BL")->Clear();
  EXPECT_TRUE(F("BL")->IsNull());
  EXPECT_EQ(F("BL")->Value().Type(), varNull);
}

TEST_F(Fields, MemoShowsItsKindInAGridAndItsTextInAnEditor) {
  F("M")->SetAsString("some text");
  EXPECT_EQ(F("M")->DisplayText(), "(MEMO)");
  EXPECT_EQ(F("M")->Text(), "some text");
  TMemoryStream out;
  dynamic_cast<TBlobField*>(F("M"))->SaveToStream(out);
  EXPECT_EQ(std::string(out.Data().begin(), out.Data().end()), "some text");
  TMemoryStream in;
  in.WriteBuffer("loaded", 6);
  // Writing left the position at 6; loading has to start from the first byte.
  in.SetPosition(0);
  dynamic_cast<TBlobField*>(F("M"))->LoadFromStream(in);
  EXPECT_EQ(F("M")->AsString(), "loaded");
}

TEST_F(Fields, NullReadsAsEmptyValues) {
  F("ID")->Clear();
  EXPECT_TRUE(F("ID")->IsNull());
  // Zero is also a legal value, so only IsNull tells NULL from a stored 0.
  EXPECT_EQ(F("ID")->AsInteger(), 0);
  EXPECT_EQ(F("ID")->AsString(), "");
  EXPECT_TRUE(VarIsNull(F("ID")->Value()));
  F("ID")->SetAsInteger(5);
  F("ID")->SetValue(Null());
  EXPECT_TRUE(F("ID")->IsNull());
  F("S")->SetAsString("x");
  // An unassigned variant clears the field just as Null() does.
  F("S")->SetValue(Unassigned());
  EXPECT_TRUE(F("S")->IsNull());
}

TEST_F(Fields, UnsupportedConversionsAreAccessErrors) {
  // D is NULL here, so the refusal depends on the field's type and not on its value.
  EXPECT_EQ(ErrorOf([&] { F("D")->AsBoolean(); }), "Cannot access field 'D' as type Boolean");
  EXPECT_EQ(ErrorOf([&] { F("B")->SetAsDateTime(1); }), "Cannot access field 'B' as type DateTime");
}

TEST_F(Fields, ValidCharsDependOnTheType) {
  EXPECT_TRUE(F("ID")->IsValidChar('7'));
  EXPECT_FALSE(F("ID")->IsValidChar('x'));
  EXPECT_TRUE(F("F")->IsValidChar('E'));
  // This character is negative where char is signed, so it covers bytes above the ASCII range.
  EXPECT_TRUE(F("S")->IsValidChar('\xC0'));
  TField::TFieldChars all;
  all.set();
  // The set belongs to the field object and replaces the default of its type.
  F("ID")->SetValidChars(all);
  EXPECT_TRUE(F("ID")->IsValidChar('x'));
}

TEST(FieldDefs, NamesAreMadeUniqueAndFoundWithoutCase) {
  TMemDataSet ds{{{"ID", ftInteger}}};
  TFieldDefs& defs = ds.FieldDefs();
  TFieldDef* def = defs.Add("Amount", ftBCD, 2, true);
  def->SetPrecision(10);
  // The dataset was never opened, so its own ID column is not in the definitions yet and this one
  // is number 1.
  EXPECT_EQ(def->FieldNo(), 1);
  EXPECT_EQ(defs.Find("AMOUNT"), def);
  EXPECT_EQ(defs.IndexOf("none"), -1);
  EXPECT_EQ(defs.Add("amount", ftInteger)->Name(), "amount_1");
  // The suffix counts up until the name is free: _1 is taken by the line before, regardless of
  // case.
  EXPECT_EQ(defs.Add("AMOUNT", ftInteger)->Name(), "AMOUNT_2");
  // Find raises for an unknown name, while IndexOf above returns -1.
  EXPECT_EQ(ErrorOf([&] { defs.Find("none"); }), "Field 'none' not found");
  // A definition of this type can be added; the error comes only when a field is to be created
  // from it.
  defs.Add("Pic", ftGraphic);
  EXPECT_EQ(ErrorOf([&] { defs.Find("Pic")->CreateField(nullptr); }),
            "Field 'Pic' is of an unknown type");
}

TEST(DefaultFields, ColumnsNamedAlikeStillOpen) {
  TMemDataSet ds{{{"ID", ftInteger}, {"ID", ftInteger}}};
  ds.AddRow({1, 2});
  ds.Open();
  EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 1);
  // The second definition was renamed on opening, but the field still reads the second column
  // because binding goes by position.
  EXPECT_EQ(ds.FieldByName("ID_1")->AsInteger(), 2);
}

TEST(PersistentFields, BindToTheDefinitionsAndStayAfterClose) {
  TMemDataSet ds{{{"ID", ftInteger}, {"NAME", ftString, 8, true}}};
  ds.AddRow({4, "four"});
  // The dataset is the owner and frees the field, so the test does not delete it.
  auto* name = new TStringField(&ds);
  name->SetFieldName("NAME");
  name->SetDataSet(&ds);
  ds.Open();
  EXPECT_FALSE(ds.DefaultFields());
  EXPECT_EQ(ds.FieldCount(), 1);  // only the persistent field
  // The number is the column's position in the definitions, not the position among the fields.
  EXPECT_EQ(name->FieldNo(), 2);
  EXPECT_EQ(name->Size(), 8);
  EXPECT_EQ(name->AsString(), "four");
  EXPECT_EQ(ErrorOf([&] { name->SetDataSet(nullptr); }),
            "Cannot perform this operation on an open dataset");
  ds.Close();
  EXPECT_EQ(ds.FieldCount(), 1);
  // Closing unbinds the field but keeps the object, since only default fields are destroyed.
  EXPECT_EQ(name->FieldNo(), 0);
}

TEST(PersistentFields, TypeMismatchRefusesTheOpen) {
  TMemDataSet ds{{{"ID", ftInteger}}};
  auto* id = new TStringField(&ds);
  id->SetFieldName("ID");
  id->SetDataSet(&ds);
  EXPECT_EQ(ErrorOf([&] { ds.Open(); }),
            "Type mismatch for field 'ID', expecting: String actual: Integer");
  // The failed binding must leave the dataset closed.
  EXPECT_FALSE(ds.Active());
}

TEST(PersistentFields, AFieldWithoutDatasetCannotBeRead) {
  // With no owner, the field can live on the stack without being freed twice.
  TIntegerField loose(nullptr);
  loose.SetFieldName("X");
  EXPECT_EQ(ErrorOf([&] { loose.AsInteger(); }), "Field 'X' has no dataset");
}

}  // namespace
}  // namespace qx::test
