// SQLite's result codes mapped onto the engine's conditions, with the detail SQLite gives.
#include "engine/src/SqliteErrors.h"

#include <cstring>
#include <string_view>

namespace qx::engine {
namespace {

// The text after `prefix` in a message, when it starts with it.
bool After(std::string_view msg, std::string_view prefix, std::string& rest) {
  if (msg.substr(0, prefix.size()) != prefix) return false;
  rest = std::string(msg.substr(prefix.size()));
  return true;
}

}  // namespace

void ThrowSqlite(sqlite3* db, const Denial* denial) {
  int ext = sqlite3_extended_errcode(db);
  std::string msg = sqlite3_errmsg(db);
  // The dialect writes @@identity as a call of qx_identity(): messages name it as it was written.
  if (size_t at = msg.find("qx_identity()"); at != std::string::npos)
    msg.replace(at, std::strlen("qx_identity()"), "@@identity");
  std::string rest;
  // SQLite reports a refused function as a plain error.
  if (denial && denial->set && msg.rfind("not authorized", 0) == 0)
    Raise(denial->err, denial->detail);
  if (denial && denial->set && msg == kValueRefused) Raise(denial->err, denial->detail);
  switch (ext & 0xFF) {
    case SQLITE_AUTH:
      if (denial && denial->set) Raise(denial->err, denial->detail);
      Raise(Err::PermissionDenied, msg);
    case SQLITE_CONSTRAINT:
      switch (ext) {
        case SQLITE_CONSTRAINT_UNIQUE:
        case SQLITE_CONSTRAINT_PRIMARYKEY:
          Raise(Err::UniqueViolation, msg);
        case SQLITE_CONSTRAINT_FOREIGNKEY:
          Raise(Err::ForeignKeyViolation, msg);
        case SQLITE_CONSTRAINT_NOTNULL:
          Raise(Err::NotNullViolation,
                After(msg, "NOT NULL constraint failed: ", rest) ? rest : msg);
        default:
          Raise(Err::CheckViolation, msg);
      }
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      // A write from a snapshot that misses another connection's commit: no wait helps.
      if (ext == SQLITE_BUSY_SNAPSHOT) Raise(Err::TransactionStale, msg);
      Raise(Err::LockTimeout, msg);
    case SQLITE_INTERRUPT:
      Raise(Err::Interrupted);
    case SQLITE_NOMEM:
      Raise(Err::OutOfMemory);
    case SQLITE_CANTOPEN:
    case SQLITE_NOTADB:
      Raise(Err::NotEngineDatabase, msg);
    case SQLITE_CORRUPT:
      Raise(Err::DatabaseDamaged, msg);
    case SQLITE_TOOBIG:
      Raise(Err::ValueOutOfRange, "of the value's length");
    case SQLITE_MISMATCH:
      Raise(Err::ConversionError, msg);
    default:
      break;
  }
  // Tables by the name the user gives them: without the schema SQLite names ("main.t").
  if (After(msg, "no such table: ", rest) || After(msg, "no such view: ", rest)) {
    std::string name;
    Raise(Err::TableNotFound,
          After(rest, "main.", name) || After(rest, "temp.", name) ? name : rest);
  }
  if (After(msg, "no such column: ", rest)) Raise(Err::ColumnNotFound, rest);
  if (After(msg, "near \"", rest)) {
    auto q = rest.find('"');
    Raise(Err::SyntaxError, rest.substr(0, q));
  }
  if (msg == "incomplete input") Raise(Err::SyntaxError, "end of statement");
  if (After(msg, "unknown database ", rest)) Raise(Err::TableNotFound, rest);
  if (After(msg, "no such function: ", rest))
    Raise(Err::InvalidStatement, "unknown function " + rest);
  if (msg.find("syntax error") != std::string::npos) Raise(Err::SyntaxError, msg);
  if (msg.find("may not be modified") != std::string::npos ||
      msg.find("cannot modify") != std::string::npos)
    Raise(Err::PermissionDenied, msg);
  if (msg.find("already exists") != std::string::npos) Raise(Err::InvalidStatement, msg);
  Raise(Err::DatabaseError, msg);
}

}  // namespace qx::engine
