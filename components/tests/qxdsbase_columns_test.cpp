// Column sizes, VLRec blocks and column descriptors.
#include <gtest/gtest.h>

#include "components/QxConsts.h"
#include "components/QxUtils.h"
#include "components/tests/qxdsbase_descriptor.h"

namespace qx {
namespace {

using test::Descriptor;

// Builds the expected text from the same message table, so these tests check which type number is
// reported and not the wording. The number is the type without its null bit.
std::string UnsupportedMessage(int32_t t) {
  return Format(QxLoadStr(SQxUnsupportedType), {"SQLType=" + IntToStr(t)});
}

TEST(QxGetBufSize, EveryFetchType) {
  struct Case {
    int16_t type, len, decl;
    int32_t size;
  };
  // A positive size counts the status byte in front of the value: 4 + 1 = 5 for type 496, and 34 +
  // 1 = 35 for a TBcd. Short strings take sqllen + 2, so 258 gives 260. A negative result marks a
  // VLRec column, whose 13 bytes do not depend on the text length. Odd types are the nullable
  // forms and give the same size.
  const Case cases[] = {
      {390, 14, 384, 9},
      {390, 14, 392, 9},
      {480, 8, 0, 9},
      {482, 4, 0, 9},
      {484, 0x0205, 0, 35},
      {496, 4, 0, 5},
      {500, 2, 0, 3},
      {604, 1, 0, 3},
      {608, 8, 0, 9},
      {620, 8, 0, 9},
      {612, 4, 0, 9},  // held as a large integer
      {616, 2, 0, 3},
      {624, 1, 0, 2},
      {497, 4, 0, 5},
      {625, 1, 0, 2},
      // Short strings and their thresholds.
      {448, 258, 0, 260},
      {448, 259, 0, -13},
      {524, 258, 0, 260},
      {525, 259, 0, -13},
      {452, 255, 0, 257},
      {452, 256, 0, -13},
      {460, 255, 452, 257},
      {461, 256, 452, -13},
      {452, 20, 0, 22},
      // Long declared types are VLRec columns whatever their fetch length.
      {448, 32764, 456, -13},
      {524, 32764, 528, -13},
      {448, 10, 456, -13},
  };
  for (const Case& c : cases) {
    Descriptor d;
    d.Add(c.type, c.len, c.decl);
    EXPECT_EQ(GetBufSize(d.da(), 0), c.size) << c.type << " " << c.len;
  }
}

TEST(QxGetBufSize, OutOfRangeAndUnsupported) {
  Descriptor d;
  d.Add(496, 4);
  // A missing descriptor or an index outside it gives size 0 without an error, whereas a type that
  // is present but unknown raises.
  EXPECT_EQ(GetBufSize(nullptr, 0), 0);
  EXPECT_EQ(GetBufSize(d.da(), -1), 0);
  EXPECT_EQ(GetBufSize(d.da(), 1), 0);
  d.Add(464, 4);
  try {
    GetBufSize(d.da(), 1);
    FAIL() << "464 accepted";
  } catch (const QxException& e) {
    EXPECT_EQ(e.ErrType, 2);
    EXPECT_EQ(e.ErrCode, 0);
    EXPECT_EQ(e.Message(), UnsupportedMessage(464));
    EXPECT_EQ(e.CallStack, "GetBufSize\r\n");
  }
}

TEST(QxIsVLRec, Thresholds) {
  Descriptor d;
  auto is = [&](int16_t t, int16_t len, int16_t decl) {
    const int i = d.Add(t, len, decl);
    // IsVLRec is given even type numbers, so the null bit is masked off both the fetch type and
    // the declared type first.
    return IsVLRec(t & ~1, decl & ~1, d.var(i));
  };
  EXPECT_FALSE(is(448, 258, 448));
  EXPECT_TRUE(is(448, 259, 448));
  EXPECT_FALSE(is(460, 255, 452));
  EXPECT_TRUE(is(460, 256, 452));
  EXPECT_TRUE(is(448, 32764, 456));
  // A length of 3 is far below the limit of 258, but the declared type 528 alone makes the column
  // a VLRec. For type 496 below, even a length of 4000 has no effect.
  EXPECT_TRUE(is(524, 3, 528));
  EXPECT_FALSE(is(496, 4000, 496));
}

TEST(QxDoVLRec, CopyResizeAndFree) {
  // The record must start as {0, nullptr}, because DoVLRec resizes or frees whatever block Data
  // already points to.
  VLRec v{0, nullptr};
  DoVLRec(false, v, 5, "hello");
  ASSERT_TRUE(v.Data != nullptr);
  EXPECT_EQ(int32_t{v.Length}, 5);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(v.Data), 5), "hello");
  DoVLRec(false, v, 2, "ab");
  EXPECT_EQ(int32_t{v.Length}, 2);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(v.Data), 2), "ab");
  // The temporary string lives until the end of this statement, which is enough because DoVLRec
  // copies the bytes into its own block.
  DoVLRec(false, v, 3000, std::string(3000, 'x').data());
  EXPECT_EQ(int32_t{v.Length}, 3000);
  EXPECT_EQ(static_cast<char>(v.Data[2999]), 'x');
  // An empty value is {0, nil} and frees the block (the leak checker would see it otherwise).
  DoVLRec(false, v, 0, "zz");
  EXPECT_EQ(int32_t{v.Length}, 0);
  EXPECT_TRUE(v.Data == nullptr);
  DoVLRec(false, v, 4, "abcd");
  // A null source with a length of 4 is treated as an empty value, so the old block is freed and
  // Length does not keep the 4.
  DoVLRec(false, v, 4, nullptr);
  EXPECT_TRUE(v.Data == nullptr);
  DoVLRec(false, v, 4, "abcd");
  // With the first argument true the length and data are ignored and the block is freed, leaving
  // {0, nullptr}.
  DoVLRec(true, v, 4, "abcd");
  EXPECT_EQ(int32_t{v.Length}, 0);
  EXPECT_TRUE(v.Data == nullptr);
  DoVLRec(true, v, 0, nullptr);  // freeing an empty VLRec is harmless
}

class QxFldDescs : public ::testing::Test {
 protected:
  // The data set only borrows descriptors. Some tests point it at a local descriptor that is gone
  // by now, so the pointers are dropped before ds itself is destroyed.
  ~QxFldDescs() override { ds.UseDescriptors(nullptr, nullptr, ""); }
  Descriptor d;
  TQxDsBase ds;
  std::vector<TQxFldDesc> descs;
};

TEST_F(QxFldDescs, FieldTypesSizesAndOffsets) {
  struct Case {
    int16_t type, len, decl;
    TFieldType ft;
    int32_t defSize, precision, size;
    bool vl;
  };
  // DefSize is the number of usable characters: sqllen for 452, sqllen - 1 for 460 and sqllen - 3
  // for 448 and 524, so 258 gives 255. Decimals pack precision in the low byte and scale in the
  // high byte of sqllen: 0x0413 is 19 digits with scale 4 and still fits ftBCD, while 20 digits
  // (0x0214) or scale 5 (0x050A) need ftFMTBcd.
  const Case cases[] = {
      {390, 14, 384, ftDate, 0, 0, 9, false},
      {390, 14, 388, ftTime, 0, 0, 9, false},
      {390, 14, 393, ftDateTime, 0, 0, 9, false},
      {452, 20, 452, ftString, 20, 0, 22, false},
      {460, 20, 452, ftString, 19, 0, 22, false},
      {452, 300, 452, ftMemo, 300, 0, 13, true},
      {448, 258, 448, ftString, 255, 0, 260, false},
      {448, 259, 448, ftBlob, 256, 0, 13, true},
      {448, 32764, 456, ftMemo, 65535, 0, 13, true},
      {524, 258, 524, ftVarBytes, 255, 0, 260, false},
      {524, 259, 524, ftBlob, 256, 0, 13, true},
      {524, 32764, 528, ftBlob, 65535, 0, 13, true},
      {480, 8, 480, ftFloat, 0, 0, 9, false},
      {482, 4, 482, ftFloat, 0, 0, 9, false},
      {484, 0x0413, 484, ftBCD, 4, 19, 35, false},
      {484, 0x0214, 484, ftFMTBcd, 0, 20, 35, false},
      {484, 0x050A, 484, ftFMTBcd, 0, 10, 35, false},
      {497, 4, 497, ftInteger, 0, 0, 5, false},
      {500, 2, 500, ftSmallint, 0, 0, 3, false},
      {604, 1, 604, ftSmallint, 0, 0, 3, false},
      {608, 8, 608, ftLargeint, 0, 0, 9, false},
      {620, 8, 620, ftLargeint, 0, 0, 9, false},
      {612, 4, 612, ftLargeint, 0, 0, 9, false},
      {616, 2, 616, ftWord, 0, 0, 3, false},
      {624, 1, 624, ftBoolean, 0, 0, 2, false},
  };
  for (const Case& c : cases) d.Add(c.type, c.len, c.decl, "COL");
  ds.UseDescriptors(d.da(), ds.FSqldaIn, ds.CursorName());
  const int32_t n = ds.AllocateFldDescs(descs);
  ASSERT_EQ(n, static_cast<int32_t>(std::size(cases)));
  ASSERT_EQ(descs.size(), std::size(cases));
  // Each column starts where the one before it ends, so the expected offset is the running sum of
  // the sizes, with no padding for alignment.
  int32_t offset = 0;
  for (int32_t i = 0; i < n; ++i) {
    const Case& c = cases[i];
    const TQxFldDesc& f = descs[i];
    SCOPED_TRACE(std::to_string(c.type) + " declared " + std::to_string(c.decl));
    EXPECT_EQ(f.Index, i);
    EXPECT_EQ(f.Name, "COL");
    EXPECT_EQ(f.FieldType, c.ft);
    EXPECT_EQ(f.DefSize, c.defSize);
    EXPECT_EQ(f.Precision, c.precision);
    EXPECT_EQ(f.Size, c.size);
    EXPECT_EQ(f.IsVL, c.vl);
    EXPECT_EQ(f.Offset, offset);
    // Nullability comes from the low bit of the fetch type. The 390 column declared as 393 is
    // therefore not nullable, although its declared type is odd.
    EXPECT_EQ(f.Nullable, (c.type & 1) != 0);
    EXPECT_FALSE(f.NoUpd);
    // The raw type and length are kept as they were, null bit included, unlike the masked values
    // used to choose the field type.
    EXPECT_EQ(f.SqlTypeLen[0], c.type);
    EXPECT_EQ(f.SqlTypeLen[1], c.len);
    offset += f.Size;
  }
}

TEST_F(QxFldDescs, RunningOffsetsAndNames) {
  d.Add(496, 4, 496, "ID");
  d.Add(448, 32764, 456, "A_NAME_OF_EXACTLY_THIRTY_CHARS");
  d.Add(484, 0x0205, 484, "PRICE");
  ds.UseDescriptors(d.da(), ds.FSqldaIn, ds.CursorName());
  ASSERT_EQ(ds.AllocateFldDescs(descs), 3);
  EXPECT_EQ(descs[0].Offset, 0);
  EXPECT_EQ(descs[1].Offset, 5);
  // 5 bytes for the integer plus 13 for the VLRec column give 18, and the 35 bytes of the decimal
  // then end at 53.
  EXPECT_EQ(descs[2].Offset, 18);
  EXPECT_EQ(descs[2].Offset + descs[2].Size, 53);  // column data of a record
  EXPECT_EQ(descs[0].Name, "ID");
  EXPECT_EQ(descs[1].Name, "A_NAME_OF_EXACTLY_THIRTY_CHARS");
}

TEST_F(QxFldDescs, NoColumns) {
  EXPECT_EQ(ds.AllocateFldDescs(descs), 0);  // no descriptor
  ds.UseDescriptors(d.da(), ds.FSqldaIn, ds.CursorName());
  EXPECT_EQ(ds.AllocateFldDescs(descs), 0);  // sqld 0
  d.Add(496, 4);
  d.Add(496, 4);
  // One column with this indicator value is enough: the whole descriptor then counts as having no
  // result columns, although sqld is 2.
  d.ind(1) = static_cast<int16_t>(0x8000);  // an output parameter of a procedure call
  EXPECT_EQ(ds.AllocateFldDescs(descs), 0);
  EXPECT_TRUE(descs.empty());
}

TEST_F(QxFldDescs, UnsupportedDeclaredType) {
  d.Add(496, 4);
  // 460 is accepted as a fetch type when the declared type is 452, but not as a declared type, so
  // the check that fails here is the one on the declared type.
  d.Add(460, 10, 460);
  ds.UseDescriptors(d.da(), ds.FSqldaIn, ds.CursorName());
  try {
    ds.AllocateFldDescs(descs);
    FAIL();
  } catch (const QxException& e) {
    EXPECT_EQ(e.Message(), UnsupportedMessage(460));
    EXPECT_EQ(e.CallStack, "TQxDsBase.AllocateFldDescs\r\n");
  }
  // The descriptors made so far stay with the caller.
  ASSERT_EQ(descs.size(), 2u);
  // The failing second column already has its entry when the exception leaves, so the vector holds
  // two elements and the first is complete.
  EXPECT_EQ(descs[0].FieldType, ftInteger);

  Descriptor d2;
  // 390 is how dates are fetched; as a declared type it does not say whether the field is a date,
  // a time or both, so it is refused.
  d2.Add(390, 14, 391);
  ds.UseDescriptors(d2.da(), ds.FSqldaIn, ds.CursorName());
  EXPECT_THROW(ds.AllocateFldDescs(descs), QxException);
}

TEST_F(QxFldDescs, UnsupportedFetchTypeRaisesFromGetBufSize) {
  // The declared type 496 passes the first check, which lets the unknown fetch type reach
  // GetBufSize. The trail therefore has two entries, the outer method first.
  d.Add(464, 4, 496);
  ds.UseDescriptors(d.da(), ds.FSqldaIn, ds.CursorName());
  try {
    ds.AllocateFldDescs(descs);
    FAIL();
  } catch (const QxException& e) {
    EXPECT_EQ(e.Message(), UnsupportedMessage(464));
    EXPECT_EQ(e.CallStack, "TQxDsBase.AllocateFldDescs\r\nGetBufSize\r\n");
  }
}

}  // namespace
}  // namespace qx
