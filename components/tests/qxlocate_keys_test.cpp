// Locate keys against hand-built record buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "components/QxConsts.h"
#include "components/QxDsBase.h"
#include "components/QxUtils.h"
#include "components/QxUtilsLocate.h"

namespace qx {
namespace {

// A record buffer built column by column; Add* return the column's offset.
class Record {
 public:
  // Frees the blocks of the long columns. They are found by offset rather than by pointer, because
  // the buffer may have moved since each was added.
  ~Record() {
    for (int32_t off : vl_) DoVLRec(true, ColumnVLRec(data_.data() + off), 0, nullptr);
  }
  // The size counts the status byte, so 5 is a NULL 32-bit integer and 257 a NULL short string
  // (status, length byte, 255 characters). With vl set, the zeroed bytes serve as an empty VLRec,
  // which the destructor also releases.
  int32_t AddNull(int32_t size, bool vl = false) {
    int32_t off = Grow(size);
    data_[off] = csNull | (vl ? csVL : 0);
    if (vl) vl_.push_back(off);
    return off;
  }
  // Takes the full width of a short string whatever its length: status byte, length byte, 255
  // characters. The text must not exceed 255 characters, the most that the length byte and the
  // room after it can hold.
  int32_t AddShort(const std::string& s) {
    int32_t off = Grow(2 + 255);
    data_[off] = 0;
    data_[off + 1] = static_cast<uint8_t>(s.size());
    std::memcpy(&data_[off + 2], s.data(), s.size());
    return off;
  }
  int32_t AddLong(const std::string& s) {
    int32_t off = Grow(VLColumnSize);
    data_[off] = csVL;
    vl_.push_back(off);
    // The VLRec is filled in an aligned local and then copied bytewise, since its place after the
    // status byte may be unaligned. The copy in the column owns the block from here on, and the
    // offset in vl_ gets it freed.
    VLRec v{0, nullptr};
    DoVLRec(false, v, static_cast<int32_t>(s.size()), s.data());
    std::memcpy(&data_[off + 1], &v, sizeof v);
    return off;
  }
  // T must have exactly the size of the stored value, as nothing but its raw bytes goes in after
  // the status byte.
  template <typename T>
  int32_t Add(T value) {
    int32_t off = Grow(1 + sizeof(T));
    data_[off] = 0;
    std::memcpy(&data_[off + 1], &value, sizeof(T));
    return off;
  }
  const uint8_t* Data() const { return data_.data(); }
  const uint8_t* At(int32_t off) const { return data_.data() + off; }

 private:
  // Appends zeroed bytes and returns where they start. Growing can reallocate the buffer, so a
  // pointer from Data() or At() holds only until the next Add; offsets stay valid.
  int32_t Grow(int32_t size) {
    int32_t off = static_cast<int32_t>(data_.size());
    data_.resize(data_.size() + size);
    return off;
  }
  std::vector<uint8_t> data_;
  std::vector<int32_t> vl_;
};

// Compares with a single key. CompareRec gets the start of the record, not of the column, because
// the key carries the offset.
bool Match(const Record& r, int32_t off, TFieldType ft, const Variant& key, bool cs = true,
           uint8_t opts = 0) {
  TQxLocate loc;
  loc.Add(off, ft, key);
  return loc.CompareRec(r.Data(), cs, opts);
}

TEST(QxLocate, EmptyKeyListMatchesEverything) {
  Record r;
  r.Add<int32_t>(1);
  TQxLocate loc;
  EXPECT_TRUE(loc.CompareRec(r.Data(), true, 0));
}

TEST(QxLocate, NullRules) {
  Record r;
  const int32_t nullStr = r.AddNull(257);
  const int32_t nullInt = r.AddNull(5);
  const int32_t str = r.AddShort("x");
  const int32_t num = r.Add<int32_t>(0);
  EXPECT_TRUE(Match(r, nullStr, ftString, Null()));
  EXPECT_FALSE(Match(r, nullStr, ftString, Variant("")));
  EXPECT_TRUE(Match(r, nullStr, ftString, Variant(""), true, xloEmptyIsNull));
  EXPECT_FALSE(Match(r, nullStr, ftString, Variant("a"), true, xloEmptyIsNull));
  // The option covers the empty string only: an integer key of 0 still differs from NULL.
  EXPECT_FALSE(Match(r, nullInt, ftInteger, Variant(int32_t{0}), true, xloEmptyIsNull));
  EXPECT_TRUE(Match(r, nullInt, ftInteger, Null()));
  // A column with a value never matches a Null key.
  EXPECT_FALSE(Match(r, str, ftString, Null()));
  // The column holds 0 with a clear status byte, so it is a value and not NULL.
  EXPECT_FALSE(Match(r, num, ftInteger, Null()));
  // A NULL column of an unsupported type compares without raising.
  EXPECT_TRUE(Match(r, nullInt, ftCurrency, Null()));
}

TEST(QxLocate, StringModes) {
  struct Case {
    const char* field;
    const char* key;
    bool caseSensitive;
    uint8_t opts;
    bool match;
  };
  // The key is looked for in the field, never the reverse, so "XABX" is not found in "AB". Options
  // of 0 demand the whole text, xloPartial a prefix, xloAnyWhere a substring. With both set the
  // substring rule wins: "xxabcxx" does not start with "ABC" yet matches.
  const Case cases[] = {
      {"ABCDEF", "ABC", true, xloPartial, true},
      {"AB", "ABC", true, xloPartial, false},
      {"XXABCXX", "ABC", true, xloAnyWhere, true},
      {"AB", "XABX", true, xloAnyWhere, false},
      {"ABC", "AB", true, 0, false},
      {"ABC", "ABC", true, 0, true},
      {"abc", "ABC", true, 0, false},
      {"abc", "ABC", false, 0, true},
      {"abcdef", "ABC", false, xloPartial, true},
      {"xxabcxx", "ABC", false, xloAnyWhere, true},
      {"xxabcxx", "ABC", false, xloAnyWhere | xloPartial, true},
      // Cyrillic: case is ignored only in the anywhere mode (АБВ / абв).
      {"\xE0\xE1\xE2", "\xC0\xC1\xC2", false, 0, false},
      {"\xE0\xE1\xE2\xE3", "\xC0\xC1\xC2", false, xloPartial, false},
      {"\xE3\xE0\xE1\xE2", "\xC0\xC1\xC2", false, xloAnyWhere, true},
      {"\xE3\xE0\xE1\xE2", "\xC0\xC1\xC2", true, xloAnyWhere, false},
      {"\xC0\xC1\xC2", "\xC0\xC1\xC2", true, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " / " + c.key + " opts " + std::to_string(c.opts));
    Record r;
    // The same text goes into both storage forms, which must give the same answer.
    const int32_t shortCol = r.AddShort(c.field);
    const int32_t longCol = r.AddLong(c.field);
    EXPECT_EQ(Match(r, shortCol, ftString, Variant(c.key), c.caseSensitive, c.opts), c.match);
    EXPECT_EQ(Match(r, longCol, ftMemo, Variant(c.key), c.caseSensitive, c.opts), c.match);
  }
}

// Binary columns ignore both the case flag and xloPartial: "ab" is a prefix of "abc" and still
// fails.
TEST(QxLocate, BinaryComparesExactly) {
  Record r;
  const int32_t bin = r.AddShort("abc");
  EXPECT_TRUE(Match(r, bin, ftVarBytes, Variant("abc"), false));
  EXPECT_FALSE(Match(r, bin, ftVarBytes, Variant("ABC"), false));
  EXPECT_FALSE(Match(r, bin, ftVarBytes, Variant("ab"), false, xloPartial));
  EXPECT_TRUE(Match(r, r.AddLong("xyz"), ftBlob, Variant("xyz")));
}

TEST(QxLocate, NumbersDatesAndDecimals) {
  Record r;
  const int32_t dec = r.Add<TBcd>(StrToBcd("1.50"));
  const int32_t i16 = r.Add<int16_t>(-5);
  const int32_t i32 = r.Add<int32_t>(70000);
  // 65535 would turn into -1 if the column were read as signed 16-bit, and the 1 << 40 below would
  // be lost in a 32-bit read.
  const int32_t u16 = r.Add<uint16_t>(65535);
  const int32_t i64 = r.Add<int64_t>(int64_t{1} << 40);
  const int32_t dbl = r.Add<double>(2.25);
  const int32_t date = r.Add<double>(EncodeDate(2020, 2, 29));
  const int32_t flag = r.Add<uint8_t>(1);

  // Decimals compare by value, so the stored 1.50 equals a key of 1.5. Keys need not have the
  // column's own type either: a double is matched against a decimal, and a string against an
  // integer.
  EXPECT_TRUE(Match(r, dec, ftBCD, VarFMTBcdCreate(StrToBcd("1.5"))));
  EXPECT_TRUE(Match(r, dec, ftFMTBcd, Variant(1.5)));
  EXPECT_FALSE(Match(r, dec, ftBCD, VarFMTBcdCreate(StrToBcd("1.51"))));
  EXPECT_TRUE(Match(r, i16, ftSmallint, Variant(int32_t{-5})));
  EXPECT_TRUE(Match(r, i32, ftInteger, Variant("70000")));
  EXPECT_FALSE(Match(r, i32, ftInteger, Variant(int32_t{7})));
  EXPECT_TRUE(Match(r, u16, ftWord, Variant(int32_t{65535})));
  EXPECT_TRUE(Match(r, i64, ftLargeint, Variant(int64_t{1} << 40)));
  EXPECT_TRUE(Match(r, dbl, ftFloat, Variant(2.25)));
  EXPECT_TRUE(Match(r, date, ftDate, Variant::FromDateTime(EncodeDate(2020, 2, 29))));
  EXPECT_TRUE(Match(r, flag, ftBoolean, Variant(true)));
  EXPECT_FALSE(Match(r, flag, ftBoolean, Variant(false)));
}

TEST(QxLocate, FirstFailingKeyDecides) {
  Record r;
  const int32_t a = r.Add<int32_t>(1);
  const int32_t b = r.AddShort("B");
  TQxLocate loc;
  loc.Add(a, ftInteger, Variant(int32_t{1}));
  loc.Add(b, ftString, Variant("B"));
  EXPECT_EQ(loc.FCount, 2);
  EXPECT_TRUE(loc.CompareRec(r.Data(), true, 0));
  // A second key on the same column contradicts the first (1 and 2). All keys must hold, so the
  // record no longer matches, though the first two still do.
  loc.Add(a, ftInteger, Variant(int32_t{2}));
  EXPECT_FALSE(loc.CompareRec(r.Data(), true, 0));
}

TEST(QxLocate, UnsupportedKeyTypeRaisesOnAValue) {
  Record r;
  const int32_t col = r.Add<double>(3.0);
  TQxLocate loc;
  // Key and column are both 3.0, yet the comparison raises: the type is rejected once the column
  // has a value, whereas a NULL one is settled before the type matters.
  loc.Add(col, ftCurrency, Variant(3.0));
  try {
    loc.CompareRec(r.Data(), true, 0);
    FAIL() << "no exception";
  } catch (const QxException& e) {
    EXPECT_EQ(e.ErrType, 2);
    EXPECT_EQ(e.Message(), Format(QxLoadStr(SQxUnsupportedType), {std::string("Currency")}));
    EXPECT_EQ(e.CallStack, "TQxLocate.CompareRec\r\n");
  }
}

TEST(QxLocate, BufferToVar) {
  Record r;
  const int32_t vl = r.AddLong("0123456789");
  // The last argument caps the text length: 3 keeps "012", -1 keeps everything and 0 gives an
  // empty string.
  EXPECT_EQ(TQxLocate::BufferToVar(r.At(vl), ftString, 3).AsString(), "012");
  EXPECT_EQ(TQxLocate::BufferToVar(r.At(vl), ftString, -1).AsString(), "0123456789");
  EXPECT_EQ(TQxLocate::BufferToVar(r.At(vl), ftString, 0).AsString(), "");
  const int32_t s = r.AddShort("hello");
  EXPECT_EQ(TQxLocate::BufferToVar(r.At(s), ftVarBytes, 2).AsString(), "he");
  EXPECT_TRUE(TQxLocate::BufferToVar(nullptr, ftString, -1).IsNull());
  // The inner Add runs before At, so the pointer is taken from the buffer after it has grown.
  EXPECT_TRUE(TQxLocate::BufferToVar(r.At(r.AddNull(5)), ftInteger, -1).IsNull());
  EXPECT_EQ(VarType(TQxLocate::BufferToVar(r.At(r.Add<uint16_t>(7)), ftWord, -1)), varWord);
  EXPECT_EQ(VarType(TQxLocate::BufferToVar(r.At(r.Add<double>(7)), ftTime, -1)), varDate);
  EXPECT_TRUE(VarIsFMTBcd(TQxLocate::BufferToVar(r.At(r.Add<TBcd>(StrToBcd("2"))), ftBCD, -1)));
  try {
    TQxLocate::BufferToVar(r.At(s), ftAutoInc, -1);
    FAIL();
  } catch (const QxException& e) {
    EXPECT_EQ(e.Message(), Format(QxLoadStr(SQxUnsupportedType), {std::string("AutoInc")}));
    EXPECT_EQ(e.CallStack, "TQxLocate.BufferToVar\r\n");
  }
}

}  // namespace
}  // namespace qx
