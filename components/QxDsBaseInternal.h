// Internal header of the unit QxDsBase: the helpers that its files QxDsBase.cpp (value
// conversion) and QxDsBaseColumns.cpp (record-buffer columns, column descriptors) share.
#pragma once

#include <cstdint>

#include "engine/include/sqlca.h"

namespace qx::dsbase_detail {

// Variable i of a descriptor, whose sqlvar array is declared with a single element.
inline SQLVAR& Var(SQLDA* da, int32_t i) {
  return *(&da->sqlvar[0] + i);
}
inline const SQLVAR& Var(const SQLDA* da, int32_t i) {
  return *(&da->sqlvar[0] + i);
}

// Raises the unsupported-type message for the fetch or declared type t.
[[noreturn]] void RaiseSqlType(int32_t t);

}  // namespace qx::dsbase_detail
