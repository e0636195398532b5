// The QxException that a piece of test code raises, for the component tests that check what a
// failure carries (type, code, message, trail).
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "components/QxUtils.h"

namespace qx {

// The QxException f raises; a test failure and an empty exception when it raises none.
inline QxException CatchQx(const std::function<void()>& f) {
  try {
    f();
  } catch (const QxException& e) {
    return e;
  }
  ADD_FAILURE() << "no QxException";
  return QxException(255, 0, "");
}

}  // namespace qx
