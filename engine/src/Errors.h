// Every condition the engine reports, with its SQLCODE and message text, in one table.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace qx::engine {

enum class Err {
  // Warnings and end of data.
  NoRow,           // 100
  RowUpdated,      // 104
  NoMoreResults,   // 105
  ValueTruncated,  // 101: a fetched value was cut to its variable
  // Connecting.
  InvalidLogin,
  DatabaseNotFound,
  NotEngineDatabase,
  ConnectionStringMalformed,
  ConnectionStringKeyword,
  ConnectionNameInUse,
  ConnectionNotFound,
  NotConnected,
  NotInitialised,
  // Statements.
  SyntaxError,
  EmptyStatement,
  UnsupportedForm,
  TableNotFound,
  ColumnNotFound,
  InvalidStatement,
  MultipleStatements,
  NameTooLong,
  StatementTooLong,
  // Constraints and locks.
  UniqueViolation,
  ForeignKeyViolation,  // a row whose parent row does not exist
  RowReferenced,        // a row that rows of another table refer to, deleted or its key changed
  NotNullViolation,
  CheckViolation,
  LockTimeout,
  TransactionStale,  // a transaction that cannot write from the snapshot it reads, nor start again
  SystemObjectChange,
  PermissionDenied,
  ReservedName,
  // Values.
  ConversionError,
  ValueOutOfRange,
  RightTruncation,  // a written value longer than its column
  NullWithoutIndicator,
  NotEnoughHostValues,
  InvalidDescriptor,
  InvalidDescribeKind,
  // Cursors.
  CursorNotDeclared,
  CursorNotOpen,
  CursorAlreadyOpen,
  ForwardOnly,
  NoCurrentRow,
  CursorReadOnly,
  CursorNotUpdatable,
  SelectMoreThanOneRow,
  // Connection variables.
  VariableNotFound,
  VariableExists,
  // Options.
  UnknownOption,
  InvalidOptionValue,
  // Requests.
  Interrupted,
  ConnectionDropped,
  NotSupported,
  OutOfMemory,
  DatabaseDamaged,   // SQLite found the file's structure or an index damaged
  DatabaseFileGone,  // the file was deleted or replaced while the connection had it open
  DatabaseError,     // anything else SQLite reports
};

struct ErrorInfo {
  int32_t sqlcode;
  const char* text;  // may hold one %s for the detail
  // The message where the detail is empty, when the text would read wrong without it.
  const char* without_detail = nullptr;
};

const ErrorInfo& Info(Err err);

// The message of an error: its text with the detail in place of %s.
std::string FormatMessage(Err err, const std::string& detail);

// An engine error on its way to the SQLCA of the entry point that caught it.
class EngineError : public std::exception {
 public:
  EngineError(Err err, std::string detail = {});
  Err Code() const { return err_; }
  int32_t SqlCode() const { return Info(err_).sqlcode; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  Err err_;
  std::string message_;
};

[[noreturn]] void Raise(Err err, const std::string& detail = {});

}  // namespace qx::engine
