// Reading a whole fetched row into a record (TQxDsBase::ReadRow, the window's fill) against
// reading it column by column with GetSQLDABuf: the two must leave byte-identical records for
// every fetch type, NULL or not, with and without translation, long values included.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "components/QxConsts.h"
#include "components/QxUtils.h"
#include "components/tests/qxdsbase_descriptor.h"

namespace qx {
namespace {

using test::Descriptor;

template <typename T>
std::string RawOf(T v) {
  return std::string(reinterpret_cast<const char*>(&v), sizeof v);
}

std::string DateTimeRecord(uint16_t year, uint8_t month0, uint8_t day, uint8_t hour, uint8_t minute,
                           uint8_t second) {
  SQLDATETIME r{};
  r.year = year;
  r.month = month0;
  r.day = day;
  r.hour = hour;
  r.minute = minute;
  r.second = second;
  return RawOf(r);
}

// A length word and the bytes after it, the data area of 448 and 524.
std::string Counted(const std::string& bytes, uint16_t length) {
  return RawOf(length) + bytes;
}
std::string Counted(const std::string& bytes) {
  return Counted(bytes, static_cast<uint16_t>(bytes.size()));
}

// A record laid out by column descriptors the way the window allocates one: every value byte set
// to a pattern (so that bytes a read does not write show up as differences), every status byte 0
// or, for a VLRec column, 2 with an empty VLRec. Frees its long values.
class Record {
 public:
  explicit Record(const std::vector<TQxFldDesc>& descs) : descs_(descs) {
    const TQxFldDesc& last = descs.back();
    bytes_.assign(static_cast<size_t>(last.Offset + last.Size), 0xA5);
    for (const TQxFldDesc& d : descs) {
      bytes_[static_cast<size_t>(d.Offset)] = d.IsVL ? csVL : 0;
      if (d.IsVL) ColumnVLRec(column(d)) = VLRec{0, nullptr};
    }
  }
  ~Record() {
    for (const TQxFldDesc& d : descs_)
      if (d.IsVL) DoVLRec(true, ColumnVLRec(column(d)), 0, nullptr);
  }
  uint8_t* data() { return bytes_.data(); }
  uint8_t* column(const TQxFldDesc& d) { return bytes_.data() + d.Offset; }

 private:
  const std::vector<TQxFldDesc>& descs_;
  std::vector<uint8_t> bytes_;
};

// Every column of A and B alike: the status byte and the value bytes; a VLRec by its length and
// the bytes of its block (the blocks themselves are the records' own).
void ExpectSameRecords(const std::vector<TQxFldDesc>& descs, Record& a, Record& b) {
  for (const TQxFldDesc& d : descs) {
    SCOPED_TRACE("column " + std::to_string(d.Index) + " " + d.Name);
    const uint8_t* ca = a.column(d);
    const uint8_t* cb = b.column(d);
    EXPECT_EQ(ca[0], cb[0]);
    if (d.IsVL) {
      const VLRec& va = ColumnVLRec(ca);
      const VLRec& vb = ColumnVLRec(cb);
      ASSERT_EQ(int32_t{va.Length}, int32_t{vb.Length});
      EXPECT_EQ(va.Data == nullptr, vb.Data == nullptr);
      if (va.Length > 0) {
        EXPECT_EQ(std::memcmp(va.Data, vb.Data, static_cast<size_t>(va.Length)), 0);
      }
    } else {
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(ca), static_cast<size_t>(d.Size)),
                std::string(reinterpret_cast<const char*>(cb), static_cast<size_t>(d.Size)));
    }
  }
}

class QxReadRow : public ::testing::Test {
 protected:
  QxReadRow() {
    ds.UseDescriptors(out.da(), nullptr, "c1");
    // Stands in for the connection layer's QxGetData: the long value of each column (nullopt
    // for NULL), in chunks of 3000 bytes as the bridge sends them.
    ds.FQxGetData = [this](const std::string&, int32_t column, void* obj,
                           TQxGetDataCallback callback, void* userData) {
      ++longReads;
      const std::optional<std::string>& value = longValues.at(column - 1);
      if (!value) {
        callback(obj, "", 0, 0, -1, userData);
      } else if (value->empty()) {
        callback(obj, "", 0, 0, 0, userData);
      } else {
        const auto total = static_cast<int32_t>(value->size());
        for (int32_t off = 0; off < total; off += 3000)
          callback(obj, value->data() + off, std::min(3000, total - off), off, total, userData);
      }
      QxRaiseHeld();
    };
  }
  ~QxReadRow() override { ds.UseDescriptors(nullptr, nullptr, ""); }

  int Add(int16_t type, int16_t len, const std::string& area, int16_t decl = 0) {
    const int i = out.Add(type, len, decl, ("c" + std::to_string(out.da()->sqld)).c_str());
    out.SetBytes(i, area);
    return i;
  }
  int AddLong(int16_t type, int16_t decl, std::optional<std::string> value) {
    const int i = Add(type, 32764, "", decl);
    longValues[i] = std::move(value);
    return i;
  }

  Descriptor out;
  TQxDsBase ds;
  std::map<int, std::optional<std::string>> longValues;
  int longReads = 0;
};

TEST_F(QxReadRow, RecordsMatchColumnByColumnReadsForEveryType) {
  const std::string cp866 = "\x80\xA0\xE0\xF1 z";  // А а р ё, then Latin
  const std::string longText = std::string(4000, 'q') + cp866 + std::string(3000, '\xA0');
  Add(391, 14, DateTimeRecord(2021, 6, 1, 12, 34, 56), 393);
  Add(390, 14, DateTimeRecord(1850, 2, 14, 6, 0, 0), 392);  // before 1899: negative
  Add(449, 20, Counted(cp866));
  Add(448, 300, Counted(std::string(280, '\x80') + "end"));           // a VLRec column
  Add(448, 5, Counted("abcdefghi", 9));                               // length word beyond the room
  Add(453, 8, cp866.substr(0, 3) + "  \0\0" + std::string(1, '\0'));  // trailing blanks, NULs
  Add(452, 4, "    ");                                                // all blanks: empty
  Add(452, 300, std::string(250, '\xE0') + std::string(50, ' '));     // a VLRec column
  Add(461, 20, std::string("x\xA0y\0zz", 7), 453);
  Add(460, 4, "abcd", 452);                               // no NUL: at most sqllen - 1 characters
  Add(460, 300, std::string(299, '\xF1'), 452);           // a VLRec column
  Add(525, 10, Counted(std::string("\x80\x00\xFF", 3)));  // bytes: never translated
  Add(524, 300, Counted(std::string(290, '\x80')));       // a VLRec column
  Add(481, 8, RawOf(2.5));
  Add(482, 4, RawOf(1.25f));
  Add(485, 5 | (2 << 8), "\x12\x34\x5D");  // -123.45, odd precision
  Add(484, 4 | (2 << 8), "\x01\x23\x4C");  // 12.34, even precision
  Add(484, 20 | (4 << 8), std::string(10, '\x99') + "\x9C");
  Add(497, 4, RawOf(int32_t{-7}));
  Add(500, 2, RawOf(int16_t{-300}));
  Add(605, 1, "\xC8");  // signed: -56
  Add(608, 8, RawOf(int64_t{1} << 40));
  Add(621, 8, RawOf(int64_t{-5}));
  Add(612, 4, RawOf(4000000000u));
  Add(616, 2, RawOf(uint16_t{65535}));
  Add(625, 1, "\x02");
  AddLong(449, 457, longText);                   // long text: translated
  AddLong(525, 529, std::string(7000, '\x80'));  // long bytes: never translated
  AddLong(448, 456, std::nullopt);               // a NULL long value
  AddLong(448, 456, std::string());              // an empty long value

  std::vector<TQxFldDesc> descs;
  ASSERT_EQ(ds.AllocateFldDescs(descs), out.da()->sqld);
  for (const bool nulls : {false, true}) {
    // Long values are read from the engine whatever their indicators say.
    for (int i = 0; i < out.da()->sqld; ++i) out.ind(i) = nulls ? -1 : 0;
    for (const int32_t translator : {0, 1}) {
      SCOPED_TRACE(std::string(nulls ? "NULL" : "values") + ", translator " +
                   std::to_string(translator));
      Record fast(descs), general(descs);
      longReads = 0;
      ds.ReadRow(fast.data(), descs, translator);
      EXPECT_EQ(longReads, 4);
      for (const TQxFldDesc& d : descs)
        ds.GetSQLDABuf(true, true, d.Index, true, general.column(d), nullptr, translator);
      ExpectSameRecords(descs, fast, general);
      // What the readers wrote: translated text, and NULL marked by the status byte.
      EXPECT_EQ(fast.column(descs[2])[0], nulls ? csNull : 0);
      if (!nulls) {
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(fast.column(descs[2]) + 2), 6),
                  translator == 1 ? "\xC0\xE0\xF0\xB8 z" : cp866);
      }
    }
  }
}

TEST_F(QxReadRow, AnUnsupportedTypeRaisesAsTheColumnReadDoes) {
  Add(496, 4, RawOf(int32_t{42}));
  Add(464, 4, "abcd");
  std::vector<TQxFldDesc> descs(2);
  descs[0].Size = 5;
  descs[1].Offset = 5;
  descs[1].Size = 5;
  std::vector<uint8_t> rec(10, 0);
  rec[5] = csNull;
  try {
    ds.ReadRow(rec.data(), descs, 0);
    FAIL();
  } catch (const QxException& e) {
    EXPECT_EQ(e.ErrType, 2);
    EXPECT_EQ(e.Message(), Format(QxLoadStr(SQxUnsupportedType), {"SQLType=" + IntToStr(464)}));
    EXPECT_EQ(e.CallStack, "TQxDsBase.GetSQLDABuf\r\n");
  }
  // The columns before it are read, and its NULL bit is cleared, as column by column.
  EXPECT_EQ(LoadUnaligned<int32_t>(rec.data() + 1), 42);
  EXPECT_EQ(rec[5], 0);
  // A NULL of that type raises nothing.
  out.ind(1) = -1;
  ds.ReadRow(rec.data(), descs, 0);
  EXPECT_EQ(rec[5], csNull);
}

TEST_F(QxReadRow, ReadersFollowANewDescriptor) {
  Add(496, 4, RawOf(int32_t{42}));
  std::vector<TQxFldDesc> descs(1);
  descs[0].Size = 9;
  std::vector<uint8_t> rec(9, 0);
  ds.ReadRow(rec.data(), descs, 0);
  EXPECT_EQ(LoadUnaligned<int32_t>(rec.data() + 1), 42);

  // The statement is described afresh with another type in the same place.
  Descriptor other;
  other.Add(480, 8);
  other.SetBytes(0, RawOf(0.75));
  ds.UseDescriptors(other.da(), nullptr, "c1");
  ds.ReadRow(rec.data(), descs, 0);
  EXPECT_EQ(LoadUnaligned<double>(rec.data() + 1), 0.75);
}

}  // namespace
}  // namespace qx
