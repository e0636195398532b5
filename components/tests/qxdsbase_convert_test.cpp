// Value conversion between hand-built descriptors and record-buffer columns or Variants.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "components/QxConsts.h"
#include "components/QxUtils.h"
#include "components/tests/qxcatch.h"
#include "components/tests/qxdsbase_descriptor.h"
#include "platform/DateTime.h"

namespace qx {
namespace {

using test::Column;
using test::Descriptor;

// The length is passed explicitly, so values with NUL bytes inside are compared in full.
std::string Raw(const void* p, size_t n) {
  return std::string(static_cast<const char*>(p), n);
}
template <typename T>
std::string RawOf(T v) {
  return Raw(&v, sizeof v);
}

std::string UnsupportedMessage(int32_t t) {
  return Format(QxLoadStr(SQxUnsupportedType), {"SQLType=" + IntToStr(t)});
}

class QxConvert : public ::testing::Test {
 protected:
  // The data set works directly on the two descriptors of the fixture, so columns added to them
  // later in a test are seen without another call.
  QxConvert() { ds.UseDescriptors(out.da(), in.da(), "s1"); }
  // Tests switch ds to descriptors of their own, so the borrowed pointers are cleared before the
  // members go away.
  ~QxConvert() override { ds.UseDescriptors(nullptr, nullptr, ""); }
  // Reads into a Variant: the fourth argument of GetSQLDABuf chooses the target, and false means
  // the Variant is filled and the buffer pointer is not needed. ReadInto is the same call with a
  // record column as the target.
  Variant Read(int i, int32_t translator = 0) {
    Variant v;
    ds.GetSQLDABuf(true, true, i, false, nullptr, &v, translator);
    return v;
  }
  void ReadInto(Column& c, int i, int32_t translator = 0, bool getLong = true) {
    ds.GetSQLDABuf(true, getLong, i, true, c.buf(), nullptr, translator);
  }
  // Counterpart of Read for the output descriptor, taking the value from a Variant; WriteFrom
  // takes it from a record column, status byte included.
  void Write(int i, const Variant& v, int32_t translator = 0) {
    ds.SetSQLDABuf(true, i, false, nullptr, &v, translator);
  }
  void WriteFrom(int i, Column& c, int32_t translator = 0) {
    ds.SetSQLDABuf(true, i, true, c.buf(), nullptr, translator);
  }
  Descriptor out, in;
  TQxDsBase ds;
};

// ---- Reading ---------------------------------------------------------------------------------

TEST_F(QxConvert, ReadsNumbersIntoColumnsAndVariants) {
  struct Case {
    int16_t type, len;
    std::string area;
    TVarType varType;
    Variant value;
    std::string column;  // the column's value bytes
  };
  // The two targets differ in width. A Variant keeps the type of the variable, while the column
  // holds the field's own type: a 4-byte float becomes a double, the byte 0xC8 becomes the 16-bit
  // value -56 (200 - 256), and the unsigned 4000000000 is widened to 64 bits because it exceeds a
  // signed 32-bit integer. A boolean column keeps the raw byte 2, although the Variant is simply
  // true.
  const Case cases[] = {
      {480, 8, RawOf(2.5), varDouble, Variant(2.5), RawOf(2.5)},
      {482, 4, RawOf(1.25f), varSingle, Variant(1.25), RawOf(1.25)},
      {496, 4, RawOf(int32_t{-7}), varInteger, Variant(-7), RawOf(int32_t{-7})},
      {500, 2, RawOf(int16_t{-300}), varSmallint, Variant(-300), RawOf(int16_t{-300})},
      {604, 1, "\xC8", varShortInt, Variant(-56), RawOf(int16_t{-56})},
      {608, 8, RawOf(int64_t{1} << 40), varInt64, Variant(int64_t{1} << 40),
       RawOf(int64_t{1} << 40)},
      {621, 8, RawOf(int64_t{-5}), varInt64, Variant(int64_t{-5}), RawOf(int64_t{-5})},
      {612, 4, RawOf(4000000000u), varLongWord, Variant(int64_t{4000000000}),
       RawOf(int64_t{4000000000})},  // a large-integer column
      {616, 2, RawOf(uint16_t{65535}), varWord, Variant(65535), RawOf(uint16_t{65535})},
      {624, 1, "\x02", varBoolean, Variant(true), "\x02"},
      {625, 1, std::string(1, '\0'), varBoolean, Variant(false), std::string(1, '\0')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    Descriptor d;
    d.Add(c.type, c.len);
    d.SetBytes(0, c.area);
    ds.UseDescriptors(d.da(), ds.FSqldaIn, ds.CursorName());
    const Variant v = Read(0);
    EXPECT_EQ(VarType(v), c.varType);
    EXPECT_TRUE(v == c.value);
    Column col;
    // The null bit is set beforehand so that the status check proves a real value clears it.
    col.buf()[0] = csNull;
    ReadInto(col, 0);
    EXPECT_EQ(col.status(), 0);
    EXPECT_EQ(Raw(col.buf() + 1, c.column.size()), c.column);
  }
  // The descriptor of the last round is gone after the loop, so ds is pointed back at the one the
  // fixture owns.
  ds.UseDescriptors(out.da(), ds.FSqldaIn, ds.CursorName());
}

TEST_F(QxConvert, ReadsDateTimeRecords) {
  struct Case {
    uint16_t year;
    uint8_t month0, day, hour, minute, second;
    TDateTime expected;
  };
  // The month in the record counts from 0, so 2 means March. Before day zero, 30 December 1899,
  // the time of day is subtracted: 14 March 1850 at 06:00 is the date minus 0.25, and 29 December
  // 1899 at 06:00 is -1 - 0.25 = -1.25.
  const Case cases[] = {
      {1850, 2, 14, 6, 0, 0, EncodeDate(1850, 3, 14) - 0.25},
      {2021, 6, 1, 12, 0, 0, EncodeDate(2021, 7, 1) + 0.5},
      {1899, 11, 30, 18, 0, 0, 0.75},
      {1899, 11, 29, 6, 0, 0, -1.25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.year);
    Descriptor d;
    d.Add(390, 14, 392);
    SQLDATETIME r{};
    r.year = c.year;
    r.month = c.month0;
    r.day = c.day;
    r.hour = c.hour;
    r.minute = c.minute;
    r.second = c.second;
    std::memset(r.unused2, 0x7F, sizeof r.unused2);  // fractions are not read
    d.SetBytes(0, RawOf(r));
    ds.UseDescriptors(d.da(), ds.FSqldaIn, ds.CursorName());
    const Variant v = Read(0);
    EXPECT_EQ(VarType(v), varDate);
    EXPECT_DOUBLE_EQ(v.AsDouble(), c.expected);
    Column col;
    ReadInto(col, 0);
    EXPECT_DOUBLE_EQ(col.get<double>(), c.expected);
  }
  ds.UseDescriptors(out.da(), ds.FSqldaIn, ds.CursorName());
}

TEST_F(QxConvert, ReadsPackedDecimals) {
  struct Case {
    int16_t len;  // precision | scale << 8
    std::string area;
    const char* value;
    // The TBcd's leading fraction bytes; every byte after them is zero. An odd precision's
    // last byte keeps the sign nibble after its last digit, as it was packed.
    std::string digits;
  };
  // Packed digits end in a sign nibble, C for plus and D for minus. With an odd precision the
  // digits already start at the first nibble: 12 34 5D is -123.45. With an even precision a zero
  // nibble leads, so the digits move up by one nibble: 01 23 4C becomes 12 34. Reading a plain
  // byte copy in that case would put a false zero in front and the sign among the digits.
  const Case cases[] = {
      {0x0205, "\x12\x34\x5D", "-123.45", "\x12\x34\x5D"},
      {0x0204, "\x01\x23\x4C", "12.34", "\x12\x34"},
      {0x0003, std::string("\x00\x7D", 2), "-7", std::string("\x00\x7D", 2)},
      {0x0306, std::string("\x01\x23\x45\x6C", 4), "123.456", "\x12\x34\x56"},
      {0x0004, std::string("\x00\x00\x00", 3) + "", "0", std::string("\x00\x00", 2)},
      // The widest even precision whose digits shift as one word, and the narrowest beyond it;
      // the sign nibble must not stay behind as a digit.
      {0x020E, std::string("\x01\x23\x45\x67\x89\x01\x23\x4D", 8), "-123456789012.34",
       "\x12\x34\x56\x78\x90\x12\x34"},
      {0x0010, std::string("\x09\x87\x65\x43\x21\x09\x87\x65\x4C", 9), "9876543210987654",
       "\x98\x76\x54\x32\x10\x98\x76\x54"},
      {0x0002, std::string("\x09\x9D", 2), "-99", "\x99"},
      // Word widths between those: the bytes are read in overlapping parts.
      {0x0008, std::string("\x08\x76\x54\x32\x1D", 5), "-87654321", "\x87\x65\x43\x21"},
      {0x020C, std::string("\x01\x23\x45\x67\x89\x01\x2C", 7), "1234567890.12",
       "\x12\x34\x56\x78\x90\x12"},
      // Odd precisions whose bytes are copied in two overlapping parts.
      {0x0211, "\x12\x34\x56\x78\x90\x12\x34\x56\x7C", "123456789012345.67",
       "\x12\x34\x56\x78\x90\x12\x34\x56\x7C"},
      {0x0021, "\x12\x34\x56\x78\x90\x12\x34\x56\x78\x90\x12\x34\x56\x78\x90\x12\x3C",
       "123456789012345678901234567890123",
       "\x12\x34\x56\x78\x90\x12\x34\x56\x78\x90\x12\x34\x56\x78\x90\x12\x3C"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    Descriptor d;
    d.Add(485, c.len);
    d.SetBytes(0, c.area);
    ds.UseDescriptors(d.da(), ds.FSqldaIn, ds.CursorName());
    const Variant v = Read(0);
    // The numeric comparison ignores how the digits are stored; the raw comparison of the column
    // below is what checks their exact layout.
    ASSERT_TRUE(VarIsFMTBcd(v));
    EXPECT_EQ(BcdCompare(v.AsBcd(), StrToBcd(c.value)), 0) << BcdToStr(v.AsBcd());
    Column col;
    ReadInto(col, 0);
    const TBcd bcd = col.get<TBcd>();
    EXPECT_EQ(bcd.Precision, c.len & 0xFF);
    EXPECT_EQ(BcdScale(bcd), c.len >> 8);
    // The whole fraction is compared and not just the digits in use, because leftover bytes after
    // the value would make equal numbers differ byte for byte.
    EXPECT_EQ(Raw(bcd.Fraction, sizeof bcd.Fraction),
              c.digits + std::string(sizeof bcd.Fraction - c.digits.size(), '\0'));
  }
  ds.UseDescriptors(out.da(), ds.FSqldaIn, ds.CursorName());
}

TEST_F(QxConvert, ReadsCharacterTypes) {
  const int varchar = out.Add(449, 10);
  out.SetBytes(varchar, std::string("\x03\x00"
                                    "abc",
                                    5));
  // Fixed-length text loses its trailing blanks, and trailing NUL bytes too, so a field of four
  // blanks reads as an empty string and not as NULL.
  const int fixed = out.Add(452, 4);
  out.SetBytes(fixed, "ab  ");
  const int blanks = out.Add(452, 4);
  out.SetBytes(blanks, "    ");
  const int nuls = out.Add(452, 4);
  out.SetBytes(nuls, std::string("ab\0\0", 4));
  const int cstr = out.Add(460, 10);
  // The bytes after the first NUL are left over in the area and must not become part of the value.
  out.SetBytes(cstr, std::string("abc\0zz", 6));
  const int full = out.Add(460, 4);
  out.SetBytes(full, "abcd");  // no NUL: at most sqllen - 1 characters
  const int bytes = out.Add(524, 10);
  out.SetBytes(bytes, std::string("\x02\x00\x80\xA0", 4));
  // Room is sqllen - 3, here 5 - 3 = 2. The length word comes from the data area and is limited to
  // that room, so a length of 9 yields two characters.
  const int overlong = out.Add(448, 5);  // room for 2; the length word says 9
  out.SetBytes(overlong, std::string("\x09\x00"
                                     "abcdefghi",
                                     11));

  struct Case {
    int index;
    std::string text;
  };
  const Case cases[] = {{varchar, "abc"}, {fixed, "ab"}, {blanks, ""},        {nuls, "ab"},
                        {cstr, "abc"},    {full, "abc"}, {bytes, "\x80\xA0"}, {overlong, "ab"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    const Variant v = Read(c.index);
    EXPECT_EQ(VarType(v), varString);
    EXPECT_EQ(v.AsString(), c.text);
    // The same variable is read into both column layouts, since the text lies inside a short
    // column but in a separate block for a long one.
    Column shortCol, longCol(true);
    ReadInto(shortCol, c.index);
    ReadInto(longCol, c.index);
    EXPECT_EQ(shortCol.text(), c.text);
    EXPECT_EQ(longCol.text(), c.text);
    // The csVL bit describes the layout of the column and not its value, so reading must leave it
    // in place.
    EXPECT_EQ(longCol.status(), csVL);
  }
}

TEST_F(QxConvert, ReadsShortTextsOfEveryLengthIntoExactlyTheirBytes) {
  // Lengths on both sides of each width the copy into the column works in.
  for (const int n : {0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 100, 252}) {
    SCOPED_TRACE(n);
    std::string text(static_cast<size_t>(n), '\0');
    // The characters run through 90 different values from '!' on, so a copy step that lands in the
    // wrong place produces a mismatch instead of an equal character.
    for (int k = 0; k < n; ++k) text[static_cast<size_t>(k)] = static_cast<char>('!' + k % 90);
    Descriptor d;
    // Three bytes more than the text make the room exactly n, so the longest permitted value is
    // read each time.
    d.Add(448, static_cast<int16_t>(n + 3));
    d.SetBytes(0, RawOf(static_cast<uint16_t>(n)) + text);
    ds.UseDescriptors(d.da(), ds.FSqldaIn, ds.CursorName());
    Column col;
    // The filler makes stray writes visible. Status byte, n characters and one NUL use 2 + n
    // bytes, so the remaining 298 - n of the 300 must still hold 0xA5.
    std::memset(col.buf() + 1, 0xA5, 299);
    ReadInto(col, 0);
    EXPECT_EQ(col.text(), text);
    // Nothing after the value is written.
    EXPECT_EQ(Raw(col.buf() + 2 + n, static_cast<size_t>(298 - n)),
              std::string(static_cast<size_t>(298 - n), '\xA5'));
  }
  ds.UseDescriptors(out.da(), ds.FSqldaIn, ds.CursorName());
}

TEST_F(QxConvert, TranslatesTextFromTheDatabaseButNotBytes) {
  const std::string cp866 = "\x80\xA0\xE0\xF1 z";  // А а р ё
  const std::string ansi = "\xC0\xE0\xF0\xB8 z";
  const int varchar = out.Add(448, 20);
  // The length word is written low byte first, so 6 characters give the bytes 06 00 before the
  // text.
  out.SetBytes(varchar, std::string(1, static_cast<char>(cp866.size())) + '\0' + cp866);
  const int fixed = out.Add(452, 6);
  out.SetBytes(fixed, cp866);
  const int cstr = out.Add(460, 20);
  out.SetBytes(cstr, cp866);
  const int bytes = out.Add(524, 20);
  out.SetBytes(bytes, std::string(1, static_cast<char>(cp866.size())) + '\0' + cp866);

  for (int i : {varchar, fixed, cstr}) {
    EXPECT_EQ(Read(i, 1).AsString(), ansi) << i;
    EXPECT_EQ(Read(i, 0).AsString(), cp866) << i;
    Column shortCol, longCol(true);
    ReadInto(shortCol, i, 1);
    ReadInto(longCol, i, 1);
    EXPECT_EQ(shortCol.text(), ansi);
    EXPECT_EQ(longCol.text(), ansi);
  }
  // Type 524 holds bytes and not text, so it comes back unchanged although translation is switched
  // on.
  EXPECT_EQ(Read(bytes, 1).AsString(), cp866);
  // The descriptor's own bytes stay as the engine gave them.
  EXPECT_EQ(out.Bytes(fixed, 6), cp866);
}

TEST_F(QxConvert, NullSetsOnlyTheNullBit) {
  const int i = out.Add(449, 20);
  out.SetBytes(i, std::string("\x01\x00x", 3));
  out.ind(i) = -1;
  // A long column with old text in it shows that a NULL adds one status bit and leaves both csVL
  // and the previous value as they were. Callers must therefore check the bit before using the
  // data.
  Column col(true);
  col.setText("kept");
  ReadInto(col, i);
  EXPECT_EQ(col.status(), csVL | csNull);
  EXPECT_EQ(col.text(), "kept");
  EXPECT_TRUE(Read(i).IsNull());

  const int noInd = out.Add(496, 4);
  // A variable without an indicator reads as NULL, whatever its data area contains.
  out.var(noInd).sqlind = nullptr;
  EXPECT_TRUE(Read(noInd).IsNull());

  // A value clears the bit again and leaves bit 1.
  out.ind(i) = 0;
  ReadInto(col, i);
  EXPECT_EQ(col.status(), csVL);
  EXPECT_EQ(col.text(), "x");
}

TEST_F(QxConvert, ReadingOutsideTheDescriptorDoesNothing) {
  out.Add(496, 4);
  Variant v(7);
  ds.GetSQLDABuf(true, true, 1, false, nullptr, &v, 0);
  ds.GetSQLDABuf(true, true, -1, false, nullptr, &v, 0);
  // The index is valid this time, but the column target is requested with a null buffer, which
  // also makes the call do nothing.
  ds.GetSQLDABuf(true, true, 0, true, nullptr, &v, 0);  // no column target
  EXPECT_TRUE(v == Variant(7));
  ds.UseDescriptors(nullptr, ds.FSqldaIn, ds.CursorName());
  ds.GetSQLDABuf(true, true, 0, false, nullptr, &v, 0);
  EXPECT_TRUE(v == Variant(7));
}

TEST_F(QxConvert, ReadsTheInputDescriptorWhenNotOut) {
  const int i = in.Add(496, 4);
  in.SetBytes(i, RawOf(int32_t{99}));
  // The output descriptor gets a column under the same index without a value, so a result of 99
  // can come from the input descriptor alone.
  out.Add(496, 4);
  Variant v;
  ds.GetSQLDABuf(false, false, i, false, nullptr, &v, 0);
  EXPECT_TRUE(v == Variant(99));
}

TEST_F(QxConvert, UnsupportedTypeRaisesAfterClearingTheNullBit) {
  out.Add(464, 4);
  Column col;
  // The null bit is cleared before the type is examined, so after the exception the column looks
  // non-null although no value was stored.
  col.buf()[0] = csNull;
  try {
    ReadInto(col, 0);
    FAIL();
  } catch (const QxException& e) {
    EXPECT_EQ(e.ErrType, 2);
    EXPECT_EQ(e.Message(), UnsupportedMessage(464));
    EXPECT_EQ(e.CallStack, "TQxDsBase.GetSQLDABuf\r\n");
  }
  EXPECT_EQ(col.status(), 0);
}

TEST_F(QxConvert, DecimalBeyondWhatATBcdHoldsIsUnsupported) {
  // A TBcd holds at most 64 digits, and its scale cannot exceed its precision. The three lengths
  // are precision 65, scale 6 with precision 5, and scale 65 with precision 64.
  for (int16_t len : {int16_t{65}, int16_t{0x0605}, int16_t{0x4040 + 0x0100}}) {
    Descriptor d;
    d.Add(484, len);
    ds.UseDescriptors(d.da(), ds.FSqldaIn, ds.CursorName());
    try {
      Read(0);
      FAIL() << len;
    } catch (const QxException& e) {
      EXPECT_EQ(e.Message(), UnsupportedMessage(484));
    }
    Variant v(1);
    // Writing applies the same limits, even for a value as small as 1, because the shape of the
    // variable is what cannot be represented.
    EXPECT_THROW(ds.SetSQLDABuf(true, 0, false, nullptr, &v, 0), QxException);
  }
  ds.UseDescriptors(out.da(), ds.FSqldaIn, ds.CursorName());
}

// ---- Long values -----------------------------------------------------------------------------

// Stands in for the connection layer's QxGetData: delivers the chunks of one value to the chunk
// callback the way the bridge does, then raises what the callback held.
class QxLongValue : public QxConvert {
 protected:
  QxLongValue() {
    ds.FQxGetData = [this](const std::string& cursor, int32_t column, void* obj,
                           TQxGetDataCallback callback, void* userData) {
      try {
        cursors.push_back(cursor);
        columns.push_back(column);
        userDatas.push_back(userData);
        for (const auto& [offset, chunk] : chunks)
          callback(obj, chunk.data(), static_cast<int32_t>(chunk.size()), offset, total, userData);
        // The callback does not throw through the bridge; it stores its exception, and this call
        // raises it once the chunk loop is over.
        QxRaiseHeld();
        if (failAfterChunks) {
          QxException engine(0, -308, "Connection terminated");
          throw engine;
        }
      }
      QX_TRAIL_END("TQxDbBase.QxGetData")
    };
  }
  // Splits Value into chunks of at most 3000 bytes.
  void Deliver(const std::string& value) {
    chunks.clear();
    total = static_cast<int32_t>(value.size());
    // A value of 7000 bytes gives chunks at 0, 3000 and 6000, the last one 1000 bytes long.
    for (size_t off = 0; off < value.size(); off += 3000)
      chunks.emplace_back(static_cast<int32_t>(off), value.substr(off, 3000));
    // An empty value still delivers one chunk with total 0, so the callback runs and can tell it
    // from NULL, which has total -1.
    if (value.empty()) chunks.emplace_back(0, "");
  }
  void DeliverNull() {
    chunks = {{0, ""}};
    total = -1;
  }

  std::vector<std::pair<int32_t, std::string>> chunks;
  int32_t total = 0;
  bool failAfterChunks = false;
  std::vector<std::string> cursors;
  std::vector<int32_t> columns;
  std::vector<void*> userDatas;
};

TEST_F(QxLongValue, ChunksFillOneBlockAndAreTranslated) {
  out.Add(496, 4);
  const int memo = out.Add(449, 32764, 457);
  std::string cp866(7000, 'a');
  // The translated characters stand at the very start, at the first byte of the second chunk and
  // at the very last byte, so a chunk that is skipped or translated at the wrong offset is
  // noticed.
  cp866[0] = '\x80';
  cp866[3000] = '\xA0';
  cp866[6999] = '\xF1';
  std::string ansi = cp866;
  ansi[0] = '\xC0';
  ansi[3000] = '\xE0';
  ansi[6999] = '\xB8';
  Deliver(cp866);

  Column col(true);
  col.buf()[0] = csVL | csNull;
  ReadInto(col, memo, 1);
  EXPECT_EQ(col.status(), csVL);
  EXPECT_EQ(int32_t{col.vlrec().Length}, 7000);
  EXPECT_EQ(col.text(), ansi);
  ASSERT_EQ(columns.size(), 1u);
  EXPECT_EQ(cursors[0], "s1");
  // The engine counts columns from 1, so the descriptor index is raised by one for the call.
  EXPECT_EQ(columns[0], memo + 1);
  // The translator number travels to the callback inside the user data pointer itself; it is a
  // number and must not be dereferenced.
  EXPECT_EQ(reinterpret_cast<intptr_t>(userDatas[0]), 1);

  const Variant v = Read(memo, 1);
  EXPECT_EQ(VarType(v), varString);
  EXPECT_EQ(v.AsString(), ansi);
}

TEST_F(QxLongValue, LongBinaryIsNeverTranslated) {
  const int blob = out.Add(524, 32764, 529);
  const std::string bytes = "\x80\xA0\x00\xFF";
  Deliver(std::string(bytes.data(), 4));
  Column col(true);
  ReadInto(col, blob, 1);
  EXPECT_EQ(col.text(), std::string(bytes.data(), 4));
  // The caller asked for translator 1, but for binary data 0 is handed to the callback, so the
  // decision is made before the first chunk arrives.
  EXPECT_EQ(reinterpret_cast<intptr_t>(userDatas[0]), 0);
}

TEST_F(QxLongValue, NullAndEmpty) {
  const int memo = out.Add(448, 32764, 456);
  DeliverNull();
  Column col(true);
  ReadInto(col, memo);
  // A total of -1 sets the null bit of the column and keeps csVL.
  EXPECT_EQ(col.status(), csVL | csNull);
  EXPECT_TRUE(Read(memo).IsNull());

  // An empty long value is a non-NULL {0, nil} in a column and Null in a Variant.
  Deliver("");
  ReadInto(col, memo);
  EXPECT_EQ(col.status(), csVL);
  EXPECT_EQ(int32_t{col.vlrec().Length}, 0);
  EXPECT_TRUE(col.vlrec().Data == nullptr);
  EXPECT_TRUE(Read(memo).IsNull());
}

TEST_F(QxLongValue, ChunkPastTheTotalIsIgnored) {
  const int memo = out.Add(448, 32764, 456);
  total = 4;
  // The second chunk would end at 3 + 2 = 5, beyond the total of 4, and the third starts at a
  // negative offset. Both are dropped as a whole and not cut to fit, so the d at offset 3
  // survives.
  chunks = {{0, "abcd"}, {3, "xy"}, {-1, "q"}};
  EXPECT_EQ(Read(memo).AsString(), "abcd");
}

TEST_F(QxLongValue, WithoutGetLongTheDataAreaIsRead) {
  const int memo = out.Add(448, 32764, 456);
  out.SetBytes(memo, std::string("\x02\x00hi", 4));
  Deliver("from the cursor");
  Variant v;
  ds.GetSQLDABuf(true, false, memo, false, nullptr, &v, 0);
  EXPECT_EQ(v.AsString(), "hi");
  // With the second argument false the engine is not asked for the long value, so the text comes
  // from the two-byte length and the characters already in the data area.
  EXPECT_TRUE(columns.empty());
}

TEST_F(QxLongValue, WithoutConnectionNothingIsRead) {
  const int memo = out.Add(448, 32764, 456);
  ds.FQxGetData = nullptr;
  Column col(true);
  col.buf()[0] = csVL | csNull;
  ReadInto(col, memo);
  // The null bit has been cleared although nothing was fetched, so without a connection the column
  // looks like an empty value and not like NULL.
  EXPECT_EQ(col.status(), csVL);
  EXPECT_TRUE(col.vlrec().Data == nullptr);
}

TEST_F(QxLongValue, EngineErrorLeavesWithTheTrailAndFreesTheBlock) {
  const int memo = out.Add(448, 32764, 456);
  Deliver(std::string(5000, 'z'));
  // The failure comes after both chunks have been stored, when a block of 5000 bytes already
  // exists and must be released on the way out.
  failAfterChunks = true;
  for (bool toBuf : {false, true}) {
    Column col(true);
    Variant v;
    try {
      // Both targets are passed in each round and the flag alone selects one, so the error path is
      // covered for columns and Variants alike.
      ds.GetSQLDABuf(true, true, memo, toBuf, col.buf(), &v, 0);
      FAIL();
    } catch (const QxException& e) {
      EXPECT_EQ(e.ErrType, 0);
      EXPECT_EQ(e.ErrCode, -308);
      EXPECT_EQ(e.Message(), "Connection terminated");
      EXPECT_EQ(e.CallStack, "TQxDsBase.GetSQLDABuf\r\nTQxDbBase.QxGetData\r\n");
    }
    EXPECT_TRUE(col.vlrec().Data == nullptr);  // the partial value went nowhere (and leaked not)
  }
}

TEST_F(QxLongValue, FailureInsideTheCallbackIsHeldUntilTheCallReturns) {
  const int memo = out.Add(448, 32764, 456);
  // A failure held before the chunks arrive: the callback takes no further chunk, and the call
  // raises it on return with the callback's trail below its own entry.
  try {
    // The inner handler turns the foreign exception into a QxException with a trail entry, as it
    // would happen in the callback, and the outer one puts it on hold.
    try {
      throw EConvertError("out of memory");
    }
    QX_TRAIL_END("GetDataCallBack")
  } catch (...) {
    QxHoldException(std::current_exception());
  }
  Deliver("abc");
  try {
    Read(memo);
    FAIL();
  } catch (const QxException& e) {
    EXPECT_EQ(e.ErrType, 2);
    EXPECT_EQ(e.Message(), "out of memory");
    // Entries read from the outermost method inwards. The innermost has no line break after it
    // because the error began as another exception class; a QxException raised directly does end
    // its entry with one.
    EXPECT_EQ(e.CallStack, "TQxDsBase.GetSQLDABuf\r\nTQxDbBase.QxGetData\r\nGetDataCallBack");
  }
  // Raising the held exception must also release it, or the next long read would fail with this
  // old error.
  EXPECT_FALSE(QxExceptionHeld());
}

// ---- Writing ---------------------------------------------------------------------------------

TEST_F(QxConvert, NullWritesOnlyTheIndicator) {
  const int i = out.Add(497, 4);
  // A previous value of 5 is stored so that the check after the loop can show that writing NULL
  // leaves the data area alone.
  out.SetBytes(i, RawOf(int32_t{5}));
  Column col;
  col.buf()[0] = csNull;
  const Variant empty{}, null = Null();
  // Four ways of saying NULL: a column with its null bit set, no column at all, an unassigned
  // Variant and a Null Variant. The indicator is reset each time so that one round cannot pass on
  // the result of another.
  for (int k = 0; k < 4; ++k) {
    out.ind(i) = 0;
    switch (k) {
      case 0:
        ds.SetSQLDABuf(true, i, true, col.buf(), nullptr, 0);
        break;
      case 1:
        ds.SetSQLDABuf(true, i, true, nullptr, nullptr, 0);
        break;
      case 2:
        ds.SetSQLDABuf(true, i, false, nullptr, &empty, 0);
        break;
      case 3:
        ds.SetSQLDABuf(true, i, false, nullptr, &null, 0);
        break;
    }
    EXPECT_EQ(out.ind(i), -1) << k;
  }
  EXPECT_EQ(out.Bytes(i, 4), RawOf(int32_t{5}));
  out.ind(i) = -1;
  // A real value has to set the indicator back to 0 as well, or the engine would go on seeing NULL
  // beside the new data.
  Write(i, Variant(6));
  EXPECT_EQ(out.ind(i), 0);
  EXPECT_EQ(out.Bytes(i, 4), RawOf(int32_t{6}));
}

TEST_F(QxConvert, WritesNumbersFromVariantsAndColumns) {
  struct Case {
    int16_t type;
    Variant value;
    std::string area;
  };
  // The type of the variable decides and not that of the Variant: the string "12" becomes an
  // integer, 127.0 a single byte, and 5 the boolean byte 1. The limits themselves are accepted,
  // such as -32768 for type 500 and -2^63 given as a double for type 608.
  const Case cases[] = {
      {480, Variant(2.5), RawOf(2.5)},
      {482, Variant(1.5), RawOf(1.5f)},
      {496, Variant(-7), RawOf(int32_t{-7})},
      {496, Variant("12"), RawOf(int32_t{12})},
      {500, Variant(-300), RawOf(int16_t{-300})},
      {500, Variant(-32768), RawOf(int16_t{-32768})},
      {604, Variant(-56), "\xC8"},
      {604, Variant(127.0), "\x7F"},
      {608, Variant(int64_t{1} << 40), RawOf(int64_t{1} << 40)},
      {608, Variant(-9223372036854775808.0), RawOf(INT64_MIN)},
      {620, Variant(INT64_MAX), RawOf(INT64_MAX)},
      {612, Variant(4294967295.0), RawOf(4294967295u)},
      {612, Variant(int64_t{4000000000}), RawOf(4000000000u)},
      {616, Variant(65535), RawOf(uint16_t{65535})},
      {624, Variant(true), "\x01"},
      {624, Variant(false), std::string(1, '\0')},
      {624, Variant(5), "\x01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " " + VarToStr(c.value));
    Descriptor d;
    d.Add(c.type, 8);
    ds.UseDescriptors(d.da(), ds.FSqldaIn, ds.CursorName());
    Write(0, c.value);
    EXPECT_EQ(d.Bytes(0, c.area.size()), c.area);
    // Read back into a column, and write that column into a fresh variable: the same bytes.
    Column col;
    ReadInto(col, 0);
    Descriptor d2;
    d2.Add(c.type, 8);
    ds.UseDescriptors(d2.da(), ds.FSqldaIn, ds.CursorName());
    WriteFrom(0, col);
    EXPECT_EQ(d2.Bytes(0, c.area.size()), c.area);
  }
  ds.UseDescriptors(out.da(), ds.FSqldaIn, ds.CursorName());
}

TEST_F(QxConvert, RefusesWhatItsVariableCannotCarryNamingValueAndVariable) {
  struct Case {
    int16_t type;
    Variant value;
    std::string text;  // the value as the message gives it
  };
  // Most of these lie just past a limit: 2147483648 is one above a signed 32-bit integer and 65536
  // one above an unsigned 16-bit one. 2^63 as a double needs care, since the largest 64-bit
  // integer has no exact double and rounds up to that very value. NaN has no database value, and
  // 1e300 is beyond a 4-byte float, although it fits a double.
  const Case cases[] = {
      {496, Variant(int64_t{2147483648}), "2147483648"},
      {496, Variant(1e30), "1E30"},
      {500, Variant(70000), "70000"},
      {604, Variant(200), "200"},  // the engine reads the byte back with its sign
      {604, Variant(-129), "-129"},
      {608, Variant(9223372036854775808.0), "9.22337203685478E18"},
      {608, VarFMTBcdCreate("18446744073709551615.5"), "18446744073709551615.5"},
      {620, Variant(int64_t{-1}), "-1"},
      {612, Variant(-1), "-1"},
      {612, Variant(int64_t{4294967296}), "4294967296"},
      {616, Variant(65536), "65536"},
      {480, Variant(std::nan("")), "NAN"},
      {482, Variant(std::nan("")), "NAN"},
      {482, Variant(1e300), "1E300"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " " + c.text);
    Descriptor d;
    const int i = d.Add(c.type, 8, 0, "COL");
    // The filler pattern must survive the failed write, which shows that the range is checked
    // before the data area is touched.
    d.SetBytes(i, std::string(8, '\x5A'));
    ds.UseDescriptors(d.da(), ds.FSqldaIn, ds.CursorName());
    try {
      Write(i, c.value);
      ADD_FAILURE() << "stored";
    } catch (const QxException& e) {
      // The trail has one entry without a line break, the form it takes when the error starts as a
      // conversion exception and not as a QxException.
      EXPECT_EQ(e.CallStack, "TQxDsBase.SetSQLDABuf");
      EXPECT_NE(e.Message().find(c.text), std::string::npos) << e.Message();
      EXPECT_NE(e.Message().find("'COL'"), std::string::npos) << e.Message();
    }
    EXPECT_EQ(d.Bytes(i, 8), std::string(8, '\x5A'));  // nothing written
  }
  // A column holding what its variable cannot carry is refused as well.
  Descriptor d;
  d.Add(604, 1);
  ds.UseDescriptors(d.da(), ds.FSqldaIn, ds.CursorName());
  Column col;
  col.buf()[0] = 0;
  const int16_t wide = 300;
  // The value starts right after the status byte, at an odd offset, so it is copied in and not
  // assigned through a pointer. 300 fits the 16-bit column but not the single byte of type 604.
  std::memcpy(col.buf() + 1, &wide, sizeof wide);
  QxException e = CatchQx([&] { WriteFrom(0, col); });
  EXPECT_NE(e.Message().find("300"), std::string::npos) << e.Message();
  ds.UseDescriptors(out.da(), ds.FSqldaIn, ds.CursorName());
}

TEST_F(QxConvert, WritesDateTimeRecords) {
  const int i = out.Add(390, 14);
  // The filler shows below that the unused parts of the record are set to zero and do not keep old
  // bytes.
  std::memset(out.area(i), 0x55, 14);
  // Before day zero the time is subtracted from the date, so this stands for 14 March 1850 at
  // 06:30:15.999. The second must come out as 15, because the milliseconds are cut off and not
  // rounded up to 16.
  const TDateTime before1899 = EncodeDate(1850, 3, 14) - EncodeTime(6, 30, 15, 999);
  Write(i, Variant::FromDateTime(before1899));
  SQLDATETIME r;
  std::memcpy(&r, out.area(i), 14);
  EXPECT_EQ(r.year, 1850);
  EXPECT_EQ(r.month, 2);
  EXPECT_EQ(r.day, 14);
  EXPECT_EQ(r.hour, 6);
  EXPECT_EQ(r.minute, 30);
  EXPECT_EQ(r.second, 15);
  EXPECT_EQ(Raw(r.unused1, 3), std::string(3, '\0'));
  EXPECT_EQ(Raw(r.unused2, 4), std::string(4, '\0'));  // milliseconds dropped

  Column col;
  col.set<double>(EncodeDate(2024, 12, 31) + EncodeTime(23, 59, 59, 0));
  WriteFrom(i, col);
  std::memcpy(&r, out.area(i), 14);
  EXPECT_EQ(r.year, 2024);
  // December is stored as 11, since the record counts months from 0.
  EXPECT_EQ(r.month, 11);
  EXPECT_EQ(r.day, 31);
  EXPECT_EQ(r.hour, 23);
  EXPECT_EQ(r.second, 59);
  EXPECT_DOUBLE_EQ(Read(i).AsDouble(), EncodeDate(2024, 12, 31) + EncodeTime(23, 59, 59, 0));
}

TEST_F(QxConvert, WritesCharactersCutToTheRoomAndTranslated) {
  const std::string ansi = "\xC0\xE0 z";  // А а
  const std::string cp866 = "\x80\xA0 z";
  const int varchar = out.Add(448, 6);  // room for 3
  Write(varchar, Variant(std::string("abcdef")));
  EXPECT_EQ(out.Bytes(varchar, 5), std::string("\x03\x00"
                                               "abc",
                                               5));
  // The room is 6 - 3 = 3, so the four translated characters lose their last one and the length
  // word says 3.
  Write(varchar, Variant(ansi), 1);
  EXPECT_EQ(out.Bytes(varchar, 5), std::string("\x03\x00", 2) + cp866.substr(0, 3));

  const int bytes = out.Add(524, 10);
  // Type 524 keeps the bytes untranslated even with translator 1.
  Write(bytes, Variant(ansi), 1);
  EXPECT_EQ(out.Bytes(bytes, 6), std::string("\x04\x00", 2) + ansi);

  const int fixed = out.Add(452, 20);
  Write(fixed, Variant(std::string(300, 'x')));
  EXPECT_EQ(out.Bytes(fixed, 20), std::string(20, 'x'));
  EXPECT_EQ(out.var(fixed).sqllen, 20);
  Write(fixed, Variant(ansi), 1);
  // For type 452 the length of the value is reported through sqllen, which thereby shrinks from 20
  // to 4. It does not grow back by itself, so a later, longer value is cut to 4 characters.
  EXPECT_EQ(out.var(fixed).sqllen, 4);
  EXPECT_EQ(out.Bytes(fixed, 20), cp866 + std::string(16, '\0'));
  // The next write zeroes and limits by the changed length.
  Write(fixed, Variant("abcdef"));
  EXPECT_EQ(out.var(fixed).sqllen, 4);
  EXPECT_EQ(out.Bytes(fixed, 6), std::string("abcd\0\0", 6));

  const int cstr = out.Add(460, 5);
  // One byte of the five is reserved for the closing NUL, which leaves room for four characters.
  Write(cstr, Variant("abcdef"));
  EXPECT_EQ(out.Bytes(cstr, 5), std::string("abcd\0", 5));
  Write(cstr, Variant(ansi), 1);
  EXPECT_EQ(out.Bytes(cstr, 5), cp866 + std::string(1, '\0'));
}

TEST_F(QxConvert, WritesCharactersFromShortAndLongColumns) {
  const int varchar = out.Add(448, 400);
  Column shortCol, longCol(true);
  shortCol.setText("short");
  longCol.setText(std::string(300, 'L'));
  WriteFrom(varchar, shortCol);
  EXPECT_EQ(out.Bytes(varchar, 7), std::string("\x05\x00"
                                               "short",
                                               7));
  WriteFrom(varchar, longCol);
  // 300 is 0x012C, stored low byte first as 2C 01. The text is too long for a single length byte,
  // so this checks both halves of the word.
  EXPECT_EQ(out.Bytes(varchar, 2), std::string("\x2C\x01", 2));
  EXPECT_EQ(Read(varchar).AsString(), std::string(300, 'L'));
  Column empty(true);
  empty.setText("");
  WriteFrom(varchar, empty);
  EXPECT_EQ(out.Bytes(varchar, 2), std::string(2, '\0'));
  // An empty long column holds no block, yet it is a value: the length word is 0 and the indicator
  // stays 0, not -1.
  EXPECT_EQ(out.ind(varchar), 0);
}

TEST_F(QxConvert, WritesPackedDecimals) {
  struct Case {
    int16_t len;
    Variant value;
    std::string area;
  };
  // Extra fraction digits are cut: 123.456 with scale 2 is stored as 12 34 5C. Missing ones are
  // filled with zeros: -12.3 in 4 digits with scale 2 is 1230, which gives 01 23 0D after the
  // leading zero nibble of an even precision. Likewise -0.5 in 6 digits is 000050, hence 00 00 05
  // 0D.
  const Case cases[] = {
      {0x0205, VarFMTBcdCreate(StrToBcd("123.456")), "\x12\x34\x5C"},
      {0x0003, Variant(-7), std::string("\x00\x7D", 2)},
      {0x0204, Variant("12.34"), "\x01\x23\x4C"},
      {0x0204, Variant(-12.3), "\x01\x23\x0D"},
      {0x0206, VarFMTBcdCreate(StrToBcd("-0.5")), std::string("\x00\x00\x05\x0D", 4)},
      {0x0001, Variant(9), "\x9C"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(VarToStr(c.value));
    Descriptor d;
    d.Add(485, c.len);
    ds.UseDescriptors(d.da(), ds.FSqldaIn, ds.CursorName());
    Write(0, c.value);
    EXPECT_EQ(d.Bytes(0, c.area.size()), c.area);
    // Round trip through a record column.
    Column col;
    ReadInto(col, 0);
    Descriptor d2;
    d2.Add(485, c.len);
    ds.UseDescriptors(d2.da(), ds.FSqldaIn, ds.CursorName());
    WriteFrom(0, col);
    // Reading and writing back must give the same bytes, which fails if the nibble shift for even
    // precisions is not reversed exactly.
    EXPECT_EQ(d2.Bytes(0, c.area.size()), c.area);
  }
  ds.UseDescriptors(out.da(), ds.FSqldaIn, ds.CursorName());
}

TEST_F(QxConvert, DecimalTooLargeForItsVariableRaises) {
  const int i = out.Add(484, 0x0205);  // room for 999.99
  out.SetBytes(i, "\x11\x11\x1C");
  try {
    // Precision 5 with scale 2 leaves three integer digits. 1234.5 needs four, and losing an
    // integer digit is an error, unlike losing fraction digits.
    Write(i, Variant(1234.5));
    FAIL();
  } catch (const QxException& e) {
    EXPECT_EQ(e.ErrType, 2);
    EXPECT_EQ(e.CallStack, "TQxDsBase.SetSQLDABuf");
    EXPECT_NE(e.Message().find("1234.5"), std::string::npos) << e.Message();
    EXPECT_NE(e.Message().find("The allowed range is -999.99 to 999.99"), std::string::npos)
        << e.Message();
  }
  Write(i, Variant(999.99));
  EXPECT_EQ(out.Bytes(i, 3), "\x99\x99\x9C");
}

TEST_F(QxConvert, BooleanIntoTinyIntOnGeneration5) {
  const int i = out.Add(604, 1);
  TQxVersion version = qx50;
  // The version is asked for through a callback that reads the local variable, so changing that
  // variable switches the generation without setting ds up again.
  ds.FQxVersion = [&] { return version; };
  Write(i, Variant(true));
  // True must arrive as 1. The integer -2 further down is stored as its signed byte, 0xFE, and is
  // not reduced to a boolean.
  EXPECT_EQ(out.area(i)[0], 1);
  Write(i, Variant(false));
  EXPECT_EQ(out.area(i)[0], 0);
  version = qx70;
  Write(i, Variant(false));
  EXPECT_EQ(out.area(i)[0], 0);
  Write(i, Variant(int32_t{-2}));
  EXPECT_EQ(out.area(i)[0], 0xFE);
}

TEST_F(QxConvert, UnsupportedOrUnconvertibleValuesRaise) {
  const int memo = out.Add(456, 100);
  // The indicator starts as NULL and is 0 after the failure: it is set before the type is
  // examined, just as reading clears the null bit first.
  out.ind(memo) = -1;
  try {
    Write(memo, Variant("x"));
    FAIL();
  } catch (const QxException& e) {
    EXPECT_EQ(e.Message(), UnsupportedMessage(456));
    EXPECT_EQ(e.CallStack, "TQxDsBase.SetSQLDABuf\r\n");
  }
  EXPECT_EQ(out.ind(memo), 0);

  const int num = out.Add(496, 4);
  try {
    Write(num, Variant("not a number"));
    FAIL();
  } catch (const QxException& e) {
    EXPECT_EQ(e.ErrType, 2);
    // The failed conversion leaves no line break after the entry, while the unsupported type
    // above, raised as a QxException, does.
    EXPECT_EQ(e.CallStack, "TQxDsBase.SetSQLDABuf");
  }
}

TEST_F(QxConvert, WritingOutsideTheDescriptorDoesNothing) {
  const int i = out.Add(496, 4);
  const Variant v(3);
  ds.SetSQLDABuf(true, 1, false, nullptr, &v, 0);
  // Index 0 exists in the output descriptor, but the first argument selects the input one, which
  // has no columns.
  ds.SetSQLDABuf(false, 0, false, nullptr, &v, 0);  // the input descriptor is empty
  EXPECT_EQ(out.Bytes(i, 4), RawOf(int32_t{0}));
}

// ---- TBcd digits -----------------------------------------------------------------------------

TEST(QxBcdDigits, Nibbles) {
  uint8_t digits[2] = {0x12, 0x34};
  EXPECT_EQ(GetNibble(digits, 0), 1);
  EXPECT_EQ(GetNibble(digits, 1), 2);
  EXPECT_EQ(GetNibble(digits, 3), 4);
  // Index 0 is the high nibble of the first byte. The low four bits of the value are used, so 0xF9
  // stores a 9 and 0x12 becomes 0x92 with its neighbour intact.
  SetNibble(digits, 0, 0xF9);
  SetNibble(digits, 3, 7);
  EXPECT_EQ(digits[0], 0x92);
  EXPECT_EQ(digits[1], 0x37);
}

TEST(QxBcdDigits, Rescale) {
  struct Case {
    const char* from;
    uint8_t p, s;
    const char* to;
  };
  // Fraction digits that do not fit are cut and not rounded, so 0.999 with scale 1 gives 0.9. 1.5
  // with scale 3 is stored as 1.500, but the text form leaves out the trailing zeros.
  const Case cases[] = {
      {"123.456", 5, 2, "123.45"}, {"-123.456", 5, 2, "-123.45"},
      {"1.5", 6, 3, "1.5"},        {"7", 3, 0, "7"},
      {"0.999", 2, 1, "0.9"},      {"12", 2, 0, "12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from);
    TBcd dst;
    TQxDsBase::RescaleBcd(StrToBcd(c.from), c.p, c.s, dst);
    // The result takes the requested precision and scale even when the number would need fewer
    // digits.
    EXPECT_EQ(dst.Precision, c.p);
    EXPECT_EQ(BcdScale(dst), c.s);
    EXPECT_EQ(BcdToStr(dst), c.to);
  }
  // The same shape is copied byte for byte.
  TBcd src = StrToBcd("12.5"), dst;
  TQxDsBase::RescaleBcd(src, src.Precision, BcdScale(src), dst);
  EXPECT_EQ(std::memcmp(&src, &dst, sizeof src), 0);
  // Leading zeros are no overflow; other integer digits are.
  TBcd padded{};
  // Six digits with scale 1 hold five integer digits, three of them zeros. The target has two
  // integer digits, so the value fits once the leading zeros are dropped.
  padded.Precision = 6;
  padded.SignSpecialPlaces = 1;
  padded.Fraction[1] = 0x01;  // digits 0 0 0 1 2 3: 00012.3
  padded.Fraction[2] = 0x23;
  TQxDsBase::RescaleBcd(padded, 3, 1, dst);
  EXPECT_EQ(BcdToStr(dst), "12.3");
  // Precision 3 with scale 1 leaves two integer digits and 100 needs three. The next two calls ask
  // for shapes that cannot exist: more than 64 digits, and a scale larger than the precision.
  EXPECT_THROW(TQxDsBase::RescaleBcd(StrToBcd("100"), 3, 1, dst), EConvertError);
  EXPECT_THROW(TQxDsBase::RescaleBcd(StrToBcd("1"), 65, 0, dst), EConvertError);
  EXPECT_THROW(TQxDsBase::RescaleBcd(StrToBcd("1"), 2, 3, dst), EConvertError);
}

}  // namespace
}  // namespace qx
