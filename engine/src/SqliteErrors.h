// SQLite's errors mapped onto the engine's error table.
#pragma once

#include <sqlite3.h>

#include <string>

#include "engine/src/Errors.h"

namespace qx::engine {

// Why the authorizer, or the check of written values, refused a statement, so that the error
// names the reason.
struct Denial {
  bool set = false;
  Err err = Err::PermissionDenied;
  std::string detail;
};

// The message of the SQLite error by which the check of written values fails a statement.
inline constexpr char kValueRefused[] = "value does not fit its column";

// Raises the engine error for the connection's last SQLite error.
[[noreturn]] void ThrowSqlite(sqlite3* db, const Denial* denial = nullptr);

}  // namespace qx::engine
