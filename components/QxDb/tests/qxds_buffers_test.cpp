// Record buffers and field data of the dataset: the platform's native field-buffer forms of every
// field type, NULLs, short strings and bytes at and beyond their room, field-change events only
// for changed values, the errors for calculated fields and unsupported types, deep copies of
// records, deleted or cached records in the window, and date-time values read as their buffers
// give them.
#include <cmath>
#include <cstring>
#include <string>
#include <typeinfo>
#include <vector>

#include "components/QxConsts.h"
#include "components/QxDb/QxDbInternal.h"
#include "components/QxDb/tests/DsTestSupport.h"
#include "platform/DateTime.h"

namespace qx {
namespace {

using A = TQxDsTestAccess;

// Counts the field-change events the dataset sends.
class CountingDs : public TQxDs {
 public:
  using TQxDs::TQxDs;
  int changes = 0;
  void DataEvent(TDataEvent event, intptr_t info) override {
    if (event == deFieldChange) ++changes;
    TQxDs::DataEvent(event, info);
  }
};

class BuffersTest : public QxDbTest {
 protected:
  void SetUp() override {
    QxDbTest::SetUp();
    Exec(
        "CREATE TABLE t (id INTEGER NOT NULL PRIMARY KEY, si SMALLINT, w UNSIGNED SMALLINT, "
        "flag BIT, f DOUBLE, n NUMERIC(12,2), d DATE, tm TIME, ts TIMESTAMP, s VARCHAR(255), "
        "short VARCHAR(5), vb VARBINARY(10), bi BIGINT, memo LONG VARCHAR)");
    Exec(
        "INSERT INTO t VALUES (1, -12, 65000, 1, 2.5, 1234.56, '2020-05-17', '13:14:15', "
        "'2020-05-17 13:14:15', 'text', 'abc', x'78797A', 9000000000, 'long')");
    Exec("INSERT INTO t (id) VALUES (2)");
    Exec("INSERT INTO t (id, s) VALUES (3, 'third')");
    ds = std::make_unique<CountingDs>(nullptr);
    ds->SetQxDb(db.get());
    ds->SetQuerySQL("SELECT * FROM t ORDER BY id");
    ds->SetInitBufSize(10);
    ds->Open();
  }
  void TearDown() override {
    ds.reset();
    QxDbTest::TearDown();
  }

  TField* F(const char* name) { return ds->FieldByName(name); }
  bool Get(const char* name, void* buffer) { return A::GetFieldData(*ds, F(name), buffer); }
  void Set(const char* name, const void* buffer) { A::SetFieldData(*ds, F(name), buffer); }
  uint8_t GetLocFlag(TRecordBuffer buffer) {
    return reinterpret_cast<uint8_t*>(
        buffer)[static_cast<size_t>(A::RecDataSize(*ds)) + offsetof(TQxLocTitle, BookmarkFlag)];
  }

  std::unique_ptr<CountingDs> ds;
};

TEST_F(BuffersTest, NativeFormsOfEveryFieldType) {
  int16_t i16 = 0;
  ASSERT_TRUE(Get("si", &i16));
  EXPECT_EQ(i16, -12);
  uint16_t u16 = 0;
  ASSERT_TRUE(Get("w", &u16));
  EXPECT_EQ(F("w")->DataType(), ftWord);
  EXPECT_EQ(u16, 65000);
  int16_t flag = 0;
  ASSERT_TRUE(Get("flag", &flag));
  EXPECT_EQ(flag, -1);
  double f = 0;
  ASSERT_TRUE(Get("f", &f));
  EXPECT_EQ(f, 2.5);
  TBcd n{};
  ASSERT_TRUE(Get("n", &n));
  EXPECT_EQ(BcdToStr(n), "1234.56");
  const TTimeStamp stamp = DateTimeToTimeStamp(EncodeDate(2020, 5, 17) + EncodeTime(13, 14, 15, 0));
  int32_t day = 0;
  ASSERT_TRUE(Get("d", &day));
  EXPECT_EQ(day, stamp.Date);
  int32_t ms = 0;
  ASSERT_TRUE(Get("tm", &ms));
  EXPECT_EQ(ms, (13 * 3600 + 14 * 60 + 15) * 1000);
  double msecs = 0;
  ASSERT_TRUE(Get("ts", &msecs));
  EXPECT_EQ(msecs, TimeStampToMSecs(stamp));
  char text[256];
  ASSERT_TRUE(Get("s", text));
  EXPECT_STREQ(text, "text");
  uint8_t bytes[12] = {};
  ASSERT_TRUE(Get("vb", bytes));
  EXPECT_EQ(LoadUnaligned<uint16_t>(bytes), 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes + 2), 3), "xyz");
  int64_t big = 0;
  ASSERT_TRUE(Get("bi", &big));
  EXPECT_EQ(big, 9000000000LL);
  // Long values only answer whether they hold one.
  EXPECT_TRUE(Get("memo", nullptr));
  try {
    Get("memo", text);
    FAIL() << "a memo read into a buffer";
  } catch (const QxException& e) {
    EXPECT_EQ(e.ErrType, 2);
    EXPECT_EQ(std::string(e.what()), Format(QxLoadStr(SQxUnsupportedType), {"Memo"}));
  }
}

TEST_F(BuffersTest, NullsAnswerWithoutTouchingTheBuffer) {
  ds->Next();
  ASSERT_EQ(F("id")->AsInteger(), 2);
  for (const char* name : {"si", "w", "flag", "f", "n", "d", "tm", "ts", "s", "vb", "bi", "memo"}) {
    uint8_t buffer[300];
    std::memset(buffer, 0x5A, sizeof buffer);
    EXPECT_FALSE(Get(name, buffer)) << name;
    EXPECT_EQ(buffer[0], 0x5A) << name;
    EXPECT_FALSE(Get(name, nullptr)) << name;
  }
}

TEST_F(BuffersTest, ValuesAreCutToTheirColumn) {
  const std::string s255(255, 'q');
  Set("s", s255.c_str());
  EXPECT_EQ(F("s")->AsString(), s255);
  const TQxFldDesc& sd = A::FldDescs(*ds)[static_cast<size_t>(F("s")->FieldNo() - 1)];
  EXPECT_EQ(A::ActiveRecord(*ds)[sd.Offset + 1], 255);

  // A text longer than a short column keeps what fits; nothing is written past the column.
  Set("short", "abcdefgh");
  EXPECT_EQ(F("short")->AsString(), "abcde");

  std::vector<uint8_t> in(302, 'b');
  StoreUnaligned<uint16_t>(in.data(), 300);
  Set("vb", in.data());
  uint8_t out[12] = {};
  ASSERT_TRUE(Get("vb", out));
  EXPECT_EQ(LoadUnaligned<uint16_t>(out), 10);
  EXPECT_EQ(F("bi")->AsLargeInt(), 9000000000LL);  // the next column is intact
}

// A string field's text is made from the column's length byte and characters: it must read as
// the field's NUL-terminated buffer does, NULL and a NUL inside the characters included.
TEST_F(BuffersTest, StringTextReadsAsItsBuffer) {
  const auto viaBuffer = [&](const char* name) {
    char text[300];
    std::memset(text, 'x', sizeof text);
    return Get(name, text) ? std::string(text) : std::string("(NULL)");
  };
  const auto viaText = [&](const char* name) {
    std::string value = "(NULL)";
    ds->GetFieldText(F(name), value);
    return value;
  };
  EXPECT_EQ(viaText("s"), "text");
  EXPECT_EQ(viaText("short"), viaBuffer("short"));
  ds->Next();  // NULLs: the value is left as it was
  EXPECT_EQ(viaText("s"), "(NULL)");
  EXPECT_TRUE(F("s")->IsNull());
  EXPECT_EQ(F("s")->AsString(), "");
  ds->Next();
  EXPECT_EQ(viaText("s"), "third");
  // Characters after a NUL are not part of the text.
  const TQxFldDesc& sd = A::FldDescs(*ds)[static_cast<size_t>(F("s")->FieldNo() - 1)];
  std::memcpy(A::ActiveRecord(*ds) + sd.Offset + 1,
              "\x05"
              "ab\0cd",
              6);
  EXPECT_EQ(viaText("s"), "ab");
  EXPECT_EQ(viaBuffer("s"), "ab");
  EXPECT_EQ(F("s")->AsString(), "ab");

  // A field that is not a data field fails with the trail of a read through the buffer.
  TStringField calculated(nullptr);
  std::string ignored;
  std::string trails[2];
  for (int i = 0; i < 2; ++i) {
    try {
      if (i == 0)
        ds->GetFieldText(&calculated, ignored);
      else
        A::GetFieldData(*ds, &calculated, nullptr);
      FAIL();
    } catch (const QxException& e) {
      EXPECT_EQ(e.ErrType, 1);
      trails[i] = e.CallStack;
    }
  }
  EXPECT_EQ(trails[0], trails[1]);
}

// Date, time and date-time fields read their column's TDateTime without the buffer form in
// between: each must give what the buffer gives, the value or the failure, at the calendar's ends,
// before 1899 and beyond it.
TEST_F(BuffersTest, DateTimeValuesReadAsTheirBuffers) {
  // The value read one way, or the failure's class, message and trail.
  const auto outcome = [&](const char* name, bool viaBuffer) {
    try {
      TDateTime v = -1;
      const bool known =
          viaBuffer ? ds->TDataSet::GetFieldDateTime(F(name), v) : ds->GetFieldDateTime(F(name), v);
      return known ? FloatToStr(v, 17) : std::string("(NULL)");
    } catch (const QxException& e) {
      return std::string("QxException ") + e.what() + " at " + e.CallStack;
    } catch (const std::exception& e) {
      return std::string(typeid(e).name()) + " " + e.what();
    }
  };
  EXPECT_EQ(F("d")->AsDateTime(), EncodeDate(2020, 5, 17));
  EXPECT_EQ(F("tm")->AsDateTime(), EncodeTime(13, 14, 15, 0));
  EXPECT_EQ(F("ts")->AsDateTime(), EncodeDate(2020, 5, 17) + EncodeTime(13, 14, 15, 0));
  const double stored[] = {EncodeDate(1, 1, 1),
                           EncodeDate(9999, 12, 31) + EncodeTime(23, 59, 59, 999),
                           0,
                           -0.5,  // noon of the day before day 0
                           EncodeDate(2020, 5, 17) + 0.4999999,
                           3000000,  // beyond 9999 as a time stamp
                           -700000,  // before the first day
                           1e300,    // no date at all
                           std::nan("")};
  for (const double value : stored) {
    for (const char* name : {"d", "tm", "ts"}) {
      const TQxFldDesc& desc = A::FldDescs(*ds)[static_cast<size_t>(F(name)->FieldNo() - 1)];
      StoreUnaligned<double>(A::ActiveRecord(*ds) + desc.Offset + 1, value);
      EXPECT_EQ(outcome(name, false), outcome(name, true)) << name << " holding " << value;
    }
  }
  ds->Next();  // NULLs
  for (const char* name : {"d", "tm", "ts"}) EXPECT_EQ(outcome(name, false), "(NULL)") << name;
}

TEST_F(BuffersTest, FieldChangeEventOnlyWhenTheValueChanges) {
  struct Case {
    const char* field;
    std::vector<uint8_t> same, other;
  };
  auto bytes = [](const auto& v) {
    std::vector<uint8_t> b(sizeof v);
    std::memcpy(b.data(), &v, sizeof v);
    return b;
  };
  const TTimeStamp stamp = DateTimeToTimeStamp(EncodeDate(2020, 5, 17) + EncodeTime(13, 14, 15, 0));
  auto text = [](const char* s) { return std::vector<uint8_t>(s, s + std::strlen(s) + 1); };
  std::vector<uint8_t> vbSame = {3, 0, 'x', 'y', 'z'}, vbOther = {3, 0, 'x', 'y', 'Z'};
  const std::vector<Case> cases = {
      {"si", bytes(int16_t{-12}), bytes(int16_t{12})},
      {"w", bytes(uint16_t{65000}), bytes(uint16_t{1})},
      {"flag", bytes(int16_t{7}), bytes(int16_t{0})},  // any non-zero value is true
      {"f", bytes(2.5), bytes(2.25)},
      {"n", bytes(StrToBcd("1234.56")), bytes(StrToBcd("1234.5"))},
      {"d", bytes(stamp.Date), bytes(stamp.Date + 1)},
      {"tm", bytes(int32_t{(13 * 3600 + 14 * 60 + 15) * 1000}), bytes(int32_t{1})},
      {"ts", bytes(TimeStampToMSecs(stamp)), bytes(TimeStampToMSecs(stamp) + 1)},
      {"s", text("text"), text("texT")},
      {"vb", vbSame, vbOther},
      {"bi", bytes(int64_t{9000000000LL}), bytes(int64_t{1})},
  };
  for (const Case& c : cases) {
    ds->changes = 0;
    Set(c.field, c.same.data());
    EXPECT_EQ(ds->changes, 0) << c.field << " written again";
    Set(c.field, c.other.data());
    EXPECT_EQ(ds->changes, 1) << c.field << " changed";
    Set(c.field, nullptr);
    EXPECT_EQ(ds->changes, 2) << c.field << " made NULL";
    Set(c.field, nullptr);
    EXPECT_EQ(ds->changes, 2) << c.field << " NULL again";
    Set(c.field, c.other.data());
    EXPECT_EQ(ds->changes, 3) << c.field << " a value on NULL";
  }
}

TEST_F(BuffersTest, CalculatedFieldsAreRefused) {
  TIntegerField calculated(nullptr);
  try {
    A::GetFieldData(*ds, &calculated, nullptr);
    FAIL() << "a calculated field was read";
  } catch (const QxException& e) {
    EXPECT_EQ(e.ErrType, 1);
    EXPECT_EQ(std::string(e.what()),
              Format(QxLoadStr(SQxNotImplemented), {"calculated and lookup fields"}));
  }
  int32_t v = 1;
  EXPECT_THROW(A::SetFieldData(*ds, &calculated, &v), QxException);
}

TEST_F(BuffersTest, CopiesOwnTheirLongValues) {
  uint8_t* a = nullptr;
  uint8_t* b = nullptr;
  A::AllocateRec(*ds, true, a);
  A::AllocateRec(*ds, true, b);
  A::CopyRecord(*ds, A::Slot(*ds, 1), a);
  A::CopyRecord(*ds, A::Slot(*ds, 1), b);  // B already held values: they are freed first
  A::CopyRecord(*ds, a, b);
  A::FreeRec(*ds, true, a);
  EXPECT_EQ(a, nullptr);
  const TQxFldDesc& md = A::FldDescs(*ds)[static_cast<size_t>(F("memo")->FieldNo() - 1)];
  const VLRec v = LoadUnaligned<VLRec>(b + md.Offset + 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(v.Data), static_cast<size_t>(v.Length)), "long");
  A::FreeRec(*ds, true, b);
}

TEST_F(BuffersTest, DeletedSlotsAreSkippedAndCopiesShown) {
  // Slot 2 (row 2) deleted, with a copy linked to it; slot 3 (row 3) shows a copy of its own.
  uint8_t* slot2 = A::Slot(*ds, 2);
  const int32_t size = A::RecDataSize(*ds);
  StoreUnaligned<int32_t>(slot2 + size, rfDeleted);
  uint8_t* copy = nullptr;
  A::AllocateRec(*ds, true, copy);
  A::CopyRecord(*ds, A::Slot(*ds, 3), copy);
  StoreUnaligned<uint8_t*>(slot2 + size + offsetof(TQxGlobTitle, Link), copy);
  EXPECT_EQ(A::GlState(*ds, 2), 1);
  EXPECT_EQ(A::GlRec(*ds, 2), copy);
  EXPECT_EQ(A::GlState(*ds, 3), 2);
  EXPECT_EQ(A::GlState(*ds, 0), 0);
  EXPECT_EQ(A::GlState(*ds, 1000), 0);

  std::vector<int32_t> ids;
  for (ds->First(); !ds->Eof(); ds->Next()) ids.push_back(F("id")->AsInteger());
  EXPECT_EQ(ids, (std::vector<int32_t>{1, 3}));
  ids.clear();
  for (ds->Last(); !ds->Bof(); ds->Prior()) ids.push_back(F("id")->AsInteger());
  EXPECT_EQ(ids, (std::vector<int32_t>{3, 1}));
  StoreUnaligned<uint8_t*>(slot2 + size + offsetof(TQxGlobTitle, Link), nullptr);
  A::FreeRec(*ds, true, copy);
}

TEST_F(BuffersTest, BufferFlagsAndRecordSize) {
  TRecordBuffer buffer = A::AllocRecordBuffer(*ds);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(A::GetRecord(*ds, buffer, gmCurrent), grOK);
  ds->First();
  // Past the last row: EOF, with the buffer's flag saying so.
  A::DoGlBuf(*ds, gbLast);
  EXPECT_EQ(A::GetRecord(*ds, buffer, gmNext), grEOF);
  EXPECT_EQ(GetLocFlag(buffer), bfEOF);
  A::DoGlBuf(*ds, gbFirst);
  EXPECT_EQ(A::GetRecord(*ds, buffer, gmPrior), grBOF);
  EXPECT_EQ(GetLocFlag(buffer), bfBOF);
  A::FreeRecordBuffer(*ds, buffer);
  EXPECT_EQ(buffer, nullptr);
}

}  // namespace
}  // namespace qx
