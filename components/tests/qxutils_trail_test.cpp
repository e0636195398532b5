// The error trail: what a failure looks like after it has passed several handlers.
#include <gtest/gtest.h>

#include <new>

#include "components/QxUtils.h"
#include "components/tests/qxcatch.h"

namespace qx {
namespace {

// Three nested routines A -> B -> C, each under the handler convention; C runs `fail`.
template <typename F>
void C(F fail) {
  try {
    fail();
  }
  // The macro supplies the handler of the try block above, so it must follow the closing brace
  // directly.
  QX_TRAIL_END("TC.Run")
}
template <typename F>
void B(F fail) {
  try {
    C(fail);
  }
  QX_TRAIL_END("TB.Run")
}
template <typename F>
void A(F fail) {
  try {
    B(fail);
  }
  QX_TRAIL_END("TA.Run")
}

TEST(QxTrail, QxRaiseAtTheInnermostLevelEndsWithCrLf) {
  QxException e = CatchQx([] { A([] { QxRaise(1, 0, "boom"); }); });
  // Each handler puts its own name in front as the exception travels outwards, so the outermost
  // routine comes first although C handled it first.
  EXPECT_EQ(e.CallStack, "TA.Run\r\nTB.Run\r\nTC.Run\r\n");
  EXPECT_EQ(e.ErrType, 1);
  EXPECT_EQ(e.ErrCode, 0);
  EXPECT_EQ(e.Message(), "boom");
}

TEST(QxTrail, QxRaiseInOneMethodGivesItsNameAndCrLf) {
  QxException e = CatchQx([] { C([] { QxRaise(1, 0, "x"); }); });
  EXPECT_EQ(e.CallStack, "TC.Run\r\n");
}

TEST(QxTrail, ForeignExceptionBecomesErrType2WithoutFinalCrLf) {
  QxException e = CatchQx([] { A([] { throw EConvertError("'abc' is not a valid integer"); }); });
  // The innermost handler turns the foreign exception into a QxException whose trail is just its
  // name; the outer ones add name and line break in front, so the end stays bare.
  EXPECT_EQ(e.CallStack, "TA.Run\r\nTB.Run\r\nTC.Run");
  EXPECT_EQ(e.ErrType, 2);
  EXPECT_EQ(e.ErrCode, 0);
  EXPECT_EQ(e.Message(), "'abc' is not a valid integer");
}

TEST(QxTrail, StandardLibraryExceptionsAreWrappedToo) {
  QxException e = CatchQx([] { C([] { throw std::bad_alloc(); }); });
  EXPECT_EQ(e.ErrType, 2);
  EXPECT_EQ(e.CallStack, "TC.Run");
  // The text of bad_alloc depends on the standard library, so it is compared with that of a fresh
  // object.
  EXPECT_EQ(e.Message(), std::bad_alloc().what());
}

TEST(QxTrail, EngineErrorKeepsSqlCodeAndTextThroughEveryLevel) {
  QxException e = CatchQx([] {
    A([] {
      try {
        QxException engine(0, -141, "Table 'x' not found");
        throw engine;
      }
      QX_TRAIL_END("TQxDbBase.CAR")
    });
  });
  EXPECT_EQ(e.ErrType, 0);
  // ErrType 0 and the code must survive four handlers: a QxException is passed on with a longer
  // trail, not wrapped again as type 2.
  EXPECT_EQ(e.ErrCode, -141);
  EXPECT_EQ(e.Message(), "Table 'x' not found");
  EXPECT_EQ(e.CallStack, "TA.Run\r\nTB.Run\r\nTC.Run\r\nTQxDbBase.CAR\r\n");
}

TEST(QxTrail, AbortStaysSilentThroughAnyDepth) {
  bool aborted = false;
  try {
    A([] { Abort(); });
  } catch (const QxException&) {
    // This clause catches an abort that some handler has wrapped; the expected EAbort goes to the
    // next one.
    FAIL() << "an abort must not become a QxException";
  } catch (const EAbort&) {
    aborted = true;
  }
  EXPECT_TRUE(aborted);
}

TEST(QxTrail, QxExceptionIsADatabaseError) {
  try {
    C([] { QxRaise(2, 0, "m"); });
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "m");
    return;
  }
  FAIL();
}

TEST(QxTrail, HeldExceptionIsRaisedOnceWithItsTrail) {
  // A callback fails under its handler; the exception is held and raised again later.
  try {
    try {
      QxRaise(1, 0, "in callback");
    }
    QX_TRAIL_END("GetDataCallBack")
  } catch (...) {
    QxHoldException(std::current_exception());
  }
  // A second failure while the first is held does not replace it.
  QxHoldException(std::make_exception_ptr(EConvertError("later")));
  ASSERT_TRUE(QxExceptionHeld());
  QxException e = CatchQx([] { C([] { QxRaiseHeld(); }); });
  EXPECT_EQ(e.Message(), "in callback");
  // The trail gathered before the hold is kept, and the handler around the second raise adds its
  // name in front.
  EXPECT_EQ(e.CallStack, "TC.Run\r\nGetDataCallBack\r\n");
  EXPECT_FALSE(QxExceptionHeld());
  // Raising empties the holder, so another call finds nothing and returns quietly.
  EXPECT_NO_THROW(QxRaiseHeld());
}

}  // namespace
}  // namespace qx
