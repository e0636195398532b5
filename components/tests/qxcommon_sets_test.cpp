// Enumerations and sets: one byte each, bit n for the value with ordinal n.
#include <gtest/gtest.h>

#include "components/QxCommon.h"

namespace qx {
namespace {

// Fixes the sizes and some ordinals at compile time, then checks at run time that sets built from
// members, edited in place or combined by operators give the matching bytes.
static_assert(sizeof(TQxVersion) == 1 && sizeof(TQxLinks) == 1 && sizeof(TQxDsOpts) == 1);
// Inserting or reordering enumerators before these would shift the set bits, so it stops the build
// here.
static_assert(qx100 == 5 && slTcpIp == 7 && smStatus == 3 && stCp866 == 1 && waCancel == 2);
static_assert(soForReadOnly == 5 && cInsensitive == 2 && auaStop == 2 && doSequenced == 1);

TEST(QxCommon, SetBitsFollowOrdinals) {
  EXPECT_EQ((TQxLinks{slAll}).ToByte(), 0x01);
  EXPECT_EQ((TQxLinks{slTcpIp}).ToByte(), 0x80);
  EXPECT_EQ((TQxLinks{slIpx, slShMem}).ToByte(), 0x22);
  // soForReadOnly has ordinal 5 and gives 0x20; the other member supplies bit 0.
  EXPECT_EQ((TQxDsOpts{soInsertInToCursor, soForReadOnly}).ToByte(), 0x21);
  EXPECT_EQ((TQxDbOptions{doQxTransactions, doSequenced}).ToByte(), 0x03);
  EXPECT_EQ((TQxOptions{soNoAutoStop}).ToByte(), 0x01);
}

TEST(QxCommon, SetOperations) {
  TQxLinks s = TQxLinks::FromByte(0x81);
  EXPECT_TRUE(s.Contains(slAll));
  EXPECT_TRUE(s.Contains(slTcpIp));
  EXPECT_FALSE(s.Contains(slSpx));
  // Both calls must change s itself: 0x81 loses bit 0 to give 0x80, then slSpx adds 0x40. If
  // Exclude returned a copy, s would stay 0x80.
  s.Exclude(slAll).Include(slSpx);
  EXPECT_EQ(s.ToByte(), 0xC0);
  EXPECT_EQ(s + TQxLinks{slAll}, TQxLinks::FromByte(0xC1));
  // Also shows that the + above left s alone, as slAll would otherwise remain in the difference.
  EXPECT_EQ(s - TQxLinks{slTcpIp}, TQxLinks{slSpx});
  // slIpx is not in s, so the intersection drops it.
  EXPECT_EQ(s * (TQxLinks{slTcpIp, slIpx}), TQxLinks{slTcpIp});
  EXPECT_TRUE(TQxLinks{}.Empty());
}

}  // namespace
}  // namespace qx
